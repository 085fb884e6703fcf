/*
 * Checks the SCPI error table, walked from ScpiError::begin() to end(), and its two text lookups.
 * The first test requires each entry to have a non-null text, a code and a name used once, and
 * exactly 37 positive codes, with FileNameNotFound and LinkTimeout as the only empty texts. The
 * data-driven test then expects zero and negative codes to have only a standard text and the
 * listed positive codes to have only an instrument text. Codes without an entry give empty results
 * from both lookups.
 */
#include "platform/ScpiError.h"

#include <QSet>
#include <QtTest>

class tst_ScpiError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyNumberOnceWithNameAndText();
    void texts_data();
    void texts();
};

void tst_ScpiError::everyNumberOnceWithNameAndText()
{
    QSet<int> numbers;
    QSet<QByteArray> names;
    QSet<int> withoutText;
    int instrumentNumbers = 0;
    // The entries form one contiguous array, so a pointer stepped from begin() reaches end() after
    // the last one.
    for (const ScpiError::Entry *e = ScpiError::begin(); e != ScpiError::end(); ++e) {
        // The "code name" label is the failure message, so a failing check names its entry.
        const QByteArray row = QByteArray::number(e->code) + ' ' + e->name;
        // A null text fails, but an empty one is allowed and recorded for the check below.
        QVERIFY2(e->text, row.constData());
        if (!*e->text)
            withoutText.insert(e->code);
        // Each code and name is checked against those seen before it is added, so a second
        // occurrence fails.
        QVERIFY2(!numbers.contains(e->code), row.constData());
        QVERIFY2(!names.contains(e->name), row.constData());
        numbers.insert(e->code);
        names.insert(e->name);
        // Zero and negative codes are not counted, so 0 "No error" stays out of the 37.
        if (e->code > 0)
            ++instrumentNumbers;
    }
    QCOMPARE(instrumentNumbers, 37);
    // Only the two numbers reported without a text have an empty one.
    QCOMPARE(withoutText, QSet<int>({ ScpiError::FileNameNotFound, ScpiError::LinkTimeout }));
}

void tst_ScpiError::texts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("standard");
    QTest::addColumn<QByteArray>("instrument");

    QTest::newRow("0") << 0 << QByteArray("No error") << QByteArray();
    QTest::newRow("-222") << -222 << QByteArray("Data out of range") << QByteArray();
    QTest::newRow("-410") << -410 << QByteArray("Query INTERRUPTED") << QByteArray();
    QTest::newRow("-800") << -800 << QByteArray("Operation complete") << QByteArray();
    QTest::newRow("101") << 101 << QByteArray()
                         << QByteArray("Setting conflicts due to PROTection state");
    QTest::newRow("103") << 103 << QByteArray()
                         << QByteArray("Setting conflicts while INPUt:SHORt is ON");
    QTest::newRow("108") << 108 << QByteArray() << QByteArray("Wrong password given");
    QTest::newRow("125") << 125 << QByteArray() << QByteArray("Too less ARBitrary map data");
    QTest::newRow("126") << 126 << QByteArray() << QByteArray("Too many ARBitrary map data");
    QTest::newRow("304") << 304 << QByteArray() << QByteArray("PROGram not selected");
    QTest::newRow("313") << 313 << QByteArray()
                         << QByteArray("PROGram cannot be created during selection");
    // A code inside the instrument range with no entry gives empty results from both lookups.
    QTest::newRow("gap 114") << 114 << QByteArray() << QByteArray();
    QTest::newRow("-256 without text") << -256 << QByteArray() << QByteArray();
    QTest::newRow("-365 without text") << -365 << QByteArray() << QByteArray();
    QTest::newRow("-999") << -999 << QByteArray() << QByteArray();
}

void tst_ScpiError::texts()
{
    QFETCH(int, code);
    QFETCH(QByteArray, standard);
    QFETCH(QByteArray, instrument);

    // A null pointer and an empty string both give an empty QByteArray, so an empty expectation
    // accepts either. The int is cast to Code even when no entry has that value, as with -999.
    QCOMPARE(QByteArray(ScpiError::standardText(ScpiError::Code(code))), standard);
    QCOMPARE(QByteArray(ScpiError::instrumentText(ScpiError::Code(code))), instrument);
}

QTEST_APPLESS_MAIN(tst_ScpiError)

#include "tst_ScpiError.moc"
