#include "remote/Vxi11LinkTable.h"
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZORpc.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOVxi11CoreDelegate.h"
#include "tests/remote/support/ErrorEntries.h"
#include "tests/remote/support/ParserTestDictionary.h"
#include "tests/support/ThreadProbe.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using zo4882::ZOVxi11CoreDelegate;

namespace {

// One core-channel connection without a socket: written messages are cut at newlines (the
// tail too with END) and run by the test dictionary's parser once the call is answered, as
// the session's parser thread would; every reply record is kept, read back as text.
class ScriptCore : public ZOVxi11CoreDelegate
{
public:
    explicit ScriptCore(const QByteArray &name,
        int closingPeerWaitMs = zostd::ZOClosingPeerWait::DefaultMs,
        int endingLinkWaitMs = EndingLinkWaitMs)
        : ZOVxi11CoreDelegate(this, closingPeerWaitMs, endingLinkWaitMs)
        , m_name(name)
    {
        m_clearWaitMs = 0;
        m_parser.registerDictionary(parsertest::dictionary(), zo4882::NODE_SOURCE);
    }
    ~ScriptCore() override { closeLinks(); }

    qint32 lid = 0; // of the last link created
    QStringList *replies = nullptr; // shared by the connections of a script, in arrival order
    QMap<quint32, quint32> procOf; // by transaction id
    int connection = -1; // the instrument's end of a connection, when the test gives one

protected:
    int OnCmdReceive(const char *text, int length, qint32 lid) override
    {
        m_pending.append({ lid, QByteArray(text, length) });
        return 0;
    }
    int OnInputReceive(char *input, int length, bool end, qint32 lid) override
    {
        const QByteArray data(input, length);
        int used = 0;
        for (int nl = data.indexOf('\n'); nl >= 0; nl = data.indexOf('\n', used)) {
            OnCmdReceive(input + used, nl - used, lid);
            used = nl + 1;
        }
        if (end && used < length) {
            OnCmdReceive(input + used, length - used, lid);
            used = length;
        }
        return used;
    }
    void OnCallAnswered() override
    {
        const auto pending = m_pending;
        m_pending.clear();
        for (const auto &message : pending) {
            const int n = m_parser.parse(
                zo4882::INTF_VXI11, message.second.constData(), message.second.size(), 0);
            SendResponseBack(message.first, m_parser.response(), n);
        }
    }
    void OnDeviceClearReceive(qint32) override { *replies << m_name + "clear posted"; }
    void OnControlRENReceive(bool on, qint32) override
    {
        *replies << m_name + (on ? "REN on" : "REN off");
    }
    void OnControlRemoteReceive(bool remote, qint32) override
    {
        *replies << m_name + (remote ? "remote" : "local");
    }
    void sendRecord(const char *record, int len) override
    {
        *replies << m_name + describe(QByteArray(record, len));
    }
    QObject *timerContext() override { return &m_context; }
    int duplicateConnection() override
    {
        return connection < 0 ? -1 : ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
    }

private:
    // "error words..." of a reply; a read's data in quotes; a new link id as "L".
    QString describe(const QByteArray &record)
    {
        const auto *p = reinterpret_cast<const uchar *>(record.constData());
        const auto word = [&](int i) {
            return qFromBigEndian<quint32>(p + 4 * i);
        };
        if (record.size() < 28
            || word(0) != (zostd::rpc::LastFragment | quint32(record.size() - 4)))
            return QStringLiteral("bad record");
        if (word(6) != zostd::rpc::Success)
            return QStringLiteral("rpc %1").arg(word(6));
        const quint32 proc = procOf.value(word(1));
        // Device_WriteResp: error and size, refused or not.
        if (proc == 11 && record.size() != 4 * 9)
            return QStringLiteral("write reply of %1 bytes").arg(record.size());
        if (proc == 12) {
            const int n = int(word(9));
            return QStringLiteral("%1 %2 '%3'")
                .arg(word(7))
                .arg(word(8))
                .arg(QString::fromLatin1(record.mid(40, n)));
        }
        QStringList words;
        for (int i = 7; i < record.size() / 4; ++i)
            words << QString::number(word(i));
        if (proc == 10 && words.size() > 1 && words[1] != "0") {
            lid = qint32(word(8));
            words[1] = "L";
        }
        return words.join(' ');
    }

