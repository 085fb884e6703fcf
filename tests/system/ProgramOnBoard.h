#pragma once

#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"

#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <memory>

// The simulated board, the instrument program on its root and one raw-socket client: what a
// system test starts in init() (or initTestCase()) and ends in cleanup(). Every call returns
// false with errorString() on failure, so a test writes QVERIFY2(rig.x(), rig.errorString()).
class ProgramOnBoard
{
public:
    // How a stop judges the program's end: Clean fails unless it exited with status 0.
    enum class End { Clean, Any };

    // executable: the program to run; vek-remote when empty.
    explicit ProgramOnBoard(const QString &executable = {});
    ~ProgramOnBoard();
    ProgramOnBoard(const ProgramOnBoard &) = delete;
    ProgramOnBoard &operator=(const ProgramOnBoard &) = delete;

    bool startBoard();
    // A new program on the board's root (a program still running is stopped first, unchecked);
    // the arguments are HeadlessProgram::start()'s.
    bool startProgram(const QStringList &extraArgs = {}, const QStringList &launcher = {});
    // startBoard() then startProgram().
    bool start(const QStringList &extraArgs = {});
    // Connects client() to the program's raw port with the error queue emptied.
    bool connectClient();

    // Stops the program and drops it; true when there was none.
    bool stopProgram(End end = End::Clean);
    // Aborts the client, stops the program, then the board. A board that does not stop cleanly
    // fails whatever end is asked of the program.
    bool stop(End end = End::Clean);

    PowerBoard &board() { return *m_board; }
    const PowerBoard &board() const { return *m_board; }
    // The program last started (one not yet started when none was).
    HeadlessProgram &program();
    bool hasProgram() const { return m_program != nullptr; }
    QTcpSocket &client() { return m_client; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &error);

    const QString m_executable;
    std::unique_ptr<PowerBoard> m_board;
    std::unique_ptr<HeadlessProgram> m_program;
    QTcpSocket m_client;
    QString m_error;
};
