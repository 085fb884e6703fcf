#pragma once

#include <QHash>
#include <QWidget>

class FuncProgExecute;
class ProgramStepsModel;
class ProgramsModel;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QVBoxLayout;
namespace vek {
class Program;
class Status;
} // namespace vek

// The measurement screen's program run panel: the selected program's path and steps, the step
// now executing (the selected row) and the loop counter, with the run keys of the given panel
// (Initiate, Abort, Suspend, Resume, MSync or Trigger) turned into the engine's run operations.
// The keys follow the engine's program state; only the trigger key reports a refusal. Owns no
// program data. GUI thread only; the status signals arrive queued.
class ViewProgram : public QWidget
{
    Q_OBJECT

public:
    // keys (not owned, outlives the view) may be null: the view then only shows.
    // Over the engine root's program and status objects.
    ViewProgram(FuncProgExecute *keys, QWidget *parent = nullptr);
    // program and status not owned; either may be null.
    ViewProgram(FuncProgExecute *keys,
        vek::Program *program,
        vek::Status *status,
        QWidget *parent = nullptr);

    QTableView *table() const { return tableView; }

    // The slew-rate column: shown in CC and CC+CV, hidden in the other modes. Of the other
    // columns, those that do not fit the table's width whole are hidden: the table has no
    // scroll bars, and a cut heading ("Wait(p") shows nothing the operator could reach.
    void onCcModeUiChange();
    void onNotCcModeUiChange();

    // Not called: the form is built whole by the constructor.
    void createWidgets() { }
    void createLayout() { }

public Q_SLOTS:
    void onProgramSelect();
    void onTransientStepChange(unsigned step);
    void onTransientLoopChange(unsigned loop);
    void onStateIdle();
    void onStateRun();
    void onStatePause();
    void onStateWtg();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createForm();
    // Shows the columns left to right while they fit the table's viewport whole.
    void fitColumns();
    // The width the column takes shown.
    int columnWidth(int column);
    // fitColumns() once control is back in the event loop: the header announces a section's
    // new size from inside its pass over all sections, which goes wrong (it runs out of sizes)
    // when a section is shown or hidden under it.
    void fitColumnsLater();
    void createConnections();
    void onTrigger();
    void disableKeys();
    void setState(int state);
    ProgramsModel *programs() const;
    ProgramStepsModel *steps() const;

    QVBoxLayout *verticalLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QPlainTextEdit *programName = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *currentLoop = nullptr;
    QLabel *labelSlash = nullptr;
    QLabel *loop = nullptr;
    QTableView *tableView = nullptr;

    bool m_slewRateShown = true;
    bool m_fitting = false; // fitColumns() resizes sections, which calls it again
    bool m_fitPosted = false;
    QHash<int, int> m_shownWidths; // by column, the width last seen shown

    FuncProgExecute *const m_keys;
    vek::Program *const m_program;
    vek::Status *const m_status;
};
