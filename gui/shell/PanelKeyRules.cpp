/*
 * The key lock's filters. When not Locked, a key press or shortcut is judged by the lock state
 * alone; when Locked, it is judged by the lock level.
 */
#include "gui/shell/PanelKeyRules.h"

namespace PanelKeyRules {

using State = zoKeylock::State;

bool keyPressPasses(State state, int level, int key, const QString &receiverName)
{
    // Only Locked falls through to the level rules. Remote blocks every key press, and Unlocked,
    // Init and Alarm pass all of them.
    switch (state) {
    case State::Unlocked:
    case State::Init:
    case State::Alarm:
        return true;
    case State::Remote:
        return false;
    case State::Locked:
        break;
    }
    // Return passes at every lock level. At level 1, Up and Down pass only to receivers named
    // "file" or "data": Up sent to any other receiver is blocked.
    if (key == Qt::Key_Return)
        return true;
    if (level != 1)
        return false;
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        return true;
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        return receiverName == QLatin1String("file") || receiverName == QLatin1String("data");
    return false;
}

bool shortcutPasses(State state, int level, Shortcut shortcut)
{
    // Stop and Escape pass in every state.
    if (shortcut == Shortcut::Stop || shortcut == Shortcut::Escape)
        return true;
    switch (state) {
    case State::Unlocked:
    case State::Init:
        return true;
    case State::Remote:
        return shortcut == Shortcut::Local;
    case State::Alarm:
        return shortcut != Shortcut::Menu1 && shortcut != Shortcut::Menu2
            && shortcut != Shortcut::Menu3 && shortcut != Shortcut::Load;
    case State::Locked:
        break;
    }
    // At level 3 nothing else passes. Any level outside 1 to 3 passes everything.
    switch (level) {
    case 3:
        return false;
    case 2:
        return shortcut == Shortcut::Load;
    case 1:
        return shortcut == Shortcut::Load || shortcut == Shortcut::Menu1
            || shortcut == Shortcut::Menu4 || shortcut == Shortcut::SideSoftKey;
    default:
        return true;
    }
}

} // namespace PanelKeyRules
