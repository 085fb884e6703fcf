#include "tests/system/PanelHarness.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

namespace {
constexpr int WaitMs = 20000;
// A soft key's binding clicks it after its press animation (QAbstractButton::animateClick,
// 100 ms): a timer that no round trip through the event loop waits for.
constexpr int SoftKeyClickMs = 150;
} // namespace

PanelHarness::PanelHarness()
    : m_board(std::make_unique<PowerBoard>())
    , m_panel(std::make_unique<HeadlessProgram>(HeadlessProgram::panelExecutable()))
{ }

PanelHarness::~PanelHarness()
{
    if (m_panel->isRunning())
        stopPanel(SIGKILL, 5000);
    m_board->stop();
    m_display.stop();
}

QStringList PanelHarness::missingTools()
{
    QStringList missing = XDisplay::missingTools();
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        missing << QStringLiteral("python3");
    return missing;
}

QString PanelHarness::artefactDir()
{
    return QStringLiteral(VEK_ARTEFACT_DIR);
}

bool PanelHarness::start()
{
    return startDisplay() && startBoard() && startPanel();
}

bool PanelHarness::startDisplay()
{
    if (!m_display.start(QStringLiteral("320x240x24"))) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    return true;
}

bool PanelHarness::startBoard()
{
    if (!m_board->start()) {
        m_error = m_board->errorString();
        return false;
    }
    return true;
}

bool PanelHarness::startPanel(const QStringList &extraArgs, const QStringList &extraEnvironment)
{
    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("BOARD_ROOT"), root());
    // The panel paints without OpenGL; Mesa's GLX driver would only load (and keep memory that
    // the leak checker reports) on Xvfb.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    // In a sanitizer build: the X keyboard library strndup()s counted, unterminated names,
    // which strict string checks take for an overflow.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    // The widget check, loaded as a generic plugin and asked over its own socket.
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VEK_TEST_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
        QStringLiteral("vekwidgetcheck:") + widgetCheckSocket());
    for (const QString &entry : extraEnvironment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    m_panel->setEnvironment(env);
    // No window manager: Qt's own option places the full-screen window on the whole screen.
    if (!m_panel->start(root(),
            extraArgs
                + QStringList {
                    QStringLiteral("-qwindowgeometry"), QStringLiteral("320x240+0+0") })) {
        m_error = m_panel->errorString();
        return false;
    }
    m_unsynced = false;
    // A window hidden again at once (a slave unit's main window, which the slave screen
    // replaces) takes no focus: the window shown then is looked up again.
    const QDeadlineTimer deadline(WaitMs);
    do {
        m_window = m_display.findWindow(m_panel->pid(), WaitMs);
        if (m_window.isEmpty()) {
            m_error = QStringLiteral("Vek3r showed no window");
            return false;
        }
        if (m_display.focus(m_window))
            return true;
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    m_error = QStringLiteral("Vek3r's window took no input focus");
    return false;
}

int PanelHarness::stopPanel(int sig, int timeoutMs)
{
    if (!m_panel->signal(sig))
        return m_panel->waitExit(0);
    const int status = m_panel->waitExit(timeoutMs);
    if (m_panel->isRunning()) {
        m_panel->signal(SIGKILL);
        m_panel->waitExit(5000);
        qWarning("Vek3r did not end within %d ms", timeoutMs);
        return -1;
    }
    // Ended by a signal (a sanitizer's abort among them): what it said last tells why.
    if (status < 0)
        qWarning().noquote() << "Vek3r ended by signal" << m_panel->exitSignal() << "\n"
                             << m_panel->errorOutput().right(6000);
    return status;
}

bool PanelHarness::signalPanel(int sig)
{
    if (!m_panel->signal(sig)) {
        // How it ended and what it said last tell why it is gone.
        const int status = m_panel->waitExit(0);
        qWarning().noquote() << "Vek3r had ended: exit status" << status << "signal"
                             << m_panel->exitSignal() << "\n"
                             << m_panel->errorOutput().right(6000);
        return false;
    }
    if (sig != SIGSTOP)
        return true;
    // Stopped once its main thread, the GUI thread, shows so (a signal takes effect when the
    // thread next runs): nothing it prints or draws after this.
    char state = 0;
    const auto stateNow = [this, &state] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_panel->pid()));
        const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const int end = line.lastIndexOf(')');
        state = end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 'X';
        return state != 'R' && state != 'S' && state != 'D';
    };
    if (QTest::qWaitFor(stateNow, WaitMs) && state == 'T')
        return true;
    qWarning("Vek3r did not stop (state %c)", state);
    return false;
}

