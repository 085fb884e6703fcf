// The local request service on its real port, in a private network namespace: a UDP client on
// 127.0.0.1 sends the requests the web front end and the interface page send, and reads the
// replies, the stored preferences and what reached the LAN manager, the registry and HiSLIP.
#include "engine/LoadState.h"
#include "instrument/ModelInformation.h"
#include "instrument/PreferenceInfo.h"
#include "network/AvahiDaemonProcess.h"
#include "network/AvahiPublishProcess.h"
#include "network/NetworkInfo.h"
#include "network/NetworkManager.h"
#include "network/UdpService_IPC.h"
#include "platform/NetLink.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZORs232Service.h"
#include "remote/ZOTcpService_HiSLIP.h"
#include "remote/ZOValueManager.h"
#include "remote/ZOValue_bool8_t.h"
#include "tests/instrument/BoardRootFixture.h"
#include "tests/instrument/SingleUnitModel.h"
#include "tests/support/NetnsRun.h"
#include "tests/support/TurnSampler.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The loopback address the client binds to and sends to, and the kind of sender the service
// answers by default.
const QHostAddress Local(QHostAddress::LocalHost);

// The datagrams socket receives until count have come or timeoutMs have passed.
QByteArrayList receive(QUdpSocket &socket, int count, int timeoutMs)
{
    // Datagrams are polled inside qWaitFor, which runs the event loop, so the service in this same
    // thread can read and answer. The bool result is dropped, so callers must check the list's
    // size, which may be below count on timeout.
    QByteArrayList datagrams;
    (void)QTest::qWaitFor(
        [&] {
            // Each poll drains every waiting datagram, so the list can end up longer than count
            // when several arrive at once.
            while (socket.hasPendingDatagrams())
                datagrams << socket.receiveDatagram().data();
            return datagrams.size() >= count;
        },
        timeoutMs);
    return datagrams;
}

// The LAN identify switch as the command set registers it: 0 or 1, range-checked.
class IdentifySwitch : public zostd::ZOValue_bool8_t
{
public:
    // Registered under its fixed id with range checking on. This lets the lanIdentify test read
    // back through getValue exactly what the service stored.
    IdentifySwitch()
        : ZOValue_bool8_t(4001)
    {
        setLimits(0, 1);
        setRangeCheck(true);
    }
};

} // namespace

// The fixture is rebuilt for each test by init and torn down by cleanup. The one client socket
// lives for the whole run. The service runs in the test's thread, so every wait here must spin the
// event loop for requests to be served.
class tst_UdpService_IPC : public QObject
{
    Q_OBJECT

private slots:
    // Binds the shared client once. All tests then talk to the service from the same loopback
    // port.
    void initTestCase();
    void init();
    void cleanup();

    void namesAndReplyForms_data();
    void namesAndReplyForms();
    void invalidJsonGetsNoReply();
    void loadKeyFollowsTheLoad();
    void informationReplies();
    void maximaRoundHalfAwayFromZero_data();
    void maximaRoundHalfAwayFromZero();
    void lanApplyStoresAnswersThenRestarts();
    void blankHostnameTakesTheDefault();
    void refusedValuesStoreNothing_data();
    void refusedValuesStoreNothing();
    void mistypedMembersKeepStoredValues();
    void partialRs232ApplyOverMissingMembers();
    void failedSaveIsReported();
    void rs232SettingsReachTheRunningPort();
    void resetClosesHislipClients_data();
    void resetClosesHislipClients();
    void lanIdentify();
    void keyEmulationAndScreenNeedTheirSources();
    void eachRequestFindsThePostedWorkOfTheOneBefore();
    void queuedRequestsLeaveTheEventLoopItsTurns();
    void aFloodLeavesRoomForAnotherSender_data();
    void aFloodLeavesRoomForAnotherSender();
    void portIsHeldAlone();
    void onlyLocalSendersAreServed_data();
    void onlyLocalSendersAreServed();
    void forgedLanSendersChangeNothing();

private:
    // The reply to one datagram, or a null array when none came within timeoutMs.
    QByteArray ask(const QByteArray &datagram, int timeoutMs = 10000);
    // Sends the request as compact JSON. A missing reply, or one that is not a JSON object, comes
    // back as an empty object, so member lookups then fail their comparisons.
    QJsonObject askJson(const QJsonObject &request);
    // The raw bytes on disk. Comparing them shows whether anything rewrote the file, which the
    // in-memory values alone cannot show.
    QByteArray preferenceFile() const { return m_root->read(PreferenceInfo::DefaultPath); }

    // Owns the temporary board tree that every path below resolves into. cleanup destroys it last
    // because the other members use files inside it.
    std::unique_ptr<BoardRootFixture> m_root;
    std::unique_ptr<ModelInformation> m_model;
    std::unique_ptr<PreferenceInfo> m_preferences;
    std::unique_ptr<NetworkInfo> m_network;
    std::unique_ptr<NetworkManager> m_manager;
    // Read by the service for LOADKEY_INFO. Every write to it is made under the engine mutex.
    vek::LoadState m_load;
    std::unique_ptr<UdpService_IPC> m_service;
    // Rebuilt in init, and changed by tests that need key emulation or screen capture before they
    // construct their own service.
    UdpService_IPC::Sources m_sources;
    // Keycodes the emulateKey source received, in arrival order.
    QList<int> m_keys;
    // Kept across tests, so cleanup drains it to stop a late reply from being read as the next
    // test's answer.
    QUdpSocket m_client;
};

void tst_UdpService_IPC::initTestCase()
{
    // Port 0 takes a free ephemeral port. The service replies to that port.
    QVERIFY(m_client.bind(Local, 0));
}

