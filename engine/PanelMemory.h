#pragma once

#include "engine/EngineTypes.h"

#include <QString>

#include <functional>

namespace zostd {
class ZONullValue;
}

namespace vek {

class AbcMemories;

// Setup files: saves the live working state of the load (mode, ranges, levels, protections,
// modulation, the arbitrary table, cut-offs, record format, acquisition and trigger settings,
// display items, output short and state, the A/B/C presets) into a flat JSON file, recalls such
// a file into the engine, and resets the engine to the *RST state. Works on the engine root
// (ELoad::s_pSelf), which must exist. Create one on the stack for each operation; calls may
// come from any thread but the status object's. A recall or reset switches the load off first
// and applies the settings once the board reports it off: from another thread before the call
// returns, in the engine's thread (the panel's) from its event loop, after the call returned
// when the load was on (its thread does not wait for the board).
//
// Names: an absolute name ("/...") is a board path used as it stands (USB storage); any other
// name lies under /etc/instr/panels/ ("00.info" to "19.info", "auto.info"). A recall of the
// relative name "auto.info" is the automatic setup: its load stays off.
//
// The files under /etc/instr/panels/ are written by the engine root's setup writer
// (ELoad::setupWriter()), one after the other in the order the saves asked, so that no thread
// that serves others waits for the disk unless it asks to; a recall reads what the newest save
// of its file handed over, also before the disk has it.
class PanelMemory
{
public:
    static constexpr const char *PanelsDir = "/etc/instr/panels/";
    static constexpr const char *AutomaticSetup = "auto.info";

    // Looks up the abort-all value (id 2001) that the reset commits first. resetPauseMs: the
    // reset's pause after clearing the record logger (the product's 100 ms by default).
    explicit PanelMemory(int resetPauseMs = 100);

    // 0, or -310 when the file cannot be written; *failure (when given) then names the path and
    // the reason. The file is replaced atomically: a failed save leaves the old one. Returns
    // once the file is written (a slot behind the saves handed over before it).
    SCPIERR_T sav(
        const QString &name, const AbcMemories &presets, QString *failure = nullptr) const;
    // *SAV's save: the setup as it is now is handed over to the setup writer and the call
    // returns. It is a pending operation for *OPC?, *OPC and *WAI (zo4882::ZO4882Opc::SetupSave)
    // until its file is written; saved (may be empty) runs once, in the writer's thread, before
    // that operation completes, with what sav() would return and *failure.
    using Saved = std::function<void(SCPIERR_T error, const QString &failure)>;
    void savOverlapped(const QString &name, const AbcMemories &presets, Saved saved) const;
    // Runs once a recall's or reset's settings are applied, or refused: at once, or from the
    // engine's event loop (see above); for a setup with the load on, once its switch on has
    // finished. outcome: 0 when every setting was applied; when none was, the switch off's
    // error, 102 when a switch on overtook it, -221 when a switch off overtook it before the
    // board reported the load off; otherwise the first error of a setting of the file the
    // engine refused (that setting keeps its value, the others were applied; a setting the file
    // does not hold is offered its default, and a refusal of that is no error), or the switch
    // on's error.
    using Applied = std::function<void(SCPIERR_T outcome)>;

    // 104 while a program runs, waits or is suspended; -314 when the file cannot be read; -253
    // when it is not a JSON object. Those change nothing (applied does not run). Otherwise 0,
    // and applied tells the outcome.
    SCPIERR_T rcl(const QString &name, AbcMemories *presets, Applied applied = {}) const;
    // The *RST state; the transient trigger settings and the instrument configuration stay.
    // Always 0; applied tells the outcome.
    SCPIERR_T rst(AbcMemories *presets, Applied applied = {}) const;
    // rcl() and rst() for a caller in another thread than the engine's (a remote command),
    // whose settings are applied before the call returns: the error that changed nothing, or
    // the outcome (in the engine's thread, 0 while the outcome is still to come).
    SCPIERR_T rclOutcome(const QString &name, AbcMemories *presets) const;
    SCPIERR_T rstOutcome(AbcMemories *presets) const;

    // The board path of a setup name.
    static QString boardPath(const QString &name);

private:
    zostd::ZONullValue *m_abort = nullptr;
    const int m_resetPauseMs;
};

} // namespace vek