bool PanelHarness::panelRunning() const
{
    return m_panel->isRunning();
}

int PanelHarness::waitPanelExit(int timeoutMs)
{
    const int status = m_panel->waitExit(timeoutMs);
    // A long wait is for an end that did not come: what the program said last may tell why.
    if (status == -1 && m_panel->isRunning() && timeoutMs >= 10000)
        qWarning().noquote() << "Vek3r still runs after" << timeoutMs << "ms\n"
                             << m_panel->errorOutput().right(6000);
    return status;
}

bool PanelHarness::waitForFocus(int timeoutMs)
{
    if (m_window.isEmpty())
        return false;
    return QTest::qWaitFor(
        [this] {
            QByteArray focused;
            return visibleWindows() == 1
                && m_display.xdotool(
                    { QStringLiteral("getwindowfocus"), QStringLiteral("-f") }, &focused)
                && focused.trimmed() == m_window.toLatin1();
        },
        timeoutMs);
}

int PanelHarness::visibleWindows()
{
    QByteArray out;
    m_display.xdotool({ QStringLiteral("search"),
                          QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"),
                          QString::number(m_panel->pid()) },
        &out);
    return out.split('\n').size() - 1;
}

bool PanelHarness::waitForWindows(int count, int timeoutMs)
{
    return QTest::qWaitFor(
        [this, count] {
            return visibleWindows() == count;
        },
        timeoutMs);
}

bool PanelHarness::key(const QString &name)
{
    // XTEST events go to the window with the input focus, as the panel's keyboard's do.
    return m_display.xdotool(
        { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), name });
}

bool PanelHarness::keys(const QStringList &names, int pauseMs)
{
    for (const QString &name : names) {
        if (!key(name))
            return false;
        syncPanel();
        QTest::qWait(pauseMs);
        syncPanel();
    }
    return true;
}

bool PanelHarness::syncPanel(int rounds)
{
    if (!m_panel->isRunning() || m_unsynced)
        return false;
    // The load key's state: a request that reads, served in the GUI thread.
    const QByteArray request = R"({"queryName": "LOADKEY_INFO"})";
    // A datagram is lost when the service's socket is full (a flood just ended, the panel not
    // yet run since): the request goes again each second. A socket of each round's own
    // leaves any late reply of an earlier round behind.
    constexpr int AskAgainMs = 1000;
    for (int i = 0; i < rounds; ++i) {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress(QHostAddress::LocalHost), 0))
            return false;
        QElapsedTimer waited;
        waited.start();
        qint64 askedAt = -AskAgainMs;
        while (!socket.hasPendingDatagrams() && waited.elapsed() < WaitMs && m_panel->isRunning()) {
            if (waited.elapsed() - askedAt >= AskAgainMs) {
                askedAt = waited.elapsed();
                socket.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), 4520);
            }
            socket.waitForReadyRead(100);
        }
        if (!socket.hasPendingDatagrams()) {
            // Not served at all: the later calls do not wait again for this run.
            if (m_panel->isRunning()) {
                qWarning("Vek3r's local request service did not answer within %d ms", WaitMs);
                m_unsynced = true;
            }
            return false;
        }
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();
    }
    return true;
}

bool PanelHarness::holdKey(const QString &name, int holdMs)
{
    return holdKeyAround(name, [holdMs] {
        QTest::qWait(holdMs);
    });
}

bool PanelHarness::holdKeyAround(const QString &name, const std::function<void()> &between)
{
    if (!m_display.xdotool({ QStringLiteral("keydown"), name }))
        return false;
    between();
    return m_display.xdotool({ QStringLiteral("keyup"), name });
}

