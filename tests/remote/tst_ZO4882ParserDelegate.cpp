/*
 * Drives the parser delegate through scripted program messages over the test dictionary and checks
 * three outputs: the answer bytes, the error-queue entries and the log of commands that ran. init
 * builds a fresh delegate for each test. Before that it clears the global error queue and the
 * command log, then registers the dictionary with the source node as root and points the
 * dictionary's abort command at the new delegate. The data-driven script test covers header paths,
 * answers, header and parameter checks, deny flags, channel lists and unit limits. The other tests
 * cover the response limit, abort, the path reset between messages and repeated headers.
 */
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "tests/remote/support/ErrorEntries.h"
#include "tests/remote/support/ParserTestDictionary.h"

#include <QtTest>

#include <memory>

using zo4882::ZO4882ParserDelegate;

// Message scripts over the test dictionary: a program message goes in; the answer bytes, the
// error-queue entries ("code detail") and the commands that ran come out.
class tst_ZO4882ParserDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void script_data();
    void script();
    void answerAtTheLimit();
    void abortStopsTheMessage();
    void nextMessageStartsWithEmptyPath();
    void headersSentAgainFindTheSameRows();

private:
    QStringList drainErrors();

    // Handed to each delegate; declared before m_parser, so it is destroyed after it, and cleanup
    // resets the delegate earlier still.
    parsertest::Sink m_sink;
    std::unique_ptr<ZO4882ParserDelegate> m_parser;
};

void tst_ZO4882ParserDelegate::init()
{
    // The error queue and the command log are global, so without these clears entries left by the
    // previous test would show up in this one's checks.
    zo4882::s_systErrCue.clear();
    parsertest::log().clear();
    m_parser = std::make_unique<ZO4882ParserDelegate>(&m_sink);
    m_parser->registerDictionary(parsertest::dictionary(), zo4882::NODE_SOURCE);
    // Lets the dictionary's SYST:ABORT row reach this delegate, as abortStopsTheMessage needs.
    parsertest::setAbortTarget(m_parser.get());
}

void tst_ZO4882ParserDelegate::cleanup()
{
    // Unhooked before the delegate is destroyed so the dictionary holds no pointer to a deleted
    // delegate.
    parsertest::setAbortTarget(nullptr);
    m_parser.reset();
}

QStringList tst_ZO4882ParserDelegate::drainErrors()
{
    // Takes the queued entries out as "code detail" strings, so each call sees only what was
    // queued since the last one.
    return takeErrorDetails();
}