void tst_UdpService_IPC::init()
{
    // Every test starts from a fresh tree, model and factory-default preferences, so no stored
    // change carries into the next one.
    m_root = std::make_unique<BoardRootFixture>();
    m_model = SingleUnitModel::load(*m_root);
    QVERIFY(m_model);
    // The preferences directory must exist before save can write the file.
    QVERIFY(QDir().mkpath(m_root->path("/etc/instr")));
    m_preferences = std::make_unique<PreferenceInfo>();
    ModelInformation *model = m_model.get();
    // The lambda holds a raw pointer to the model. cleanup clears the source before it resets the
    // model.
    PreferenceInfo::setModelIdentitySource([model] {
        return PreferenceInfo::ModelIdentity::of(*model);
    });
    m_preferences->initialize(PreferenceInfo::FactoryDefault);
    // The saved file must exist for the tests that compare file bytes, and for
    // failedSaveIsReported, which removes it.
    QVERIFY(m_preferences->save());
    m_network = std::make_unique<NetworkInfo>();
    // Built over the same NetworkInfo and preferences the service uses, so its operatedService and
    // configChanged signals can be spied on.
    m_manager = std::make_unique<NetworkManager>(*m_network, *m_preferences, nullptr);
    {
        // The load flag is written only under the engine lock. The service reads the same state.
        const vek::EngineLocker engine(&vek::engineMutex());
        m_load.setFlag(vek::LoadState::LoadOn, false);
    }

    m_keys.clear();
    // Resetting the whole struct drops any emulateKey or capture left by an earlier test before
    // the fields are set again.
    m_sources = UdpService_IPC::Sources();
    m_sources.preferences = m_preferences.get();
    m_sources.model = m_model.get();
    m_sources.load = &m_load;
    m_sources.network = m_network.get();
    // A fixed value that informationReplies compares against the calDate member.
    m_sources.calibrationDate = [] {
        return QStringLiteral("2025-03-14");
    };
    UdpService_IPC::Timing timing;
    // Only the delay is set; other timings keep their defaults. lanApplyStoresAnswersThenRestarts
    // expects configChanged to come only after the reply.
    timing.configChangeDelayMs = 300;
    m_service = std::make_unique<UdpService_IPC>(m_sources, timing);
    // The service must hold its fixed port before any request is sent. Otherwise every ask would
    // time out.
    QCOMPARE(m_service->port(), UdpService_IPC::Port);
}

void tst_UdpService_IPC::cleanup()
{
    // Torn down in reverse of construction. The service goes first, so it stops using the others.
    // The manager goes before the NetworkInfo and preferences it was built over.
    m_service.reset();
    m_manager.reset();
    m_network.reset();
    m_preferences.reset();
    // Cleared before the model is destroyed, because the installed lambda points at it.
    PreferenceInfo::setModelIdentitySource({});
    m_model.reset();
    m_root.reset();
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // loadKeyFollowsTheLoad turns the load on, and m_load outlives the test, so it is switched
        // off again.
        m_load.setFlag(vek::LoadState::LoadOn, false);
    }
    // Discards replies that came after a test stopped reading, such as an answer to a refused
    // request whose reply went unread.
    while (m_client.hasPendingDatagrams())
        m_client.receiveDatagram();
}

QByteArray tst_UdpService_IPC::ask(const QByteArray &datagram, int timeoutMs)
{
    // The reply goes to the client's bound port. The wait below runs the event loop, which lets
    // the service read this datagram.
    m_client.writeDatagram(datagram, Local, UdpService_IPC::Port);
    QElapsedTimer clock;
    clock.start();
    // qWait(10) spins the event loop between checks. A plain sleep would block the service and no
    // reply would ever come.
    while (!m_client.hasPendingDatagrams() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    // A null array, not an empty one, marks "no reply". keyEmulationAndScreenNeedTheirSources
    // relies on isNull to tell these apart.
    if (!m_client.hasPendingDatagrams())
        return QByteArray();
    // Only the first datagram is taken. Anything after it stays queued for the next read.
    return m_client.receiveDatagram().data();
}

QJsonObject tst_UdpService_IPC::askJson(const QJsonObject &request)
{
    const QByteArray reply = ask(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return QJsonDocument::fromJson(reply).object();
}

// The rows pin three reply forms. LOADKEY_INFO answers bare text. Anything without a known string
// name answers "unsupported function". Apply requests answer indented JSON with accepted before
// msg and a closing line feed.
void tst_UdpService_IPC::namesAndReplyForms_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("load off, plain text")
        << QByteArray(R"({"queryName":"LOADKEY_INFO"})") << QByteArray("0");
    // Names are matched case-sensitively, so the lower-case form of a known request is
    // unsupported.
    QTest::newRow("lower case") << QByteArray(R"({"queryName":"operate_key","keycode":1})")
                                << QByteArray("unsupported function");
    // Valid JSON is not enough: a top-level array has no queryName member to look up.
    QTest::newRow("array") << QByteArray("[1]") << QByteArray("unsupported function");
    QTest::newRow("no name") << QByteArray("{}") << QByteArray("unsupported function");
    QTest::newRow("name not a string")
        << QByteArray(R"({"queryName":5})") << QByteArray("unsupported function");
    // The expected bytes fix four-space indentation and the line feed after the closing brace. A
    // compact reply would fail this byte comparison.
    QTest::newRow("indented, sorted, line feed")
        << QByteArray(R"({"queryName":"APPLY_USBTMC_CONFIG","usbEnabled":false})")
        << QByteArray("{\n    \"accepted\": 1,\n    \"msg\": \"USBTMC configuration has been "
                      "changed\"\n}\n");
    // Builds the accepted form shared by the rows below. Only the message changes.
    const auto accepted = [](const char *message) {
        return QByteArray("{\n    \"accepted\": 1,\n    \"msg\": \"") + message + "\"\n}\n";
    };
    // Address 30 is accepted here, while refusedValuesStoreNothing shows 31 refused.
    QTest::newRow("GPIB") << QByteArray(
        R"({"queryName":"APPLY_GPIB_CONFIG","gpibEnabled":true,"gpibAddress":30})")
                          << accepted("GPIB configuration has been changed");
    QTest::newRow("clock adjustment")
        << QByteArray(R"({"queryName":"APPLY_LAN_NTP_CONFIG","ntpServerHostname":"10.0.0.1"})")
        << accepted("Auto Clock Adjustment configuration has been changed");
    QTest::newRow("LAN reset") << QByteArray(R"({"queryName":"RESET_LAN_CONFIG"})")
                               << accepted("LAN configuration has been reset");
}

void tst_UdpService_IPC::namesAndReplyForms()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // Compared byte for byte, so both whitespace and member order count.
    QCOMPARE(ask(request), reply);
}

void tst_UdpService_IPC::invalidJsonGetsNoReply()
{
    // The next request's answer is the first datagram back: "{" got none, nor did a request
    // that names a member twice. A second request is answered next too, so nothing came late.
    m_client.writeDatagram("{", Local, UdpService_IPC::Port);
    // Two bytes that are not valid UTF-8. Like the lone brace, they must draw no reply.
    m_client.writeDatagram(QByteArray("\xff\xfe", 2), Local, UdpService_IPC::Port);
    // The member x appears twice. This request must also go unanswered even though it names a
    // known query.
    m_client.writeDatagram(
        R"({"queryName":"MODEL_INFO","x":[1],"x":2})", Local, UdpService_IPC::Port);
    // If any of the three bad datagrams had been answered, that reply would be read here first and
    // this comparison would fail.
    QCOMPARE(ask(R"({"queryName":"LOADKEY_INFO"})"), QByteArray("0"));
    // The second round trip gives a late reply to the bad datagrams time to land. The check below
    // then finds the queue empty.
    QCOMPARE(ask(R"({"queryName":"LOADKEY_INFO"})"), QByteArray("0"));
    QVERIFY(!m_client.hasPendingDatagrams());
}

