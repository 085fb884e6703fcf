#include "commands/IFMAIN_Hcop.h"
#include "remote/ZO4882Opc.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZO_PARSER_RESULT.h"

#include <QtTest>

#include <atomic>
#include <thread>

using zo4882::ZO_PARSER_RESULT;
using zo4882::ZOCmdArg;

namespace {

// A panel that serves a request at once (or never), with a fixed picture and a fixed smaller
// encoding of it.
class FakePanel : public ScreenDumpSource
{
public:
    void requestCapture() override
    {
        ++requests;
        if (serves)
            ready = true;
    }
    bool copyCapture(QByteArray *out) const override
    {
        if (!ready)
            return false;
        *out = png;
        return true;
    }
    QByteArray compactCapture(const QByteArray &) const override { return compact; }

    bool serves = true;
    std::atomic<bool> ready { false };
    std::atomic<int> requests { 0 };
    QByteArray png;
    QByteArray compact;
};

struct Answer
{
    short error = 0;
    QByteArray text; // the block, header included; empty without one
};

Answer query(int room = 0xC000 - 2)
{
    ZO_PARSER_RESULT result;
    result.query = 1;
    result.responseRoom = room;
    IFMAIN_HcopSdumData handler(&result);
    ZOCmdArg *answer = nullptr;
    Answer a;
    a.error = handler.OnQuery(&result, &answer);
    if (answer)
        a.text = answer->text();
    delete answer;
    return a;
}

} // namespace

// The screen-dump query against a stand-in panel: the block's header, the room left in the
// message's answer, and the bounds of its wait.
class tst_IFMAIN_Hcop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { IFMAIN_HcopSdumData::setSource(nullptr); }
    void blockHeaderFollowsTheLength_data();
    void blockHeaderFollowsTheLength();
    void heldCaptureIsAnsweredWithoutARequest();
    void roomLeftDecidesTheEncoding_data();
    void roomLeftDecidesTheEncoding();
    void withoutAPanelAnExecutionError();
    void aPanelThatNeverServesEndsTheWait();
    void deviceClearEndsTheWait();
};

void tst_IFMAIN_Hcop::blockHeaderFollowsTheLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("1") << 1 << QByteArray("#40001");
    QTest::newRow("9999") << 9999 << QByteArray("#49999");
    QTest::newRow("10000") << 10000 << QByteArray("#6010000");
    QTest::newRow("49000") << 49000 << QByteArray("#6049000");
}

void tst_IFMAIN_Hcop::blockHeaderFollowsTheLength()
{
    QFETCH(int, length);
    QFETCH(QByteArray, header);
    FakePanel panel;
    panel.png = QByteArray(length, '\x89');
    IFMAIN_HcopSdumData::setSource(&panel);
    const Answer a = query();
    QCOMPARE(a.error, short(0));
    QCOMPARE(a.text.left(header.size()), header);
    QCOMPARE(a.text.mid(header.size()), panel.png);
    QCOMPARE(IFMAIN_HcopSdumData::blockSize(length), a.text.size());
    QCOMPARE(panel.requests.load(), 1);
}

void tst_IFMAIN_Hcop::heldCaptureIsAnsweredWithoutARequest()
{
    FakePanel panel;
    panel.png = "picture";
    panel.ready = true;
    IFMAIN_HcopSdumData::setSource(&panel);
    QCOMPARE(query().text, QByteArray("#40007picture"));
    QCOMPARE(query().text, QByteArray("#40007picture"));
    QCOMPARE(panel.requests.load(), 0);
}

// The block must fit whole in the room left: else the smaller encoding, else -223, never a
// cut block.
void tst_IFMAIN_Hcop::roomLeftDecidesTheEncoding_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<short>("error");
    QTest::addColumn<QByteArray>("block");
    const QByteArray full(12000, 'F');
    const QByteArray small(3000, 's');
    QTest::newRow("fits exactly") << 12008 << short(0) << "#6012000" + full;
    QTest::newRow("one byte short: smaller") << 12007 << short(0) << "#43000" + small;
    QTest::newRow("smaller fits exactly") << 3006 << short(0) << "#43000" + small;
    QTest::newRow("neither fits") << 3005 << short(-223) << QByteArray();
    QTest::newRow("no room at all") << 0 << short(-223) << QByteArray();
}

void tst_IFMAIN_Hcop::roomLeftDecidesTheEncoding()
{
    QFETCH(int, room);
    QFETCH(short, error);
    QFETCH(QByteArray, block);
    FakePanel panel;
    panel.png = QByteArray(12000, 'F');
    panel.compact = QByteArray(3000, 's');
    IFMAIN_HcopSdumData::setSource(&panel);
    const Answer a = query(room);
    QCOMPARE(a.error, error);
    QCOMPARE(a.text, block);
    QVERIFY(a.text.size() <= room);
}

// Queued as -200 with its own text by the handler; nothing is answered.
void tst_IFMAIN_Hcop::withoutAPanelAnExecutionError()
{
    const Answer a = query();
    QCOMPARE(a.error, short(0));
    QVERIFY(a.text.isEmpty());
}

// A GUI thread that cannot serve does not hold the interface for ever; the request is repeated
// while the wait goes on, in case a capture expired unseen.
void tst_IFMAIN_Hcop::aPanelThatNeverServesEndsTheWait()
{
    FakePanel panel;
    panel.serves = false;
    IFMAIN_HcopSdumData::setSource(&panel);
    const Answer a = query();
    QCOMPARE(a.error, short(-200));
    QVERIFY(a.text.isEmpty());
    QVERIFY(panel.requests.load() >= 2);
}

void tst_IFMAIN_Hcop::deviceClearEndsTheWait()
{
    FakePanel panel;
    panel.serves = false;
    IFMAIN_HcopSdumData::setSource(&panel);
    std::atomic<bool> done { false };
    Answer a;
    std::thread parser([&] {
        a = query();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(panel.requests.load() >= 1, 30000);
    zo4882::s_opc.interruptWaits();
    parser.join();
    QVERIFY(done);
    // Ended by the clear, not by the bound (which answers -200).
    QCOMPARE(a.error, short(-410));
    QVERIFY(a.text.isEmpty());
}

QTEST_GUILESS_MAIN(tst_IFMAIN_Hcop)
#include "tst_IFMAIN_Hcop.moc"