    const QByteArray m_name;
    parsertest::Sink m_sink;
    zo4882::ZO4882ParserDelegate m_parser { &m_sink };
    QList<QPair<qint32, QByteArray>> m_pending;
    QObject m_context;
};

struct LinkedConnections;
struct Opening;

} // namespace

// The core channel's procedures as scripts of calls on up to two connections (a call written
// "B ..." goes to the second): each call's reply, and the error-queue entries, come out.
class tst_ZOVxi11CoreDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void script_data();
    void script();
    void otherProgramsAndProceduresAreRefused();
    void sessionsOfGoneClientsWaitNotForEachOther();
    void createLinkWaitsForAClosingClientsEnd_data();
    void createLinkWaitsForAClosingClientsEnd();
    void twoWaitingCreateLinksTakeALinkEach();

private:
    // A new connection of connections with a link of its own; false when it has none.
    bool link(LinkedConnections &connections);
    // Runs the create_link of opening in its thread.
    void open(Opening &opening);
    // Runs one call, written "[B ]proc args" (see script_data), on core when one is given;
    // false when it is not understood.
    bool call(const QString &text, ScriptCore *on = nullptr);

    QStringList m_replies;
    std::unique_ptr<ScriptCore> m_a;
    std::unique_ptr<ScriptCore> m_b;
    quint32 m_xid = 0;
    quint32 m_timeout = 0; // every lock and I/O timeout of the calls, when not 0
};

void tst_ZOVxi11CoreDelegate::init()
{
    zo4882::s_systErrCue.clear();
    m_replies.clear();
    m_timeout = 0;
    m_a = std::make_unique<ScriptCore>("");
    m_b = std::make_unique<ScriptCore>("B ");
    m_a->replies = &m_replies;
    m_b->replies = &m_replies;
}

void tst_ZOVxi11CoreDelegate::cleanup()
{
    m_a.reset();
    m_b.reset();
    QCOMPARE(ZOVxi11CoreDelegate::s_linkTable.usedLinks(), 0);
}