void tst_UdpService_IPC::loadKeyFollowsTheLoad()
{
    {
        // Same locking as in init. The service reads the flag for each request.
        const vek::EngineLocker engine(&vek::engineMutex());
        m_load.setFlag(vek::LoadState::LoadOn, true);
    }
    QCOMPARE(ask(R"({"queryName":"LOADKEY_INFO"})"), QByteArray("1"));
    // The public accessor and the UDP reply must give the same bytes.
    QCOMPARE(m_service->getLoadKeyInfoString(), QByteArray("1"));
}

void tst_UdpService_IPC::informationReplies()
{
    const QByteArray preferences = ask(R"({"queryName":"PREFERENCE_INFO"})");
    // The reply must be exactly the preferences' own serialization, not a re-encoding of it.
    QCOMPARE(preferences, m_preferences->toJsonString(QString()));
    // The member count pins the set of fields sent, so adding or dropping one shows up here.
    QCOMPARE(QJsonDocument::fromJson(preferences).object().size(), 37);

    const QJsonObject model = askJson({ { "queryName", "MODEL_INFO" } });
    QCOMPARE(model.size(), 14);
    QCOMPARE(model.value("model").toString(), m_model->getModel());
    QCOMPARE(model.value("revision").toString(), m_model->getRevision());
    // Comes from the calibrationDate source set in init.
    QCOMPARE(model.value("calDate").toString(), QString("2025-03-14"));
    // The single-unit model has no options, so the member is present but empty.
    QCOMPARE(model.value("installedOptions").toString(), QString());
    QCOMPARE(model.value("maxCurrent").toDouble(), 30.0);
    QCOMPARE(model.value("maxVoltage").toDouble(), 150.0);
    QCOMPARE(model.value("maxPower").toDouble(), 150.0);
    QCOMPARE(model.value("UsbVid").toInt(), int(m_model->getUsbVID()));

    // The record as the manager leaves it with the link down.
    const QJsonObject lan = askJson({ { "queryName", "NETWORK_INFO" } });
    // The member count is taken with every field at the manager's link-down values.
    QCOMPARE(lan.size(), 23);
    QCOMPARE(lan.value("LanStatus4").toString(), QString("Diconnected"));
    QCOMPARE(lan.value("IpAdrSrc4").toString(), QString("None"));
    QCOMPARE(lan.value("LanStatus6").toString(), QString("Diconnected"));
    // The next reply shows these changes, so the record is read again at each request rather than
    // kept from the first one.
    m_network->modify([](NetworkInfo::Fields &f) {
        // Each numeric code is reported as text: lanStatus4 of -2 reads as Conflicted, adrsSrc4 of
        // 2 as Link Local, lanStatus6 of -1 as the renew-failed status, and globAdrsSrc6 of 2 as
        // Slaac. The mDNS name is reported as description.
        f.lanStatus4 = -2;
        f.adrsSrc4 = 2;
        f.lanStatus6 = -1;
        f.globAdrsSrc6 = 2;
        f.resolvedMdnsServiceName = QStringLiteral("bench load");
    });
    const QJsonObject changed = askJson({ { "queryName", "NETWORK_INFO" } });
    QCOMPARE(changed.value("LanStatus4").toString(), QString("Conflicted"));
    QCOMPARE(changed.value("IpAdrSrc4").toString(), QString("Link Local"));
    QCOMPARE(changed.value("LanStatus6").toString(), QString("RenewFailled"));
    QCOMPARE(changed.value("GlobIpAdrSrc6").toString(), QString("Slaac"));
    QCOMPARE(changed.value("description").toString(), QString("bench load"));
}

void tst_UdpService_IPC::maximaRoundHalfAwayFromZero_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("rounded");
    // 30.5 lies exactly halfway and goes up to 31.
    QTest::newRow("30.5 A") << 30.5 << 2 << qint64(31);
    // 30.49 falls below the half and rounds down to 30.
    QTest::newRow("30.49") << 30.49 << 2 << qint64(30);
    // 29.5 is again halfway and goes up to 30.
    QTest::newRow("29.5") << 29.5 << 2 << qint64(30);
    // The map holds only key 2, so asking for index 7 falls back to the lowest entry: 30.5,
    // rounded to 31.
    QTest::newRow("index missing: lowest entry") << 30.5 << 7 << qint64(31);
}

void tst_UdpService_IPC::maximaRoundHalfAwayFromZero()
{
    QFETCH(double, max);
    QFETCH(int, index);
    QFETCH(qint64, rounded);
    // operator[] inserts a default BoundValue at key 2, the only entry in the map.
    QMap<int, BoundValue> map;
    // For a positive max the lower limit is min(max, 0) = 0, so the range is 0 to max. setLimits
    // must accept it for the rounding check to mean anything.
    QVERIFY(map[2].setLimits(std::min(max, 0.0), max));
    QCOMPARE(UdpService_IPC::roundedMaximum(map, index), rounded);
}

