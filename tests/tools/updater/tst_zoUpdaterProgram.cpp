// The zoUpdater program as the panel runs it: on an X server of the panel's size (Xvfb at
// 320x240), driven by real key events (xdotool through XTEST), its screen grabbed with xwd into
// PNG files beside the gallery's (build/gallery/updater-xvfb-*.png).

#include "sim/BoardRoot.h"
#include "tests/support/XDisplay.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <functional>
#include <memory>

namespace {
constexpr int WaitMs = 20000;
} // namespace

class tst_zoUpdaterProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void versionOption();
    void updateRunsToFinal();
    void errorPageAndRetry();
    void escapeOnIdle();
    void silentRunsToSuccess();

private:
    QString path(const QString &boardPath) const { return m_root->path() + boardPath; }
    void makeImage(const QStringList &options);
    void startTool(const QStringList &arguments = {});
    // Waits until the tool has written the debug line "zoupdater: <line>" count times.
    bool waitLog(const QString &line, int count = 1);
    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr);
    // Finds the window and gives it the keyboard.
    bool placeWindow();
    // The screen once it shows what ready asks for (by default: something other than the last
    // shot, the tool having painted the page it has just set); a null image when it never did.
    QImage shot(const QString &name, const std::function<bool(const QImage &)> &ready = {});

    XDisplay m_xvfb;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QProcess> m_tool;
    QString m_log;
    QImage m_lastShot;
};

void tst_zoUpdaterProgram::initTestCase()
{
    QStringList missing = XDisplay::missingTools();
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        missing << QStringLiteral("python3");
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
    QVERIFY(m_xvfb.start());
    QDir().mkpath(qEnvironmentVariable("VEK_BINARY_DIR") + QStringLiteral("/gallery"));
}

void tst_zoUpdaterProgram::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QString error;
    QVERIFY2(
        sim::BoardRoot::prepare(m_root->path(), VEK_BOARDROOT_TEMPLATE, &error), qPrintable(error));
    QVERIFY(QDir().mkpath(path("/var/log")));
    // A slow tar keeps the start page on the screen long enough to be seen.
    QFile::remove(path("/bin/tar"));
    QFile tar(path("/bin/tar"));
    QVERIFY(tar.open(QIODevice::WriteOnly));
    tar.write("#!/bin/sh\nsleep 1\nexec env PATH=/usr/local/bin:/usr/bin:/bin tar \"$@\"\n");
    tar.close();
    QVERIFY(tar.setPermissions(tar.permissions() | QFileDevice::ExeOwner));
    QImage logo(120, 30, QImage::Format_RGB32);
    logo.fill(QColor(0, 60, 120));
    QVERIFY(QDir().mkpath(path("/usr/bin/image")));
    QVERIFY(logo.save(path("/usr/bin/image/Logo.png")));
    m_log.clear();
    m_lastShot = QImage();
}

void tst_zoUpdaterProgram::cleanup()
{
    if (m_tool) {
        m_tool->kill();
        m_tool->waitForFinished(5000);
        m_tool.reset();
    }
    m_root.reset();
}

void tst_zoUpdaterProgram::makeImage(const QStringList &options)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
        QStringList { QStringLiteral(VEK_SOURCE_DIR "/tests/tools/updater/make_update_image.py"),
            path("/run/media/sda1") }
            + options);
    QVERIFY(p.waitForFinished(WaitMs));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

void tst_zoUpdaterProgram::startTool(const QStringList &arguments)
{
    m_tool = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
    env.insert(QStringLiteral("BOARD_ROOT"), m_root->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zoupdater.debug=true"));
    // In a sanitizer build: the X keyboard library strndup()s counted, unterminated names,
    // which strict string checks take for an overflow.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    m_tool->setProcessEnvironment(env);
    m_tool->setProcessChannelMode(QProcess::MergedChannels);
    // No window manager runs here: Qt's own option puts the window on the whole screen, as the
    // panel's maximised window is.
    m_tool->start(QStringLiteral(ZOUPDATER_EXE),
        arguments
            + QStringList { QStringLiteral("-qwindowgeometry"), QStringLiteral("320x240+0+0") });
    QVERIFY(m_tool->waitForStarted(WaitMs));
}

bool tst_zoUpdaterProgram::waitLog(const QString &line, int count)
{
    const QString wanted = QStringLiteral("zoupdater: ") + line;
    QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        m_log += QString::fromUtf8(m_tool->readAll());
        if (m_log.split(QLatin1Char('\n')).count(wanted) >= count)
            return true;
        if (m_tool->state() != QProcess::Running)
            break;
        m_tool->waitForReadyRead(100);
    }
    qWarning().noquote() << "no" << wanted << "in:\n" << m_log;
    return false;
}

bool tst_zoUpdaterProgram::xdotool(const QStringList &arguments, QByteArray *output)
{
    return m_xvfb.xdotool(arguments, output);
}

