/*
 * Runs one of six board maintenance commands from a single binary. main picks the command from the
 * name the program was started under, or from -c when started as hwmaint, and hands its shared
 * parser to that command's function. Each function adds its own options, lets
 * QCommandLineParser::process deal with help, version and bad options, and then takes the
 * power-board lock through takeBoard before it touches the board. iocupdate, fpgaupdate and
 * fpgaverify load and check their file first, so a bad file fails while the lock is still free.
 * Each function's return value becomes the exit code.
 */
#include "platform/InstanceLock.h"
#include "tools/hwmaint/fpgaTools.h"
#include "tools/hwmaint/iocTools.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

using hwmaint::fpgaTools;
using hwmaint::iocTools;

namespace {
const QString MANUFACTURER = QStringLiteral("ZORVANE");
const QString APPLICATION_NAME = QStringLiteral("IOC Maintenance Tools");
const QString PRODUCT_DESCRITION = QStringLiteral("hwmaint multi-call binary.");
const QString FIRMWARE_REVISION = QStringLiteral("v0.07.0021");

// Translates the description in the "main" context, the same context the hand-built options use.
QCommandLineOption option(const QStringList &names, const char *description)
{
    return QCommandLineOption(names, QCoreApplication::translate("main", description));
}

// The tool and a running front-panel program never drive the board's lines at once.
bool takeBoard(platform::InstanceLock *lock)
{
    // tryLock returns 0 once the lock is taken, or a negated errno: -EWOULDBLOCK when another
    // process holds it, and any other value when the lock itself cannot be taken.
    const int rc = lock->tryLock();
    if (rc == 0)
        return true;
    if (rc == -EWOULDBLOCK) {
        // holder may be empty, and the message then names no pid.
        const QString holder = lock->holder();
        std::fprintf(stderr,
            "hwmaint: the power board is in use%s (%s is held); stop that program first\n",
            holder.isEmpty() ? "" : qPrintable(QStringLiteral(" by pid ") + holder),
            platform::InstanceLock::PowerBoardLock);
    } else {
        std::fprintf(stderr,
            "hwmaint: cannot take %s: %s\n",
            platform::InstanceLock::PowerBoardLock,
            std::strerror(-rc));
    }
    // Every caller turns false into Missing or Failed without touching the board.
    return false;
}

int iocboot(QCoreApplication &app, QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Start the IOC boot mode by choosing the normal flash memory or the NXP ISP mode."));
    const QCommandLineOption flash =
        option({ QStringLiteral("f"), QStringLiteral("flash") }, "Booting from Flash Memory.");
    const QCommandLineOption isp =
        option({ QStringLiteral("i"), QStringLiteral("isp") }, "Booting from NXP ISP mode.");
    parser.addOption(flash);
    parser.addOption(isp);
    // process prints help, the version or a parse error and ends the program there, so an unknown
    // option never reaches the lock.
    parser.process(app);
    platform::InstanceLock lock;
    if (!takeBoard(&lock))
        return iocTools::Missing;
    iocTools tools;
    // Flash boot unless -i is given; with both -f and -i set, -i wins, because only isp is read.
    return tools.boot(parser.isSet(isp));
}

int usbswitch(QCoreApplication &app, QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Select the IFC USB host on the front panel USB or the IOC (ISP mode) USB."));
    const QCommandLineOption front = option({ QStringLiteral("f"), QStringLiteral("front") },
        "Switch the IFC USB host to the USB on the front panel.");
    const QCommandLineOption ioc = option({ QStringLiteral("i"), QStringLiteral("ioc") },
        "Switch the IFC USB host to the IOC (ISP mode) USB.");
    const QCommandLineOption init = option(
        { QStringLiteral("init"), QStringLiteral("initialize") }, "Initializes the IFC GPIO..");
    parser.addOption(front);
    parser.addOption(ioc);
    parser.addOption(init);
    parser.process(app);
    platform::InstanceLock lock;
    if (!takeBoard(&lock))
        return iocTools::Missing;
    iocTools tools;
    // Without -i the host goes to the front socket, so giving no option at all also selects the
    // front.
    return tools.usbSwitch(parser.isSet(ioc), parser.isSet(init));
}

int iocupdate(QCoreApplication &app, QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("This is a tool to update the IOC firmware."));
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("Specifies the bin file to update."));
    const QCommandLineOption dd = option({ QStringLiteral("d"), QStringLiteral("ddmode") },
        "Use the dd command instead of the cp command.");
    parser.addOption(dd);
    parser.process(app);
    // The tools object is built before the lock and outlives it inside this function, so load's
    // bytes are still there when update runs.
    iocTools tools;
    tools.m_ddMode = parser.isSet(dd);
    // The file first: nothing it does may keep the board taken.
    if (tools.load(parser.positionalArguments()) != iocTools::Success)
        return iocTools::Missing;
    platform::InstanceLock lock;
    if (!takeBoard(&lock))
        return iocTools::Missing;
    // From here on the exit code is update's own: Success, Failed or Missing.
    return tools.update();
}

