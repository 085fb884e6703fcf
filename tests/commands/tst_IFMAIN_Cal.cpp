#include "tests/commands/MessageScript.h"

#include <QtTest>

namespace {

constexpr quint32 CalWrite = 0x70000000;
constexpr quint32 YearIndex = 0x508;
constexpr quint32 MonthDayIndex = 0x50C;

// The entries about calibration commands: the link reports its own failures besides them.
QStringList calibrationEntries(const QStringList &errors)
{
    return errors.filter(QRegularExpression(QStringLiteral("^-?\\d+ CAL:")));
}

} // namespace

// The calibration commands over the instrument's own dictionary and engine on the simulated
// board, sent with the administrator's rights.
class tst_IFMAIN_Cal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dateRefusedByTheLinkAnswersItsError();

private:
    QByteArray send(const QByteArray &message, QStringList *errors)
    {
        return messagescript::send(m_fixture, message, errors);
    }

    BoardParserFixture m_fixture;
};

void tst_IFMAIN_Cal::initTestCase()
{
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_IFMAIN_Cal::cleanupTestCase()
{
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

// A link that takes no exchange, behind a stream of CAL:DATA writes: once the writer's queue
// refuses a CAL:DATA, CAL:DATE answers the same error, and no word of the date reaches the
// board, not even once the link works again.
void tst_IFMAIN_Cal::dateRefusedByTheLinkAnswersItsError()
{
    PowerBoard &board = m_fixture.board;
    QVERIFY(board.clearLog());
    QCOMPARE(board.command(QStringLiteral("fail 1000000 close")), QStringLiteral("OK"));
    QStringList refused;
    for (int k = 0; k < 1000 && refused.isEmpty(); ++k) {
        QStringList errors;
        send("CAL:DATA 16," + QByteArray::number(k), &errors);
        refused = calibrationEntries(errors);
    }
    QCOMPARE(refused.size(), 1);
    const QString code = refused.first().section(QLatin1Char(' '), 0, 0);
    QVERIFY2(refused.first().startsWith(code + " CAL:DATA 16,"), qPrintable(refused.first()));

    QStringList errors;
    QCOMPARE(send("CAL:DATE 2024,2,29", &errors), QByteArray());
    QCOMPARE(calibrationEntries(errors), QStringList { code + " CAL:DATE 2024,2,29" });

    // The link works again: a read is answered once the writes queued before it went out.
    QCOMPARE(board.command(QStringLiteral("fail 0")), QStringLiteral("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(send("CAL:DATA? 16", &errors).startsWith('+'), 60000);
    QList<quint32> written;
    for (const PowerBoard::LogEntry &e : board.log())
        written << e.address;
    QVERIFY(written.contains(CalWrite + 16));
    QVERIFY(!written.contains(CalWrite + YearIndex));
    QVERIFY(!written.contains(CalWrite + MonthDayIndex));
}

QTEST_MAIN(tst_IFMAIN_Cal)
#include "tst_IFMAIN_Cal.moc"
