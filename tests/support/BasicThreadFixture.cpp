#include "tests/support/BasicThreadFixture.h"

#include <QTest>

#include <atomic>
#include <memory>

namespace {
constexpr int InitializeWaitMs = 30000;
}

bool BasicThreadFixture::buildBasic()
{
    if (!buildLinks(true))
        return false;
    basic = std::make_unique<vek::Basic>(state, writer.get(), info.get(), status.get(), &config);
    return true;
}

bool BasicThreadFixture::startThread()
{
    // The report may come before a wait would begin, so a direct connection counts it in basic's
    // thread; the flag is shared in case a later report is still being delivered as we return.
    const auto initialized = std::make_shared<std::atomic<bool>>(false);
    const QMetaObject::Connection report = QObject::connect(
        basic.get(),
        &vek::Source::operationModeChanged,
        basic.get(),
        [initialized] {
            *initialized = true;
        },
        Qt::DirectConnection);
    basic->moveToThread(&m_basicThread);
    m_basicThread.start();
    const bool done = QTest::qWaitFor(
        [&initialized] {
            return initialized->load();
        },
        InitializeWaitMs);
    QObject::disconnect(report);
    if (!done)
        m_error = QStringLiteral("basic settings: no mode report from initialize()");
    return done;
}

bool BasicThreadFixture::stop()
{
    m_basicThread.quit();
    m_basicThread.wait();
    halt();
    basic.reset();
    state.reset();
    return EngineFixture::stop();
}