// Calls, with the defaults the clients use (timeouts 1000 ms, no flags):
//   create NAME [lock] (50 ms)       write TEXT (END; \n ends messages)     more TEXT (no END)
//   write-bytes N (no END)          read SIZE [term=C] [io=MS]             readstb
//   trigger | clear | remote | local | unlock | destroy | docmd
//   lock [wait] [lockms=MS]         write-wait TEXT (wait-lock flag, 50 ms lock timeout)
//   bad-lid PROC                    (the procedure with a link id the connection does not have)
//   wait                            (until one more reply has come)
//   timeouts MS                     (every lock and I/O timeout of the calls after it)
bool tst_ZOVxi11CoreDelegate::call(const QString &text, ScriptCore *on)
{
    ScriptCore *core = on ? on : m_a.get();
    QString rest = text;
    if (rest.startsWith("B ")) {
        core = m_b.get();
        rest = rest.mid(2);
    }
    if (rest.startsWith("timeouts ")) {
        m_timeout = rest.mid(9).toUInt();
        return true;
    }
    if (rest == "wait") {
        const int before = m_replies.size();
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(m_replies.size() > before, 30000);
        }();
        return m_replies.size() > before;
    }
    qint32 lid = core->lid;
    if (rest.startsWith("bad-lid ")) {
        lid = core->lid + 1000;
        rest = rest.mid(8);
    }
    const int blank = rest.indexOf(' ');
    const QString name = blank < 0 ? rest : rest.left(blank);
    const QString arg = blank < 0 ? QString() : rest.mid(blank + 1);
    const QStringList opts = arg.split(' ', Qt::SkipEmptyParts);
    const auto option = [&](const QString &key, quint32 fallback) {
        for (const QString &o : opts) {
            if (o.startsWith(key + '='))
                return o.mid(key.size() + 1).toUInt();
        }
        return m_timeout ? m_timeout : fallback;
    };
    const auto timeout = [this](quint32 fallback) {
        return m_timeout ? m_timeout : fallback;
    };

    QByteArray args;
    zostd::rpc::XdrWriter w(&args);
    quint32 number = 0;
    if (name == "create") {
        number = 10;
        const QByteArray device = opts.value(0).toLatin1();
        w.u32(7)
            .u32(opts.contains("lock") ? 1 : 0)
            .u32(timeout(50))
            .opaque(device.constData(), device.size());
    } else if (name == "write" || name == "more" || name == "write-bytes" || name == "write-wait") {
        number = 11;
        const QByteArray data =
            name == "write-bytes" ? QByteArray(int(arg.toUInt()), 'x') : arg.toLatin1();
        const bool end = name == "write" || name == "write-wait";
        const quint32 flags = (end ? ZOVxi11CoreDelegate::FlagEnd : 0)
            | (name == "write-wait" ? ZOVxi11CoreDelegate::FlagWaitLock : 0);
        w.u32(quint32(lid)).u32(timeout(1000)).u32(timeout(name == "write-wait" ? 50 : 1000));
        w.u32(flags);
        w.opaque(data.constData(), data.size());
    } else if (name == "read") {
        number = 12;
        const QString term = opts.filter("term=").value(0).mid(5);
        const quint32 flags = term.isEmpty() ? 0 : ZOVxi11CoreDelegate::FlagTermChrSet;
        w.u32(quint32(lid)).u32(opts.value(0).toUInt()).u32(option("io", 1000)).u32(timeout(1000));
        w.u32(flags).u32(term.isEmpty() ? 0 : quint32(term.at(0).toLatin1()));
    } else if (name == "lock") {
        number = 18;
        w.u32(quint32(lid)).u32(opts.contains("wait") ? ZOVxi11CoreDelegate::FlagWaitLock : 0);
        w.u32(option("lockms", 1000));
    } else if (name == "unlock" || name == "destroy") {
        number = name == "unlock" ? 19 : 23;
        w.u32(quint32(lid));
    } else {
        static const QMap<QString, quint32> generic {
            { "readstb", 13 },
            { "trigger", 14 },
            { "clear", 15 },
            { "remote", 16 },
            { "local", 17 },
            { "docmd", 22 },
        };
        if (!generic.contains(name))
            return false;
        number = generic.value(name);
        w.u32(quint32(lid)).u32(0).u32(timeout(1000)).u32(timeout(1000));
    }

    QByteArray record;
    const quint32 xid = ++m_xid;
    zostd::rpc::XdrWriter(&record)
        .u32(xid)
        .u32(0)
        .u32(2)
        .u32(ZOVxi11CoreDelegate::Program)
        .u32(ZOVxi11CoreDelegate::Version)
        .u32(number)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0);
    record += args;
    core->procOf.insert(xid, number);
    core->handleCall(reinterpret_cast<const uchar *>(record.constData()), record.size());
    return true;
}