void tst_ZO4882ParserDelegate::script_data()
{
    QTest::addColumn<QByteArray>("message");
    // Passed as the last argument of parse: value 1 denies the SYST:SECR setting with -203 while
    // its query still runs, and value 2 leaves the setting allowed.
    QTest::addColumn<unsigned>("deny");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("ran");

    const QByteArray none;
    const QStringList ok;

    // Header path and optional root.
    QTest::newRow("path continues") << QByteArray("SOUR:CURR 1;VOLT 2") << 0u << none << ok
                                    << QStringList { "CURR +1.00000E+00", "VOLT +2.00000E+00" };
    // PROT runs only from the root (":PROT 2" works), so with SOUR as the current path it expands
    // to SOUR:PROT and is rejected; the detail shows the expanded header.
    QTest::newRow("path applies the root")
        << QByteArray("SOUR:CURR 1;PROT 2") << 0u << none << QStringList { "-113 SOUR:PROT 2" }
        << QStringList { "CURR +1.00000E+00" };
    QTest::newRow("colon restarts at the root")
        << QByteArray("SOUR:CURR 1;:PROT 2") << 0u << none << ok
        << QStringList { "CURR +1.00000E+00", "PROT +2" };
    QTest::newRow("common command keeps the path")
        << QByteArray("SOUR:CURR 1;*RST;VOLT 2") << 0u << none << ok
        << QStringList { "CURR +1.00000E+00", "*RST", "VOLT +2.00000E+00" };
    QTest::newRow("long root") << QByteArray("source:current:level 1ma") << 0u << none << ok
                               << QStringList { "CURRENT:LEVEL +1.00000E-03" };
    QTest::newRow("root only where allowed")
        << QByteArray("SOUR:PROT 1") << 0u << none << QStringList { "-113 SOUR:PROT 1" } << ok;
    // Only nine nodes are kept as the path: after A:...:J the next unit K is resolved under A..I,
    // giving A:B:C:D:E:F:G:H:I:K.
    QTest::newRow("path keeps nine nodes")
        << QByteArray("A:B:C:D:E:F:G:H:I:J;K") << 0u << none
        << QStringList { "-113 A:B:C:D:E:F:G:H:I:K" } << QStringList { "A:B:C:D:E:F:G:H:I:J" };
    // An eleven-node header queues -113 with no detail and ends the message, so VOLT? never runs,
    // yet the answer CURR? already gave is still returned.
    QTest::newRow("eleven nodes end the message")
        << QByteArray("CURR?;A:B:C:D:E:F:G:H:I:J:K;VOLT?") << 0u << QByteArray("+1.00000E+01\n")
        << QStringList { "-113" } << QStringList { "CURR?" };

    // Answers.
    QTest::newRow("two queries one line")
        << QByteArray("CURR?;VOLT?") << 0u << QByteArray("+1.00000E+01;+2.00000E+01\n") << ok
        << QStringList { "CURR?", "VOLT?" };
    // Items of one answer are joined by commas and answers of separate queries by semicolons; MEAS
    // stays the path for CURR?.
    QTest::newRow("items joined by comma")
        << QByteArray("MEAS:VOLT?;CURR?") << 0u << QByteArray("+5.00000E+00,-1;+5.00000E-01\n")
        << ok << QStringList { "MEAS:VOLT?", "MEAS:CURR?" };
    QTest::newRow("setting between queries")
        << QByteArray("*IDN?;*RST;OUTP?") << 0u << QByteArray("ZO,TEST,0,1.0;1\n") << ok
        << QStringList { "*IDN?", "*RST", "OUTP?" };
    QTest::newRow("string doubles quotes")
        << QByteArray("SYST:STR?") << 0u << QByteArray("\"say \"\"hi\"\"\"\n") << ok
        << QStringList { "SYST:STR?" };
    // The length is given explicitly because the answer holds a NUL byte; block data goes out raw,
    // with its semicolon, newline, comma and quote.
    QTest::newRow("block answer raw")
        << QByteArray("SYST:BLK?") << 0u << QByteArray("#40012ab;\ncd,\0ef\"g\n", 19) << ok
        << QStringList { "SYST:BLK?" };
    QTest::newRow("query min/max") << QByteArray("curr? max") << 0u << QByteArray("+1.00000E+01\n")
                                   << ok << QStringList { "CURR? MAX" };
    // The middle answer exceeds the response buffer, so nothing is returned, not even CURR?'s or
    // VOLT?'s answers, although all three commands ran.
    QTest::newRow("oversized answer dropped whole")
        << QByteArray("CURR?;SYST:BIG? 60000;:VOLT?") << 0u << none
        << QStringList { "-400 SYST:BIG? 60000" }
        << QStringList { "CURR?", "SYST:BIG? +60000", "VOLT?" };

    // Header checks.
    QTest::newRow("12-character node")
        << QByteArray("ABCDEFGHIJKL?") << 0u << none << ok << QStringList { "ABCDEFGHIJKL?" };
    // Twelve characters is the longest node accepted; the thirteenth gives -112.
    QTest::newRow("13-character node") << QByteArray("ABCDEFGHIJKLM 1") << 0u << none
                                       << QStringList { "-112 ABCDEFGHIJKLM 1" } << ok;
    // An overlong node rejects only its own unit; the next unit, restarted at the root by its
    // colon, still runs.
    QTest::newRow("node beyond the path slot")
        << QByteArray("SYST:ABCDEFGHIJKLMNOPQRSTUVWXYZ;:CURR 1") << 0u << none
        << QStringList { "-112 SYST:ABCDEFGHIJKLMNOPQRSTUVWXYZ" }
        << QStringList { "CURR +1.00000E+00" };
    QTest::newRow("bad header character")
        << QByteArray("CU$RR 1") << 0u << none << QStringList { "-103 CU$RR 1" } << ok;
    QTest::newRow("question mark not last")
        << QByteArray("CURR?X") << 0u << none << QStringList { "-103 CURR?X" } << ok;
    QTest::newRow("unknown header")
        << QByteArray("FOO 1;CURR 2") << 0u << none << QStringList { "-113 FOO 1" }
        << QStringList { "CURR +2.00000E+00" };
    QTest::newRow("row without factory")
        << QByteArray("SYST:NOFACT") << 0u << none << QStringList { "-113 SYST:NOFACT" } << ok;
    // The command's own error is queued with the header as written after the root, without SOURCE.
    QTest::newRow("command error without root")
        << QByteArray("SOURCE:FAILR") << 0u << none << QStringList { "-221 FAILR" }
        << QStringList { "FAILR" };
    // Empty units, blanks, tabs and the closing newline are skipped, and lower-case headers are
    // upper-cased.
    QTest::newRow("empty units and blanks") << QByteArray(" ;; \tcurr\t2 ;\n") << 0u << none << ok
                                            << QStringList { "CURR +2.00000E+00" };
    // A numeric suffix on a node is handed to the command separately, logged here as "#12".
    QTest::newRow("suffix") << QByteArray("STAT:ISUM12 3") << 0u << none << ok
                            << QStringList { "STAT:ISUM12 +3 #12" };

    // Deny flags.
    QTest::newRow("denied setting")
        << QByteArray("SYST:SECR") << 1u << none << QStringList { "-203 SYST:SECR" } << ok;
    QTest::newRow("query never denied")
        << QByteArray("SYST:SECR?") << 1u << none << ok << QStringList { "SYST:SECR?" };
    QTest::newRow("other class allowed")
        << QByteArray("SYST:SECR") << 2u << none << ok << QStringList { "SYST:SECR" };

    // Parameters.
    QTest::newRow("too few") << QByteArray("CURR") << 0u << none << QStringList { "-109 CURR" }
                             << ok;
    QTest::newRow("too many") << QByteArray("CURR 1,2") << 0u << none
                              << QStringList { "-108 CURR 1,2" } << ok;
    // Twelve parameters is the most accepted; a thirteenth gives -108.
    QTest::newRow("twelve parameters")
        << QByteArray("SYST:ARGS 1,2,3,4,5,6,7,8,9,10,11,12") << 0u << none << ok
        << QStringList { "SYST:ARGS +1 +2 +3 +4 +5 +6 +7 +8 +9 +10 +11 +12" };
    QTest::newRow("thirteen parameters")
        << QByteArray("SYST:ARGS 1,2,3,4,5,6,7,8,9,10,11,12,13") << 0u << none
        << QStringList { "-108 SYST:ARGS 1,2,3,4,5,6,7,8,9,10,11,12,13" } << ok;
    // A blank after a number that has no unit, before the comma, gives -138, whereas a blank after
    // the comma is skipped.
    QTest::newRow("blank before comma without unit") << QByteArray("SYST:PAIR 1 ,2") << 0u << none
                                                     << QStringList { "-138 SYST:PAIR 1 ,2" } << ok;
    QTest::newRow("blank after comma skipped") << QByteArray("SYST:PAIR 1, 2mv") << 0u << none << ok
                                               << QStringList { "SYST:PAIR +1 +2.00000E-03" };
    QTest::newRow("blank before suffix") << QByteArray("SYST:PAIR 1,2 V") << 0u << none
                                         << QStringList { "-131 SYST:PAIR 1,2 V" } << ok;
    // Quoted strings keep their case and their separators and are logged in double quotes, while
    // the bare word abc is upper-cased.
    QTest::newRow("quotes keep case and separators") << QByteArray(
        "syst:args 'a;B,c',abc") << 0u << none << ok << QStringList { "SYST:ARGS \"a;B,c\" ABC" };
    // The block header #15 takes the next five bytes literally, newline and semicolon included,
    // before the following parameter.
    QTest::newRow("block keeps separators and newline")
        << QByteArray("SYST:ARGS #15a;\nbc,x;:CURR 1") << 0u << none << ok
        << QStringList { "SYST:ARGS a;\nbc X", "CURR +1.00000E+00" };
    // The block header announces nine bytes but only two follow, which gives -161.
    QTest::newRow("incomplete block") << QByteArray("SYST:ARGS #19ab") << 0u << none
                                      << QStringList { "-161 SYST:ARGS #19ab" } << ok;
    QTest::newRow("beyond the number range")
        << QByteArray("CURR 1E38") << 0u << none << QStringList { "-222 CURR 1E38" } << ok;

    // Channel lists.
    QTest::newRow("channel range")
        << QByteArray("OUTP ON,(@1:3)") << 0u << none << ok << QStringList { "OUTP 1 @e" };
    QTest::newRow("channel list alone")
        << QByteArray("OUTP (@2)") << 0u << none << ok << QStringList { "OUTP @4" };
    QTest::newRow("two channel lists")
        << QByteArray("OUTP 0,(@1),(@3)") << 0u << none << ok << QStringList { "OUTP +0 @a" };
    // Descending order, channel zero, a bad character or an empty list each give -171.
    QTest::newRow("descending channels") << QByteArray("OUTP ON,(@3,1)") << 0u << none
                                         << QStringList { "-171 OUTP ON,(@3,1)" } << ok;
    QTest::newRow("channel zero") << QByteArray("OUTP (@0)") << 0u << none
                                  << QStringList { "-171 OUTP (@0)" } << ok;
    QTest::newRow("channel list bad character")
        << QByteArray("OUTP (@1;2)") << 0u << none << QStringList { "-171 OUTP (@1;2)" } << ok;
    QTest::newRow("channel list empty")
        << QByteArray("OUTP (@)") << 0u << none << QStringList { "-171 OUTP (@)" } << ok;
    // A channel the dictionary lacks, or one past the mask's bits, gives -241 instead.
    QTest::newRow("missing channel")
        << QByteArray("OUTP (@4)") << 0u << none << QStringList { "-241 OUTP (@4)" } << ok;
    QTest::newRow("huge channel range") << QByteArray("OUTP (@1:4000000000)") << 0u << none
                                        << QStringList { "-241 OUTP (@1:4000000000)" } << ok;
    QTest::newRow("channel without bit")
        << QByteArray("OUTP (@40)") << 0u << none << QStringList { "-241 OUTP (@40)" } << ok;
    // A channel list passed to a command that takes none gives -224.
    QTest::newRow("channel list where none taken")
        << QByteArray("CURR (@1)") << 0u << none << QStringList { "-224 CURR (@1)" } << ok;

    // Unit count and work buffer.
    QByteArray units;
    QStringList resets;
    // The message has 37 *RST units but only 36 are expected to run; the 37th queues -113 with no
    // detail.
    for (int i = 0; i < 37; ++i) {
        units += "*RST;";
        if (i < 36)
            resets << "*RST";
    }
    QTest::newRow("37 units") << units << 0u << none << QStringList { "-113" } << resets;
    // The longest message a transport takes, ended by its END: one unit that fills it.
    const QByteArray longest =
        "SYST:ARGS" + QByteArray(ZO4882ParserDelegate::MAX_MESSAGE - 10, ' ') + '4';
    // Nine header bytes, MAX_MESSAGE - 10 blanks and '4' make exactly MAX_MESSAGE bytes, all in
    // one unit.
    QTest::newRow("unit of the longest message")
        << longest << 0u << none << ok << QStringList { "SYST:ARGS +4" };
    // Under the SOUR path, the VOLT unit with 4090 digits expands beyond the work buffer; the
    // error detail is the unit as sent, cut to 255 characters, and the next unit still runs.
    const QByteArray filler(4090, '1');
    QTest::newRow("expanded unit beyond the work buffer")
        << (QByteArray("SOUR:CURR 1;VOLT ") + filler + ";CURR 2") << 0u << none
        << QStringList { "-113 " + QString::fromLatin1("VOLT " + filler).left(255) }
        << QStringList { "CURR +1.00000E+00", "CURR +2.00000E+00" };
}