int fpgaupdate(QCoreApplication &app, QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("This is a tool to update the FPGA firmware."));
    parser.addPositionalArgument(QStringLiteral("file"),
        QStringLiteral("Specifies the mcs(INTEL MCS-86 Hexadecimal Object) file to update."));
    const QCommandLineOption message =
        option({ QStringLiteral("m"), QStringLiteral("message") }, "Output record message.");
    const QCommandLineOption blockErase =
        option({ QStringLiteral("b"), QStringLiteral("blockerase") }, "block erase mode.");
    const QCommandLineOption lsbFirst =
        option({ QStringLiteral("l"), QStringLiteral("lsbfirst") }, "LSB first mode.");
    parser.addOption(message);
    parser.addOption(blockErase);
    parser.addOption(lsbFirst);
    parser.process(app);
    fpgaTools tools;
    tools.m_message = parser.isSet(message);
    tools.m_lsbFirst = parser.isSet(lsbFirst);
    tools.m_blockErase = parser.isSet(blockErase);
    // The file first: nothing it does may keep the board taken.
    if (tools.load(parser.positionalArguments()) != fpgaTools::Success)
        return fpgaTools::Failed;
    platform::InstanceLock lock;
    if (!takeBoard(&lock))
        return fpgaTools::Failed;
    return tools.update();
}

int fpgaverify(QCoreApplication &app, QCommandLineParser &parser)
{
    parser.setApplicationDescription(QString());
    parser.addPositionalArgument(QStringLiteral("file"),
        QStringLiteral("Source path file to INTEL MCS-86 Hexadecimal Object."));
    const QCommandLineOption message =
        option({ QStringLiteral("m"), QStringLiteral("message") }, "Output record message.");
    const QCommandLineOption lsbFirst =
        option({ QStringLiteral("l"), QStringLiteral("lsbfirst") }, "LSB first mode.");
    parser.addOption(message);
    parser.addOption(lsbFirst);
    parser.process(app);
    fpgaTools tools;
    tools.m_message = parser.isSet(message);
    tools.m_lsbFirst = parser.isSet(lsbFirst);
    if (tools.load(parser.positionalArguments()) != fpgaTools::Success)
        return fpgaTools::Failed;
    platform::InstanceLock lock;
    if (!takeBoard(&lock))
        return fpgaTools::Failed;
    // verify runs only under the lock, like update, because it reads the board.
    return tools.verify();
}

int flash(QCoreApplication &app, QCommandLineParser &parser)
{
    parser.setApplicationDescription(QString());
    const QCommandLineOption operate({ QStringLiteral("o"), QStringLiteral("operate") },
        QCoreApplication::translate("main", "The command to execute <execute-command>."),
        QCoreApplication::translate("main", "rdid|res|ce"));
    parser.addOption(operate);
    parser.process(app);
    // Unlike the update commands, flash has no file to load, so it takes the lock first.
    platform::InstanceLock lock;
    if (!takeBoard(&lock))
        return fpgaTools::Failed;
    fpgaTools tools;
    return tools.spiFlashCommand(parser.value(operate));
}

struct Command
{
    const char *name;
    int (*run)(QCoreApplication &, QCommandLineParser &);
};

// Searched in order by exact, case-sensitive name; a link must be named exactly as an entry here.
const Command s_commands[] = {
    { "iocboot", iocboot },
    { "usbswitch", usbswitch },
    { "iocupdate", iocupdate },
    { "fpgaupdate", fpgaupdate },
    { "fpgaverify", fpgaverify },
    { "flash", flash },
};
} // namespace

// The entry of the multi-call tool: the command is the name the program was started under (a
// link named like the command) or, started as hwmaint, the value of -c/--command.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The name and version given here are what --version prints.
    QCoreApplication::setApplicationName(MANUFACTURER + QLatin1Char(' ') + APPLICATION_NAME);
    QCoreApplication::setApplicationVersion(FIRMWARE_REVISION);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.setApplicationDescription(PRODUCT_DESCRITION);

    const QStringList arguments = QCoreApplication::arguments();
    // The file name alone, so "/usr/bin/iocboot" selects "iocboot"; with no arguments it is empty
    // and matches no command.
    QString selector = QFileInfo(arguments.value(0)).fileName();
    if (selector == QLatin1String("hwmaint")) {
        QCommandLineOption command({ QStringLiteral("c"), QStringLiteral("command") },
            QCoreApplication::translate("main", "The command to execute <execute-command>."),
            QCoreApplication::translate("main", "execute-command"));
        parser.addOption(command);
        // parse, unlike process, neither exits nor prints, so the command's own options are not
        // yet errors here. The command's process then parses again with all options known, and -c
        // stays registered so it is accepted there too.
        parser.parse(arguments);
        selector = parser.value(command);
    }

    for (const Command &c : s_commands) {
        if (selector == QLatin1String(c.name))
            return c.run(app, parser);
    }
    // Started as hwmaint without a command: nothing to do. A command nobody knows is an error.
    if (selector.isEmpty())
        return 0;
    std::fprintf(stderr,
        "hwmaint: unknown command \"%s\" (iocboot, usbswitch, iocupdate, fpgaupdate, fpgaverify,"
        " flash)\n",
        qPrintable(selector));
    // 1 matches the code the tools use for Failed.
    return 1;
}
