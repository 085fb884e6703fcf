#pragma once

#include "gui/shell/zoKeylock.h"

#include <QString>

// What the key lock lets through: the main window's event filter asks these for every key press
// and every shortcut event while the keys are not free (zoKeylock::State::Unlocked passes all).
namespace PanelKeyRules {

// The shortcuts that the rules tell apart.
enum class Shortcut {
    Stop, // the stop key: never blocked
    Escape, // any shortcut on Escape (the LOCAL key among them): never blocked
    Local, // the LOCAL key while remote
    AlarmClear, // Return while an alarm is shown
    Load, // the three LOAD actions
    Menu1,
    Menu2,
    Menu3,
    Menu4,
    SideSoftKey, // F1 to F5
    Other, // F6 to F10 and everything else
};

// Whether a key press with key passes, the receiver being named receiverName ("file" and
// "data" are the file pages' lists, which take Up and Down at level 1).
bool keyPressPasses(zoKeylock::State state, int level, int key, const QString &receiverName);
// Whether a shortcut of the kind passes.
bool shortcutPasses(zoKeylock::State state, int level, Shortcut shortcut);

} // namespace PanelKeyRules