void tst_ZOVxi11CoreDelegate::script_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QStringList>("errors");

    const QStringList ok;
    const QString link = "0 L 4511 4096";

    // Links.
    QTest::newRow("create and destroy") << QStringList { "create inst0", "destroy", "readstb" }
                                        << QStringList { link, "0", "4 0" } << ok;
    QTest::newRow("device name is compared on five characters")
        << QStringList { "create inst0,1", "B create inst1", "B create inst" }
        << QStringList { link, "B 3 0 4511 4096", "B 3 0 4511 4096" } << ok;
    QTest::newRow("a fifth link is out of resources") << QStringList { "create inst0",
        "create inst0",
        "create inst0",
        "B create inst0",
        "B create inst0" } << QStringList { link, link, link, "B " + link, "B 9 0 4511 4096" }
                                                      << ok;
    QTest::newRow("another connection's link id") << QStringList { "create inst0",
        "B create inst0",
        "bad-lid write CURR?",
        "bad-lid read 10",
        "bad-lid readstb",
        "bad-lid destroy" } << QStringList { link, "B " + link, "4 0", "4 0 ''", "4 0", "4" }
                                                  << ok;

    // Writes and reads.
    QTest::newRow("query and whole answer")
        << QStringList { "create inst0", "write CURR?\n", "read 1000" }
        << QStringList { link, "0 6", "0 4 '+1.00000E+01\n'" } << ok;
    QTest::newRow("END ends the message without a newline")
        << QStringList { "create inst0", "write VOLT?", "read 1000" }
        << QStringList { link, "0 5", "0 4 '+2.00000E+01\n'" } << ok;
    QTest::newRow("input held until END")
        << QStringList { "create inst0", "more CU", "write RR?", "read 1000" }
        << QStringList { link, "0 2", "0 3", "0 4 '+1.00000E+01\n'" } << ok;
    QTest::newRow("request count cuts the answer")
        << QStringList { "create inst0", "write CURR?", "read 2", "read 1000" }
        << QStringList { link, "0 5", "0 1 '+1'", "0 4 '.00000E+01\n'" } << ok;
    QTest::newRow("termination character")
        << QStringList { "create inst0", "write MEAS:VOLT?", "read 1000 term=,", "read 1000" }
        << QStringList { link, "0 10", "0 2 '+5.00000E+00,'", "0 4 '-1\n'" } << ok;
    QTest::newRow("read of 0 bytes done at once, the answer kept")
        << QStringList { "create inst0", "write CURR?", "read 0", "read 1000" }
        << QStringList { link, "0 5", "0 1 ''", "0 4 '+1.00000E+01\n'" } << ok;
    QTest::newRow("no answer: I/O timeout, a later answer kept")
        << QStringList { "create inst0", "read 1000 io=30", "wait", "write CURR?", "read 1000" }
        << QStringList { link, "15 0 ''", "0 5", "0 4 '+1.00000E+01\n'" } << ok;
    QTest::newRow("a write drops a buffered answer")
        << QStringList { "create inst0", "write CURR?", "write VOLT?", "read 1000" }
        << QStringList { link, "0 5", "0 5", "0 4 '+2.00000E+01\n'" } << QStringList { "-410" };
    QTest::newRow("parser errors reach the queue")
        << QStringList { "create inst0", "write FOO 1" } << QStringList { link, "0 5" }
        << QStringList { "-113 FOO 1" };
    QTest::newRow("a write of 4097 bytes")
        << QStringList { "create inst0", "write-bytes 4097" } << QStringList { link, "5 0" } << ok;
    QTest::newRow("held input overflows and is dropped") << QStringList { "create inst0",
        "write-bytes 4096",
        "write CURR?",
        "write CURR?",
        "read 1000" } << QStringList { link, "0 4096", "5 0", "0 5", "0 4 '+1.00000E+01\n'" }
                                                         << QStringList { "-363" };
    // Longer timeouts, up to a client's infinite one, are taken as the longest wait there is.
    for (const char *ms : { "65536", "4294967295" }) {
        QTest::addRow("timeouts of %s ms", ms) << QStringList { QStringLiteral("timeouts ") + ms,
            "create inst0 lock",
            "write CURR?",
            "readstb",
            "read 1000",
            "trigger",
            "clear",
            "remote",
            "local",
            "unlock",
            "lock wait",
            "B create inst0",
            "B write CURR?",
            "unlock",
            "B write CURR?",
            "B read 1000" }
                                               << QStringList { link,
                                                      "0 5",
                                                      "0 16",
                                                      "0 4 '+1.00000E+01\n'",
                                                      "0",
                                                      "clear posted",
                                                      "0",
                                                      "REN on",
                                                      "remote",
                                                      "0",
                                                      "REN off",
                                                      "0",
                                                      "0",
                                                      "0",
                                                      "B " + link,
                                                      "B 11 0",
                                                      "0",
                                                      "B 0 5",
                                                      "B 0 4 '+1.00000E+01\n'" }
                                               << QStringList { "-113 *TRG" };
    }

    // Status byte, trigger, clear, remote and local.
    QTest::newRow("status byte shows a buffered answer")
        << QStringList { "create inst0", "readstb", "write CURR?", "readstb" }
        << QStringList { link, "0 0", "0 5", "0 16" } << ok;
    // (bit 2: the error queue holds an entry; the test dictionary has no *TRG, so the message
    // the trigger posts shows as -113)
    QTest::newRow("trigger drops the answer and posts *TRG")
        << QStringList { "create inst0", "write CURR?", "trigger", "readstb" }
        << QStringList { link, "0 5", "0", "0 4" } << QStringList { "-410", "-113 *TRG" };
    QTest::newRow("clear drops the answer")
        << QStringList { "create inst0", "write CURR?", "clear", "readstb" }
        << QStringList { link, "0 5", "clear posted", "0", "0 4" } << QStringList { "-410" };
    // Held input came before the clear: it never runs.
    QTest::newRow("clear drops held input")
        << QStringList { "create inst0", "more CURR?;", "clear", "write VOLT?", "read 1000" }
        << QStringList { link, "0 6", "clear posted", "0", "0 5", "0 4 '+2.00000E+01\n'" } << ok;
    QTest::newRow("remote and local")
        << QStringList { "create inst0", "remote", "local" }
        << QStringList { link, "REN on", "remote", "0", "REN off", "0" } << ok;
    QTest::newRow("docmd is not supported")
        << QStringList { "create inst0", "docmd" } << QStringList { link, "8 0" } << ok;

    // The lock.
    QTest::newRow("lock held elsewhere") << QStringList { "create inst0",
        "lock",
        "B create inst0",
        "B write CURR?",
        "B write-wait CURR?",
        "B lock",
        "unlock",
        "B write CURR?",
        "B lock",
        "unlock" }
                                         << QStringList { link,
                                                "0",
                                                "B " + link,
                                                "B 11 0",
                                                "B 11 0",
                                                "B 11",
                                                "0",
                                                "B 0 5",
                                                "B 0",
                                                "12" }
                                         << ok;
    QTest::newRow("lock does not nest")
        << QStringList { "create inst0", "lock", "lock wait lockms=20", "unlock", "unlock" }
        << QStringList { link, "0", "11", "0", "12" } << ok;
    QTest::newRow("lock waited for times out")
        << QStringList { "create inst0", "lock", "B create inst0", "B lock wait lockms=30" }
        << QStringList { link, "0", "B " + link, "B 11" } << ok;
    QTest::newRow("create with lock while another holds it")
        << QStringList { "create inst0", "lock", "B create inst0 lock", "B create inst0" }
        << QStringList { link, "0", "B 11 0 4511 4096", "B " + link } << ok;
    QTest::newRow("destroy releases the lock")
        << QStringList { "create inst0", "lock", "destroy", "B create inst0", "B lock" }
        << QStringList { link, "0", "0", "B " + link, "B 0" } << ok;
}

