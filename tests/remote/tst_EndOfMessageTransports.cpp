#include "remote/INTF_TYPE_ENUM.h"
#include "remote/QueueError.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOMessageSplitter.h"
#include "remote/ZORpc.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOUsbtmcTransfer.h"
#include "remote/ZOVxi11CoreDelegate.h"
#include "tests/remote/support/ErrorEntries.h"

#include <QtEndian>
#include <QtTest>

#include <climits>
#include <memory>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::ZOHislipDelegate;
using zo4882::ZOMessageSplitter;
using zo4882::ZOUsbtmcTransfer;
using zo4882::ZOVxi11CoreDelegate;

namespace {

enum class Transport { Hislip, Vxi11, Usbtmc };

// One client's connection to a transport, without sockets: program-message pieces in, the
// messages its decoder posts out (cut by the splitter, as the parser's postReceived does).
class Connection
{
public:
    virtual ~Connection() = default;
    // One piece of a message; end: the transport's end-of-message indication comes with it.
    virtual void send(const QByteArray &piece, bool end) = 0;
    // Each piece in turn, a last '+' taken for the END that comes with it.
    void sendAll(const QByteArrayList &pieces)
    {
        for (QByteArray piece : pieces) {
            const bool end = piece.endsWith('+');
            if (end)
                piece.chop(1);
            send(piece, end);
        }
    }
    QByteArrayList posted;

protected:
    int cut(char *input, int length, bool end)
    {
        return ZOMessageSplitter::splitAll(input, length, end, INT_MAX, [this](char *text, int n) {
            posted << QByteArray(text, n);
        });
    }
};

// A synchronous HiSLIP connection, initialized: each piece is a Data message, DataEnd with END.
class HislipConnection : public Connection, public ZOHislipDelegate
{
public:
    HislipConnection()
        : ZOHislipDelegate(0)
    {
        feed(HISLIP_MESSAGE_HEADER::encode(Initialize, 0, 0x01005454));
    }
    ~HislipConnection() override { OnSessionClose(this); }

    void send(const QByteArray &piece, bool end) override
    {
        feed(HISLIP_MESSAGE_HEADER::encode(end ? DataEnd : Data, 0, m_id += 2, piece));
    }

protected:
    void OnCmdReceive(const void *, char *text, int length, unsigned) override
    {
        posted << QByteArray(text, length);
    }
    zo4882::ZODeviceClear OnDeviceClearReceive(const void *) override { return {}; }
    void OnControlRENReceive(const void *, int) override { }
    void OnControlLLOReceive(const void *) override { }
    void OnControlRemoteReceive(const void *, int) override { }
    void sendMessage(const QByteArray &) override { }
    std::shared_ptr<zostd::ZOTcpSession::AnswerPort> ownPort() const override { return {}; }
    std::shared_ptr<zo4882::ZOScpiResponderLink> ownResponderLink() const override { return {}; }

private:
    void feed(const QByteArray &message)
    {
        OnDataReceive(
            this, reinterpret_cast<const unsigned char *>(message.constData()), message.size());
    }

    quint32 m_id = 1;
};

// A VXI-11 core connection with one link: each piece is a device_write, with the END flag or
// without; its reply must be error and size, whatever the error.
class Vxi11Connection : public Connection, public ZOVxi11CoreDelegate
{
public:
    Vxi11Connection()
        : ZOVxi11CoreDelegate(this)
    {
        QByteArray args;
        zostd::rpc::XdrWriter(&args).u32(1).u32(0).u32(0).opaque("inst0", 5);
        call(10, args);
        // Mark, transaction id, reply, accepted, verifier (two words), success; then error,
        // link id, abort port and receive size.
        m_lid = m_reply.size() == 4 * 11 ? qFromBigEndian<quint32>(m_reply.constData() + 32) : 0;
    }
    ~Vxi11Connection() override { closeLinks(); }