void tst_ZO4882ParserDelegate::script()
{
    QFETCH(QByteArray, message);
    QFETCH(unsigned, deny);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, ran);

    // parse returns the answer length in the delegate's response buffer, which response() exposes.
    const int n = m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), deny);
    QCOMPARE(QByteArray(m_parser->response(), n), answer);
    const QStringList queued = drainErrors();
    QCOMPARE(parsertest::log(), ran);
    QCOMPARE(queued, errors);
}

// The largest answer the response buffer carries is 0xBFFF bytes with its newline; one more
// byte of data drops it whole.
void tst_ZO4882ParserDelegate::answerAtTheLimit()
{
    const int header = 8; // "#6" and six length digits
    // With RESPONSE_SIZE - 1 = 0xBFFF = 49151 bytes, fits is 49151 - 8 - 1 - 1 = 49142 data bytes
    // after the header and before the newline.
    const int fits = ZO4882ParserDelegate::RESPONSE_SIZE - 1 - header - 1;
    QByteArray message = "SYST:BIG? " + QByteArray::number(fits);
    int n = m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
    QCOMPARE(n, ZO4882ParserDelegate::RESPONSE_SIZE - 1);
    // 49142 has five digits, so the six-digit length field reads 049142.
    QCOMPARE(QByteArray(m_parser->response(), header), "#60" + QByteArray::number(fits));
    QCOMPARE(m_parser->response()[n - 1], '\n');
    QVERIFY(drainErrors().isEmpty());

    // One more data byte drops the whole answer and queues -400, with the whole message as detail.
    message = "SYST:BIG? " + QByteArray::number(fits + 1);
    n = m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
    QCOMPARE(n, 0);
    QCOMPARE(drainErrors(), QStringList { "-400 " + QString::fromLatin1(message) });
}

