/*
 * Builds the program list page around a tree view over the engine's programs model, with a stacked
 * FuncProg key panel beside it, and keeps the keys' enabled states in step with the current row,
 * the model and the engine's run state. Construction runs in a fixed order: the form creates the
 * tree, then the model and delegate are attached, then the keys, the layout and finally the
 * connections, which need both the tree's selection model and the keys. onCurrentChange is where
 * most key states are worked out: data changes, the idle state and showing the page all go through
 * it. The run states and a model reset switch every key off. The create, sub-program and delete
 * keys change the model directly, then open the name editor or ask before removing.
 */
#include "gui/program/PictProgramSelect.h"

#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "engine/Status.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/program/ProgramSelectDelegate.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/zoMessageBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTreeView>

namespace {

// The header (bold) and the rows use the same family and 8-point size, matching the tree's style
// sheet.
QFont treeFont(bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}

} // namespace

// Hands the engine root's program and status to the full constructor, or null for both when there
// is no root (s_pSelf null), which leaves the page with no model and no status tracking.
PictProgramSelect::PictProgramSelect(const vek::LoadState &state, QWidget *parent)
    : PictProgramSelect(state,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->program() : nullptr,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->status() : nullptr,
        parent)
{ }

PictProgramSelect::PictProgramSelect(
    const vek::LoadState &state, vek::Program *program, vek::Status *status, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_program(program)
    , m_status(status)
{
    // createForm must run first: it creates treeView, which every later step uses.
    createForm();
    treeView->header()->setFont(treeFont(true));
    // Without a programs model the tree stays empty and no refusal handler is installed, but the
    // delegate is still set.
    if (ProgramsModel *model = programs()) {
        treeView->setModel(model);
        model->setRefusalHandler(&ProgramSelectDelegate::showRefusal);
    }
    treeView->setItemDelegate(new ProgramSelectDelegate(treeView));
    // Sized and expanded only after the model is set, so the first column fits the loaded names
    // and every sub-program shows.
    treeView->resizeColumnToContents(0);
    treeView->expandAll();
    createWidgets();
    createLayout();
    // Connections come last: they need the selection model that setModel creates and the keys that
    // createWidgets makes.
    createConnections();
}

PictProgramSelect::~PictProgramSelect()
{
    // Hiding the page on its way out takes the focus from an open name editor, which commits:
    // the model's report of that may not reach the page while it is being taken apart.
    if (ProgramsModel *model = programs())
        disconnect(model, nullptr, this, nullptr);
    // The selection model's currentChanged is cut as well, so a current-row change during teardown
    // does not reach onCurrentChange on a page being destroyed.
    disconnect(treeView->selectionModel(), nullptr, this, nullptr);
}

ProgramsModel *PictProgramSelect::programs() const
{
    return m_program ? m_program->programsModel() : nullptr;
}

void PictProgramSelect::createForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PictProgramSelect"));
    setWindowTitle(QStringLiteral("Form"));
    resize(274, 198);
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(2);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    treeView = new QTreeView(this);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setFont(treeFont(false));
    treeView->setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    treeView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    // Only a double click opens the name editor from the tree itself; the rename key opens it
    // through onRename.
    treeView->setEditTriggers(QAbstractItemView::DoubleClicked);
    treeView->setAlternatingRowColors(true);
    treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeView->setIndentation(11);
    treeView->setAnimated(true);
    treeView->setWordWrap(true);
    treeView->header()->setDefaultSectionSize(100);
    treeView->header()->setMinimumSectionSize(27);
    horizontalLayout->addWidget(treeView);
}

void PictProgramSelect::createWidgets()
{
    m_keys = new FuncProg(this);
}

void PictProgramSelect::createLayout()
{
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_keys);
    horizontalLayout->addWidget(m_stack);
}

