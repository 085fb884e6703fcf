/*
 * Shows the engine's arbitrary I-V table in a table view and ties it to the arbitrary level page's
 * keys. ArbitraryDelegate gives the voltage and current columns numeric editors bounded by the
 * model's High ranges. The constructor builds the widgets, createLayout sets the model, delegate
 * and event filters, and createConnections wires the keys. The table key opens or commits an
 * editor, the count key swaps focus between the table and the count entry, and count changes go to
 * the table. eventFilter folds show, hide and focus events into m_active, m_editing and
 * m_counting, which decide which page key is checked.
 */
#include "gui/source/ViewArbitrary.h"

#include "engine/ArbitraryModel.h"
#include "engine/ELoad.h"
#include "gui/source/FuncSourLevelArbitrary.h"
#include "gui/source/FuncSourLevelForms.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/ModelInformation.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// An index into the model's current map; the voltage editor uses HighRange - 1, which is 1.
constexpr int HighRange = 2; // current; the High voltage range is 1

QFont tableFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    return font;
}

} // namespace

ArbitraryDelegate::ArbitraryDelegate(const ModelInformation *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{ }

QWidget *ArbitraryDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ModelInformation *info = m_model;
    // Columns beyond 1, or a missing model, get the standard editor; column 0 (voltage) and column
    // 1 (current) get a spin box with no arrow buttons.
    if (index.column() > 1 || !info)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *box = new zoDoubleSpinBox(parent);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    if (index.column() == 0)
        ModelInformation::rangeValue(info->voltageMap(), HighRange - 1).setBoundValueWidget(box, 0);
    else
        ModelInformation::rangeValue(info->currentMap(), HighRange).setBoundValueWidget(box, 0);
    return box;
}

void ArbitraryDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast fails for an editor the base class made, and that editor goes back to the base
    // class as well.
    auto *box = qobject_cast<zoDoubleSpinBox *>(editor);
    if (index.column() > 1 || !box)
        return QStyledItemDelegate::setEditorData(editor, index);
    // Reads the shown value as a double; a display value that is not a number reads as 0.
    box->setValue(index.data(Qt::DisplayRole).toDouble());
}

void ArbitraryDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<zoDoubleSpinBox *>(editor);
    if (index.column() > 1 || !box)
        return QStyledItemDelegate::setModelData(editor, model, index);
    // The spin box value goes in as EditRole, and the table model's setData decides what is
    // stored.
    model->setData(index, box->value(), Qt::EditRole);
}

// Delegates to the full constructor with the engine root's table and model, or null for both when
// there is no root.
ViewArbitrary::ViewArbitrary(FuncSourLevelArbitrary *keys, QWidget *parent)
    : ViewArbitrary(keys,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->arbitrary() : nullptr,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->info() : nullptr,
        parent)
{ }

ViewArbitrary::ViewArbitrary(FuncSourLevelArbitrary *keys,
    vek::ArbitraryModel *table,
    const ModelInformation *model,
    QWidget *parent)
    : QWidget(parent)
    , m_keys(keys)
    , m_table(table)
    , m_model(model)
{
    setObjectName(QStringLiteral("ViewArbitrary"));
    resize(292, 188);
    setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(3);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(2);
    verticalLayout->addWidget(line);
    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setFont(tableFont());
    tableView->setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    tableView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    tableView->setAlternatingRowColors(true);
    tableView->horizontalHeader()->setDefaultSectionSize(100);
    tableView->verticalHeader()->setDefaultSectionSize(20);
    tableView->verticalHeader()->setMinimumSectionSize(20);
    verticalLayout->addWidget(tableView);

    // Runs after the widgets exist: createLayout needs tableView, and createConnections uses the
    // selection model that setModel in createLayout installs.
    createLayout();
    createConnections();
}

void ViewArbitrary::createLayout()
{
    if (m_table)
        tableView->setModel(m_table);
    // The delegate is parented to this view, so it lives as long as the view.
    tableView->setItemDelegate(new ArbitraryDelegate(m_model, this));
    tableView->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tableView->verticalHeader()->setFont(tableFont());
    tableView->horizontalHeader()->setFont(tableFont());
    // One filter serves three watched objects (the table, the count entry and the view itself);
    // eventFilter tells them apart.
    tableView->installEventFilter(this);
    if (m_keys)
        m_keys->ui->arbCount->installEventFilter(this);
    installEventFilter(this);
}

