#pragma once

#include "engine/Basic.h"
#include "tests/support/EngineFixture.h"

#include <QThread>

#include <memory>

// The engine's basic settings on the simulated board, living in a thread of their own as on
// the panel, for the screens' tests: the links with the status thread, then basic, made in this
// thread so that a test connects its widgets to it before startThread() lets initialize() run.
// Every wait is bounded.
class BasicThreadFixture : public EngineFixture
{
public:
    // After startBoard() (and any edit of the board root): the links with the status object in
    // its thread, and basic.
    bool buildBasic();
    // Moves basic to its thread and waits for initialize()'s first mode report.
    bool startThread();
    // After the test has destroyed its widgets: stops basic's thread, halts the links and the
    // status thread before freeing basic (a receiver freed while they emit can leak a queued
    // call), puts the load state back and stops the board. Hides
    // EngineFixture::stop() on purpose: the fixture is only ever stopped whole.
    bool stop();

    std::unique_ptr<vek::Basic> basic;

private:
    QThread m_basicThread;
};