    void send(const QByteArray &piece, bool end) override
    {
        QByteArray args;
        zostd::rpc::XdrWriter(&args)
            .u32(m_lid)
            .u32(1000)
            .u32(1000)
            .u32(end ? FlagEnd : 0)
            .opaque(piece.constData(), piece.size());
        call(11, args);
        QCOMPARE(m_reply.size(), 4 * 9);
    }

protected:
    int OnCmdReceive(const char *text, int length, qint32) override
    {
        posted << QByteArray(text, length);
        return 0;
    }
    int OnInputReceive(char *input, int length, bool end, qint32) override
    {
        return cut(input, length, end);
    }
    void OnCallAnswered() override { }
    void OnDeviceClearReceive(qint32) override { }
    void OnControlRENReceive(bool, qint32) override { }
    void OnControlRemoteReceive(bool, qint32) override { }
    void sendRecord(const char *record, int len) override { m_reply = QByteArray(record, len); }
    QObject *timerContext() override { return &m_context; }

private:
    void call(quint32 proc, const QByteArray &args)
    {
        QByteArray record;
        zostd::rpc::XdrWriter(&record)
            .u32(++m_xid)
            .u32(0)
            .u32(2)
            .u32(Program)
            .u32(Version)
            .u32(proc)
            .u32(0)
            .u32(0)
            .u32(0)
            .u32(0);
        record += args;
        m_reply.clear();
        handleCall(reinterpret_cast<const unsigned char *>(record.constData()), record.size());
    }

    quint32 m_lid = 0;
    quint32 m_xid = 0;
    QByteArray m_reply; // the last reply record, mark included
    QObject m_context;
};

// The USBTMC device's Bulk-OUT decoder: each piece is one DEV_DEP_MSG_OUT transfer, with its
// EOM bit or without.
class UsbtmcConnection : public Connection, public ZOUsbtmcTransfer::Sink
{
public:
    void send(const QByteArray &piece, bool end) override
    {
        QByteArray transfer(ZOUsbtmcTransfer::HeaderSize, '\0');
        transfer[0] = char(ZOUsbtmcTransfer::DEV_DEP_MSG_OUT);
        transfer[1] = char(++m_tag);
        transfer[2] = char(~m_tag);
        qToLittleEndian<quint32>(quint32(piece.size()), transfer.data() + 4);
        transfer[8] = end ? 1 : 0;
        transfer += piece;
        m_transfer.bulkOut(transfer.constData(), transfer.size());
    }

protected:
    int postInput(char *data, int len, bool eom, unsigned) override { return cut(data, len, eom); }
    void postTrigger(unsigned) override { }
    void answerDropped() override { }
    void queueError(int code, const QString &detail) override
    {
        zo4882::queueErrorFrom(zo4882::INTF_USBTMC, code, detail);
    }

private:
    ZOUsbtmcTransfer m_transfer { this };
    unsigned char m_tag = 0;
};

std::unique_ptr<Connection> open(Transport transport)
{
    switch (transport) {
    case Transport::Hislip:
        return std::make_unique<HislipConnection>();
    case Transport::Vxi11:
        return std::make_unique<Vxi11Connection>();
    case Transport::Usbtmc:
        return std::make_unique<UsbtmcConnection>();
    }
    return {};
}

const struct
{
    const char *name;
    Transport transport;
} Transports[] = {
    { "HiSLIP", Transport::Hislip },
    { "VXI-11", Transport::Vxi11 },
    { "USBTMC", Transport::Usbtmc },
};

int interfaceOf(Transport transport)
{
    switch (transport) {
    case Transport::Hislip:
        return zo4882::INTF_HISLIP;
    case Transport::Vxi11:
        return zo4882::INTF_VXI11;
    case Transport::Usbtmc:
        return zo4882::INTF_USBTMC;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Transport)

// The transports whose messages end with an END indication (HiSLIP, VXI-11, USBTMC), each
// from its own wire layout: the input rules they share, as their clients see them.
class tst_EndOfMessageTransports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { zo4882::s_systErrCue.clear(); }
    void cleanup() { QCOMPARE(ZOVxi11CoreDelegate::s_linkTable.usedLinks(), 0); }

    void overlongMessageInPieces_data();
    void overlongMessageInPieces();
    void messagesInPiecesAllRun_data();
    void messagesInPiecesAllRun();
};

// A message longer than the input (4096 bytes), without a block header, sent in pieces ('+'
// ends a piece with END): refused whole with one -363, up to its end; the next message is taken
// as usual. A HiSLIP or USBTMC client learns of the refusal only from the error queue and sends
// the rest of the message: its later pieces are dropped, whatever they hold, up to its terminator
// or END; a piece larger than the input is not read, and its message is refused to its END,
// whatever it holds. A VXI-11 client learns of the refusal from the reply to the write that
// passed the input, refused whole, and stops there (a VISA write fails): the refused write ends
// the message, and the next write begins a new one.
void tst_EndOfMessageTransports::overlongMessageInPieces_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("posted"); // before the next message
    QTest::addColumn<int>("refusals");