QImage PanelHarness::grab(const QString &name)
{
    // The keys handled, a soft key's click come, and what they changed drawn. The X events may
    // still have waited in the panel's reader thread at the first round trip: the picture is
    // taken again until two agree (a blinking cursor or a live read-out may keep them apart).
    syncPanel();
    QTest::qWait(SoftKeyClickMs);
    syncPanel(3);
    QImage image = m_display.grab();
    for (int again = 0; again < 3 && m_panel->isRunning(); ++again) {
        syncPanel(1);
        const QImage next = m_display.grab();
        const bool agree = next == image;
        image = next;
        if (agree)
            break;
    }
    if (!image.isNull() && !name.isEmpty()) {
        QDir().mkpath(artefactDir());
        image.save(artefactDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

bool PanelHarness::waitForScreen(const std::function<bool(const QImage &)> &test, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (test(grab()))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

QString PanelHarness::widgetCheckSocket() const
{
    return root() + QStringLiteral("/run/widgetcheck.sock");
}

QStringList PanelHarness::widgetProblems()
{
    syncPanel();
    QLocalSocket socket;
    socket.connectToServer(widgetCheckSocket());
    if (!socket.waitForConnected(WaitMs))
        return { QStringLiteral("no answer") };
    socket.write("check\n");
    QStringList problems;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < WaitMs) {
        if (!socket.canReadLine() && !socket.waitForReadyRead(100))
            continue;
        while (socket.canReadLine()) {
            const QString line = QString::fromUtf8(socket.readLine()).trimmed();
            if (line == QLatin1String("END"))
                return problems;
            problems << line;
        }
    }
    return { QStringLiteral("no answer") };
}

QString PanelHarness::root() const
{
    return m_board->root();
}

QByteArray PanelHarness::readFile(const QString &boardPath) const
{
    QFile file(path(boardPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PanelHarness::writeFile(
    const QString &boardPath, const QByteArray &contents, bool executable) const
{
    QFile file(path(boardPath));
    if (!QDir().mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly)
        || file.write(contents) != contents.size())
        return false;
    file.close();
    const QFileDevice::Permissions exec = QFileDevice::ExeOwner | QFileDevice::ExeUser
        | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return file.setPermissions(executable ? file.permissions() | exec : file.permissions() & ~exec);
}

bool PanelHarness::removeFile(const QString &boardPath) const
{
    return QFile::remove(path(boardPath));
}

bool PanelHarness::backdateFiles(const QString &boardFolder) const
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-3600);
    QDirIterator it(path(boardFolder),
        QDir::Files | QDir::Hidden | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)
            || !file.setFileTime(past, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

QStringList PanelHarness::standInRuns() const
{
    const QString text = QString::fromUtf8(readFile(QStringLiteral("/var/log/standin.log")));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool PanelHarness::clearStandInRuns() const
{
    const QString log = path(QStringLiteral("/var/log/standin.log"));
    return !QFile::exists(log) || QFile::remove(log);
}

QByteArray PanelHarness::query(const QByteArray &line)
{
    QTcpSocket socket;
    if (!rawclient::connectTo(socket, port()))
        return QByteArray();
    return rawclient::query(socket, line);
}

QStringList PanelHarness::errors()
{
    QTcpSocket socket;
    if (!rawclient::connectTo(socket, port()))
        return { QStringLiteral("no connection") };
    return rawclient::errors(socket);
}

QStringList PanelHarness::returnLines()
{
    QList<QByteArray> lines = m_panel->output().split('\n');
    lines.removeLast(); // a line still being written
    QStringList presses;
    for (const QByteArray &line : qAsConst(lines)) {
        if (line.startsWith("return key "))
            presses << QString::fromLatin1(line.mid(11));
    }
    return presses;
}

bool PanelHarness::runPython(
    const QString &script, const QStringList &arguments, QByteArray *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // Isolated: no interpreter settings or user packages from the environment.
    p.start(QStringLiteral("/usr/bin/python3"),
        QStringList {
            QStringLiteral("-I"), QStringLiteral(VEK_SOURCE_DIR "/tests/system/") + script }
            + arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        m_error = script + QStringLiteral(" did not finish");
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = script + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

bool PanelHarness::visaQuery(const QStringList &queries, QByteArray *answers)
{
    return runPython(QStringLiteral("visa_query.py"),
        QStringList { QStringLiteral("127.0.0.1"), QString::number(port()) } + queries,
        answers);
}
