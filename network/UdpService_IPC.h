#pragma once

#include "instrument/PreferenceInfo.h"
#include "remote/ZOUdpService.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>

#include <functional>

class BoundValue;
class ModelInformation;
class QTimer;

namespace vek {
class ILoadState;
}

namespace zostd {
class INetworkInfo;
}

// The local request service: one JSON object per UDP datagram on port 4520, named by its
// "queryName", answered to the sender. Clients are the web front end on the board and the
// interface page, which both send from the instrument itself: the service listens on the
// loopback addresses only (127.0.0.1 and ::1), so that no datagram arriving on an interface
// reaches it whatever source it claims, and drops any whose source is not the machine's own.
//
// Requests (names compared exactly, in this order) and their replies:
//   OPERATE_KEY          {"keycode"}            {"accepted": 1} once the key is delivered
//   LOADKEY_INFO                                "1" or "0" (plain text)
//   MODEL_INFO, PREFERENCE_INFO, NETWORK_INFO   the identity, the preferences, the LAN status
//   APPLY_LAN_CONFIG, APPLY_RS232_CONFIG, APPLY_USBTMC_CONFIG, APPLY_GPIB_CONFIG,
//   APPLY_LAN_NTP_CONFIG, RESET_LAN_CONFIG, DEFAULT_LAN_CONFIG, DEFAULT_RS232_CONFIG
//                                               {"accepted": 1 or 0, "msg": text}
//   SCREEN                                      the PNG bytes of a screen capture
//   LAN_IDENTIFY         {"enable"}             {"currentState": 0 or 1}
//   anything else (also a JSON array)           "unsupported function"
// JSON replies are indented with four blanks, members sorted, a line feed at the end; a
// datagram that is not JSON gets no reply. A reply is sent once the work its request posted to
// the service's thread has run, and the next request is served only then, one in each turn of
// the event loop (as every ZOUdpService paces them): a request sent behind another without
// waiting for its reply finds that work done too, and a flood holds up no key or screen and
// shuts out no other client.
//
// Apply requests check every member they read before storing anything: one bad value refuses
// the request ("accepted": 0) and leaves the preferences as they were. A member that is missing
// or of another JSON type keeps its stored value; a stored RS-232 line setting the port cannot
// take (one the stored preferences lack) takes its default. A preference file that cannot be
// written is reported with "accepted": 0 and the values are put back.
//
struct UdpServiceTiming
{
    int configChangeDelayMs = 1000; // from a LAN request's reply to the configuration run
    int bindRetryMs = 5000; // between tries to bind a port another socket holds
};

// Thread use: lives in the GUI thread (the thread that builds it); the network manager is
// reached only through its queued signals.
class UdpService_IPC : public zostd::ZOUdpService
{
    Q_OBJECT

public:
    static constexpr quint16 Port = 4520;
    using Timing = UdpServiceTiming;

    // The neighbours the requests read and drive. Pointers may be null and callables empty:
    // a request that needs a missing one answers "accepted": 0 (SCREEN: nothing).
    struct Sources
    {
        PreferenceInfo *preferences = nullptr;
        const ModelInformation *model = nullptr;
        const zostd::INetworkInfo *network = nullptr;
        const vek::ILoadState *load = nullptr; // without it the load reads as off
        std::function<QString()> calibrationDate;
        // Delivers a Qt key code to the panel's focused widget like a panel key.
        std::function<void(int keycode)> emulateKey;
        // The PNG bytes of the screen with its dialogs, taken at once in the service's thread;
        // empty when there is none or it does not fit one datagram (nothing is sent then).
        std::function<QByteArray()> capture;
        // The screen changed under a capture still shared (the identify indication shown or
        // closed): the next capture is taken anew. In the service's thread.
        std::function<void()> screenChanged;
    };
    // Listens at once on 127.0.0.1 and, when the machine has it, ::1, holding the port alone
    // (no other socket binds it beside). While another socket holds the port, the service says
    // so on standard error and tries again every bindRetryMs; it is silent meanwhile.
    explicit UdpService_IPC(
        const Sources &sources, const Timing &timing = Timing(), quint16 port = Port);
    ~UdpService_IPC() override;

    // The one instance, set by the constructor, cleared by the destructor.
    static UdpService_IPC *s_pSelf;

    // The reply to one request datagram; a null array when none is sent.
    QByteArray reply(const QByteArray &datagram);
    // Whether a datagram from sender is served: loopback and the machine's own addresses.
    static bool isLocalSender(const QHostAddress &sender, const QList<QHostAddress> &ownAddresses);
    // A range table's maximum for index (the lowest entry when the index has none), rounded to
    // the nearest integer with halves away from zero.
    static qint64 roundedMaximum(const QMap<int, BoundValue> &map, int index);
    // Why APPLY_RS232_CONFIG or APPLY_LAN_CONFIG would refuse request over the stored values
    // (the RS-232 check first); empty when both would take it. Stores nothing.
    static QString applyRefusal(const QJsonObject &request, PreferenceInfo::Values values);
    // "1" when the load is on, else "0".
    QByteArray getLoadKeyInfoString() const;

Q_SIGNALS:
    // Every address is bound (after the port was held elsewhere: once the bind succeeded).
    void listening();

protected:
    qint32 OnReceive(
        quint8 *pDatagram, qint32 len, const QHostAddress &senderHost, quint16 senderPort) override;

private:
    using Handler = QByteArray (UdpService_IPC::*)(const QJsonObject &request);
    struct Request
    {
        const char *name;
        Handler handler;
    };
    static const Request s_requests[];

    QByteArray operateKey(const QJsonObject &request);
    QByteArray loadKeyInfo(const QJsonObject &request);
    QByteArray modelInfo(const QJsonObject &request);
    QByteArray preferenceInfo(const QJsonObject &request);
    QByteArray networkInfo(const QJsonObject &request);
    QByteArray applyLanConfig(const QJsonObject &request);
    QByteArray applyRs232Config(const QJsonObject &request);
    QByteArray applyUsbtmcConfig(const QJsonObject &request);
    QByteArray applyGpibConfig(const QJsonObject &request);
    QByteArray applyLanNtpConfig(const QJsonObject &request);
    QByteArray resetLanConfig(const QJsonObject &request);
    QByteArray defaultLanConfig(const QJsonObject &request);
    QByteArray defaultRs232Config(const QJsonObject &request);
    QByteArray screen(const QJsonObject &request);
    QByteArray lanIdentify(const QJsonObject &request);

    // Runs change on a copy of the preferences; stores and saves the copy unless change
    // returns why the request is refused. Whether it was stored; *reply the answer.
    using Change = std::function<QString(PreferenceInfo::Values &)>;
    bool store(const Change &change, const char *message, QByteArray *reply);
    QByteArray store(const Change &change, const char *message);
    QByteArray resetLan(int level, const char *message);
    // The mDNS name caches go, the name services are withdrawn, and the LAN configuration
    // runs again a moment later (after the reply is out).
    void restartLan();
    void applyRs232(const PreferenceInfo::Values &values) const;

    // Binds what is not bound yet; on failure tries again later (m_bindRetry).
    void listen();

    const Sources m_sources;
    const Timing m_timing;
    QTimer *m_bindRetry; // child, single shot
    bool m_bindFailed = false; // a try failed since the last success: said once on stderr
};