void tst_UdpService_IPC::lanApplyStoresAnswersThenRestarts()
{
    // Both cache files are seeded so the end of the test can show the apply removed them.
    QVERIFY(m_root->write(AvahiDaemonProcess::HostnameCachePath, "cached.local."));
    QVERIFY(m_root->write(AvahiPublishProcess::ServiceCachePath, "cached service"));
    // operatedService is checked with argument 0, emitted while the request is handled.
    QSignalSpy withdrawn(m_manager.get(), &NetworkManager::operatedService);
    QSignalSpy changed(m_manager.get(), &NetworkManager::configChanged);

    // The request sends only some members. Anything left out, such as nbnsEnabled, must keep its
    // stored value.
    const QJsonObject reply = askJson({ { "queryName", "APPLY_LAN_CONFIG" },
        { "adrsAssign4", 1 },
        { "IpAdr4", "10.0.0.7" },
        { "NetMask4", "255.255.255.0" },
        { "DefGW4", "10.0.0.1" },
        { "IpAdr6", "fd00::7" },
        { "Prefix6", 64 },
        { "ntpServerHostname", "time.example.org" },
        { "hostname", "bench-7" },
        { "description", "Bench load 7" },
        { "mdnsEnabled", false } });
    QCOMPARE(reply.value("accepted").toVariant(), QVariant(1));
    QCOMPARE(reply.value("msg").toString(), QString("LAN configuration has been changed"));
    // The reply is out before the configuration run is asked for.
    QCOMPARE(withdrawn.count(), 1);
    QCOMPARE(withdrawn.first().first().toInt(), 0);
    // configChanged has not fired yet: the configuration run is deferred past the reply, and the
    // wait below allows up to 30 s for it.
    QCOMPARE(changed.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 30000);

    const PreferenceInfo::Values v = m_preferences->values();
    QCOMPARE(v.adrsAssign4, 1);
    QCOMPARE(v.IpAdr4, QString("10.0.0.7"));
    QCOMPARE(v.hostname, QString("bench-7"));
    QCOMPARE(v.Prefix6, quint16(64));
    QCOMPARE(v.mdnsEnabled, false);
    // nbnsEnabled was not in the request, so the factory value stays.
    QCOMPARE(v.nbnsEnabled, true); // not sent: kept
    // The saved file is rewritten as well, not only the in-memory values.
    QVERIFY(preferenceFile().contains("\"IpAdr4\": \"10.0.0.7\""));
    // The fixture reads "<missing>" for absent files, so both caches were deleted by the apply.
    QCOMPARE(m_root->read(AvahiDaemonProcess::HostnameCachePath), QByteArray("<missing>"));
    QCOMPARE(m_root->read(AvahiPublishProcess::ServiceCachePath), QByteArray("<missing>"));
}

void tst_UdpService_IPC::blankHostnameTakesTheDefault()
{
    // A host name of blanks alone and an empty description are both accepted and replaced by the
    // defaults built from the model identity. A name with blanks around real text is refused
    // instead.
    const QJsonObject reply = askJson(
        { { "queryName", "APPLY_LAN_CONFIG" }, { "hostname", "   " }, { "description", "" } });
    QCOMPARE(reply.value("accepted").toInt(), 1);
    const PreferenceInfo::ModelIdentity identity = PreferenceInfo::ModelIdentity::of(*m_model);
    QCOMPARE(m_preferences->values().hostname, PreferenceInfo::createDefaultHostname(identity));
    QCOMPARE(
        m_preferences->values().description, PreferenceInfo::createDefaultDescription(identity));
}

void tst_UdpService_IPC::refusedValuesStoreNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    // Wraps the given members in an APPLY_LAN_CONFIG request. Each row sends one bad value,
    // sometimes beside valid ones.
    const auto lan = [](const char *members) {
        return QByteArray(R"({"queryName":"APPLY_LAN_CONFIG",)") + members + "}";
    };
    QTest::newRow("host name with a command") << lan(R"("hostname":"x;reboot")");
    QTest::newRow("host name with a line feed") << lan(R"("hostname":"ab\ncd")");
    QTest::newRow("host name with blanks around") << lan(R"("hostname":" bench ")");
    // Sixteen characters is over the host name limit.
    QTest::newRow("host name of 16") << lan(R"("hostname":"abcdefghijklmnop")");
    QTest::newRow("IPv4 above 255") << lan(R"("IpAdr4":"10.0.0.256")");
    QTest::newRow("IPv4 with a blank") << lan(R"("DefGW4":"10.0.0.1 ")");
    // A static assignment (1) with an empty address is refused, not stored half-configured.
    QTest::newRow("static without address") << lan(R"("adrsAssign4":1,"IpAdr4":"")");
    QTest::newRow("IPv6 not an address") << lan(R"("IpAdr6":"fd00::1::2")");
    QTest::newRow("IPv6 field holding IPv4") << lan(R"("PriDNS6":"10.0.0.1")");
    // The raw string carries a real line break inside the scope part of the address.
    QTest::newRow("IPv6 with a line in its scope") << lan(R"("IpAdr6":"fd00::1%x
    pre-up /bin/sh")");
    QTest::newRow("IPv6 with a blank after it") << lan(R"("DefGW6":"fd00::1 ")");
    QTest::newRow("prefix 129") << lan(R"("Prefix6":129)");
    QTest::newRow("assignment 3") << lan(R"("adrsAssign4":3)");
    QTest::newRow("description with a control") << lan(R"("description":"a\u0007b")");
    // 62 ASCII bytes plus the two-byte UTF-8 sequence make 64 bytes but 63 characters. The limit
    // is therefore counted in bytes.
    QTest::newRow("description of 64 bytes")
        << lan(R"("description":")" + QByteArray(62, 'd') + "\xc3\xa9\"");
    QTest::newRow("NTP server with a blank") << lan(R"("ntpServerHostname":"pool ntp.org")");
    // The raw string ends with a real line feed after the address.
    QTest::newRow("NTP address with a line feed") << lan(R"("ntpServerHostname":"10.0.0.1
")");
    // The NTP-only request checks the server the same way as the LAN apply does.
    QTest::newRow("NTP request, bad server")
        << QByteArray(R"({"queryName":"APPLY_LAN_NTP_CONFIG","ntpServerHostname":"a;b"})");
    QTest::newRow("bit rate 0") << QByteArray(
        R"({"queryName":"APPLY_RS232_CONFIG","rs232Bitrate":0})");
    QTest::newRow("data bits 9") << QByteArray(
        R"({"queryName":"APPLY_RS232_CONFIG","rs232DataBits":9})");
    QTest::newRow("stop bits 0") << QByteArray(
        R"({"queryName":"APPLY_RS232_CONFIG","rs232StopBits":0})");
    QTest::newRow("flow 3") << QByteArray(
        R"({"queryName":"APPLY_RS232_CONFIG","rs232FlowCtrl":3})");
    // One above the highest address the GPIB row in namesAndReplyForms shows accepted.
    QTest::newRow("GPIB address 31")
        << QByteArray(R"({"queryName":"APPLY_GPIB_CONFIG","gpibEnabled":true,"gpibAddress":31})");
}

void tst_UdpService_IPC::refusedValuesStoreNothing()
{
    QFETCH(QByteArray, request);
    // Snapshot of what the service reports, and of the file bytes, before the bad request.
    const QByteArray before = ask(R"({"queryName":"PREFERENCE_INFO"})");
    const QByteArray file = preferenceFile();
    QSignalSpy withdrawn(m_manager.get(), &NetworkManager::operatedService);

    // A refusal still gets a reply: accepted 0 and a non-empty message.
    const QJsonObject reply = QJsonDocument::fromJson(ask(request)).object();
    QCOMPARE(reply.value("accepted").toVariant(), QVariant(0));
    QVERIFY(!reply.value("msg").toString().isEmpty());
    // Neither memory nor disk changed, and no service was withdrawn, so a refused request has no
    // side effects.
    QCOMPARE(ask(R"({"queryName":"PREFERENCE_INFO"})"), before);
    QCOMPARE(preferenceFile(), file);
    QCOMPARE(withdrawn.count(), 0);
}