void tst_ZOVxi11CoreDelegate::script()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, replies);
    QFETCH(QStringList, errors);

    for (const QString &c : calls)
        QVERIFY2(call(c), qPrintable(c));
    QCOMPARE(m_replies, replies);
    QCOMPARE(takeErrorDetails(), errors);
}

// Calls for another program or version get their RPC refusal; an unknown procedure
// PROC_UNAVAIL; arguments cut short GARBAGE_ARGS. The connection goes on afterwards.
void tst_ZOVxi11CoreDelegate::otherProgramsAndProceduresAreRefused()
{
    const auto send = [this](quint32 prog, quint32 vers, quint32 proc, const QByteArray &args) {
        QByteArray record;
        zostd::rpc::XdrWriter(&record).u32(++m_xid).u32(0).u32(2).u32(prog).u32(vers).u32(proc);
        zostd::rpc::XdrWriter(&record).u32(0).u32(0).u32(0).u32(0);
        record += args;
        m_a->handleCall(reinterpret_cast<const uchar *>(record.constData()), record.size());
    };
    send(ZOVxi11CoreDelegate::Program + 1, 1, 10, QByteArray());
    send(ZOVxi11CoreDelegate::Program, 2, 10, QByteArray());
    send(ZOVxi11CoreDelegate::Program, 1, 99, QByteArray());
    send(ZOVxi11CoreDelegate::Program, 1, 11, QByteArray(6, '\0'));
    QCOMPARE(m_replies, (QStringList { "rpc 1", "rpc 2", "rpc 3", "rpc 4" }));
    m_replies.clear();
    QVERIFY(call("create inst0"));
    QCOMPARE(m_replies, QStringList { "0 L 4511 4096" });
}

