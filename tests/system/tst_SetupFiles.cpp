#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/LineClient.h"
#include "tests/system/ProgramOnBoard.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <signal.h>

using rawclient::connectClean;
using rawclient::connectTo;
using rawclient::query;

namespace {

constexpr quint16 RawPort = 5025;

// Rounds of the kill test: VEK_KILL_ROUNDS, else a few for the routine run.
int killRounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VEK_KILL_ROUNDS", &ok);
    return ok && n > 0 ? n : 12;
}

// Stops of the save test for each program: VEK_STOP_ROUNDS, else a few for the routine run.
int stopRounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VEK_STOP_ROUNDS", &ok);
    return ok && n > 0 ? n : 3;
}

} // namespace

// *SAV, *RCL, *RST and the engine root's start-up reports, over the raw socket against the
// simulated board, as a test engineer's program uses them.
class tst_SetupFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void unidentifiedControllerReportsCalibrationFirst();
    void lostConfigurationIsReportedOnce_data();
    void lostConfigurationIsReportedOnce();
    void firstStartPreparesTheSetupSlots();
    void savedSetupComesBackAfterReset();
    void resetState();
    void emptySetupRecallsToDefaults();
    void recallSwitchesTheLoadBackOn();
    void badFilesChangeNothing();
    void presetsComeBackThroughMemory();
    void failedSaveIsReportedBeforeItCompletes();
    void killedDuringSaveLeavesWholeFiles();
    void confirmedProgramSaveSurvivesAKill();
    void programSavesGoOnThroughAStop_data();
    void programSavesGoOnThroughAStop();

private:
    bool startProgram();
    QStringList errors() { return rawclient::errors(m_client); }
    QString panelPath(const QString &name) const
    {
        return m_rig.board().root() + QStringLiteral("/etc/instr/panels/") + name;
    }
    bool writePanel(const QString &name, const QByteArray &text);

    ProgramOnBoard m_rig;
    QTcpSocket &m_client = m_rig.client();
};

void tst_SetupFiles::init()
{
    QVERIFY2(m_rig.startBoard(), qPrintable(m_rig.errorString()));
}

void tst_SetupFiles::cleanup()
{
    QVERIFY2(m_rig.stop(), qPrintable(m_rig.errorString()));
}

bool tst_SetupFiles::startProgram()
{
    m_client.abort();
    if (!m_rig.startProgram()) {
        qWarning() << m_rig.errorString();
        return false;
    }
    return connectTo(m_client, RawPort);
}

bool tst_SetupFiles::writePanel(const QString &name, const QByteArray &text)
{
    QDir().mkpath(panelPath(QString()));
    QFile file(panelPath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

void tst_SetupFiles::unidentifiedControllerReportsCalibrationFirst()
{
    QCOMPARE(m_rig.board().command("corruptid on"), QString("OK"));
    QVERIFY(startProgram());
    QCOMPARE(query(m_client, "SYST:ERR?"), QByteArray("-313,\"Calibration memory lost\"\n"));
    // The model information falls back to model code 1205, which the model file does not list.
    const QStringList rest = errors();
    QVERIFY2(rest.join(' ').contains("Model 1205"), qPrintable(rest.join(" | ")));
    QVERIFY(query(m_client, "*IDN?").contains("UNKNOWN"));
}

void tst_SetupFiles::lostConfigurationIsReportedOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // null: no file

    const QString config = "/etc/instr/instr_config_sig0624_vek3r.info";
    const QString preferences = "/etc/instr/preference_sig0903_vek3r.info";
    QTest::newRow("configuration missing") << config << QByteArray();
    QTest::newRow("configuration broken") << config << QByteArray("pon=1");
    QTest::newRow("preferences broken") << preferences << QByteArray("{\"SRE\": 3");
}

void tst_SetupFiles::lostConfigurationIsReportedOnce()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    const QString path = m_rig.board().root() + file;
    QFile::remove(path);
    if (!content.isNull()) {
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write(content) == content.size());
    }
    QVERIFY(startProgram());
    // The client hears the plain text, whatever became of the file; its path goes to the log.
    const QStringList first = errors();
    QVERIFY2(first.contains("-315,\"Configuration memory lost\""), qPrintable(first.join('|')));
    for (const QString &entry : first.filter("-315"))
        QCOMPARE(entry, QString("-315,\"Configuration memory lost\""));
    QVERIFY2(first.filter("/etc/").isEmpty(), qPrintable(first.join('|')));
    const QString log = QString::fromLocal8Bit(m_rig.program().errorOutput());
    const QString kept = file + ".bad";
    QVERIFY2(log.contains(file), qPrintable(log));
    QCOMPARE(log.contains(kept), !content.isNull());
    if (!content.isNull()) {
        QFile copy(m_rig.board().root() + kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), content);
    }
    QVERIFY(QFile::exists(path));
    QVERIFY2(m_rig.stopProgram(), qPrintable(m_rig.errorString()));

    QVERIFY(startProgram());
    QCOMPARE(errors(), QStringList());
}