void PictProgramSelect::createConnections()
{
    // Without a model neither the current-row nor the data signals are connected, so only the
    // status signals and the keys can move the key states.
    if (ProgramsModel *model = programs()) {
        connect(treeView->selectionModel(),
            &QItemSelectionModel::currentChanged,
            this,
            &PictProgramSelect::onCurrentChange);
        connect(model, &QAbstractItemModel::dataChanged, this, &PictProgramSelect::onDataChange);
        connect(model, &QAbstractItemModel::modelReset, this, &PictProgramSelect::disableKeys);
    }
    if (m_status) {
        // Running, paused and waiting all lead to onStateActive; only idle leads to onStateIdle.
        NewestValues::follow(
            m_status, &vek::Status::stateProgRunning, this, &PictProgramSelect::onStateActive);
        NewestValues::follow(
            m_status, &vek::Status::stateProgPause, this, &PictProgramSelect::onStateActive);
        NewestValues::follow(
            m_status, &vek::Status::stateProgWaiting, this, &PictProgramSelect::onStateActive);
        NewestValues::follow(
            m_status, &vek::Status::stateProgIdle, this, &PictProgramSelect::onStateIdle);
    }
    connect(m_keys->m_selectButton, &FuncButton::clicked, this, &PictProgramSelect::onSelect);
    connect(m_keys->m_renameButton, &FuncButton::clicked, this, &PictProgramSelect::onRename);
    connect(m_keys->m_createButton, &FuncButton::clicked, this, [this] {
        // Row -1 without a current item: the new program comes first.
        const QModelIndex current = treeView->currentIndex();
        insertAndEdit(current.row() + 1, current.parent());
    });
    // The sub-program goes in at row 0 under the current item, so it comes first among its
    // siblings; with no current item the parent is invalid and it goes in at the top level, first.
    connect(m_keys->m_subButton, &FuncButton::clicked, this, [this] {
        insertAndEdit(0, treeView->currentIndex());
    });
    connect(m_keys->m_deleteButton, &FuncButton::clicked, this, &PictProgramSelect::onDelete);
}

void PictProgramSelect::disableKeys()
{
    // Every key, select included, goes off; onCurrentChange or onStateIdle turn them back on.
    for (FuncButton *key : { m_keys->m_selectButton,
             m_keys->m_renameButton,
             m_keys->m_createButton,
             m_keys->m_subButton,
             m_keys->m_deleteButton })
        key->setEnabled(false);
}

void PictProgramSelect::onCurrentChange(const QModelIndex &current, const QModelIndex &)
{
    ProgramsModel *model = programs();
    // While the run state is nonzero the keys are left as they are, which after onStateActive
    // means all off.
    if (!model || m_state.programRunState() != 0)
        return;
    const bool valid = current.row() >= 0 && current.column() >= 0 && current.model();
    // Any state other than Unchecked, partly checked too, counts as checked: the select key shows
    // pressed and rename is allowed.
    const bool checked = current.data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
    // Creating and deleting both need that the model has no selected program; creating also needs
    // a function mode other than ARB. Example: a valid unchecked row, nothing selected, a mode
    // other than ARB: select on and unpressed, rename off, create, sub-program and delete on.
    const bool noneSelected = !model->selectedItem();
    // A sub-program is accepted on the same condition as a program.
    const bool mayCreate = noneSelected && m_state.functionMode() != KeywordBridge_CcCrCvCpArb::ARB;
    m_keys->m_selectButton->setEnabled(valid);
    m_keys->m_selectButton->setChecked(checked);
    m_keys->m_renameButton->setEnabled(checked);
    m_keys->m_createButton->setEnabled(mayCreate);
    m_keys->m_subButton->setEnabled(mayCreate);
    m_keys->m_deleteButton->setEnabled(noneSelected && valid);
    treeView->resizeColumnToContents(0);
}

