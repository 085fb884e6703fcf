/*
 * Keeps a simulated board, a headless program started on the board's root, and one raw client
 * socket. Every step stores its error text through fail() and returns false, so steps chain with
 * && and ||. The board must start before the program, and stop() ends the client, the program,
 * then the board.
 */
#include "tests/system/ProgramOnBoard.h"

ProgramOnBoard::ProgramOnBoard(const QString &executable)
    : m_executable(executable)
{ }

ProgramOnBoard::~ProgramOnBoard()
{
    // The client is aborted before the program is dropped, in the same order stop() uses.
    m_client.abort();
    m_program.reset();
}

bool ProgramOnBoard::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool ProgramOnBoard::startBoard()
{
    m_board = std::make_unique<PowerBoard>();
    // fail() always returns false, so a failed start yields false with m_error set to the board's
    // text.
    return m_board->start() || fail(m_board->errorString());
}

bool ProgramOnBoard::startProgram(const QStringList &extraArgs, const QStringList &launcher)
{
    m_program = std::make_unique<HeadlessProgram>(m_executable);
    // m_board is dereferenced unchecked, so startBoard() must have succeeded first; assigning the
    // new program destroys any previous one.
    return m_program->start(m_board->root(), extraArgs, launcher) || fail(m_program->errorString());
}

bool ProgramOnBoard::start(const QStringList &extraArgs)
{
    return startBoard() && startProgram(extraArgs);
}

bool ProgramOnBoard::connectClient()
{
    if (!rawclient::connectClean(m_client, program().port()))
        return fail(QStringLiteral("no clean connection to port %1").arg(program().port()));
    return true;
}

HeadlessProgram &ProgramOnBoard::program()
{
    if (!m_program)
        m_program = std::make_unique<HeadlessProgram>(m_executable);
    return *m_program;
}

bool ProgramOnBoard::stopProgram(End end)
{
    if (!m_program)
        return true;
    // With End::Any, stop() still runs but its result no longer decides; the error text is read
    // before reset() destroys the program.
    const bool clean = m_program->stop() || end == End::Any;
    const QString error = m_program->errorString();
    m_program.reset();
    return clean || fail(error);
}

bool ProgramOnBoard::stop(End end)
{
    m_client.abort();
    const bool programClean = stopProgram(end);
    // Kept because a failing board overwrites m_error, and the board's failure is the one
    // reported.
    const QString programError = m_error;
    if (m_board) {
        const bool boardClean = m_board->stop();
        const QString boardError = m_board->errorString();
        m_board.reset();
        if (!boardClean)
            return fail(boardError);
    }
    return programClean || fail(programError);
}