// Two connections whose clients went, each asking for a link while every link is used: each
// session would wait for the other's, which frees its link only once its own wait ends. One of
// them waits, for the link freed next; the other is refused at once.
void tst_ZOVxi11CoreDelegate::sessionsOfGoneClientsWaitNotForEachOther()
{
    zo4882::Vxi11LinkTable table;
    const char held = 0;
    const qint32 freedNext = table.registerLink(&held, false);
    QVERIFY(freedNext != 0 && table.registerLink(&held, false) != 0);
    const char cores[2] = {};
    std::atomic<int> results[2] = { { -1 }, { -1 } };
    QSemaphore linked;
    QSemaphore go;
    QSemaphore done;
    const auto session = [&](int i) {
        int ends[2] = { -1, -1 };
        const bool paired = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
        ::close(ends[1]); // the client has gone
        const bool registered = paired && table.registerLink(&cores[i], false, ends[0]) != 0;
        linked.release();
        go.acquire();
        results[i] = registered ? int(table.waitForEndingLink(60000)) : 2;
        done.release();
    };
    std::thread sessions[2] = { std::thread(session, 0), std::thread(session, 1) };
    const auto joined = qScopeGuard([&] {
        table.unregisterAll(&held); // ends a wait still under way
        for (std::thread &thread : sessions)
            thread.join();
        table.unregisterAll(&cores[0]);
        table.unregisterAll(&cores[1]);
    });
    linked.acquire(2);
    go.release(2);
    done.acquire();
    const int refused = results[0] == 0 ? 0 : 1;
    QCOMPARE(results[refused].load(), 0);
    QCOMPARE(results[1 - refused].load(), -1); // still waiting
    QVERIFY(table.unregisterLink(freedNext, &held));
    done.acquire();
    QCOMPARE(results[1 - refused].load(), 1);
}

namespace {

// Connections with a link each, as the sessions of clients that stay: the instrument's ends
// are the cores' connections, the clients' ends stay with the test until it ends one.
struct LinkedConnections
{
    std::vector<std::unique_ptr<ScriptCore>> cores;
    std::vector<int> instrumentEnds;
    std::vector<int> clientEnds;
    QStringList replies;

    ~LinkedConnections()
    {
        cores.clear();
        for (const int end : instrumentEnds)
            ::close(end);
        for (const int end : clientEnds)
            ::close(end);
    }
    // Its session ends (it frees its link), and then its client's end arrives.
    void end(int i)
    {
        if (!cores[size_t(i)])
            return;
        cores[size_t(i)].reset();
        ::close(clientEnds[size_t(i)]);
        clientEnds[size_t(i)] = -1;
    }
};

// A create_link of a new connection, run in a thread of its own as its session would. Its
// waits are long unless shortened: only the test's events decide.
struct Opening
{
    explicit Opening(int closingPeerWaitMs = 600000)
        : core("", closingPeerWaitMs, 600000)
    {
        core.replies = &replies;
    }
    ~Opening()
    {
        if (thread.joinable())
            thread.join();
    }
    // Waiting for a client's end, or answered.
    bool waitingOrAnswered() const { return answered || (tid != 0 && blockedInPoll(tid)); }

    ScriptCore core;
    QStringList replies;
    std::atomic<long> tid { 0 };
    std::atomic<bool> answered { false };
    std::thread thread;
};

} // namespace

