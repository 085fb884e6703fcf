#pragma once

#include <QWidget>

class FuncButton;
class GroupFunc;
class QVBoxLayout;

// The soft keys of the step editor: every key the editor needs, in groups of which one at a time
// is shown by the edit mode. The panel changes no program data: it shows, hides, enables and
// checks keys, keeps the wait-before-step keys consistent (BUS excludes MSync and Digital2) and
// labels the action key. The page connects the public keys' clicked signals. GUI thread only.
class FuncProgStep : public QWidget
{
    Q_OBJECT

public:
    // 0 browse steps, 1 program active, 2 program properties, 3 in-place edit of level, slew
    // rate or dwell (also: no program), 4 step load, 5 waits before the step, 6 waits after
    // it, 7 generated triggers, 8 digital outputs, 9 last step.
    enum editMode {
        ModeBrowse,
        ModeActive,
        ModeProperty,
        ModeInPlace,
        ModeLoad,
        ModeWaitBefore,
        ModeWaitAfter,
        ModeGenerate,
        ModeDigital,
        ModeLastStep
    };
    // The protection action the action key offers.
    enum ProtectAction { ActionTrip = 0, ActionLimit = 1 };

    explicit FuncProgStep(QWidget *parent = nullptr);

    // Shows the keys of a mode; a value above 9 is only stored.
    void setEditMode(int mode);
    int mode() const { return m_mode; }

    // The step's settings as checked keys; each then gives the "Edit" key the focus.
    void setStepLoad(bool on, bool ramp);
    void setTrigIn1(bool msync, bool digital2, bool bus);
    void setTrigIn2(bool trigIn, bool cutoff);
    void setTrigOut1(bool talink, bool trigOut);
    void setTrigOut2(bool digital0, bool digital1, bool digital2);

    // The action key: "Action" over "Limit" or "Trip" (enabled, F5), "Others" (enabled, F5),
    // or disabled.
    void viewProtectAction(int action);
    void viewClearAction();
    void showOthersButton();
    void clearOthersButton();

    FuncButton *property;
    QWidget *propertys;
    GroupFunc *Items;
    FuncButton *loop;
    GroupFunc *protection;
    FuncButton *opp;
    FuncButton *ocp;
    FuncButton *uvp;
    FuncButton *action;
    FuncButton *edit;
    QWidget *stepLoad;
    FuncButton *load;
    GroupFunc *trans;
    FuncButton *immediate;
    FuncButton *ramp;
    QWidget *stepWait1;
    FuncButton *msync;
    FuncButton *digital2In;
    FuncButton *bus;
    QWidget *stepWait2;
    FuncButton *trigIn;
    FuncButton *cutoff;
    FuncButton *nc1;
    QWidget *stepGen1;
    FuncButton *talink;
    FuncButton *trigOut;
    FuncButton *nc0;
    QWidget *stepGen2;
    FuncButton *digital0;
    FuncButton *digital1;
    FuncButton *digital2;
    QWidget *operate;
    FuncButton *stepInsert;
    FuncButton *stepDelete;
    FuncButton *save;
    QWidget *propertys_last;
    GroupFunc *items_last;
    FuncButton *lastEnable;
    FuncButton *lastLoad;
    GroupFunc *lastvalue;
    FuncButton *lastLevel;
    FuncButton *lastSlewrate;

private:
    void createWidgets();
    void createConnections();
    // A group widget (plain or radio) named name, with a vertical layout named layoutName.
    template <typename Group>
    Group *makeGroup(QWidget *parent, const char *name, const char *layoutName, int spacing = 5);
    FuncButton *makeKey(
        QWidget *group, const char *name, const QString &text, int panelKey, bool checkable = true);
    void setActionKey(const QString &text);

    int m_mode = ModeBrowse;
};