bool tst_zoUpdaterProgram::placeWindow()
{
    QByteArray id;
    if (!QTest::qWaitFor(
            [&] {
                return xdotool({ "search", "--onlyvisible", "--name", "^ZOUPDATER$" }, &id);
            },
            WaitMs))
        return false;
    const QString window = QString::fromLatin1(id.split('\n').first());
    return xdotool({ "windowfocus", "--sync", window });
}

QImage tst_zoUpdaterProgram::shot(
    const QString &name, const std::function<bool(const QImage &)> &ready)
{
    QImage image;
    // A screen that never came is no picture of it: the shot is null (and saved nowhere).
    if (!QTest::qWaitFor(
            [&] {
                image = m_xvfb.grab();
                return !image.isNull() && (ready ? ready(image) : image != m_lastShot);
            },
            WaitMs)) {
        qWarning("the screen for %s did not come within %d ms", qPrintable(name), WaitMs);
        image = QImage();
    }
    m_lastShot = image;
    if (!image.isNull())
        image.save(qEnvironmentVariable("VEK_BINARY_DIR") + QStringLiteral("/gallery/updater-xvfb-")
            + name + QStringLiteral(".png"));
    return image;
}

void tst_zoUpdaterProgram::versionOption()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZOUPDATER_EXE), { QStringLiteral("-v") });
    QVERIFY(p.waitForFinished(WaitMs));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("v1.00.0001"));

    p.start(QStringLiteral(ZOUPDATER_EXE), { QStringLiteral("--bogus") });
    QVERIFY(p.waitForFinished(WaitMs));
    QVERIFY(p.exitCode() != 0);
    QVERIFY(p.readAllStandardError().contains("bogus"));
}

void tst_zoUpdaterProgram::updateRunsToFinal()
{
    makeImage({ "--model", "VEK-4101", "--version", "1.1.0", "--pause", "1.5" });
    startTool();
    QVERIFY(waitLog("false"));
    QVERIFY(waitLog("idle"));
    QVERIFY(placeWindow());
    const QImage idle = shot("idle");
    QVERIFY(!idle.isNull());
    QCOMPARE(idle.size(), QSize(320, 240));

    QVERIFY(xdotool({ "key", "Return" }));
    QVERIFY(waitLog("update"));
    shot("start");
    QVERIFY(waitLog("50"));
    shot("update-50");
    QVERIFY(waitLog("update.sh finished"));
    shot("success");
    QVERIFY(waitLog("finalstate"));
    shot("final");
    const QString record = QString::fromUtf8([&] {
        QFile f(path("/var/log/update.sh.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    QVERIFY2(record.contains("argument=v2.00"), qPrintable(record));
}

void tst_zoUpdaterProgram::errorPageAndRetry()
{
    QFile version(path("/etc/version.info"));
    QVERIFY(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
    version.write("<versionInfo><modelType>VEK-4101</modelType><version>1.10</version>"
                  "</versionInfo>\n");
    version.close();
    makeImage({ "--model", "VEK-4101", "--version", "1.9" });
    startTool();
    QVERIFY(waitLog("idle"));
    QVERIFY(placeWindow());
    QVERIFY(xdotool({ "key", "Return" }));
    QVERIFY(waitLog("error"));
    // The status line sits between the page and the progress bar, in red.
    const QRect status(0, 120, 320, 80);
    const QImage error = shot("error-7", [&status](const QImage &screen) {
        return hasRedPixel(screen, status);
    });
    QVERIFY(hasRedPixel(error, status));
    QVERIFY(xdotool({ "key", "Return" }));
    QVERIFY(waitLog("update", 2));
    QVERIFY(waitLog("error", 2));
}

void tst_zoUpdaterProgram::escapeOnIdle()
{
    startTool();
    QVERIFY(waitLog("idle"));
    QVERIFY(placeWindow());
    QVERIFY(xdotool({ "key", "Escape" }));
    QVERIFY(waitLog("finalstate"));
    QVERIFY(!m_log.contains(QLatin1String("zoupdater: update\n")));
}

void tst_zoUpdaterProgram::silentRunsToSuccess()
{
    makeImage({ "--model", "VEK-4101", "--version", "1.0.0" });
    startTool({ QStringLiteral("--silent") });
    QVERIFY(waitLog("true"));
    QVERIFY(waitLog("idle"));
    QVERIFY(placeWindow());
    shot("silent-start");
    // Escape is disabled from the start page on; the update runs to its end.
    QVERIFY(xdotool({ "key", "Escape" }));
    QVERIFY(waitLog("update.sh finished"));
    QVERIFY(waitLog("finalstate"));
}

QTEST_GUILESS_MAIN(tst_zoUpdaterProgram)
#include "tst_zoUpdaterProgram.moc"
