#pragma once

#include <QModelIndex>
#include <QVector>
#include <QWidget>

class FuncProg;
class ProgramsModel;
class QHBoxLayout;
class QStackedWidget;
class QTreeView;
namespace vek {
class LoadState;
class Program;
class Status;
} // namespace vek

// The program list page: the stored programs of the present mode as a tree over the engine's
// ProgramsModel, with keys to select, rename, create (also as a sub-program) and delete them.
// The page keeps no program data. While a program runs, pauses or waits every key is off and
// the model refuses edits from the tree; a model reset (mode change) turns every key off until
// the next refresh. GUI thread only; the status signals arrive queued.
class PictProgramSelect : public QWidget
{
    Q_OBJECT

public:
    // Over the engine root's programs model and status object (none: the page shows nothing).
    // state (the load's mode and program run state) must outlive the page.
    explicit PictProgramSelect(const vek::LoadState &state, QWidget *parent = nullptr);
    // program and status not owned; either may be null.
    PictProgramSelect(const vek::LoadState &state,
        vek::Program *program,
        vek::Status *status,
        QWidget *parent = nullptr);
    ~PictProgramSelect() override;

    FuncProg *keys() const { return m_keys; }
    QTreeView *tree() const { return treeView; }

public Q_SLOTS:
    void onCurrentChange(const QModelIndex &current, const QModelIndex &previous);
    void onDataChange(
        const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void onStateActive();
    void onStateIdle();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createForm();
    void createWidgets();
    void createLayout();
    void createConnections();
    void disableKeys();
    void onSelect();
    void onRename();
    // Inserts a new program at row of parent and opens its name editor; nothing when refused.
    void insertAndEdit(int row, const QModelIndex &parent);
    // Expands index without the tree's animation.
    void expandAtOnce(const QModelIndex &index);
    void onDelete();
    ProgramsModel *programs() const;

    QHBoxLayout *horizontalLayout = nullptr;
    QTreeView *treeView = nullptr;
    QStackedWidget *m_stack = nullptr;
    FuncProg *m_keys = nullptr;
    const vek::LoadState &m_state;
    vek::Program *const m_program;
    vek::Status *const m_status;
};
