#include "gui/shell/EventLoopProbe.h"

#include <QtTest>

#include <cstdio>

// The event-loop probe of Vek3r --stall-report: what it writes while its GUI thread is held.
class tst_EventLoopProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void holdUpIsReportedWhileItLastsAndWhenItEnds();
    void freeRunningLoopAndShortHoldsAreNotReported();
    void theStartBeforeTheLoopRunsIsNotReported();

private:
    // What the probe wrote so far.
    QString reported();
    // Holds the loop past the limit and checks that this hold is the only one reported.
    void expectOnlyTheMarkerHold(int limitMs);

    FILE *m_file = nullptr;
};

void tst_EventLoopProbe::init()
{
    m_file = std::tmpfile();
    QVERIFY(m_file);
}

void tst_EventLoopProbe::cleanup()
{
    std::fclose(m_file);
}

QString tst_EventLoopProbe::reported()
{
    std::fflush(m_file);
    std::rewind(m_file);
    QByteArray text;
    char chunk[256];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;)
        text.append(chunk, int(n));
    std::fseek(m_file, 0, SEEK_END);
    return QString::fromLatin1(text);
}

void tst_EventLoopProbe::holdUpIsReportedWhileItLastsAndWhenItEnds()
{
    EventLoopProbe probe(50, m_file);
    QTRY_VERIFY(probe.isWatching());
    // The GUI thread asleep, as in a wait for another thread: the hold under test.
    QThread::msleep(400);
    QTRY_VERIFY_WITH_TIMEOUT(reported().contains(QLatin1String("stalled")), 5000);
    const QString text = reported();
    QVERIFY2(text.contains(QLatin1String("Vek3r: event loop held up")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("state S")), qPrintable(text));
    const QRegularExpressionMatch stall =
        QRegularExpression(QStringLiteral("stalled (\\d+) ms")).match(text);
    QVERIFY(stall.hasMatch());
    // The hold less the time it waited for a CPU: about the sleep.
    QVERIFY2(
        stall.captured(1).toInt() >= 300 && stall.captured(1).toInt() <= 600, qPrintable(text));
    QCOMPARE(text.count(QLatin1String("stalled")), 1);
}

void tst_EventLoopProbe::freeRunningLoopAndShortHoldsAreNotReported()
{
    EventLoopProbe probe(150, m_file);
    QTRY_VERIFY(probe.isWatching());
    // Short holds with the loop running in between: the holds under test.
    for (int i = 0; i < 5; ++i) {
        QThread::msleep(30);
        QTest::qWait(40); // the loop beating between the holds
    }
    expectOnlyTheMarkerHold(150);
}

void tst_EventLoopProbe::expectOnlyTheMarkerHold(int limitMs)
{
    // A hold past the limit after the ones that must not count: its report follows theirs, so
    // once it is there, it is the only one.
    QThread::msleep(unsigned(2 * limitMs + 100));
    QTRY_VERIFY_WITH_TIMEOUT(reported().contains(QLatin1String("stalled")), 5000);
    const QString text = reported();
    QCOMPARE(text.count(QLatin1String("held up")), 1);
    QCOMPARE(text.count(QLatin1String("stalled")), 1);
    const QRegularExpressionMatch stall =
        QRegularExpression(QStringLiteral("stalled (\\d+) ms")).match(text);
    QVERIFY(stall.hasMatch());
    QVERIFY2(stall.captured(1).toInt() > limitMs, qPrintable(text));
}

void tst_EventLoopProbe::theStartBeforeTheLoopRunsIsNotReported()
{
    EventLoopProbe probe(50, m_file);
    // Built, but no event loop has run its timer yet (the window being built at start): the
    // hold under test.
    QThread::msleep(300);
    QTRY_VERIFY(probe.isWatching());
    expectOnlyTheMarkerHold(50);
}

QTEST_GUILESS_MAIN(tst_EventLoopProbe)
#include "tst_EventLoopProbe.moc"