    const QByteArray start = "CURR 1;" + QByteArray(3000, ' ');
    const QByteArray more(2000, ' ');
    const QByteArray full = "*ESE 1;" + QByteArray(4089, ' ');
    const QByteArray large(8192, ' '); // one piece larger than the input
    const QByteArray lines = QByteArray("CURR 0.1\n").repeated(1000); // the same, of lines
    const QList<Transport> all { Transport::Hislip, Transport::Vxi11, Transport::Usbtmc };
    const QList<Transport> sendToTheEnd { Transport::Hislip, Transport::Usbtmc };
    const QList<Transport> stopAtTheRefusal { Transport::Vxi11 };
    const struct
    {
        const char *name;
        QList<Transport> transports;
        QByteArrayList pieces;
        QByteArrayList posted;
        int refusals;
    } cases[] = {
        { "a command in its last piece", sendToTheEnd, { start, more, ";*ESE 77+" }, {}, 1 },
        { "more pieces after the overflow, then an END alone",
            sendToTheEnd,
            { start, more, "*ESE 77;", QByteArray(100, 'x'), ";*ESE 77", "+" },
            {},
            1 },
        { "its terminator in a later piece, no END",
            sendToTheEnd,
            { start, more, ";*ESE 77\n" },
            {},
            1 },
        { "a piece larger than the input", sendToTheEnd, { "*ESE 1;", large, ";*ESE 77+" }, {}, 1 },
        { "a piece larger than the input, then more of them",
            sendToTheEnd,
            { "*ESE 1;", large, large, "*ESE 77;", large, ";*SRE 32+" },
            {},
            1 },
        { "a piece larger than the input after an overflow",
            sendToTheEnd,
            { start, more, large, ";*ESE 77+" },
            {},
            1 },
        { "a piece larger than the input, holding lines",
            sendToTheEnd,
            { lines, "OUTP ON+" },
            {},
            1 },
        { "a piece larger than the input, holding lines, after some held input",
            sendToTheEnd,
            { "*ESE 1;", lines, ";*ESE 77\n", "OUTP ON+" },
            {},
            1 },
        { "its terminator in a later piece, the next message behind it",
            sendToTheEnd,
            { start, more + "\n*ESE 77\n" },
            { "*ESE 77" },
            1 },
        { "the refused write holds its terminator and the next message",
            stopAtTheRefusal,
            { start, more + "\n*ESE 77\n" },
            {},
            1 },
        { "the client stops at the refusal", stopAtTheRefusal, { start, more }, {}, 1 },
        { "the client stops at a write over the receive size",
            stopAtTheRefusal,
            { "*ESE 1;", QByteArray(4097, ' ') },
            {},
            0 },
        { "exactly the input's size, its END in the last piece",
            all,
            { full.left(2048), full.mid(2048) + '+' },
            { full },
            0 },
        // Its terminator is a byte more than the input holds, as on the byte-stream transports.
        { "exactly the input's size, its terminator in the next piece",
            all,
            { full.left(2048), full.mid(2048), "\n+" },
            {},
            1 },
        { "exactly the input's size in one piece, its terminator in the next",
            all,
            { full, "\n+" },
            {},
            1 },
        { "the input's size and its terminator in one piece",
            sendToTheEnd,
            { full + "\n+" },
            {},
            1 },
    };
    for (const auto &t : Transports) {
        for (const auto &c : cases) {
            if (c.transports.contains(t.transport)) {
                QTest::addRow("%s: %s", t.name, c.name)
                    << t.transport << c.pieces << c.posted << c.refusals;
            }
        }
    }
}

