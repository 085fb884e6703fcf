/*
 * Parses the "boot" control command for the maintenance side. handle lowercases the first word and
 * looks it up in a table of sub-commands, where the empty name stands for plain "boot". Each
 * handler gets the remaining words and returns its reply lines. An empty list from a handler means
 * a usage error, which handle turns into that entry's usage text.
 */
#include "sim/BootControl.h"

#include "sim/ControlText.h"

#include <QCryptographicHash>

#include <functional>

namespace sim {

namespace {
struct BootSubCommand
{
    const char *name;
    const char *usage;
    std::function<QStringList(BootController &, const QStringList &)> run; // empty: usage error
};

QStringList okReply(const QString &rest = QString())
{
    return { controlOk(rest) };
}

// The reply fields are the mode name, the disk name or "-" when no disk is attached, the bad frame
// count, the firmware size, and its SHA-256 in hex, or "-" when there is no firmware.
QStringList state(BootController &boot, const QStringList &)
{
    const QByteArray image = boot.firmware();
    const QString hash = image.isEmpty()
        ? QStringLiteral("-")
        : QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    return okReply(QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(BootController::modeName(boot.mode()),
                           boot.disk().isAttached() ? boot.disk().name() : QStringLiteral("-"))
                       .arg(boot.badFrames())
                       .arg(image.size())
                       .arg(hash));
}

QStringList corrupt(BootController &boot, const QStringList &args)
{
    bool good = false;
    // This needs exactly one argument that parses as a non-negative integer; "boot corrupt" alone
    // or "boot corrupt x" gives the usage error.
    const int n = args.size() == 1 ? args.at(0).toInt(&good) : 0;
    if (!good || n < 0)
        return {};
    boot.corruptNextFrames(n);
    return okReply();
}

QStringList diskDelay(BootController &boot, const QStringList &args)
{
    if (args == QStringList { QStringLiteral("never") }) {
        // "never" is stored as -1, and BootController::tick only shows the disk for a delay of 0
        // or more.
        boot.setDiskDelayMs(-1);
        return okReply();
    }
    bool good = false;
    const int ms = args.size() == 1 ? args.at(0).toInt(&good) : 0;
    if (!good || ms < 0)
        return {};
    boot.setDiskDelayMs(ms);
    return okReply();
}

QStringList log(BootController &boot, const QStringList &args)
{
    if (args == QStringList { QStringLiteral("clear") }) {
        boot.clearLog();
        return okReply();
    }
    if (!args.isEmpty())
        return {};
    // The stored lines are returned as they are and ended with "END", without an OK line.
    return boot.log() << QStringLiteral("END");
}

const BootSubCommand s_bootCommands[] = {
    { "", "boot", state },
    { "corrupt", "boot corrupt N", corrupt },
    { "diskdelay", "boot diskdelay MS|never", diskDelay },
    { "log", "boot log [clear]", log },
};
} // namespace

QStringList BootControl::handle(BootController &boot, const QStringList &args)
{
    const QString name = args.isEmpty() ? QString() : args.first().toLower();
    for (const BootSubCommand &c : s_bootCommands) {
        if (name != QLatin1String(c.name))
            continue;
        const QStringList rest = args.mid(1);
        // Plain "boot" takes no arguments; with extra words the loop stops and the general usage
        // is returned.
        if (name.isEmpty() && !rest.isEmpty())
            break;
        const QStringList reply = c.run(boot, rest);
        return reply.isEmpty()
            ? QStringList { QStringLiteral("ERR usage: ") + QLatin1String(c.usage) }
            : reply;
    }
    // Reached for any sub-command name that is not in the table, e.g. "boot foo".
    return { QStringLiteral("ERR usage: boot [corrupt N | diskdelay MS|never | log [clear]]") };
}

} // namespace sim