// A fresh root holds no setup: the program copies the factory setup into every slot and the
// automatic one before the power-on recall (of "auto.info" by default), which then succeeds.
void tst_SetupFiles::firstStartPreparesTheSetupSlots()
{
    QVERIFY(!QFileInfo::exists(panelPath("auto.info")));
    QVERIFY(startProgram());
    const QStringList first = errors();
    QVERIFY2(first.filter("-314").isEmpty(), qPrintable(first.join('|')));
    for (int i = 0; i < 20; ++i)
        QVERIFY(QFileInfo::exists(panelPath(QString::asprintf("%02d.info", i))));
    QVERIFY(QFileInfo::exists(panelPath("auto.info")));
}

void tst_SetupFiles::savedSetupComesBackAfterReset()
{
    QVERIFY(startProgram());
    errors();
    const QByteArray settings[][2] = {
        { "CURR:RANG MED", "CURR:RANG?" },
        { "VOLT:RANG LOW", "VOLT:RANG?" },
        { "FUNC CR", "FUNC?" },
        { "CURR 0.75", "CURR?" },
        { "COND 0.125", "COND?" },
        { "VOLT 3.5", "VOLT?" },
        { "CURR:SLEW 0.05", "CURR:SLEW?" },
        { "CURR:PULS:DCYC 25", "CURR:PULS:DCYC?" },
        { "CURR:PULS:FREQ 20", "CURR:PULS:FREQ?" },
        { "OUTP:CUTO:VOLT 2.5", "OUTP:CUTO:VOLT?" },
        { "SENS:APER 0.5", "SENS:APER?" },
        { "DATA:BSIZ 4096", "DATA:BSIZ?" },
    };
    QMap<QByteArray, QByteArray> saved;
    for (const auto &s : settings) {
        query(m_client, s[0] + ";:SYST:ERR?");
        saved.insert(s[1], query(m_client, s[1]));
    }
    QCOMPARE(errors(), QStringList());
    QCOMPARE(query(m_client, "*SAV 3;*OPC?"), QByteArray("1\n"));
    QVERIFY(QFile::exists(panelPath("03.info")));
    QCOMPARE(query(m_client, "*RST;:FUNC?"), QByteArray("CC\n"));
    QCOMPARE(query(m_client, "*RCL 3;*OPC?"), QByteArray("1\n"));
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        QCOMPARE(query(m_client, it.key()), it.value());
    QCOMPARE(errors(), QStringList());
}