void tst_UdpService_IPC::mistypedMembersKeepStoredValues()
{
    const PreferenceInfo::Values before = m_preferences->values();
    // Members of the wrong JSON type are skipped, not refused: the bool sent as 1, the bit rate as
    // a string, and the data bits as 7.5. Only the correctly typed stop bits value is applied.
    const QJsonObject reply = askJson({ { "queryName", "APPLY_RS232_CONFIG" },
        { "rs232Enabled", 1 },
        { "rs232Bitrate", "9600" },
        { "rs232DataBits", 7.5 },
        { "rs232StopBits", 2 } });
    QCOMPARE(reply.value("accepted").toInt(), 1);
    QCOMPARE(reply.value("msg").toString(), QString("RS232 configuration has been changed"));
    const PreferenceInfo::Values after = m_preferences->values();
    QCOMPARE(after.rs232Enabled, before.rs232Enabled);
    QCOMPARE(after.rs232Bitrate, before.rs232Bitrate);
    QCOMPARE(after.rs232DataBits, before.rs232DataBits);
    QCOMPARE(after.rs232StopBits, 2);

    // A LAN request without its members switches nothing off.
    QCOMPARE(askJson({ { "queryName", "APPLY_LAN_CONFIG" } }).value("accepted").toInt(), 1);
    QCOMPARE(m_preferences->values().adrsAssign4, before.adrsAssign4);
    QCOMPARE(m_preferences->values().hostname, before.hostname);
}

// Preferences written before the RS-232 members existed: a request that sends only the switch
// is checked on the switch alone, and the line settings it did not send take their defaults.
void tst_UdpService_IPC::partialRs232ApplyOverMissingMembers()
{
    // Drops the four line settings from the saved file and reloads it, which mimics a file from
    // before those members existed.
    QJsonObject stored = QJsonDocument::fromJson(preferenceFile()).object();
    for (const char *member : { "rs232Bitrate", "rs232DataBits", "rs232StopBits", "rs232FlowCtrl" })
        stored.remove(QLatin1String(member));
    QVERIFY(m_root->write(PreferenceInfo::DefaultPath, QJsonDocument(stored).toJson()));
    QVERIFY(m_preferences->load());
    // A member missing at load time reads as 0, a bit rate that a request sending it would not
    // pass.
    QCOMPARE(m_preferences->values().rs232Bitrate, 0);

    // Only the switch is sent. It is checked alone and the request is accepted, though the stored
    // bit rate of 0 would itself be invalid.
    const QJsonObject reply =
        askJson({ { "queryName", "APPLY_RS232_CONFIG" }, { "rs232Enabled", false } });
    QCOMPARE(reply.value("msg").toString(), QString("RS232 configuration has been changed"));
    QCOMPARE(reply.value("accepted").toInt(), 1);
    const PreferenceInfo::Values after = m_preferences->values();
    QVERIFY(!after.rs232Enabled);
    // The unsent settings take the defaults 19200, 8, 1 and 0, the same values
    // DEFAULT_RS232_CONFIG leaves in rs232SettingsReachTheRunningPort.
    QCOMPARE(after.rs232Bitrate, 19200);
    QCOMPARE(after.rs232DataBits, 8);
    QCOMPARE(after.rs232StopBits, 1);
    QCOMPARE(after.rs232FlowCtrl, 0);
    // What is sent is still checked.
    QCOMPARE(askJson({ { "queryName", "APPLY_RS232_CONFIG" }, { "rs232Bitrate", 1200 } })
                 .value("msg")
                 .toString(),
        QString("rs232Bitrate is not valid"));
}

void tst_UdpService_IPC::failedSaveIsReported()
{
    // A directory where the file should be: the replacement cannot be renamed into place.
    const QString path = m_root->path(PreferenceInfo::DefaultPath);
    // Removing the saved file frees the name for the directory made below.
    QVERIFY(QFile::remove(path));
    // The inner entry keeps the directory non-empty, so it cannot be replaced by a rename either.
    QVERIFY(QDir().mkpath(path + "/blocked"));
    // Value before the request. It must still be there after the failed save, so the change is not
    // kept in memory when writing fails.
    const QString before = m_preferences->values().ntpServerHostname;

    const QJsonObject reply =
        askJson({ { "queryName", "APPLY_LAN_NTP_CONFIG" }, { "ntpServerHostname", "10.1.2.3" } });
    QCOMPARE(reply.value("accepted").toInt(), 0);
    QCOMPARE(m_preferences->values().ntpServerHostname, before);
    // RESET_LAN_CONFIG reports the same failed save with accepted 0.
    QCOMPARE(askJson({ { "queryName", "RESET_LAN_CONFIG" } }).value("accepted").toInt(), 0);
}

void tst_UdpService_IPC::rs232SettingsReachTheRunningPort()
{
    // openpty yields a pseudo-terminal pair. Its name is what the RS-232 port opens and what
    // line() inspects.
    int master = -1;
    int slave = -1;
    char name[128] = {};
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    QVERIFY(QDir().mkpath(m_root->path("/dev")));
    // Links ttyO1 in the fixture's /dev to the pseudo-terminal, giving the port a device of that
    // name.
    QVERIFY(QFile::link(QString::fromLatin1(name), m_root->path("/dev/ttyO1")));
    // Reads the line's current termios through a fresh descriptor. If the open fails it returns
    // zeroed settings, so the checks below fail rather than pass on stale data.
    const auto line = [&name] {
        termios settings {};
        const int fd = ::open(name, O_RDWR | O_NOCTTY);
        if (fd >= 0) {
            ::tcgetattr(fd, &settings);
            ::close(fd);
        }
        return settings;
    };
    {
        // Opened at 19200, 8 data bits, one stop bit, no flow control. The assertions compare
        // against exactly these defaults after the reset.
        zo4882::ZORs232Service port(
            "ttyO1", 19200, QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::NoFlowControl);
        QVERIFY(port.isOpen());

        const QJsonObject applied = askJson({ { "queryName", "APPLY_RS232_CONFIG" },
            { "rs232Enabled", true },
            { "rs232Bitrate", 9600 },
            { "rs232DataBits", 8 },
            { "rs232StopBits", 2 },
            { "rs232FlowCtrl", 1 } });
        QCOMPARE(applied.value("accepted").toInt(), 1);
        termios settings = line();
        // The apply reaches the open port itself: output speed 9600, CSTOPB for two stop bits, and
        // CRTSCTS for flow control 1.
        QCOMPARE(::cfgetospeed(&settings), speed_t(B9600));
        QVERIFY(settings.c_cflag & CSTOPB);
        QVERIFY(settings.c_cflag & CRTSCTS);

        // The factory-default request restores the line and stores 19200 as well.
        const QJsonObject reset = askJson({ { "queryName", "DEFAULT_RS232_CONFIG" } });
        QCOMPARE(
            reset.value("msg").toString(), QString("RS232 configuration has been factory default"));
        settings = line();
        QCOMPARE(::cfgetospeed(&settings), speed_t(B19200));
        QVERIFY(!(settings.c_cflag & CSTOPB));
        QVERIFY(!(settings.c_cflag & CRTSCTS));
        QCOMPARE(m_preferences->values().rs232Bitrate, 19200);
    }
    ::close(master);
}

