#include "engine/LoadSwitch.h"

#include "engine/EngineLock.h"
#include "engine/LoadState.h"
#include "engine/Source.h"
#include "engine/Status.h"
#include "ioc/WriterLink.h"
#include "platform/CrossThreadRequest.h"
#include "platform/OrderedMutex.h"
#include "platform/ThreadConfinement.h"
#include "remote/ZO4882Parser.h"

#include <QThread>
#include <QTimer>

#include <utility>

namespace vek {

namespace {

// How often the event loop looks at the report of a switch it follows, ms.
constexpr int LookMs = 5;
// The longest single interval of the load-off timer, s.
constexpr int DwellChunkSeconds = 1800000;

} // namespace

LoadSwitch::LoadSwitch(LoadState &state,
    ioc::WriterLink *writer,
    Status *status,
    SendBit send,
    bool softwareDwell,
    int waitMs,
    QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_writer(writer)
    , m_status(status)
    , m_send(std::move(send))
    , m_softwareDwell(softwareDwell)
    , m_waitMs(waitMs)
{ }

LoadSwitch::~LoadSwitch() = default;

SCPIERR_T LoadSwitch::setOutput(bool on, Done done)
{
    if (QThread::currentThread() == thread()) {
        const Started started = start(on, true);
        if (started.waits)
            follow(started, done);
        else if (done)
            done(started.result);
        return started.result;
    }
    // With its own step open, the caller would hold the engine across the wait: the lock
    // checker ends the process at the wait below.
    Q_ASSERT_X(!EngineStep::held(), "LoadSwitch::setOutput", "an engine step is open");
    // The start runs in this object's thread (the panel's), in a hand-shake the shut-down
    // ends: a switch it cuts short before the start changed nothing and was not carried out.
    // A remote setting lets the registry go for the waits: that thread may be taking it.
    Started started;
    started.result = Error::ExecutionError;
    const bool began = platform::CrossThreadRequest::run(
        this,
        [this, on, &started] {
            started = start(on, true);
        },
        "load switch's start in the settings' thread",
        &zo4882::ZO4882Parser::shutdownStop());
    // The board's report is waited for in the caller's thread: this object's thread is the
    // panel's, whose event loop must not wait for the board. With nothing running there, the
    // whole switch runs in the caller's.
    const SCPIERR_T result = began && started.waits ? await(started) : started.result;
    if (done)
        done(result);
    return result;
}

SCPIERR_T LoadSwitch::requestOutput(bool on, Done reported, int reportMs)
{
    Started started = start(on, false);
    if (reported) {
        started.waitMs = reportMs;
        lookAgain(started, reported);
    }
    return started.result;
}

void LoadSwitch::takeBackUnfinished()
{
    {
        EngineStep step;
        if (!m_state.switchOnPending() || m_state.programRunning())
            return;
        // Overtakes the unfinished switch, as any later switch would.
        ++m_switches;
        takeBack();
        // The steps go to the writer after the send's own transfer: one more, for the wait
        // below to cover them.
        m_writer->transfer();
        m_state.setFlag(LoadState::LoadRequested, false);
        m_state.setPendingSwitchOn(0);
        m_state.setFlag(LoadState::LoadOn, m_status && m_status->loadOn());
    }
    m_writer->waitTransferred();
}

LoadSwitch::Started LoadSwitch::start(bool on, bool wait)
{
    EngineStep step;
    Started started;
    started.on = on;
    if (m_state.programRunning()) {
        started.result = Error::ProgramRunning;
        return started;
    }
    started.serial = ++m_switches;
    started.waitMs = m_waitMs;
    started.deadline = QDeadlineTimer(started.waitMs);
    if (m_status) {
        started.cutoffReports = m_status->cutoffReports();
        started.cutoffBefore = m_status->cutoffs() & ioc::Cutoff::AnyOccurred;
    }

    // The external load-on input can hold the load off while the request stays stored.
    started.bit = on && m_state.flag(LoadState::ExtLoad);
    m_send(started.bit);
    // The cut-off clear is marked only once the switch's records are with the writer (an
    // m-sync switch hands them over after a pause), so no cycle takes it without them.
    m_writer->clearCutoff();
    m_writer->transfer();
    m_state.setFlag(LoadState::LoadRequested, on);
    // This switch overtakes any still waiting: an earlier switch on no longer counts as on.
    m_state.setPendingSwitchOn(0);
    if (!m_status || !wait) {
        m_state.setFlag(LoadState::LoadOn, started.bit);
        followDwellSafely(on);
        const bool bit = started.bit;
        step.announce([this, bit] {
            emit reported(bit);
        });
        return started;
    }
    // Until the report, a switch on counts as load on for the other setters' checks.
    if (started.bit) {
        m_state.setPendingSwitchOn(started.serial);
        m_state.setFlag(LoadState::LoadOn, true);
    }
    started.waits = true;
    return started;
}

SCPIERR_T LoadSwitch::await(Started started)
{
    const QDeadlineTimer deadline = started.deadline;
    if (started.bit && started.cutoffBefore) {
        started.boardLooked = true;
        started.boardRefused = boardRefusesByCutoff(deadline);
    }
    std::optional<SCPIERR_T> result;
    while (!result) {
        waitForReport(started, deadline);
        const auto look = [this, &started, &result, &deadline] {
            result = finish(started, deadline.hasExpired());
        };
        // A finish the shut-down cuts short leaves the switch not carried out.
        if (!platform::CrossThreadRequest::run(this,
                look,
                "load switch's finish in the switch's thread",
                &zo4882::ZO4882Parser::shutdownStop()))
            return Error::ExecutionError;
    }
    return *result;
}

void LoadSwitch::waitForReport(const Started &started, QDeadlineTimer deadline)
{
    // With the engine unlocked. The report is looked at under the load mutex before every wait,
    // so one processed before the wait begins is not missed. The load mutex is let go before
    // the wait's end: a registry let go for the wait is taken back with nothing below it held.
    platform::OtherThreadWait forTheReport(m_status->thread(), "board's report of the load state");
    platform::OrderedLocker loadLock(&m_status->loadMutex());
    while (!decided(started, false)
        && m_status->loadMutex().wait(m_status->loadCondition(), deadline)) { }
}

bool LoadSwitch::decided(const Started &started, bool lastLook) const
{
    return lastLook || m_switches != started.serial || m_status->loadOn() == started.bit
        || refusalExplained(started, false);
}

bool LoadSwitch::refusalExplained(const Started &started, bool lastLook) const
{
    if (!started.bit)
        return false;
    // A protection holds the load off whenever it came: the switch could not be carried out.
    if (m_status->protectionActive() || started.boardRefused)
        return true;
    // A cut-off reported since the start ended this switch. One reported before it may have
    // been lifted by the switch's own clear, which goes out behind the load bit: until the
    // bound, the report of the load is waited for then. At the bound it explains the refusal
    // only when no look at the board could tell (the panel's switches): a look that got no
    // answer in time leaves the switch not reaching the board, which nothing explains.
    const bool occurred = m_status->cutoffs() & ioc::Cutoff::AnyOccurred;
    return occurred
        && ((lastLook && !started.boardLooked)
            || m_status->cutoffReports() != started.cutoffReports);
}

bool LoadSwitch::boardRefusesByCutoff(QDeadlineTimer deadline)
{
    // The read goes out behind the switch, its cut-off clear included; the clear empties the
    // cut-off byte, so an occurred bit read now is a cut-off the switch met again. It waits no
    // longer than the switch: behind a stalled exchange it would use up the bound.
    qint32 word = 0;
    if (m_writer->readRegister(ioc::Address::StatusBlock + 4, &word, deadline) != 0)
        return false;
    return (quint32(word) >> 24) & ioc::Cutoff::AnyOccurred;
}

void LoadSwitch::takeBack()
{
    m_writer->beginTakeBack();
    m_send(false);
    m_writer->endTakeBack();
}

std::optional<SCPIERR_T> LoadSwitch::finish(const Started &started, bool lastLook)
{
    const bool bit = started.bit;
    // The state reported now, not when the wait ended: a later switch may have been reported
    // in between.
    EngineStep report;
    // Another caller's switch started during the wait has overtaken this one: the request and
    // the load are that one's now.
    const bool overtaken = m_switches != started.serial;
    // The report that ended the wait may have been read before this switch reached the board:
    // with an earlier switch of another caller still on its way, the board can show this
    // switch's state, then the earlier one's, then this one's. Until the deadline, a state
    // that differs again is waited for once more; nothing is changed before the last look.
    const bool explained = refusalExplained(started, lastLook);
    if (!lastLook && !overtaken && !explained && m_status->loadOn() != bit)
        return std::nullopt;
    m_state.endPendingSwitchOn(started.serial);
    const bool reported = m_status->loadOn();
    m_state.setFlag(LoadState::LoadOn, reported || m_state.switchOnPending());
    const bool refused = reported != bit;
    // A switch the controller did not carry out leaves the request at the state it has.
    if (refused && !overtaken)
        m_state.setFlag(LoadState::LoadRequested, reported);
    // A switch on that ends with the load off takes its load bit back, explained or not: a
    // writer cycle that failed and is sent again later (a link silent for a while) sends the
    // load off, not the switch on nobody waits for any more, and the clear lifts no hold onto it.
    if (refused && !overtaken && bit && !m_state.programRunning())
        takeBack();
    followDwellSafely(m_state.flag(LoadState::LoadRequested));
    report.announce([this, reported] {
        emit this->reported(reported);
    });
    // A switch on that a protection or a cut-off ends at once (an instant trip, a cut-off level
    // already passed) has done what was asked; the reason is in the status: the questionable
    // register and the cut-off reports. An overtaken switch was not refused either. Only a
    // refusal nothing explains is a failure.
    return refused && !explained && !overtaken ? Error::ExecutionError : Error::None;
}

void LoadSwitch::follow(const Started &started, const Done &done)
{
    // As await, with the event loop between the looks in place of a wait.
    const bool lastLook = started.deadline.hasExpired();
    if (!started.waits) {
        // Requested: nothing to tell of without a status object, or with nothing switched.
        if (!m_status || started.result != Error::None) {
            done(started.result);
        } else if (decided(started, lastLook)) {
            const bool taken = m_switches != started.serial || m_status->loadOn() == started.bit
                || refusalExplained(started, lastLook);
            done(taken ? Error::None : Error::ExecutionError);
        } else {
            lookAgain(started, done);
        }
        return;
    }
    if (decided(started, lastLook)) {
        if (const std::optional<SCPIERR_T> result = finish(started, lastLook)) {
            if (done)
                done(*result);
            return;
        }
    }
    lookAgain(started, done);
}

void LoadSwitch::lookAgain(const Started &started, const Done &done)
{
    QTimer::singleShot(LookMs, this, [this, next = started, done]() mutable {
        // The bound counts from the event loop's first look (see setOutput()).
        if (!std::exchange(next.followed, true))
            next.deadline = QDeadlineTimer(next.waitMs);
        follow(next, done);
    });
}

// --- Load-off timer ---

void LoadSwitch::followDwellSafely(bool loadOn)
{
    if (QThread::currentThread() == thread()) {
        followDwell(loadOn);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, loadOn] {
            followDwell(loadOn);
        },
        Qt::QueuedConnection);
}

void LoadSwitch::followDwell(bool loadOn)
{
    platform::assertOwnThread(this);
    if (!m_softwareDwell)
        return;
    if (!loadOn || m_dwellSeconds <= 0) {
        // Possibly from within its own timeout: deleted once that has returned.
        if (m_dwellTimer)
            m_dwellTimer->deleteLater();
        m_dwellTimer = nullptr;
        return;
    }
    if (m_dwellTimer)
        return;
    m_dwellTimer = new QTimer(this);
    m_dwellTimer->setInterval(0);
    m_dwellLeft = m_dwellSeconds;
    connect(m_dwellTimer, &QTimer::timeout, this, &LoadSwitch::onDwellTimeout);
    m_dwellTimer->start();
}

void LoadSwitch::onDwellTimeout()
{
    platform::assertOwnThread(this);
    QTimer *timer = qobject_cast<QTimer *>(sender());
    if (!timer || timer != m_dwellTimer)
        return;
    if (m_dwellLeft > DwellChunkSeconds) {
        m_dwellLeft -= DwellChunkSeconds;
        timer->setInterval(DwellChunkSeconds * 1000);
    } else if (m_dwellLeft > 0) {
        timer->setSingleShot(true);
        timer->setInterval(m_dwellLeft * 1000);
        timer->start();
        m_dwellLeft = 0;
    } else if (!m_state.programRunning()) {
        // In this thread: finished from the event loop once the board reports it.
        setOutput(false);
    }
}

} // namespace vek