void tst_SetupFiles::resetState()
{
    QVERIFY(startProgram());
    errors();
    query(m_client,
        "FUNC CV;:CURR:RANG LOW;:VOLT:RANG LOW;:CURR:PULS:DCYC 10;:SENS:APER 1;"
        ":TRIG:TRAN:DEL 0.25;:MEM:SAVE 1;:SYST:ERR?");
    const QByteArray transientSource = query(m_client, "TRIG:TRAN:SOUR?");
    QCOMPARE(errors(), QStringList());

    query(m_client, "*RST");
    const QByteArray expected[][2] = {
        { "FUNC?", "CC\n" },
        { "CURR:RANG?", "HIGH\n" },
        { "VOLT:RANG?", "HIGH\n" },
        { "CURR?", "+0.00000E+00\n" },
        { "CURR:PROT?", query(m_client, "CURR:PROT? MAX") },
        { "CURR:PULS:DCYC?", "+5.00000E+01\n" },
        { "CURR:PULS:FREQ?", "+1.00000E+00\n" },
        { "SENS:APER?", "+1.00000E-01\n" },
        { "DATA:BSIZ?", "+65536\n" },
        { "OUTP?", "0\n" },
        { "TRIG:TRAN:DEL?", "+2.50000E-01\n" },
        { "TRIG:TRAN:SOUR?", transientSource },
    };
    for (const auto &e : expected)
        QCOMPARE(query(m_client, e[0]), e[1]);
    QCOMPARE(errors(), QStringList());
}

void tst_SetupFiles::emptySetupRecallsToDefaults()
{
    QVERIFY(startProgram());
    errors();
    // The model decides whether the low voltage range exists (-222 when not); the recall
    // offers it.
    const QByteArray lowVoltage = query(m_client, "VOLT:RANG LOW;:VOLT:RANG?");
    errors();
    query(m_client, "FUNC CV;:CURR:RANG HIGH;:VOLT:RANG HIGH");
    QVERIFY(writePanel("08.info", "{}"));
    QCOMPARE(query(m_client, "*RCL 8;:FUNC?;:CURR:RANG?;:OUTP?"), QByteArray("CC;LOW;0\n"));
    QCOMPARE(query(m_client, "VOLT:RANG?"), lowVoltage);
    // A buffer size of 0 and an empty record format are refused and leave their settings.
    QCOMPARE(query(m_client, "DATA:BSIZ?"), QByteArray("+65536\n"));
    QCOMPARE(errors(), QStringList());
}