void tst_UdpService_IPC::resetClosesHislipClients_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::newRow("reset") << "RESET_LAN_CONFIG"
                           << "LAN configuration has been reset";
    QTest::newRow("factory default") << "DEFAULT_LAN_CONFIG"
                                     << "LAN configuration has been initialized to factory default";
}

void tst_UdpService_IPC::resetClosesHislipClients()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    // The HiSLIP service listens on loopback, and the client connects to whatever port() reports
    // after start.
    zo4882::ZOTcpService_HiSLIP hislip(0, nullptr, Local);
    QCOMPARE(hislip.start(), 0);
    QTcpSocket client;
    client.connectToHost(Local, hislip.port());
    QVERIFY(client.waitForConnected(30000));
    // The parameter packs 0x0100 into the upper 16 bits and two characters into the lower 16.
    client.write(zo4882::HISLIP_MESSAGE_HEADER::encode(
        zo4882::ZOHislipDelegate::Initialize, 0, (0x0100u << 16) | ('P' << 8) | 'Y'));
    // Waiting for a whole header back means the session is set up before the reset is sent.
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() >= zo4882::HISLIP_MESSAGE_HEADER::Size, 30000);
    QSignalSpy closed(&client, &QTcpSocket::disconnected);
    QSignalSpy changed(m_manager.get(), &NetworkManager::configChanged);

    const QJsonObject reply = askJson({ { "queryName", request } });
    QCOMPARE(reply.value("accepted").toInt(), 1);
    QCOMPARE(reply.value("msg").toString(), message);
    // Both the reset and the factory-default request end open HiSLIP sessions; the server closes
    // the client.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    // configChanged follows, as it does after a LAN apply.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 30000);
    hislip.stop();
}

void tst_UdpService_IPC::lanIdentify()
{
    // Without the switch in the registry the request is refused, not faked.
    QCOMPARE(
        askJson({ { "queryName", "LAN_IDENTIFY" }, { "enable", 1 } }).value("accepted").toVariant(),
        QVariant(0));

    // Both live only for the loop below. The service finds the switch through the registry created
    // here.
    zostd::ZOValueManager registry;
    IdentifySwitch identify;
    const struct
    {
        int enable;
        int state;
    } steps[] = { { 1, 1 }, { 2, 1 }, { 0, 0 }, { 257, 1 }, { 256, 0 }, { -255, 1 } };
    for (const auto &step : steps) {
        const QJsonObject reply =
            askJson({ { "queryName", "LAN_IDENTIFY" }, { "enable", step.enable } });
        QCOMPARE(reply.value("currentState").toVariant(), QVariant(step.state));
        QCOMPARE(int(identify.getValue()), step.state);
    }
}

