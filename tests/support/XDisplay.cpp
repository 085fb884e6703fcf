/*
 * Starts and drives a private Xvfb server for tests and reads its screen back as pixels. start()
 * picks a display number no other run holds, claims it by the server's lock file and loads a
 * keymap with the panel's stop key; every later tool call reaches that server through
 * environment(), so m_display must be set before any tool runs. watchMaps() and mapsSeen() share
 * an xev process and its accumulated log to count windows mapped on the server. The free functions
 * decode an xwd dump into a QImage and probe fixed screen regions for the panel's key columns and
 * red marks.
 */
#include "tests/support/XDisplay.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

#include <cstring>

namespace {
// Upper bound for each X tool run, for xev's start and for the map watch to become ready.
constexpr int WaitMs = 20000;

// The server's default keymap with the Stop key (keycode 136) giving XF86Stop, the panel's stop
// key. With no key for a keysym xdotool binds one only around each press: a client that reads
// the new keymap once that is undone (a busy one, later) takes the press for no key at all.
const char PanelKeymap[] = "xkb_keymap {\n"
                           "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
                           "  xkb_types { include \"complete\" };\n"
                           "  xkb_compat { include \"complete\" };\n"
                           "  xkb_symbols {\n"
                           "    include \"pc+us+inet(evdev)\"\n"
                           "    override key <STOP> { [ XF86Stop ] };\n"
                           "  };\n"
                           "  xkb_geometry { include \"pc(pc105)\" };\n"
                           "};\n";
} // namespace

QStringList XDisplay::missingTools()
{
    QStringList missing;
    // Each name is looked up on PATH.
    for (const char *tool : { "Xvfb", "xkbcomp", "xdotool", "xwd", "xev", "xprop" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing << QLatin1String(tool);
    }
    return missing;
}

bool XDisplay::start(const QString &screen)
{
    // Display numbers of their own among those of other test runs; the lock files and sockets
    // under /tmp are shared across network namespaces, so the look-up holds there too.
    for (int n = 100 + int(getpid() % 400), tries = 0; tries < 20; ++n, ++tries) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        m_process.start(QStringLiteral("Xvfb"),
            { QStringLiteral(":%1").arg(n),
                QStringLiteral("-screen"),
                QStringLiteral("0"),
                screen,
                QStringLiteral("-nolisten"),
                QStringLiteral("tcp"),
                // Keeps the keymap loaded below when the last client leaves (between two runs
                // of a program), where the server would otherwise reset to its default one.
                QStringLiteral("-noreset") });
        // A server that cannot even be launched makes the whole start fail rather than trying the
        // next number.
        if (!m_process.waitForStarted(5000))
            return false;
        // Another run may have taken the same number meanwhile: the display is ours only when
        // the server's lock names our server (the loser of the lock exits, maybe only after
        // the winner's socket is there).
        const auto ours = [this, n] {
            QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
            return lock.open(QIODevice::ReadOnly)
                && lock.readAll().trimmed().toLongLong() == m_process.processId();
        };
        // Waits until either the socket appears or the server has exited, for instance because it
        // lost the lock to another run.
        const bool settled = QTest::qWaitFor(
            [&] {
                return m_process.state() != QProcess::Running || QFileInfo::exists(socket);
            },
            10000);
        if (!settled) {
            qWarning("Xvfb :%d made no socket within 10 s", n);
            stop();
            return false;
        }
        // All three must hold; a server that exited, or one whose socket belongs to another run,
        // is stopped and the next number is tried.
        if (QFileInfo::exists(socket) && m_process.state() == QProcess::Running && ours()) {
            // Set before loadKeymap(), because runTool() finds the server through environment(),
            // which reads m_display.
            m_display = QStringLiteral(":%1").arg(n);
            if (loadKeymap())
                return true;
            qWarning("Xvfb :%d did not take the panel's keymap", n);
            stop();
            return false;
        }
        stop();
    }
    return false;
}

bool XDisplay::loadKeymap()
{
    // The first xkbcomp reads the keymap from standard input and loads it into the server, with
    // warnings silenced; the second writes the server's keymap to standard output, which must name
    // XF86Stop.
    QByteArray loaded;
    // Read back: the server holds it now, not only the compiler's output.
    return runTool(QStringLiteral("xkbcomp"),
               { QStringLiteral("-w"), QStringLiteral("0"), QStringLiteral("-"), m_display },
               nullptr,
               PanelKeymap)
        && runTool(QStringLiteral("xkbcomp"),
            { QStringLiteral("-xkb"), m_display, QStringLiteral("-") },
            &loaded)
        && loaded.contains("XF86Stop");
}

void XDisplay::stop()
{
    // The xev watch is a client of this server, so it is ended before the server goes.
    stopMapWatch();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // display() is empty again, and a later start() picks a new number.
    m_display.clear();
}

QProcessEnvironment XDisplay::environment(QProcessEnvironment env) const
{
    env.insert(QStringLiteral("DISPLAY"), m_display);
    return env;
}

bool XDisplay::xdotool(const QStringList &arguments, QByteArray *output) const
{
    return runTool(QStringLiteral("xdotool"), arguments, output);
}

