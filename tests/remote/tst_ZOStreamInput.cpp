#include "remote/ZOMessageSplitter.h"
#include "remote/ZOStreamInput.h"

#include <QtTest>

#include <cstring>

using zo4882::PARSER_SPLITTED_PACK;
using zo4882::ZOMessageSplitter;
using zo4882::ZOStreamInput;

namespace {

constexpr int Limit = 4096;

// A transport's receive loop over ZOStreamInput: a fixed buffer of Limit bytes filled from the
// stream in reads of chunk bytes, the messages cut by the splitter as the parser would. A
// transport with an end-of-message indication gives the input one byte more than its buffer.
struct StreamRun
{
    explicit StreamRun(bool endIndicated = false)
        : m_input(endIndicated ? Limit + 1 : Limit)
    { }

    QByteArrayList messages;
    int overruns = 0;

    // With endAtLast, the indication comes with the last read (with none for an empty stream).
    void feed(const QByteArray &stream, int chunk, bool endAtLast = false, int budget = 1 << 20)
    {
        int at = 0;
        const ZOStreamInput::Poster post =
            [this](char *data, int len, bool end, int most, int *posted) {
                PARSER_SPLITTED_PACK pack;
                const int n = ZOMessageSplitter::split(data, len, end, &pack, most);
                for (int i = 0; i < n; ++i)
                    messages << QByteArray(pack.messages[i], pack.lengths[i]);
                *posted = n;
                return int(pack.rest - data);
            };
        bool fresh = false;
        do {
            const int got = std::min({ chunk, Limit - fill, int(stream.size()) - at });
            std::memcpy(buffer.data() + fill, stream.constData() + at, size_t(got));
            fill += got;
            at += got;
            const bool end = endAtLast && at == stream.size();
            const ZOStreamInput::Taken taken = m_input.take(buffer.data(), fill, end, budget, post);
            overruns += taken.overruns;
            std::memmove(buffer.data(), buffer.data() + taken.used, size_t(fill - taken.used));
            fill -= taken.used;
            fresh = taken.used > 0 && fill > 0;
            if (got == 0 && taken.used == 0)
                break;
        } while (at < stream.size() || fresh);
    }

    QByteArray buffer = QByteArray(Limit, '\0');
    int fill = 0;
    ZOStreamInput m_input;
};

QByteArray block(const QByteArray &data)
{
    const QByteArray length = QByteArray::number(data.size());
    return "#" + QByteArray::number(length.size()) + length + data;
}

} // namespace

// The input rules of the byte-stream transports: whole messages are posted, an overrun drops
// the whole refused message, never a fragment of it, and the next message runs.
class tst_ZOStreamInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedMessageNeverRuns_data();
    void refusedMessageNeverRuns();
    void endIndicationEndsTheDiscard_data();
    void endIndicationEndsTheDiscard();
    void postingStopsAtTheBudgetWithoutOverrun();
};

void tst_ZOStreamInput::refusedMessageNeverRuns_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<int>("overruns");

    const QByteArray next("*IDN?\n");
    QTest::newRow("whole messages")
        << QByteArray("CURR 2\nINP ON\n") << QByteArrayList { "CURR 2", "INP ON" } << 0;
    QTest::newRow("message of exactly the limit runs")
        << (QByteArray(Limit - 1, 'x') + '\n' + next)
        << QByteArrayList { QByteArray(Limit - 1, 'x'), "*IDN?" } << 0;
    QTest::newRow("blanks, then further units")
        << ("CURR 2" + QByteArray(4994, ' ') + ";INP ON;CURR 7\n" + next)
        << QByteArrayList { "*IDN?" } << 1;
    // A block that fits is stepped over whole while its overlong message is dropped.
    QByteArray data(1000, 'b');
    data.replace(100, 8, "\nINP ON\n");
    const QByteArray text(3500, 'x');
    QTest::newRow("block holding newlines")
        << ("CURR " + text + block(data) + "\n" + next) << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("block and units behind it")
        << ("CURR " + text + block(data) + ";INP ON\n" + next) << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("text of several buffers")
        << (QByteArray(3 * Limit + 17, 'x') + "\n" + next) << QByteArrayList { "*IDN?" } << 1;
    // A header promising more than the limit is refused at once, before the limit fills; its
    // block's bytes are data to its announced length, newlines and all.
    QByteArray over(5000, 'b');
    over.replace(100, 8, "\nINP ON\n");
    QTest::newRow("block beyond the limit, holding newlines")
        << ("CURR " + block(over) + "\n" + next) << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("block beyond the limit, units behind it")
        << ("CURR " + block(over) + ";INP ON\n" + next) << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("block just past the limit")
        << ("CURR " + block(QByteArray(Limit, '\n')) + "\n" + next) << QByteArrayList { "*IDN?" }
        << 1;
    // A header promising more than is sent holds everything after it.
    QTest::newRow("header promising more than follows")
        << ("*ESE #9999999999\n" + next + next) << QByteArrayList {} << 1;
    QTest::newRow("header behind held text")
        << ("CURR " + QByteArray(4000, ' ') + "#3100" + QByteArray(100, 'b') + "\n" + next)
        << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("block that fits, holding newlines")
        << ("*CLS\nCURR " + block(data) + "\n" + next)
        << QByteArrayList { "*CLS", "CURR " + block(data), "*IDN?" } << 0;
    // "#0" is no block, nor is a '#' without digits: the newline after them ends the message.
    QTest::newRow("no block behind the hash")
        << (QByteArray(Limit, 'x') + "#0\n" + next) << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("hash at the end of the refused bytes")
        << (QByteArray(Limit - 1, 'x') + "#x\n" + next) << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("two refused messages")
        << (QByteArray(Limit, 'x') + "\n" + QByteArray(Limit, 'y') + "\n" + next)
        << QByteArrayList { "*IDN?" } << 2;
    QTest::newRow("message right after the refused one")
        << (QByteArray(Limit, 'x') + "\nCURR 1\n") << QByteArrayList { "CURR 1" } << 1;
}