void tst_UdpService_IPC::keyEmulationAndScreenNeedTheirSources()
{
    // Without an emulateKey source the key request is refused.
    const QJsonObject refused =
        askJson({ { "queryName", "OPERATE_KEY" }, { "keycode", 0x01000015 } });
    QCOMPARE(refused.value("accepted").toInt(), 0);
    // Without a capture source SCREEN gets no reply at all, so a short 300 ms wait returns a null
    // array.
    QVERIFY(ask(R"({"queryName":"SCREEN"})", 300).isNull());

    // The old service is destroyed first to free the fixed port before the new one binds it. The
    // new one uses default timing.
    m_service.reset();
    m_sources.emulateKey = [this](int keycode) {
        m_keys << keycode;
    };
    m_sources.capture = [] {
        return QByteArray("\x89PNG\r\n\x1a\n", 8);
    };
    m_service = std::make_unique<UdpService_IPC>(m_sources);
    const QJsonObject accepted =
        askJson({ { "queryName", "OPERATE_KEY" }, { "keycode", 0x01000015 } });
    // An accepted key request answers with accepted alone and no message.
    QCOMPARE(accepted, QJsonObject({ { "accepted", 1 } }));
    QCOMPARE(m_keys, QList<int>({ 0x01000015 }));
    // The capture's bytes come back unchanged as the reply datagram.
    QCOMPARE(ask(R"({"queryName":"SCREEN"})"), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

// Requests sent one behind the other, no reply waited for: each is served once what the one
// before it posted to the thread has run (here a key's delivery), as a SCREEN right behind
// "LAN_IDENTIFY 0" must find the box closed by its key.
void tst_UdpService_IPC::eachRequestFindsThePostedWorkOfTheOneBefore()
{
    // Freed before rebinding, as in keyEmulationAndScreenNeedTheirSources.
    m_service.reset();
    QList<int> delivered;
    QObject window;
    m_sources.emulateKey = [&](int keycode) {
        m_keys << keycode;
        // The delivery is queued, so it runs only on a later event-loop turn, never inside the
        // request that emitted it.
        QMetaObject::invokeMethod(
            &window,
            [&delivered, keycode] {
                delivered << keycode;
            },
            Qt::QueuedConnection);
    };
    // Lists the deliveries seen so far. "49 50 delivered" shows both queued deliveries ran before
    // SCREEN was served.
    m_sources.capture = [&delivered] {
        QByteArray keys;
        for (int keycode : qAsConst(delivered))
            keys += QByteArray::number(keycode) + ' ';
        return keys + "delivered";
    };
    m_service = std::make_unique<UdpService_IPC>(m_sources);
    // All three are written before any reply is read, so they queue up at the service together.
    for (const char *request : { R"({"queryName":"OPERATE_KEY","keycode":49})",
             R"({"queryName":"OPERATE_KEY","keycode":50})",
             R"({"queryName":"SCREEN"})" })
        m_client.writeDatagram(request, Local, UdpService_IPC::Port);
    const QByteArrayList replies = receive(m_client, 3, 30000);
    QCOMPARE(replies.size(), 3);
    QCOMPARE(replies.at(2), QByteArray("49 50 delivered"));
    QCOMPARE(m_keys, QList<int>({ 49, 50 }));
}

// A burst of requests is served a datagram at a time, the thread's other work (here a timer
// that looks at the keys served so far) running between them, not before or after them all.
void tst_UdpService_IPC::queuedRequestsLeaveTheEventLoopItsTurns()
{
    m_service.reset();
    // Records keys synchronously, so m_keys.size() counts requests served so far.
    m_sources.emulateKey = [this](int keycode) {
        m_keys << keycode;
    };
    m_service = std::make_unique<UdpService_IPC>(m_sources);
    // 50 datagrams stay well within a socket buffer, so none are dropped before the service reads
    // them.
    constexpr int Burst = 50;
    for (int i = 0; i < Burst; ++i)
        m_client.writeDatagram(QByteArray(R"({"queryName":"OPERATE_KEY","keycode":)")
                + QByteArray::number(i + 1) + '}',
            Local,
            UdpService_IPC::Port);
    // The sampler reads the served count on timer turns. If the burst ran without yielding, it
    // would see only 0 and 50.
    const TurnSampler look([this] {
        return m_keys.size();
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_keys.size(), Burst, 30000);
    QVERIFY2(look.sawPartway(Burst), "the timer ran only before or after the whole burst");
    // The first and last keys show the burst was served in the order it was sent.
    QCOMPARE(m_keys.first(), 1);
    QCOMPARE(m_keys.last(), Burst);
}

void tst_UdpService_IPC::aFloodLeavesRoomForAnotherSender_data()
{
    QTest::addColumn<QStringList>("flooders"); // the address of each flooding socket
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("requests");
    const QString a = QStringLiteral("127.0.0.1");
    // Eight sockets on one address, all flooding.
    const QStringList oneAddress { a, a, a, a, a, a, a, a };
    // The flooder's share is full: a socket with nothing waiting gets one place.
    QTest::newRow("another program on the flooder's address") << oneAddress << a << 1;
    // The flooder holds its share, whatever its ports: a burst from elsewhere finds places.
    QTest::newRow("another address") << oneAddress << "127.0.0.2" << 16;
    // Every place is taken: a new sender still gets one.
    QTest::newRow("every place held by four addresses") << QStringList {
        a, a, "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.4", "127.0.0.4"
    } << "127.0.0.5" << 1;
}

// Programs flood the service from several sockets each, reading no reply, while another
// program sends its requests: all are answered. Rounds of datagrams from every flooding socket,
// each round read before the next is sent (a socket's buffer holds a few hundred), keep the
// service's queue as full as the flood can make it; the requests come right behind the last.
void tst_UdpService_IPC::aFloodLeavesRoomForAnotherSender()
{
    QFETCH(QStringList, flooders);
    QFETCH(QString, sender);
    QFETCH(int, requests);
    const QByteArray request(R"({"queryName":"LOADKEY_INFO"})");
    // Each flooding socket binds its own ephemeral port on its address. Other 127.x addresses work
    // because Linux answers the whole loopback range.
    std::vector<std::unique_ptr<QUdpSocket>> floods;
    for (const QString &address : qAsConst(flooders)) {
        floods.push_back(std::make_unique<QUdpSocket>());
        QVERIFY2(floods.back()->bind(QHostAddress(address), 0), qPrintable(address));
    }
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(sender), 0));
    // 12 rounds of 8 datagrams from each of 8 sockets make 768 requests, none of whose replies are
    // read.
    constexpr int Rounds = 12;
    constexpr int PerSocket = 8;
    for (int round = 0; round < Rounds; ++round) {
        // Between rounds the event loop runs, and the service reads the last round. This keeps its
        // queue full without overflowing the socket buffer.
        if (round > 0)
            QCoreApplication::processEvents();
        for (const auto &flood : floods) {
            for (int i = 0; i < PerSocket; ++i)
                flood->writeDatagram(request, Local, UdpService_IPC::Port);
        }
    }
    // Sent right behind the last round, while the service's queue is at its fullest.
    for (int i = 0; i < requests; ++i)
        other.writeDatagram(request, Local, UdpService_IPC::Port);
    const QByteArrayList replies = receive(other, requests, 10000);
    // Every request from the other sender must be answered within the 10 s, not just some.
    QCOMPARE(replies.size(), requests);
    for (const QByteArray &reply : qAsConst(replies))
        QCOMPARE(reply, QByteArray("0"));
}

// No other socket, whatever it asks, binds the service's port beside it (one that did got the
// panel's and the web page's requests). A port another socket holds is taken once it is free;
// meanwhile the holder keeps its own and nothing is shared.
void tst_UdpService_IPC::portIsHeldAlone()
{
    // Binding must fail on loopback and on both wildcard forms, with both share modes.
    for (const QHostAddress &address :
        { Local, QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::AnyIPv4) }) {
        for (const QAbstractSocket::BindMode mode :
            { QAbstractSocket::ShareAddress, QAbstractSocket::ReuseAddressHint }) {
            QUdpSocket intruder;
            QVERIFY2(!intruder.bind(address, UdpService_IPC::Port, mode),
                qPrintable(address.toString()));
            // The failure must be AddressInUseError, showing the port is taken, not some other
            // bind error.
            QCOMPARE(intruder.error(), QAbstractSocket::AddressInUseError);
        }
    }

    // The service is destroyed so another socket can take the port first.
    m_service.reset();
    QUdpSocket holder;
    // The holder binds first with ShareAddress. The service's own bind must still not share the
    // port.
    QVERIFY(holder.bind(Local, UdpService_IPC::Port, QAbstractSocket::ShareAddress));
    UdpService_IPC::Timing timing;
    // A short retry interval keeps the wait after the holder closes brief.
    timing.bindRetryMs = 20;
    // The warning must match word for word, including the port and interval, or QTest reports it.
    QTest::ignoreMessage(QtWarningMsg,
        "Request service: UDP port 4520 is held by another program; trying again every 20 ms");
    m_service = std::make_unique<UdpService_IPC>(m_sources, timing);
    QSignalSpy listening(m_service.get(), &UdpService_IPC::listening);
    // While the service waits to bind, the request reaches the holder, so nothing is shared
    // between them.
    m_client.writeDatagram(R"({"queryName":"LOADKEY_INFO"})", Local, UdpService_IPC::Port);
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.receiveDatagram().data(), QByteArray(R"({"queryName":"LOADKEY_INFO"})"));

    QTest::ignoreMessage(QtWarningMsg, "Request service: UDP port 4520 is bound now");
    // Closing the holder frees the port. The next retry binds it and emits listening.
    holder.close();
    QVERIFY(listening.wait(30000));
    // Once bound, the service answers as usual.
    QCOMPARE(ask(R"({"queryName":"LOADKEY_INFO"})"), QByteArray("0"));
}

