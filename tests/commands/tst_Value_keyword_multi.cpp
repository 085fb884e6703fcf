/*
 * Tests Value_keyword_multi, a value that holds a list of indexes into a keyword bridge, over a
 * five-keyword bridge. init builds a new value before each test, allowing indexes 0 to 4. Setting
 * the value, reading it back, its text form, the rejection of indexes outside the allowed range,
 * and commit are each checked.
 */
#include "commands/Value_keyword_multi.h"
#include "keywords/KeywordsSource.h"

#include <QtTest>

#include <memory>

using Indexes = QVector<unsigned char>;

// A list of keywords over the signal-output protections' bridge (NONE, OC, OP, UV, WDOG).
class tst_Value_keyword_multi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lists_data();
    void lists();
    void indexOutsideKeepsTheOldList();
    void actionAndTag();

private:
    KeywordBridge_NoneOcOpUvWdog m_bridge;
    std::unique_ptr<Value_keyword_multi> m_value;
};

void tst_Value_keyword_multi::init()
{
    // The last two arguments are the lowest and highest allowed index, as narrow below shows with
    // 1 and 3.
    m_value = std::make_unique<Value_keyword_multi>(1213, &m_bridge, 0, 4);
}

void tst_Value_keyword_multi::lists_data()
{
    QTest::addColumn<Indexes>("indexes");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("all five") << Indexes { 0, 1, 2, 3, 4 } << QByteArray("NONE,OC,OP,UV,WDOG");
    // The order given and repeats stay: refusing repeats is the command's business.
    QTest::newRow("order and repeats") << Indexes { 4, 1, 4 } << QByteArray("WDOG,OC,WDOG");
    // An empty list is accepted, and its text is empty.
    QTest::newRow("empty") << Indexes {} << QByteArray();
}

void tst_Value_keyword_multi::lists()
{
    QFETCH(Indexes, indexes);
    QFETCH(QByteArray, text);
    QCOMPARE(m_value->setValue(indexes), 0);
    QCOMPARE(m_value->getValue(), indexes);
    // toString joins the keywords with commas, in list order.
    QCOMPARE(QByteArray::fromStdString(m_value->toString()), text);
}

void tst_Value_keyword_multi::indexOutsideKeepsTheOldList()
{
    QCOMPARE(m_value->setValue({ 1, 2 }), 0);
    // A single index out of range (5) rejects the whole list with -224, and the previous list
    // stays.
    QCOMPARE(m_value->setValue({ 0, 5 }), -224);
    QCOMPARE(m_value->getValue(), Indexes({ 1, 2 }));

    Value_keyword_multi narrow(1, &m_bridge, 1, 3);
    // 0 lies below narrow's lowest index of 1.
    QCOMPARE(narrow.setValue({ 0 }), -224);
    QCOMPARE(narrow.setValue({ 1, 3 }), 0);
    QCOMPARE(narrow.getValue(), Indexes({ 1, 3 }));
}

void tst_Value_keyword_multi::actionAndTag()
{
    QCOMPARE(m_value->getKvType(), "keyword_multi");
    QCOMPARE(m_value->getKeywordBridge(), &m_bridge);
    QCOMPARE(m_value->setValue({ 3 }), 0);
    // commit returns 0 and leaves the list unchanged.
    QCOMPARE(m_value->commit(), 0);
    QCOMPARE(m_value->getValue(), Indexes({ 3 }));
}

QTEST_GUILESS_MAIN(tst_Value_keyword_multi)
#include "tst_Value_keyword_multi.moc"
