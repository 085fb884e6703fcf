/*
 * Dispatches the "flash" control command's subcommands onto a ConfigFlash. handle lowercases the
 * first argument and looks it up in a table of rows. When the count of remaining arguments matches
 * the row exactly, they go to that row's function. An empty reply from the function becomes that
 * row's usage error. Each function parses and range-checks its text before it calls the flash, and
 * an unknown name gets the general usage line.
 */
#include "sim/FlashControl.h"

#include "sim/ControlText.h"

#include <QSaveFile>

#include <functional>

namespace sim {

namespace {
// One table row: the subcommand word, its usage text and the exact number of arguments that must
// follow it.
struct FlashSubCommand
{
    const char *name;
    const char *usage;
    int arguments;
    std::function<QString(ConfigFlash &, const QStringList &)> run; // empty: usage error
};

// Space-separated fields: id as six hex digits, size, status as two hex digits, program count,
// erase count, and 1 or 0 for reachable.
QString state(ConfigFlash &flash, const QStringList &)
{
    return controlOk(QStringLiteral("%1 %2 %3 %4 %5 %6")
                         .arg(flash.id(), 6, 16, QLatin1Char('0'))
                         .arg(flash.size())
                         .arg(flash.status(), 2, 16, QLatin1Char('0'))
                         .arg(flash.programs())
                         .arg(flash.erases())
                         .arg(flash.reachable() ? 1 : 0));
}

QString id(ConfigFlash &flash, const QStringList &args)
{
    quint32 value = 0;
    // An unparsable value and a refusal by setId both come back empty, so both give the usage
    // error.
    return parseHex(args.at(0), &value) && flash.setId(value) ? controlOk() : QString();
}

QString fill(ConfigFlash &flash, const QStringList &args)
{
    quint32 value = 0;
    // Only one byte fits, so 0x100 and above is refused.
    if (!parseHex(args.at(0), &value) || value > 0xFF)
        return {};
    flash.fill(quint8(value));
    return controlOk();
}

QString busy(ConfigFlash &flash, const QStringList &args)
{
    bool good = false;
    const int n = args.at(0).toInt(&good);
    // The count must be decimal and within 0..100000000; other text and negative values give the
    // usage error.
    if (!good || n < 0 || n > 100000000)
        return {};
    flash.setBusyReadings(n);
    return controlOk();
}

QString stuck(ConfigFlash &flash, const QStringList &args)
{
    const QString how = args.at(0);
    // The match is exact and case-sensitive, because handle lowercases only the subcommand name.
    if (how == QLatin1String("now"))
        flash.setStuck(ConfigFlash::Stuck::Now);
    else if (how == QLatin1String("write"))
        flash.setStuck(ConfigFlash::Stuck::AfterWrite);
    else if (how == QLatin1String("program"))
        flash.setStuck(ConfigFlash::Stuck::AfterProgram);
    else if (how == QLatin1String("off"))
        flash.setStuck(ConfigFlash::Stuck::Off);
    else
        return {};
    return controlOk();
}

QString bitError(ConfigFlash &flash, const QStringList &args)
{
    quint32 address = 0;
    quint32 mask = 0;
    // The address must lie inside the image; for a size of 1024 the last accepted address is
    // 0x3ff. The mask is one byte.
    if (!parseHex(args.at(0), &address) || !parseHex(args.at(1), &mask) || mask > 0xFF
        || address >= quint32(flash.size()))
        return {};
    flash.setBitError(address, quint8(mask));
    return controlOk();
}

QString protect(ConfigFlash &flash, const QStringList &args)
{
    if (args.at(0) != QLatin1String("on") && args.at(0) != QLatin1String("off"))
        return {};
    flash.setProtected(args.at(0) == QLatin1String("on"));
    return controlOk();
}

QString image(ConfigFlash &flash, const QStringList &args)
{
    // QSaveFile replaces the target only on commit, so a failed or short write leaves any existing
    // file at that path as it was.
    QSaveFile file(args.at(0));
    if (!file.open(QIODevice::WriteOnly) || file.write(flash.image()) != flash.size()
        || !file.commit())
        return QStringLiteral("ERR %1: %2").arg(args.at(0), file.errorString());
    // On success the reply carries the number of bytes written.
    return controlOk(QString::number(flash.size()));
}

// The empty name matches a bare "flash", because handle turns a missing argument into an empty
// name; that row reports the state.
const FlashSubCommand s_flashCommands[] = {
    { "", "flash", 0, state },
    { "id", "flash id HEX (density 10..18)", 1, id },
    { "fill", "flash fill HEX", 1, fill },
    { "busy", "flash busy N", 1, busy },
    { "stuck", "flash stuck now|write|program|off", 1, stuck },
    { "biterror", "flash biterror ADDR MASK", 2, bitError },
    { "protect", "flash protect on|off", 1, protect },
    { "image", "flash image PATH", 1, image },
};
} // namespace

QStringList FlashControl::handle(ConfigFlash &flash, const QStringList &args)
{
    const QString name = args.isEmpty() ? QString() : args.first().toLower();
    for (const FlashSubCommand &c : s_flashCommands) {
        if (name != QLatin1String(c.name))
            continue;
        const QStringList rest = args.mid(1);
        // A wrong argument count never reaches the function, so each function can index args up to
        // its count without checking.
        const QString reply = rest.size() == c.arguments ? c.run(flash, rest) : QString();
        return { reply.isEmpty() ? QStringLiteral("ERR usage: ") + QLatin1String(c.usage) : reply };
    }
    // Reached only for a name that no row has.
    return { QStringLiteral(
        "ERR usage: flash [id HEX | fill HEX | busy N | stuck now|write|program|off"
        " | biterror ADDR MASK | protect on|off | image PATH]") };
}

} // namespace sim