void PictProgramSelect::onDataChange(
    const QModelIndex &topLeft, const QModelIndex &, const QVector<int> &)
{
    // A change elsewhere in the model, such as a selection or rename, can change whether a program
    // is selected or the current row's check state, so the keys are worked out again.
    onCurrentChange(treeView->currentIndex(), QModelIndex());
    // Makes topLeft's children visible at once, without the animation.
    expandAtOnce(topLeft);
    // A remote selection or rename changes the model while another page is shown: the keys
    // and the encoder stay with that page.
    if (isVisible())
        treeView->setFocus(Qt::OtherFocusReason);
}

void PictProgramSelect::onStateActive()
{
    disableKeys();
    // The model is told a run is active, so it refuses edits from the tree.
    if (ProgramsModel *model = programs())
        model->setRunActive(true);
}

void PictProgramSelect::onStateIdle()
{
    const QModelIndex current = treeView->currentIndex();
    // If the run state that onCurrentChange reads is still nonzero, it leaves the keys as they
    // were; select is turned on afterwards in any case.
    onCurrentChange(current, current);
    m_keys->m_selectButton->setEnabled(true);
    if (ProgramsModel *model = programs())
        model->setRunActive(false);
}

void PictProgramSelect::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QModelIndex current = treeView->currentIndex();
    // The run state or the model may have changed while another page was shown, so the keys are
    // worked out again before the tree takes the focus.
    onCurrentChange(current, current);
    treeView->setFocus(Qt::OtherFocusReason);
}

void PictProgramSelect::onSelect()
{
    ProgramsModel *model = programs();
    const QModelIndex current = treeView->currentIndex();
    if (!model || !current.isValid())
        return;
    const bool unchecked = current.data(Qt::CheckStateRole).toInt() == Qt::Unchecked;
    // Toggles: Unchecked becomes Checked, any other state becomes Unchecked. A change the model
    // reports through dataChanged then refreshes the keys via onDataChange.
    model->setData(current, unchecked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void PictProgramSelect::onRename()
{
    // With no current index the view opens no editor.
    treeView->edit(treeView->currentIndex());
}

void PictProgramSelect::insertAndEdit(int row, const QModelIndex &parent)
{
    ProgramsModel *model = programs();
    // A refused insertion, for example while a run is active, ends here with no editor opened.
    if (!model || !model->insertRows(row, 1, parent))
        return;
    const QModelIndex added = model->index(row, 0, parent);
    // An animated expansion would refuse the editor until it ends.
    expandAtOnce(parent);
    treeView->scrollTo(added);
    // Making the new row current runs onCurrentChange before its editor opens.
    treeView->setCurrentIndex(added);
    treeView->edit(added);
}

void PictProgramSelect::expandAtOnce(const QModelIndex &index)
{
    // An animated expansion draws the open name editor into its picture and hides it, and the
    // hidden editor commits and closes while the view still walks its list of editors (a remote
    // selection during a rename crashed the panel).
    const bool animated = treeView->isAnimated();
    treeView->setAnimated(false);
    treeView->expand(index);
    // The earlier animation setting is restored, so other expansions stay animated.
    treeView->setAnimated(animated);
}

void PictProgramSelect::onDelete()
{
    ProgramsModel *model = programs();
    // The question waits in an event loop of its own, where a remote client may delete or
    // rename programs or change the mode: the item is followed, and dropped with it.
    const QPersistentModelIndex current = treeView->currentIndex();
    if (!model || !current.isValid())
        return;
    zoMessageBox box(this, true);
    box.setGeometry(0, 20, 320, 150);
    box.setText(tr("After you remove the program, can not be undone.\nDo you want to remove the "
                   "%1 program ?\n")
                    .arg(current.data(Qt::DisplayRole).toString()));
    // The persistent index is checked again: if the program went away during the question it is
    // now invalid and nothing is removed.
    if (box.exec() != QDialog::Accepted || !current.isValid())
        return;
    // Row and parent are read from the persistent index only now, so a row that moved during the
    // question is still the one removed.
    model->removeRows(current.row(), 1, current.parent());
    treeView->resizeColumnToContents(0);
}