void tst_UdpService_IPC::onlyLocalSendersAreServed_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("served");
    // Any 127.x address counts as loopback, not only 127.0.0.1.
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("other loopback") << "127.1.2.3" << true;
    QTest::newRow("IPv6 loopback") << "::1" << true;
    // The instrument's own addresses are local too, in plain and v4-mapped form alike. The mapped
    // form is compared as its IPv4 address.
    QTest::newRow("own address") << "192.168.7.2" << true;
    QTest::newRow("own address, v4-mapped") << "::ffff:192.168.7.2" << true;
    // A neighbour on the same subnet is refused, mapped or not.
    QTest::newRow("LAN peer") << "192.168.7.3" << false;
    QTest::newRow("LAN peer, v4-mapped") << "::ffff:192.168.7.3" << false;
    QTest::newRow("IPv6 peer") << "fd00::3" << false;
}

void tst_UdpService_IPC::onlyLocalSendersAreServed()
{
    QFETCH(QString, sender);
    QFETCH(bool, served);
    const QList<QHostAddress> own = { QHostAddress("192.168.7.2"), QHostAddress("fd00::2") };
    QCOMPARE(UdpService_IPC::isLocalSender(QHostAddress(sender), own), served);
}

// A host on the LAN (lan-harness's "lan" namespace) sends changing requests to every address of
// eth0, its socket bound to the instrument's own addresses or to loopback: none is served, though
// the kernel hands the IPv6 ones to a socket that listens on every interface (the probe). A
// local client on ::1 still is.
void tst_UdpService_IPC::forgedLanSendersChangeNothing()
{
    // Without the harness's namespace name the test cannot reach the LAN side, so it skips.
    const QString lan = qEnvironmentVariable("LAN_NETNS");
    if (lan.isEmpty())
        QSKIP("runs in lan-harness's \"dut\" namespace (ctest -R tst_UdpService_IPC)");
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const QString ip = QStringLiteral("ip");
    // addrgenmode none stops the kernel adding its own link-local address. The only one is the
    // fe80::2 added below.
    QVERIFY(runInNetns(ip, { "link", "set", "eth0", "addrgenmode", "none" }));
    QVERIFY(runInNetns(ip, { "link", "set", "eth0", "up" }));
    QVERIFY(runInNetns(ip, { "addr", "add", "10.77.0.2/24", "dev", "eth0" }));
    // nodad makes the IPv6 addresses usable at once, without waiting for duplicate address
    // detection.
    QVERIFY(runInNetns(ip, { "-6", "addr", "add", "fd77::2/64", "dev", "eth0", "nodad" }));
    QVERIFY(runInNetns(ip, { "-6", "addr", "add", "fe80::2/64", "dev", "eth0", "nodad" }));
    // Added in the lan namespace on its end of the link.
    QVERIFY(runInNetns(ip, { "-6", "addr", "add", "fd77::1/64", "dev", "peer0", "nodad" }, lan));

    QUdpSocket probe;
    // Listens on every interface at the next port up. The script sends there as well, so arrivals
    // prove the datagrams get through.
    QVERIFY(probe.bind(QHostAddress(QHostAddress::Any), quint16(UdpService_IPC::Port + 1)));
    const QByteArray before = preferenceFile();
    // The bit rate must differ from 9600 so that a served forgery would show as a change.
    const int bitrate = m_preferences->values().rs232Bitrate;
    QVERIFY(bitrate != 9600);
    const QString request = QStringLiteral(
        R"({"queryName": "APPLY_RS232_CONFIG", "rs232Enabled": true, "rs232Bitrate": 9600})");
    // The script runs in the lan namespace with the request, both ports and the address pairs.
    QVERIFY(runInNetns(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(VEK_SOURCE_DIR "/tests/network/forged_udp.py"),
            request,
            QStringLiteral("%1,%2").arg(UdpService_IPC::Port).arg(UdpService_IPC::Port + 1),
            "10.77.0.2=10.77.0.2",
            "127.0.0.1=10.77.0.2",
            "fd77::2=fd77::2",
            "fe80::2%peer0=fe80::2%peer0",
            "fe80::2%peer0=fd77::2",
            "fd77::2=fe80::2%peer0",
            "::1=fd77::2",
            "::1=fe80::2%peer0" },
        lan));
    // Proof that forged own-address datagrams do arrive; the service had them first.
    int forged = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (probe.hasPendingDatagrams()) {
                const QHostAddress sender = probe.receiveDatagram().senderAddress();
                // Counts arrivals from the global own address or any link-local sender. Two such
                // arrivals prove the forged IPv6 datagrams were delivered.
                forged += sender == QHostAddress("fd77::2") || sender.isLinkLocal();
            }
            return forged >= 2;
        }(),
        30000);

    // 127.0.0.1 is served after them, in order: a change among them would show here.
    QCOMPARE(
        askJson({ { "queryName", "PREFERENCE_INFO" } }).value("rs232Bitrate").toInt(), bitrate);
    // The file is byte-identical too.
    QCOMPARE(preferenceFile(), before);

    QUdpSocket local6;
    // A genuine local sender over IPv6 loopback is still served.
    QVERIFY(local6.bind(QHostAddress(QHostAddress::LocalHostIPv6), 0));
    local6.writeDatagram(
        request.toUtf8(), QHostAddress(QHostAddress::LocalHostIPv6), UdpService_IPC::Port);
    QTRY_VERIFY_WITH_TIMEOUT(local6.hasPendingDatagrams(), 30000);
    QCOMPARE(
        QJsonDocument::fromJson(local6.receiveDatagram().data()).object().value("accepted").toInt(),
        1);
    // The same request that the forged senders sent takes effect from ::1.
    QCOMPARE(m_preferences->values().rs232Bitrate, 9600);
}

QTEST_MAIN(tst_UdpService_IPC)
#include "tst_UdpService_IPC.moc"