void tst_ZOStreamInput::refusedMessageNeverRuns()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, messages);
    QFETCH(int, overruns);

    // However the stream is cut into reads, the outcome is the same.
    for (const int chunk : { 1, 7, 1000, Limit }) {
        StreamRun run;
        run.feed(stream, chunk);
        QCOMPARE(run.messages, messages);
        QCOMPARE(run.overruns, overruns);
    }
}

// Transports with an end-of-message indication (VXI-11, HiSLIP, USBTMC): each row is a list of
// messages sent, each ended by the indication ('+' at its end) or not; the discard ends at the
// indication, with bytes or without, and a refused message is never posted.
void tst_ZOStreamInput::endIndicationEndsTheDiscard_data()
{
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<int>("overruns");

    const QByteArray lie = "*ESE #9100000000";
    QTest::newRow("header promising more, all in one message")
        << QByteArrayList { lie + "+" } << QByteArrayList {} << 1;
    QTest::newRow("header promising more, messages before it")
        << QByteArrayList { "*CLS\n" + lie + "+" } << QByteArrayList { "*CLS" } << 1;
    QTest::newRow("its message ended by bytes with the end")
        << QByteArrayList { lie, ";*ESE 1\n*RST+" } << QByteArrayList {} << 1;
    QTest::newRow("its message ended by an empty end")
        << QByteArrayList { lie, "+" } << QByteArrayList {} << 1;
    QTest::newRow("block beyond the limit, its bytes sent, then the end") << QByteArrayList {
        "CURR #45000", QByteArray(3000, '\n'), QByteArray(2000, 'b'), "\n*RST+"
    } << QByteArrayList { "*RST" } << 1;
    QTest::newRow("block filling the limit, the end right after it")
        << QByteArrayList { "CURR " + block(QByteArray(Limit - 11, '\n')) + "+" }
        << QByteArrayList { "CURR " + block(QByteArray(Limit - 11, '\n')) } << 0;
}

void tst_ZOStreamInput::endIndicationEndsTheDiscard()
{
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArrayList, messages);
    QFETCH(int, overruns);

    StreamRun run(true);
    for (QByteArray message : sent) {
        const bool end = message.endsWith('+');
        if (end)
            message.chop(1);
        run.feed(message, Limit, end);
    }
    QCOMPARE(run.messages, messages);
    QCOMPARE(run.overruns, overruns);
    QVERIFY(!run.m_input.discarding());
    QCOMPARE(run.fill, 0);
    run.feed("CURR 1", Limit, true);
    QCOMPARE(run.messages, messages + QByteArrayList { "CURR 1" });
}

// A full buffer of complete messages that the flow control does not let through yet is kept.
void tst_ZOStreamInput::postingStopsAtTheBudgetWithoutOverrun()
{
    QByteArray stream;
    while (stream.size() < Limit)
        stream += "*CLS\n";
    stream.truncate(Limit);
    ZOStreamInput input(Limit);
    int cut = 0;
    const ZOStreamInput::Taken taken = input.take(stream.data(),
        stream.size(),
        false,
        3,
        [&cut](char *data, int len, bool end, int most, int *posted) {
            PARSER_SPLITTED_PACK pack;
            cut = ZOMessageSplitter::split(data, len, end, &pack, most);
            *posted = cut;
            return int(pack.rest - data);
        });
    QCOMPARE(taken.posted, 3);
    QCOMPARE(cut, 3);
    QCOMPARE(taken.used, 15);
    QCOMPARE(taken.overruns, 0);
    QVERIFY(!input.discarding());
}

QTEST_GUILESS_MAIN(tst_ZOStreamInput)
#include "tst_ZOStreamInput.moc"
