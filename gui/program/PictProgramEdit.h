#pragma once

#include "keywords/KeywordsSource.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

class FuncButton;
class FuncProgStep;
class ModelInformation;
class ProgramStepsModel;
class ProgramsModel;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QVariantAnimation;
class zoDoubleSpinBox;
namespace vek {
class LoadState;
class Program;
class Status;
} // namespace vek

// The step editor: the steps of the program selected on the program list page in a table, and
// two fold-out panels above it, the program's loop count and protections (property) and its
// last step (laststep). A view over the engine's step model and program object: edits go to the
// model at once, the page keeps no program data and saves only through the Save key. Its key
// panel's mode tells its state: browse 0, program active 1, properties 2, in-place edit or no
// program 3, step settings 4 to 8, last step 9. Returning the focus to the table ends every
// edit and folds the panels; an edit made while a program is active is then sent to the
// controller again. GUI thread only; the status signals arrive queued.
class PictProgramEdit : public QWidget
{
    Q_OBJECT

public:
    // Over the engine root's program object, model and status object (none: the page offers
    // no editing). state (the load's mode and ranges) must outlive the page.
    explicit PictProgramEdit(const vek::LoadState &state, QWidget *parent = nullptr);
    // program, info and status not owned; any may be null.
    PictProgramEdit(const vek::LoadState &state,
        vek::Program *program,
        const ModelInformation *info,
        vek::Status *status,
        QWidget *parent = nullptr);
    ~PictProgramEdit() override;

    FuncProgStep *keys() const { return m_keys; }
    QTableView *table() const { return m_table; }

    // Folds (height 0) or unfolds a panel, animated; nothing for a null panel.
    void animateAlignment(QWidget *panel, const QSize &size);

    // Entry limits of the property panel; the current range is not used.
    void viewCurrRange(KeywordBridge_LowMedHigh::values range = KeywordBridge_LowMedHigh::HIGH);
    void viewVoltRange(KeywordBridge_LowHigh::values range);
    void viewLaststepRange();

    // An action (FuncProgStep::ActionLimit or ActionTrip) in the name label and, while the
    // entry has the focus, on the action key.
    void viewCurrentProtectAction(int action);
    void viewPowerProtectAction(int action);
    void viewVoltProtectAction(int action);

public Q_SLOTS:
    // Units, shown rows and entry limits per function mode; CC+CV uses the CC slot, CR+CV the
    // CR one.
    void onCcModeUiChange();
    void onCcCvModeUiChange();
    void onCrModeUiChange();
    void onCrCvModeUiChange();
    void onCvModeUiChange();
    void onCpModeUiChange();
    void onEditChange(bool checked);
    void onStateActive();
    void onStateIdle();
    void onProgCurrentProtectTripStateChange(bool trip);
    void onProgPowerProtectTripStateChange(bool trip);
    void onProgVoltageProtectTripStateChange(bool trip);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createForm();
    void createPanels();
    void createWidgets();
    void createLayout();
    void createConnections();
    void connectStepKeys();
    void connectPanels();
    void connectPanelKeys();
    // Program selected or deselected.
    void loadProgram();
    void fillPanels();
    // "Edit" on the current cell of a column whose settings the key panel shows.
    void editStepSettings(int column);
    // The work, when the table's current row is an ordinary step (not a sub-program call).
    void onStep(const std::function<void(ProgramStepsModel *)> &work);
    // A program is selected: commits of the panels go to the model.
    bool programSelected() const;
    void onPropertyClicked(bool checked);
    void onActionClicked();
    void setModeRows(
        bool ccColumns, bool oppShown, bool ocpShown, bool uvpShown, const QString &levelUnit);
    void applyModeLimits();
    void focusTable();
    void foldPanels();
    // Sizes the level, slew-rate and dwell columns to the table's viewport.
    void fitValueColumns();

    // The step table and the panel widgets, whose focus changes the page follows.
    QList<QWidget *> watchedWidgets() const;
    ProgramsModel *programs() const;
    ProgramStepsModel *steps() const;

    // The form.
    QPlainTextEdit *selectName;
    QFrame *upLine;
    QWidget *property;
    QWidget *laststep;
    QFrame *downLine;
    QTableView *m_table;
    // Property panel.
    QLabel *loopLabel;
    zoDoubleSpinBox *setLoop;
    QLabel *oppLabel;
    zoDoubleSpinBox *setOpp;
    QLabel *oppUnit;
    QLabel *ocpLabel;
    zoDoubleSpinBox *setOcp;
    QLabel *ocpUnit;
    QLabel *uvpLabel;
    zoDoubleSpinBox *setUvp;
    QLabel *uvpUnit;
    // Last-step panel.
    QLabel *titleLabel;
    QLabel *funcLabel;
    QLabel *loadLabel;
    QLabel *levelLabel;
    zoDoubleSpinBox *setLastLev;
    QLabel *levelUnit;
    QLabel *srLabel;
    zoDoubleSpinBox *setLastSr;
    QLabel *srUnit;

    FuncProgStep *m_keys = nullptr;
    bool m_propertyOpen = false;
    bool m_programLoaded = false;
    // Set while leaving step editing, whose focus change re-enters it.
    bool m_leavingEdit = false;
    int m_ocpAction = 1; // 1 limit, 0 trip
    int m_oppAction = 1;
    int m_uvpAction = 1;
    int m_mode = 0; // the function mode of the last mode slot: 0 CC, 1 CR, 2 CV, 3 CP
    const vek::LoadState &m_state;
    vek::Program *const m_program;
    const ModelInformation *const m_info;
    vek::Status *const m_status;
    // The running fold of each panel, stopped when another starts.
    QPointer<QVariantAnimation> m_propertyFold;
    QPointer<QVariantAnimation> m_laststepFold;
};
