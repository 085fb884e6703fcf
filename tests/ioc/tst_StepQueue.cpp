#include "ioc/IocProtocol.h"
#include "ioc/StepQueue.h"

#include <QtTest>

using ioc::StepMessage;
using ioc::StepQueue;

namespace {

// Messages written as text: "A1 B2 | r" is two messages, records A (value 1) and B (value 2)
// together, then a status read. A record's address is its letter's, its one word its value;
// "cut" is a unit whose count runs past its words.
quint32 addressOf(QChar letter)
{
    return 0x1000u * quint32(letter.unicode() - 'A' + 1);
}

QVector<StepMessage> messagesOf(const QString &text)
{
    QVector<StepMessage> messages;
    for (const QString &message : text.split(QLatin1Char('|'))) {
        const QStringList records = message.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (records == QStringList { QStringLiteral("r") }) {
            messages.append(StepMessage { true, {} });
            continue;
        }
        StepMessage m;
        for (const QString &record : records) {
            m.words += record == QLatin1String("cut")
                ? QVector<quint32> { 0xF000, 5, 7 }
                : ioc::writeUnit(addressOf(record.at(0)), { record.mid(1).toUInt() });
        }
        messages.append(m);
    }
    return messages;
}

QString textOf(const QVector<StepMessage> &messages)
{
    QStringList out;
    for (const StepMessage &m : messages) {
        if (m.statusRead) {
            out << QStringLiteral("r");
            continue;
        }
        QStringList records;
        for (int i = 0; i < m.words.size(); i += 3) {
            if (StepQueue::unitLength(m.words, i) != 3) {
                records << QStringLiteral("cut");
                break;
            }
            records << QChar(char('A' + m.words.at(i) / 0x1000u - 1))
                    + QString::number(m.words.at(i + 2));
        }
        out << records.join(QLatin1Char(' '));
    }
    return out.join(QStringLiteral(" | "));
}

} // namespace

// The writer's queue of step records and status reads: one copy of each record and one status
// read, in the order the writer must keep.
class tst_StepQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void script_data();
    void script();
    void aLongStreamStaysOneCopyEach();
};

void tst_StepQueue::script_data()
{
    // Each action: "+messages" appended, "<messages" given back, "?X" whether a copy of record X
    // is pending (what it says joins "held").
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QStringList>("held");

    QTest::newRow("records of a message go together")
        << QStringList { "+A1 B1", "+C1" } << "A1 B1 | C1" << QStringList();
    QTest::newRow("a record given again leaves its place for the later one")
        << QStringList { "+A1 B1 | r", "+A2 | r" } << "B1 | A2 | r" << QStringList();
    QTest::newRow("status reads merge into the last")
        << QStringList { "+r | A1 | r | B1" } << "A1 | r | B1" << QStringList();
    QTest::newRow("a record again within one transfer")
        << QStringList { "+A1 | B1 | A2" } << "B1 | A2" << QStringList();
    QTest::newRow("given back goes ahead")
        << QStringList { "+C1", "<A1 | r | B1" } << "A1 | r | B1 | C1" << QStringList();
    QTest::newRow("given back yields to what was given since")
        << QStringList { "+A2 | r", "<A1 B1 | r" } << "B1 | A2 | r" << QStringList();
    QTest::newRow("what is pending") << QStringList { "+A1 B1 | C1", "+A2", "?A", "?B", "?D" }
                                     << "B1 | C1 | A2" << QStringList { "yes", "yes", "no" };
    // A unit cut short (its count runs past the words) is kept as it came and never replaced.
    QTest::newRow("a unit cut short")
        << QStringList { "+A1 B1", "+cut", "+A2 | cut" } << "B1 | cut | A2 | cut" << QStringList();
    QTest::newRow("given back behind copies given since")
        << QStringList { "+B1", "+A1 | r", "+A2 | r", "+A3 | r", "<C1 | A0 | r" }
        << "C1 | B1 | A3 | r" << QStringList();
}

void tst_StepQueue::script()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, pending);
    QFETCH(QStringList, held);

    StepQueue queue;
    QStringList asked;
    for (const QString &action : actions) {
        const QString rest = action.mid(1);
        if (action.startsWith(QLatin1Char('+'))) {
            queue.append(messagesOf(rest));
        } else if (action.startsWith(QLatin1Char('<'))) {
            queue.prepend(messagesOf(rest));
        } else {
            const quint64 key = StepQueue::keyOf(addressOf(rest.at(0)), 1);
            asked << (queue.holds(key) ? QStringLiteral("yes") : QStringLiteral("no"));
        }
    }
    QCOMPARE(textOf(queue.messages()), pending);
    QCOMPARE(asked, held);
    QCOMPARE(queue.size(), pending.split(QRegularExpression("[ |]+")).size());
}

// Far more copies than the queue sweeps at once, records given back in between: the order and
// the one copy each hold throughout (a given-back copy is older than any pending one).
void tst_StepQueue::aLongStreamStaysOneCopyEach()
{
    StepQueue queue;
    queue.append(messagesOf("B1"));
    for (int k = 1; k <= 5000; ++k) {
        queue.append(messagesOf(QStringLiteral("A%1 | r").arg(k)));
        QCOMPARE(queue.size(), k <= 1000 ? 3 : 4);
        if (k % 1000 == 0) {
            queue.prepend(messagesOf(QStringLiteral("C%1 | A0").arg(k)));
            QVERIFY(queue.holds(StepQueue::keyOf(addressOf('A'), 1)));
            QVERIFY(!queue.holds(StepQueue::keyOf(addressOf('D'), 1)));
        }
    }
    QCOMPARE(textOf(queue.messages()), QStringLiteral("C1000 | B1 | A5000 | r"));
}

QTEST_GUILESS_MAIN(tst_StepQueue)
#include "tst_StepQueue.moc"
