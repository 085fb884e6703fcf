// JSON text of the settings files and the local requests: member names given twice, bounded
// files.
#include "platform/JsonFile.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// Each row of memberNamedTwice_data feeds memberNamedTwice once: `text` is handed to
// parseJsonDocument, and `readable` is the result expected from it.
class tst_JsonFile : public QObject
{
    Q_OBJECT

private slots:
    void memberNamedTwice_data();
    void memberNamedTwice();
    void filesAreBounded();
};

void tst_JsonFile::memberNamedTwice_data()
{
    // The text is raw bytes, so a row can hold UTF-8 and backslash escapes exactly as they would
    // sit in a file.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::newRow("plain object") << QByteArray(R"({"a": 1, "b": [1, {"a": 2}]})") << true;
    // A name given twice fails the parse even though each member on its own is valid JSON.
    QTest::newRow("twice at the top") << QByteArray(R"({"a": 1, "b": 2, "a": 3})") << false;
    QTest::newRow("twice, replacing an array") << QByteArray(R"({"a": [1], "a": 2})") << false;
    QTest::newRow("twice in a nested object")
        << QByteArray(R"({"x": {"a": {"b": 1}, "a": 2}})") << false;
    QTest::newRow("twice in an object of an array")
        << QByteArray(R"([{"a": 1}, {"b": {}, "b": []}])") << false;
    // Names are only compared within one object, so "a" may appear once in each of several
    // objects.
    QTest::newRow("same name in sibling objects")
        << QByteArray(R"([{"a": {"a": 1}}, {"a": 2}])") << true;
    QTest::newRow("name written with an escape") << QByteArray(R"({"a": 1, "\u0061": 2})") << false;
    // An escaped quote and the braces inside a name are name text, not structure, so the inner
    // "a\"}{" belongs to a nested object and is no duplicate.
    QTest::newRow("name with escaped quote and braces")
        << QByteArray(R"({"a\"}{": 1, "a": {"a\"}{": 2}})") << true;
    // Only member names are checked, so a string value equal to a name is no clash.
    QTest::newRow("a name's text as a value") << QByteArray(R"({"a": "a", "b": "a"})") << true;
    QTest::newRow("names that differ in an escape")
        << QByteArray(R"({"a\n": 1, "a\t": 2, "a\\n": 3})") << true;
    QTest::newRow("non-ASCII names") << QByteArray("{\"\xc3\xa9\": 1, \"\\u00e9\": 2}") << false;
    QTest::newRow("not JSON") << QByteArray(R"({"a": 1,)") << false;
}

void tst_JsonFile::memberNamedTwice()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    QJsonDocument document;
    QCOMPARE(platform::parseJsonDocument(text, &document), readable);
}

void tst_JsonFile::filesAreBounded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.info"));
    auto write = [&path](const QByteArray &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(text) == text.size();
    };
    // The object is 13 bytes, so MaxJsonFileBytes − 13 spaces make a file of exactly
    // MaxJsonFileBytes.
    const QByteArray object = R"({"curr": 2.5})";
    QJsonObject read;
    bool opened = true;
    // With no file yet, the read fails and reports that nothing was opened.
    QVERIFY(!platform::readJsonObject(path, &read, &opened));
    QVERIFY(!opened);

    QVERIFY(write(object + QByteArray(platform::MaxJsonFileBytes - object.size(), ' ')));
    QVERIFY(platform::readJsonObject(path, &read, &opened));
    QCOMPARE(read.value("curr").toDouble(), 2.5);

    // One byte more, and it is no setup, though it would parse.
    QVERIFY(write(object + QByteArray(platform::MaxJsonFileBytes - object.size() + 1, ' ')));
    // Cleared first, so that the isEmpty check below shows the oversized file filled nothing in.
    read = QJsonObject();
    QVERIFY(!platform::readJsonObject(path, &read, &opened));
    QVERIFY(opened);
    QVERIFY(read.isEmpty());

    // A top-level array parses, but it is not an object, so the read fails even though the file
    // opened.
    QVERIFY(write("[1, 2]"));
    QVERIFY(!platform::readJsonObject(path, &read, &opened));
    QVERIFY(opened);
}

QTEST_GUILESS_MAIN(tst_JsonFile)
#include "tst_JsonFile.moc"