void tst_ZO4882ParserDelegate::abortStopsTheMessage()
{
    // Abort discards CURR?'s pending answer and stops the message before VOLT?, and it queues no
    // error.
    const QByteArray message = "CURR?;SYST:ABORT;VOLT?";
    const int n = m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
    QCOMPARE(n, 0);
    QCOMPARE(parsertest::log(), (QStringList { "CURR?", "SYST:ABORT" }));
    QVERIFY(drainErrors().isEmpty());
}

void tst_ZO4882ParserDelegate::nextMessageStartsWithEmptyPath()
{
    QByteArray message = "SOUR:CURR 1";
    m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
    // Unlike the "path applies the root" row, PROT starts a new message at the root, so it runs
    // with no error.
    message = "PROT 2";
    m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
    QCOMPARE(parsertest::log(), (QStringList { "CURR +1.00000E+00", "PROT +2" }));
    QVERIFY(drainErrors().isEmpty());
}

// Rows found are remembered by header: sent again, with and without the root, among more
// headers than are remembered, every message must find what it found the first time.
void tst_ZO4882ParserDelegate::headersSentAgainFindTheSameRows()
{
    // Covers headers with and without the root, a query, a path carried across units, the
    // nine-node path and an unknown header; each result records the answer, the log and the
    // errors.
    const QList<QByteArray> messages = {
        "PROT 1",
        "SOUR:PROT 1",
        "SOUR:CURR 1",
        "CURR 2",
        "SOURCE:CURR?",
        "CURR?",
        "MEAS:VOLT?;CURR?",
        "A:B:C:D:E:F:G:H:I:J",
        "NOSUCH:HEADER 1",
    };
    const auto pass = [&] {
        QStringList seen;
        for (const QByteArray &message : messages) {
            // Cleared for each message so each result holds only that message's commands.
            parsertest::log().clear();
            const int n =
                m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
            seen << QString::fromLatin1(message) + " -> "
                    + QString::fromLatin1(m_parser->response(), n) + parsertest::log().join('|')
                    + " / " + drainErrors().join('|');
        }
        return seen;
    };
    const QStringList first = pass();
    // Checks the first pass behaves as the script rows do before its results are used as the
    // reference.
    QVERIFY(first.at(1).endsWith("-113 SOUR:PROT 1"));
    QVERIFY(first.at(0).endsWith(" / "));
    // More distinct headers than the delegate remembers push the first ones out.
    for (int i = 0; i < 300; ++i) {
        // 300 distinct unknown headers; errors are drained so they do not show up in the next
        // pass.
        const QByteArray message = "A:B" + QByteArray::number(i) + " 1";
        m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
        drainErrors();
    }
    // Two passes: the first runs after the flood, the second after the first has found these
    // headers again.
    QCOMPARE(pass(), first);
    QCOMPARE(pass(), first);
}

QTEST_GUILESS_MAIN(tst_ZO4882ParserDelegate)
#include "tst_ZO4882ParserDelegate.moc"
