#pragma once

#include "tests/remote/support/ErrorEntries.h"
#include "tests/support/BoardParserFixture.h"

#include <QtTest>

// Message scripts through the instrument's own parser on the simulated board: each row sends
// a setup message, which must queue no error, then the message under test, and compares its
// answer and the error-queue entries it leaves ("code detail").
namespace messagescript {

inline void addColumns()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");
}

// The answer to one message; the entries it queued are appended to *errors.
inline QByteArray send(BoardParserFixture &fixture, const QByteArray &message, QStringList *errors)
{
    const QByteArray answer = fixture.scpi(message);
    *errors << takeErrorDetails();
    return answer;
}

// Runs the current row of a table made with addColumns().
inline void run(BoardParserFixture &fixture)
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);

    QStringList queued;
    if (!setup.isEmpty()) {
        send(fixture, setup, &queued);
        QCOMPARE(queued, QStringList());
    }
    QCOMPARE(send(fixture, message, &queued), answer);
    QCOMPARE(queued, errors);
}

} // namespace messagescript
