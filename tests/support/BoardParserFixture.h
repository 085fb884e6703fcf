#pragma once

#include "engine/ELoad.h"
#include "tests/support/HeadlessParser.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/PowerBoard.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>

// The instrument's engine and parser over a running simulated board, in the panel's test look:
// for the screens a test drives by their keys while it makes and reads back programs through the
// instrument's own parser, as a remote client would. Start it once per process.
class BoardParserFixture
{
public:
    // Empty on success, else what failed.
    QString start()
    {
        const QString look = PanelTestLook::apply();
        if (!look.isEmpty())
            return look;
        if (!board.start())
            return board.errorString();
        const QString problem = parser.startOn(board.root());
        if (!problem.isEmpty())
            return problem;
        if (!vek::ELoad::s_pSelf)
            return QStringLiteral("no engine root");
        return QString();
    }
    // True when the board had run and exited cleanly (errorString() says why not).
    bool stop() { return board.stop(); }
    QString errorString() const { return board.errorString(); }

    QByteArray scpi(const QByteArray &message) { return parser.query(message); }
    // Creates the program and selects it; returns the first entry of the error queue.
    QByteArray makeSelected(const QByteArray &name)
    {
        scpi("PROG:CRE \"" + name + "\";:PROG:SEL \"" + name + '"');
        return scpi("SYST:ERR?");
    }
    // Selects no program and deletes the named ones (those that do not exist add errors).
    void dropPrograms(std::initializer_list<const char *> names)
    {
        scpi("PROG:SEL \"\"");
        for (const char *name : names)
            scpi(QByteArray("PROG:DEL \"") + name + '"');
    }

    PowerBoard board;
    HeadlessParser parser;
};
