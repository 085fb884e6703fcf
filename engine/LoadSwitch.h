#pragma once

#include "engine/EngineTypes.h"

#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <optional>

class QTimer;

namespace ioc {
class WriterLink;
}

namespace vek {

class LoadState;
class Status;

// Switches the load on and off and learns from the status object what the board made of it:
// the load state it reports, or a protection or cut-off that refused the switch. One instance,
// owned by the basic settings and living in their thread (the panel's).
//
// A switch has four parts: start (checks, the load bit sent, the request stored; one engine
// step), await (the caller waits for the board's report in its own thread, at most waitMs;
// never in this object's thread), follow (the same without waiting: this object's event loop
// looks again until the report is in or the bound has passed) and finish (the reported state
// and the result stored; one engine step, in this object's thread). Every switch has a serial;
// a later switch overtakes an earlier one still waiting, which then only reports.
//
// Results: 0 when the board reports the load as asked, or when the status tells why it did
// not (a protection, a cut-off that has occurred); -200 when the bound passes with the load
// not as asked and nothing to explain it; 104 while a program runs (nothing is switched). A
// switch on that ends with the load off, explained or not, sends the load bit off again, so
// that no later retry of the writer, nor its cut-off clear, carries it out.
//
// The software load-off timer (models without the controller's elapsed-time cut-off) lives
// here too: it starts with a switch on and switches the load off after the on-time.
class LoadSwitch : public QObject
{
    Q_OBJECT

public:
    // Puts the load bit into the steady program's steps and hands them to the writer; called
    // within the switch's engine step (the basic settings own the steps).
    using SendBit = std::function<void(bool bit)>;
    // Runs once a switch has finished, with its result (see setOutput()).
    using Done = std::function<void(SCPIERR_T result)>;

    // The bound of a switch's wait for the board's report, ms.
    static constexpr int DefaultWaitMs = 500;

    // state, writer and status must outlive the object; status may be null (then no switch
    // waits: the state is taken as sent). softwareDwell: the load-off timer runs here.
    LoadSwitch(LoadState &state,
        ioc::WriterLink *writer,
        Status *status,
        SendBit send,
        bool softwareDwell,
        int waitMs = DefaultWaitMs,
        QObject *parent = nullptr);
    ~LoadSwitch() override;

    // Switches the load: the load bit of the steady steps follows on and the external load-on
    // input, and the switch finishes once the status object reports the load state (or a
    // reason it could not be reached) or waitMs has passed.
    //
    // From another thread (a remote session's OUTP, *RCL, *RST) it waits in the caller's
    // thread and returns the switch's result; done, when given, runs there too. The engine
    // lock must not be held (a caller with its own step open would hold it across the wait).
    // Start and finish run in this object's thread through a hand-shake the shut-down ends
    // (platform::CrossThreadRequest): a switch cut short so answers -200, not carried out.
    // In this object's thread (the panel's keys and inputs, the load-off timer, a recall from
    // the panel) it never waits: it returns the start's result (0, or 104) and the switch is
    // finished from the event loop, at once when the report is in already; done runs then. Its
    // bound counts from the event loop's first look, so a switch started before the loop runs
    // (or while it is held up) is not given up before it could be followed.
    SCPIERR_T setOutput(bool on, Done done = {});
    // Switches the load without waiting for any report (the end of a program run): the status
    // object's reports correct the state. reported, when given, is told once the board has the
    // switch, in this object's thread from its event loop (never within this call): 0 when the
    // status object reports the load as sent, or a reason it is not (a protection, a cut-off
    // since the switch), or a later switch has overtaken this one; -200 when reportMs passes
    // from the first look with none of them. Telling it changes none of the state.
    SCPIERR_T requestOutput(bool on, Done reported = {}, int reportMs = DefaultWaitMs);
    // At the stop, once nothing starts a switch any more (the remote control is gone): a switch
    // on that never finished (its finish cut short by the stop and answered -200, or left to an
    // event loop that has ended) sends its load bit off again, and the writer is given until
    // its reply bound to send it. So the board ends with the load off, as the client was told.
    void takeBackUnfinished();

    // The bound of a switch's wait for the board's report, ms; a switch takes the one in force
    // at its start (tests over a whole instrument change it).
    int waitMs() const { return m_waitMs; }
    void setWaitMs(int ms) { m_waitMs = ms; }

    // Seconds the load stays on after a switch on (<= 0: no limit); the timer runs only with
    // softwareDwell. Takes effect at the next switch on.
    void setDwell(int seconds) { m_dwellSeconds = seconds; }
    int dwell() const { return m_dwellSeconds; }

Q_SIGNALS:
    // A switch has finished with the load state reported (emitted with no lock held).
    void reported(bool on);

private:
    struct Started
    {
        SCPIERR_T result = 0;
        bool on = false; // as requested
        bool bit = false; // the load bit sent
        bool waits = false; // the board's report is to be waited for
        quint64 serial = 0; // the switch's number among all load switches
        quint64 cutoffReports = 0; // the status object's cut-off reports at the start
        bool cutoffBefore = false; // a cut-off had occurred before the start
        bool boardLooked = false; // the board was looked at after the switch (see below)
        bool boardRefused = false; // a look at the board after the switch found it refused
        int waitMs = 0; // the bound in force at the start
        QDeadlineTimer deadline; // the bound of the wait, from the start or the first look
        bool followed = false; // the event loop has looked (follow())
    };

    Started start(bool on, bool wait);
    // In the caller's thread; the finish runs in this object's (a hand-shake the shut-down ends:
    // -200 then).
    SCPIERR_T await(Started started);
    // Waits in the caller's thread until the report decides the switch, or the deadline.
    void waitForReport(const Started &started, QDeadlineTimer deadline);
    // Whether the switch can be finished now: the load as sent, a refusal the status explains,
    // a later switch that overtook it, or the last look.
    bool decided(const Started &started, bool lastLook) const;
    // lastLook: a cut-off reported before the switch counts too, unless the board was looked at.
    bool refusalExplained(const Started &started, bool lastLook) const;
    // A cut-off reported before a switch on says nothing of it, and one its clear meets again
    // changes no report: a read of the board's status block after the switch tells, when its
    // answer comes before deadline (the switch's own).
    bool boardRefusesByCutoff(QDeadlineTimer deadline);
    // Sends the load bit off again, as a take-back the writer puts ahead of a cut-off clear
    // still to go; within an engine step.
    void takeBack();
    // The switch's result, or none while its report is still to come.
    std::optional<SCPIERR_T> finish(const Started &started, bool lastLook);
    // A switch of this thread from the event loop: finished once decided (a requested switch,
    // which stored its state at its start, is only told), else looked at again.
    void follow(const Started &started, const Done &done);
    void lookAgain(const Started &started, const Done &done);

    // Starts, keeps or ends the load-off timer for the load as requested; this object's
    // thread only (checked; followDwellSafely posts it there).
    void followDwell(bool loadOn);
    void followDwellSafely(bool loadOn);
    void onDwellTimeout();

    LoadState &m_state;
    ioc::WriterLink *const m_writer;
    Status *const m_status;
    const SendBit m_send;
    const bool m_softwareDwell;
    std::atomic<int> m_waitMs;

    // Load switches started; counted under the engine's step, read by the waits.
    std::atomic<quint64> m_switches { 0 };

    std::atomic<int> m_dwellSeconds { 0 };
    // The load-off timer; created, restarted and deleted only in this object's thread, with
    // the seconds it still has to run.
    QTimer *m_dwellTimer = nullptr;
    int m_dwellLeft = 0;
};

} // namespace vek
