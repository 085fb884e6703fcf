#pragma once

#include "engine/LoadState.h"
#include "gui/shell/PanelEngine.h"

#include <QList>
#include <QObject>

#include <array>
#include <functional>

class MeasurePages;
class MeasureStatusRow;
class QState;
class QStateMachine;

// The measurement screen's three state machines and what their states show. The function-mode
// machine (CC, CC+CV, CR, CR+CV, CV, CP, ARB), the waveform machine (normal, pulse, sine, short,
// external) and the load machine (on, off) follow the engine's reports; entering a state sets the
// status row, the settings views and the soft-key pages, and tells the main window which menu
// keys to offer and the program editor which mode is shown. A report of the state a machine is
// in runs no entry again, unless an entry since showed parts of another mode (noteLiveMode()).
// GUI thread only.
class MeasureMachines : public QObject
{
    Q_OBJECT

public:
    // The machines follow the engine's basic settings (when there are any); start() starts
    // them in CC, normal and load on.
    MeasureMachines(const PanelEngine &engine, MeasureStatusRow &statusRow, MeasurePages &pages);
    // The machines go first: their entries use the status row and the pages.
    ~MeasureMachines() override;

    // The function-mode, waveform and load machines (they have no parent).
    QList<QStateMachine *> machines() const;
    void start();

    // The engine's reports of the function mode, the waveform (1 pulse, 2 sine, else normal),
    // the short, the external control and the load.
    void onModeReport(vek::SourceMode mode, bool cvOption);
    void onWaveformReport(int state);
    void onShortReport(bool on);
    void onExternalReport(bool enable);
    void onLoadReport(bool on);
    // Runs show, which shows the pages something read from the engine's present state (a range
    // report): when the function mode it read may not be the one the mode machine shows
    // (another mode now, or a change while it read), the next report of the shown mode runs
    // its entry again.
    void showLive(const std::function<void()> &show);

Q_SIGNALS:
    // See PictMeasure.
    void waveformKeysEnabled(bool enable);
    void sineKeyEnabled(bool on);
    void rangeKeyEnabled(bool enable);
    void ccModeShown();
    void crModeShown();
    void cvModeShown();
    void cpModeShown();

    // What moves the machines; a report of the state a machine is in moves nothing.
    void modeReported(int mode);
    void waveformReported(int waveform);
    void loadReported(bool on);

private:
    // The states of each machine, in the order of their tables.
    enum Mode { Cc, CcCv, Cr, CrCv, Cv, Cp, Arb, ModeCount };
    enum Waveform { Normal, Pulse, Sine, Short, External, WaveformCount };

    void createStates();
    void createTransitions();
    void createConnections();

    // The engine's count of mode changes, read before the reads of its present state.
    quint64 liveReadsBegin() const { return m_state.modeChanges(); }
    // After them: notes whether the mode they read may not be the one shown (see m_mixed).
    void noteLiveMode(quint64 since);
    void enterMode(Mode mode);
    void enterWaveform(Waveform waveform);
    void enterLoadOn();
    void enterLoadOff();
    // The active waveform state; -1 before the machine runs.
    int activeWaveform() const;
    // The mode state of a function mode with or without the CV option.
    static Mode modeState(vek::SourceMode mode, bool cvOption);
    // The load-off form of the mode and range pages for the waveform.
    void showLoadOffPages(Waveform waveform);

    const PanelEngine m_engine;
    const vek::LoadState &m_state;
    MeasureStatusRow &m_statusRow;
    MeasurePages &m_pages;
    QStateMachine *m_modeMachine = nullptr;
    QStateMachine *m_waveformMachine = nullptr;
    QStateMachine *m_loadMachine = nullptr;
    std::array<QState *, ModeCount> m_modes {};
    std::array<QState *, WaveformCount> m_waveforms {};
    QState *m_loadOn = nullptr;
    QState *m_loadOff = nullptr;
    // The entries read the engine's present mode, which may be ahead of the report they follow
    // (the reports reach the screen coalesced) and may change between two of their reads. Set
    // when what they showed may have been built from another mode than the one the mode
    // machine is in: a later report of that same mode, which would run no entry, runs it
    // again. Every mode change is reported after it is made, so that report comes.
    bool m_mixed = false;
    // The mode state whose entry ran last (the mode machine marks a state active only once its
    // entry has run); ModeCount before the first.
    Mode m_shown = ModeCount;
};