void tst_EndOfMessageTransports::overlongMessageInPieces()
{
    QFETCH(Transport, transport);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, posted);
    QFETCH(int, refusals);

    const std::unique_ptr<Connection> connection = open(transport);
    connection->sendAll(pieces);
    connection->send("*IDN?\n", true);
    QCOMPARE(connection->posted, posted + QByteArrayList { "*IDN?" });
    QCOMPARE(takeErrorEntries(),
        QVector<QString>(refusals, QStringLiteral("-363 %1").arg(interfaceOf(transport))).toList());
}

// Messages (lines) sent in pieces, as a client's write of many of them goes: the pieces are
// as large as the transport takes and cut lines and blocks anywhere ('+' ends a piece with END).
// No message is longer than the input, so every one runs, in order, with no error, however
// much more than the input the pieces hold together.
void tst_EndOfMessageTransports::messagesInPiecesAllRun_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("posted");

    QByteArrayList thousand; // 29,000 bytes with their terminators
    for (int i = 1; i <= 1000; ++i)
        thousand << "SOUR:CURR:LEV:IMM:AMPL " + QByteArray::number(i / 1000.0, 'f', 3);
    const QByteArray text = thousand.join('\n') + '\n';
    const auto cut = [](const QByteArray &bytes, int size) {
        QByteArrayList pieces;
        for (int at = 0; at < bytes.size(); at += size)
            pieces << bytes.mid(at, size);
        pieces.last() += '+';
        return pieces;
    };
    const QByteArrayList first = thousand.mid(0, 141); // 4089 bytes with their terminators
    const QByteArrayList second = thousand.mid(141, 141);
    const QByteArray data = QByteArray("ab\ncd\n").repeated(100); // a block of 600 bytes
    const QByteArray block = "SYST:ARGS #3600" + data;
    const struct
    {
        const char *name;
        QByteArrayList pieces;
        QByteArrayList posted;
    } cases[] = {
        { "1000 lines in pieces of the input's size", cut(text, 4096), thousand },
        { "1000 lines in pieces of 4080 bytes", cut(text, 4080), thousand },
        { "a line split across full pieces",
            { first.join('\n') + "\n*ESE 1;", "*ESE 2\n" + second.join('\n') + "\n+" },
            first + QByteArrayList { "*ESE 1;*ESE 2" } + second },
        { "a block holding newlines split across pieces",
            { first.mid(0, 130).join('\n') + '\n' + block.left(315),
                block.mid(315) + '\n' + first.mid(0, 130).join('\n') + "\n+" },
            first.mid(0, 130) + QByteArrayList { block } + first.mid(0, 130) },
    };
    for (const auto &t : Transports) {
        for (const auto &c : cases)
            QTest::addRow("%s: %s", t.name, c.name) << t.transport << c.pieces << c.posted;
    }
}

void tst_EndOfMessageTransports::messagesInPiecesAllRun()
{
    QFETCH(Transport, transport);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, posted);

    const std::unique_ptr<Connection> connection = open(transport);
    connection->sendAll(pieces);
    connection->send("*IDN?\n", true);
    QCOMPARE(connection->posted, posted + QByteArrayList { "*IDN?" });
    QCOMPARE(takeErrorEntries(), QStringList());
}

QTEST_GUILESS_MAIN(tst_EndOfMessageTransports)
#include "tst_EndOfMessageTransports.moc"