void tst_SetupFiles::recallSwitchesTheLoadBackOn()
{
    QVERIFY(startProgram());
    errors();
    QCOMPARE(query(m_client, "OUTP ON;:OUTP?"), QByteArray("1\n"));
    QCOMPARE(query(m_client, "*SAV 1;:OUTP OFF;:OUTP?"), QByteArray("0\n"));
    QCOMPARE(query(m_client, "*RCL 1;:OUTP?"), QByteArray("1\n"));
    QCOMPARE(errors(), QStringList());
    // *SAV's file is on the disk once *OPC? answers.
    QCOMPARE(query(m_client, "*OPC?"), QByteArray("1\n"));
    QJsonObject saved = QJsonDocument::fromJson([&] {
        QFile f(panelPath("01.info"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }())
                            .object();
    QCOMPARE(saved.value("outp").toBool(), true);
}

void tst_SetupFiles::badFilesChangeNothing()
{
    QVERIFY(startProgram());
    errors();
    query(m_client, "CURR 1.25");
    QVERIFY(writePanel("09.info", "{\"func\": 2, \"curr\": "));
    QFile::remove(panelPath("10.info"));
    // Parses, but a member has another type than a save writes: as damaged as the first.
    QVERIFY(writePanel("11.info", "{\"func\": \"CV\", \"curr\": 2.5, \"outp\": 1}"));
    QVERIFY(writePanel("12.info", "{\"curr\": 2.5, \"abc_0\": {\"cc_high\": \"1\"}}"));
    query(m_client, "*RCL 9;*RCL 10;*RCL 11;*RCL 12");
    const QStringList e = errors();
    QCOMPARE(e.size(), 4);
    QVERIFY2(e.at(0).startsWith("-253") && e.at(1).startsWith("-314") && e.at(2).startsWith("-253")
            && e.at(3).startsWith("-253"),
        qPrintable(e.join('|')));
    QCOMPARE(query(m_client, "FUNC?;:CURR?"), QByteArray("CC;+1.25000E+00\n"));
}

void tst_SetupFiles::presetsComeBackThroughMemory()
{
    QVERIFY(startProgram());
    errors();
    QCOMPARE(query(m_client, "CURR 1.5;:MEM:SAVE 1;:CURR 2;:MEM:REC 1;:CURR?"),
        QByteArray("+1.50000E+00\n"));
    // The presets travel in the setup: recalled after a reset zeroed their levels.
    QCOMPARE(
        query(m_client, "*SAV 5;*RST;:CURR 2;:MEM:REC 1;:CURR?"), QByteArray("+0.00000E+00\n"));
    QCOMPARE(query(m_client, "*RCL 5;:CURR 2;:MEM:REC 1;:CURR?"), QByteArray("+1.50000E+00\n"));
    query(m_client, "MEM:SAVE 0;:MEM:REC 4");
    QCOMPARE(errors().join(' ').count("-222"), 2);
}

// A *SAV whose file cannot be replaced (a folder stands in its place): -310 naming the file is
// in the queue by the time *OPC? answers, and the folder is left as it was.
void tst_SetupFiles::failedSaveIsReportedBeforeItCompletes()
{
    QVERIFY(startProgram());
    errors(); // the fresh root's own
    QVERIFY(QFile::remove(panelPath("08.info")) && QDir().mkpath(panelPath("08.info")));
    QCOMPARE(query(m_client, "*SAV 8;*OPC?;:SYST:ERR?"),
        QByteArray("1;-310,\"System error;/etc/instr/panels/08.info: Is a directory\"\n"));
    QVERIFY(QFileInfo(panelPath("08.info")).isDir());
    QCOMPARE(errors(), QStringList());
}

// SIGKILL at random moments while a changing setup is saved over and over: every setup file
// afterwards holds a whole setup, the one before or the one after.
void tst_SetupFiles::killedDuringSaveLeavesWholeFiles()
{
    QRandomGenerator random(20261211);
    const int rounds = killRounds();
    for (int round = 0; round < rounds; ++round) {
        QVERIFY(startProgram());
        // Written without waiting for answers, so the kill lands somewhere in the stream.
        QByteArray stream;
        for (int i = 0; i < 200; ++i)
            stream += QByteArray("CURR ") + QByteArray::number(0.001 * (i % 50 + 1)) + ";*SAV "
                + QByteArray::number(i % 3) + "\n";
        m_client.write(stream);
        m_client.flush();
        QTest::qWait(int(random.bounded(5, 120)));
        QCOMPARE(::kill(pid_t(m_rig.program().pid()), SIGKILL), 0);
        m_rig.stopProgram(ProgramOnBoard::End::Any);
        m_client.abort();

        for (const char *name : { "00.info", "01.info", "02.info" }) {
            QFile file(panelPath(name));
            if (!file.exists())
                continue;
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonParseError error;
            const QJsonObject setup = QJsonDocument::fromJson(file.readAll(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError,
                qPrintable(QString("round %1, %2: %3").arg(round).arg(name, error.errorString())));
            QVERIFY2(setup.contains("outp") && setup.contains("abc_2"),
                qPrintable(QString("round %1, %2 is cut").arg(round).arg(name)));
        }
    }
}

// A program save that *OPC? has confirmed is on disk: a kill right after the answer loses
// nothing (the save once ran after the answer, and a kill at once lost it).
void tst_SetupFiles::confirmedProgramSaveSurvivesAKill()
{
    QVERIFY(startProgram());
    errors(); // the fresh root's own
    QCOMPARE(query(m_client, "FUNC CC;:PROG:CRE \"K\";:SYST:ERR:COUN?"), QByteArray("+0\n"));
    for (const int count : { 23, 7, 41 }) {
        QCOMPARE(query(m_client,
                     "FUNC CC;:PROG:SEL \"K\";:PROG:STEPS:COUN " + QByteArray::number(count)
                         + ";:PROG:SAVE;*OPC?"),
            QByteArray("1\n"));
        QCOMPARE(::kill(pid_t(m_rig.program().pid()), SIGKILL), 0);
        m_rig.stopProgram(ProgramOnBoard::End::Any);
        QVERIFY(startProgram());
        QCOMPARE(query(m_client, "FUNC CC;:PROG:SEL \"K\";:PROG:STEPS:COUN?"),
            "+" + QByteArray::number(count) + "\n");
    }
}

void tst_SetupFiles::programSavesGoOnThroughAStop_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("headless") << HeadlessProgram::executable();
    QTest::newRow("front panel") << HeadlessProgram::panelExecutable();
}

// SIGTERM while four sessions save the selected program over and over, each save with a loop
// count of its own, asked for the count it found first: no save is answered with -200, and the
// count on disk after the stop is none that a save answered as done (*OPC? 1, no error) found,
// since each of those wrote a later one.
void tst_SetupFiles::programSavesGoOnThroughAStop()
{
    QFETCH(QString, program);
    constexpr int Sessions = 4;
    ProgramOnBoard rig(program);
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectClient(), qPrintable(rig.errorString()));
    QCOMPARE(query(rig.client(), "FUNC CC;:PROG:CRE \"S\";:PROG:SEL \"S\";:PROG:SAVE;*OPC?"),
        QByteArray("1\n"));
    std::atomic<int> next { 2 }; // every save's own loop count
    for (int round = 0; round < stopRounds(); ++round) {
        const quint16 port = rig.program().port();
        std::atomic<int> answered { 0 };
        QVector<QPair<int, QByteArray>> exchanges[Sessions]; // loop count, answer
        QByteArray ends[Sessions];
        std::vector<std::thread> sessions;
        for (int s = 0; s < Sessions; ++s) {
            sessions.emplace_back([&, s] {
                LineClient client;
                if (!client.connectTo(port)) {
                    ends[s] = "no connection";
                    return;
                }
                for (;;) {
                    const int loop = next.fetch_add(1);
                    const QByteArray answer = client.query("PROG:LOOP?;:PROG:LOOP "
                        + QByteArray::number(loop) + ";:PROG:SAVE;*OPC?;:SYST:ERR?");
                    if (!answer.endsWith('\n')) {
                        ends[s] = answer;
                        return;
                    }
                    exchanges[s].append({ loop, answer });
                    answered.fetch_add(1);
                }
            });
        }
        // The stop comes while the saves run.
        const bool running = QTest::qWaitFor(
            [&answered] {
                return answered.load() >= 40;
            },
            60000);
        QVERIFY(rig.program().signal(SIGTERM));
        for (std::thread &session : sessions)
            session.join();
        QVERIFY(running);
        QCOMPARE(rig.program().waitExit(60000), 0);

        QSet<int> found; // the counts that saves answered as done found
        for (int s = 0; s < Sessions; ++s) {
            QCOMPARE(ends[s], QByteArray("connection closed"));
            for (const auto &exchange : qAsConst(exchanges[s])) {
                // "<count found>;1;<code>,<text>": the error's text may hold ';' too.
                const QByteArray answer = exchange.second.trimmed();
                const QByteArray text = QByteArray::number(exchange.first) + " -> " + answer;
                const int first = answer.indexOf(';');
                QVERIFY2(first > 0 && answer.mid(first + 1, 2) == "1;", text.constData());
                const int code = answer.mid(first + 3).split(',').first().toInt();
                QVERIFY2(code != -200, text.constData());
                if (code == 0)
                    found.insert(answer.left(first).toInt());
            }
        }
        rig.client().abort();
        QVERIFY2(rig.startProgram(), qPrintable(rig.errorString()));
        QVERIFY2(rig.connectClient(), qPrintable(rig.errorString()));
        const QByteArray onDisk =
            query(rig.client(), "FUNC CC;:PROG:SEL \"S\";:PROG:LOOP?").trimmed();
        QVERIFY2(!found.contains(onDisk.toInt()),
            qPrintable(QStringLiteral("round %1: a later save is lost, the disk holds %2")
                           .arg(round)
                           .arg(QString::fromLatin1(onDisk))));
    }
    QVERIFY2(rig.stop(), qPrintable(rig.errorString()));
}

QTEST_GUILESS_MAIN(tst_SetupFiles)
#include "tst_SetupFiles.moc"