bool XDisplay::runTool(const QString &tool,
    const QStringList &arguments,
    QByteArray *output,
    const QByteArray &input) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(tool, arguments);
    // Only a tool given input gets its write channel closed, which marks the end of what it reads.
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // A tool still running after WaitMs is killed and counts as failed, so no call hangs the test.
    if (!p.waitForFinished(WaitMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString XDisplay::findWindow(qint64 pid, int waitMs) const
{
    QByteArray id;
    // Repeated until xdotool exits with status 0 or waitMs passes.
    const bool shown = QTest::qWaitFor(
        [&] {
            return xdotool({ QStringLiteral("search"),
                               QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"),
                               QString::number(pid) },
                &id);
        },
        waitMs);
    if (!shown)
        return QString();
    // When several windows match, only the first line of the output is used.
    return QString::fromLatin1(id.split('\n').first());
}

bool XDisplay::focus(const QString &window) const
{
    return xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
}

bool XDisplay::watchMaps()
{
    // A watch still running from an earlier call is ended and its log dropped, so counting
    // restarts at zero.
    stopMapWatch();
    m_mapLog.clear();
    m_mapWatch.setProcessEnvironment(environment());
    // Substructure events on the root report each top-level window's MapNotify; property events
    // report changes to root properties.
    m_mapWatch.start(QStringLiteral("xev"),
        { QStringLiteral("-root"),
            QStringLiteral("-event"),
            QStringLiteral("substructure"),
            QStringLiteral("-event"),
            QStringLiteral("property") });
    if (!m_mapWatch.waitForStarted(WaitMs))
        return false;
    // A root property set until the watch reports it: from then on no map escapes it.
    const bool ready = QTest::qWaitFor(
        [this] {
            // Each round sets the property again, since a change made before xev had selected its
            // events would never be reported.
            runTool(QStringLiteral("xprop"),
                { QStringLiteral("-root"),
                    QStringLiteral("-f"),
                    QStringLiteral("VEK_WATCH"),
                    QStringLiteral("8s"),
                    QStringLiteral("-set"),
                    QStringLiteral("VEK_WATCH"),
                    QStringLiteral("1") });
            m_mapWatch.waitForReadyRead(200);
            m_mapLog += m_mapWatch.readAllStandardOutput();
            return m_mapLog.contains("PropertyNotify");
        },
        WaitMs);
    // Drops the PropertyNotify lines and whatever came with them, so mapsSeen() counts only maps
    // from here on.
    m_mapLog.clear();
    return ready;
}

void XDisplay::stopMapWatch()
{
    if (m_mapWatch.state() == QProcess::NotRunning)
        return;
    m_mapWatch.kill();
    m_mapWatch.waitForFinished(5000);
}

int XDisplay::mapsSeen()
{
    // Output is drained from the pipe, so it is kept in m_log and counted whole each time.
    m_mapLog += m_mapWatch.readAllStandardOutput();
    return int(m_mapLog.count("MapNotify event"));
}

QImage XDisplay::grab() const
{
    QProcess xwd;
    // The server is named with -display, so this process needs no environment.
    xwd.start(QStringLiteral("xwd"),
        { QStringLiteral("-root"),
            QStringLiteral("-silent"),
            QStringLiteral("-display"),
            m_display });
    if (!xwd.waitForFinished(WaitMs))
        return QImage();
    return readXwd(xwd.readAllStandardOutput());
}

QImage readXwd(const QByteArray &data)
{
    // The header fields read below reach byte 80, so anything shorter cannot be a dump.
    if (data.size() < 100)
        return QImage();
    // xwd writes its header as big-endian 32-bit words; field i is word i.
    const auto field = [&](int i) {
        return qFromBigEndian<quint32>(data.constData() + 4 * i);
    };
    const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5),
                  byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                  colours = field(19);
    // Pixels start after the header and a colour map of 12 bytes per entry.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    // Only 32-bit ZPixmap in LSB-first order is accepted; the size checks keep every copied row
    // inside data, e.g. 320x240 with 1280 bytes a line needs start + 307200 bytes.
    if (format != 2 || bitsPerPixel != 32 || byteOrder != 0 || width == 0 || height == 0
        || width > 8192 || height > 8192 || bytesPerLine < width * 4
        || start + qint64(bytesPerLine) * height > data.size())
        return QImage();
    QImage image(int(width), int(height), QImage::Format_RGB32);
    // Rows are copied one by one because bytesPerLine may exceed width * 4 with padding.
    for (quint32 y = 0; y < height; ++y)
        std::memcpy(
            image.scanLine(int(y)), data.constData() + start + qint64(y) * bytesPerLine, width * 4);
    return image;
}

int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &match)
{
    // Parts of area outside the image are skipped; an area wholly outside counts 0.
    const QRect inside = area & image.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (match(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

QString softKeysShown(const QImage &screen)
{
    QString shown;
    for (int slot = 0; slot < 5; ++slot) {
        // A 4x30 strip at the right edge: slot 2 covers x 316-319, y 90-119, 120 pixels.
        const QRect edge(316, slot * 43 + 4, 4, 30);
        const int coloured = countPixels(screen, edge, [](QColor c) {
            return c.saturation() > 100 && c.value() > 120;
        });
        // More than 20 strongly coloured pixels count as a drawn edge, so a few stray ones do not.
        shown += QLatin1Char(coloured > 20 ? '1' : '0');
    }
    return shown;
}

bool softKeyPressed(const QImage &screen, int slot)
{
    // Above the key's text.
    const QPoint face(270, slot * 43 + 7);
    // A point off the image, such as a slot below the screen, counts as not pressed; slot 1 probes
    // (270, 50).
    return screen.rect().contains(face) && screen.pixelColor(face).value() > 150;
}

bool filePageKeyShows(const QImage &screen, int slot)
{
    // Slot 1 covers x 300-319, y 46-79, 680 pixels, of which more than 20 must be coloured.
    const QRect edge(300, slot * 42 + 4, 20, 34);
    return countPixels(screen, edge, [](QColor c) {
        return c.saturation() > 100 && c.value() > 120;
    }) > 20;
}

bool isRed(QColor c)
{
    // Strong red with little green or blue.
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
