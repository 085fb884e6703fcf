#include "commands/DictIndexNative.h"
#include "platform/BoardPath.h"
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "tests/remote/support/ErrorEntries.h"
#include "tests/support/RunningSink.h"

#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace zo4882;

// The time-zone commands through the instrument's dictionary, over a board root whose zone
// database is the host's, in whatever zone the program finds itself.
class tst_IFMAIN_Syst : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void zoneQueryIsTakenBack_data();
    void zoneQueryIsTakenBack();

private:
    // Parses one message; its answer, and the queued errors as "code detail".
    QByteArray send(const QByteArray &message, QStringList *errors);
    static void setZone(const QByteArray &zone);

    QTemporaryDir m_root;
    QByteArray m_hostZone;
    RunningSink m_sink;
    std::unique_ptr<DictIndexNative> m_index;
    std::unique_ptr<ZO4882ParserDelegate> m_parser;
};

void tst_IFMAIN_Syst::initTestCase()
{
    if (!QFileInfo(QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo")).isFile())
        QSKIP("the host has no zone database (tzdata)");
    QVERIFY(m_root.isValid());
    QVERIFY(QDir().mkpath(m_root.path() + "/usr/share"));
    QVERIFY(QDir().mkpath(m_root.path() + "/etc"));
    QVERIFY(
        QFile::link(QStringLiteral("/usr/share/zoneinfo"), m_root.path() + "/usr/share/zoneinfo"));
    platform::BoardPath::setRoot(m_root.path());
    m_hostZone = qgetenv("TZ");
    m_index = std::make_unique<DictIndexNative>();
    m_parser = std::make_unique<ZO4882ParserDelegate>(&m_sink);
    m_parser->registerDictionary(m_index.get(), NODE_SOURCE);
}

void tst_IFMAIN_Syst::cleanup()
{
    m_hostZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", m_hostZone);
    ::tzset();
    s_systErrCue.clear();
}

void tst_IFMAIN_Syst::cleanupTestCase()
{
    m_parser.reset();
    m_index.reset();
    platform::BoardPath::setRoot(QString());
}

QByteArray tst_IFMAIN_Syst::send(const QByteArray &message, QStringList *errors)
{
    const int length = m_parser->parse(INTF_SOCKET, message.constData(), message.size(), 0);
    *errors << takeErrorDetails();
    return QByteArray(m_parser->response(), length);
}

void tst_IFMAIN_Syst::setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

void tst_IFMAIN_Syst::zoneQueryIsTakenBack_data()
{
    QTest::addColumn<QByteArray>("zone"); // the program's TZ
    QTest::addColumn<QByteArray>("answer"); // empty: none
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("a zone of the database")
        << QByteArray("Asia/Tokyo") << QByteArray("\"Asia/Tokyo\"\n") << QStringList();
    // Left out of the platform's zones, as on a desktop, but with a file.
    QTest::newRow("Etc/UTC") << QByteArray("Etc/UTC") << QByteArray("\"Etc/UTC\"\n")
                             << QStringList();
    // No identifier to write back: the setting would refuse these.
    QTest::newRow("a rule") << QByteArray("JST-9") << QByteArray()
                            << QStringList { "-221 SYST:TZON?" };
    QTest::newRow("a zone without a file")
        << QByteArray("Nowhere/Atlantis") << QByteArray() << QStringList { "-221 SYST:TZON?" };
}

void tst_IFMAIN_Syst::zoneQueryIsTakenBack()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);
    setZone(zone);
    QStringList queued;
    QCOMPARE(send("SYST:TZON?", &queued), answer);
    QCOMPARE(queued, errors);
    if (answer.isEmpty())
        return;
    // What a client read, written back, is taken and answered the same.
    QCOMPARE(send("SYST:TZON " + answer.trimmed() + ";:SYST:TZON?", &queued), answer);
    QCOMPARE(queued, QStringList());
}

QTEST_GUILESS_MAIN(tst_IFMAIN_Syst)
#include "tst_IFMAIN_Syst.moc"