void ViewArbitrary::createConnections()
{
    vek::ArbitraryModel *table = m_table;
    // Without the keys page nothing is connected. Without a table only the three key connections
    // above the check are made, and the table and count keys refuse.
    if (!m_keys)
        return;
    connect(m_keys, &FuncSourLevelArbitrary::tableClicked, this, [this, table] {
        if (!table)
            return zoMessageBox::refuse(this);
        // m_editing turns true when the table view loses focus, as happens when an opened editor
        // takes it, so a second press of the table key commits instead of opening another editor.
        if (m_editing) {
            // Commits the open editor as its own Return key would.
            if (QWidget *focus = QApplication::focusWidget()) {
                // Posted rather than sent, so the Return reaches the editor after this slot
                // returns, as a press followed by a release.
                QApplication::postEvent(
                    focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                QApplication::postEvent(
                    focus, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
            }
        } else {
            // Opens the editor of the current cell; the table's focus-out that follows sets
            // m_editing.
            tableView->edit(tableView->currentIndex());
        }
    });
    connect(m_keys, &FuncSourLevelArbitrary::countClicked, this, [this, table] {
        if (!table)
            return zoMessageBox::refuse(this);
        // m_counting is true while the count entry has focus, so the same key toggles: from the
        // entry back to the table, or into the entry.
        if (m_counting)
            tableView->setFocus(Qt::OtherFocusReason);
        else
            m_keys->ui->arbCount->setFocus(Qt::OtherFocusReason);
    });
    connect(m_keys, &FuncSourLevelArbitrary::countEditingFinished, this, [this] {
        tableView->setFocus(Qt::OtherFocusReason);
    });
    if (!table)
        return;
    // For example, an entry of 12.6 becomes 13 points, applied at the table's current index.
    connect(m_keys, &FuncSourLevelArbitrary::countPrefixChanged, this, [this, table](double n) {
        // A count outside 3 to 100 cannot be entered; the table refuses it all the same.
        table->setCount(qRound(n), tableView->currentIndex());
    });
    // The count the table has now, then every change of it.
    m_keys->ui->arbCount->setValue(table->getCount());
    NewestValues::follow(table, &vek::ArbitraryModel::countUiChanged, this, [this](int n) {
        m_keys->ui->arbCount->setValue(n);
    });
    // Each refused edit opens a non-modal error box over the window, which deletes itself when
    // closed.
    NewestValues::follow(table, &vek::ArbitraryModel::errorOfEdit, this, [this](int error) {
        auto *box = new zoMessageBox(short(error), window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
    connect(tableView->selectionModel(),
        &QItemSelectionModel::currentChanged,
        this,
        [this](const QModelIndex &current) {
            // The table key is offered only while the current cell is editable.
            m_keys->setEditTable(current.flags() & Qt::ItemIsEditable);
        });
}

bool ViewArbitrary::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool focusIn = type == QEvent::FocusIn;
    const bool focusOut = type == QEvent::FocusOut;
    bool update = false;
    if (watched == this) {
        if (type == QEvent::Show) {
            // Showing the view resets both flags, so the page opens with neither key checked once
            // update runs below.
            m_editing = m_counting = false;
            m_active = update = true;
        } else if (type == QEvent::Hide) {
            m_active = false;
        }
    } else if (watched == tableView && (focusIn || focusOut)) {
        // A table focus-out means an editor took the focus (m_editing becomes true); focus coming
        // back in means the editor closed.
        m_editing = focusOut;
        m_counting = false;
        update = true;
    } else if (m_keys && watched == m_keys->ui->arbCount && (focusIn || focusOut)) {
        // Focus into the count entry sets m_counting, and its focus-out sets m_editing, just as
        // the table's does.
        m_editing = focusOut;
        m_counting = focusIn;
        update = true;
    }
    // Keys change only while the view is shown. Editing wins over counting, and with neither both
    // keys are unchecked.
    if (update && m_active && m_keys) {
        if (m_editing)
            m_keys->ui->table->setChecked(true);
        else if (m_counting)
            m_keys->ui->countButton->setChecked(true);
        else {
            m_keys->ui->table->setChecked(false);
            m_keys->ui->countButton->setChecked(false);
        }
    }
    // The base filter consumes nothing, so every watched event still reaches its target.
    return QWidget::eventFilter(watched, event);
}