bool tst_ZOVxi11CoreDelegate::link(LinkedConnections &connections)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    connections.instrumentEnds.push_back(pair[0]);
    connections.clientEnds.push_back(pair[1]);
    connections.cores.push_back(std::make_unique<ScriptCore>(""));
    connections.cores.back()->replies = &connections.replies;
    connections.cores.back()->connection = pair[0];
    const int before = connections.replies.size();
    return call("create inst0", connections.cores.back().get())
        && connections.replies.mid(before) == QStringList { "0 L 4511 4096" };
}

void tst_ZOVxi11CoreDelegate::open(Opening &opening)
{
    opening.thread = std::thread([this, &opening] {
        opening.tid = currentThreadId();
        call("create inst0", &opening.core);
        opening.answered = true;
    });
}

void tst_ZOVxi11CoreDelegate::createLinkWaitsForAClosingClientsEnd_data()
{
    QTest::addColumn<int>("held"); // links of clients that stay; the others' are jobs'
    QTest::addColumn<int>("closingPeerWaitMs");
    QTest::addColumn<QString>("reply");

    QTest::newRow("two held, a job client's end late") << 2 << 600000 << "0 L 4511 4096";
    QTest::newRow("four held: the fifth refused after its wait") << 4 << 100 << "9 0 4511 4096";
}

// Every link is used when a job client closes its connection without destroy_link and opens the
// next at once, and the instrument takes the new create_link before the old connection's end
// (the system may take them in either order): the create_link waits for that end and takes the
// freed link. Four links of clients that stay are four: a fifth is refused once its wait ends.
void tst_ZOVxi11CoreDelegate::createLinkWaitsForAClosingClientsEnd()
{
    QFETCH(int, held);
    QFETCH(int, closingPeerWaitMs);
    QFETCH(QString, reply);

    using zo4882::Vxi11LinkTable;
    LinkedConnections linked;
    for (int i = 0; i < Vxi11LinkTable::Size; ++i)
        QVERIFY(link(linked));
    Opening next(closingPeerWaitMs);
    // A check that fails ends a wait still under way with the last connection's end.
    auto failed = qScopeGuard([&] {
        linked.end(Vxi11LinkTable::Size - 1);
    });
    open(next);
    if (held < Vxi11LinkTable::Size) {
        // Once the create_link waits for a client's end (or was answered at once), the last
        // job client's session ends, and then its client's end arrives.
        QTRY_VERIFY_WITH_TIMEOUT(next.waitingOrAnswered(), 30000);
        linked.end(Vxi11LinkTable::Size - 1);
    }
    next.thread.join();
    failed.dismiss();
    QCOMPARE(next.replies, QStringList { reply });
    QCOMPARE(ZOVxi11CoreDelegate::s_linkTable.usedLinks(), Vxi11LinkTable::Size);
}

// Two job clients' create_links wait for their old connections' ends, which come one after the
// other. The first end's link goes to one of them, which may take it after the other saw it
// free: that one waits on, and takes the second end's. Rounds, as the two race for the first.
void tst_ZOVxi11CoreDelegate::twoWaitingCreateLinksTakeALinkEach()
{
    using zo4882::Vxi11LinkTable;
    for (int round = 0; round < 50; ++round) {
        LinkedConnections linked;
        for (int i = 0; i < Vxi11LinkTable::Size; ++i)
            QVERIFY(link(linked));
        Opening first;
        Opening second;
        auto failed = qScopeGuard([&] {
            linked.end(2);
            linked.end(3);
        });
        open(first);
        open(second);
        QTRY_VERIFY_WITH_TIMEOUT(first.waitingOrAnswered() && second.waitingOrAnswered(), 30000);
        linked.end(2);
        QTRY_VERIFY_WITH_TIMEOUT(first.answered || second.answered, 30000);
        Opening &other = first.answered ? second : first;
        QTRY_VERIFY_WITH_TIMEOUT(other.waitingOrAnswered(), 30000);
        linked.end(3);
        first.thread.join();
        second.thread.join();
        failed.dismiss();
        QCOMPARE(
            first.replies + second.replies, (QStringList { "0 L 4511 4096", "0 L 4511 4096" }));
    }
}

QTEST_GUILESS_MAIN(tst_ZOVxi11CoreDelegate)
#include "tst_ZOVxi11CoreDelegate.moc"
