/*
 * Builds the run panel's form, binds the steps table to the engine's step model, and follows the
 * engine's program, step, loop and state signals into the name box, the row selection, the loop
 * labels and the key page. Presses of the run keys call the matching Program operation; F5 goes
 * through onTrigger(), which picks MSync or trigger from the key's label. fitColumns() fits the
 * columns to the viewport width, and viewport resizes and section resizes reach it only through
 * fitColumnsLater(): m_fitPosted merges requests into one queued call, and m_fitting drops the
 * requests raised by the fit itself.
 */
#include "gui/program/ViewProgram.h"

#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramStepsModel.h"
#include "engine/ProgramsModel.h"
#include "engine/Status.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/program/ProgramStepIconDelegate.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/zoMessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const char SmallFont[] = "font: 7pt \"DejaVu Sans\";";

QFont smallFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(7);
    return font;
}

QLabel *loopLabel(QWidget *parent, const char *name, const QString &text, Qt::Alignment align)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(smallFont());
    label->setAlignment(align | Qt::AlignBottom);
    return label;
}

} // namespace

// With no engine root, both pointers are null and the view shows an empty table with no key
// wiring.
ViewProgram::ViewProgram(FuncProgExecute *keys, QWidget *parent)
    : ViewProgram(keys,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->program() : nullptr,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->status() : nullptr,
        parent)
{ }

ViewProgram::ViewProgram(
    FuncProgExecute *keys, vek::Program *program, vek::Status *status, QWidget *parent)
    : QWidget(parent)
    , m_keys(keys)
    , m_program(program)
    , m_status(status)
{
    createForm();
    // Every key starts off, overriding the page's initial all-enabled state, until
    // onProgramSelect() or a state signal enables some.
    disableKeys();
    if (ProgramStepsModel *model = steps())
        tableView->setModel(model);
    tableView->horizontalHeader()->setFont(smallFont());
    tableView->verticalHeader()->setFont(smallFont());
    tableView->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without a steps model the header has no sections to size, so this is skipped.
    if (tableView->model()) {
        tableView->setColumnWidth(ProgramStepsModel::LevelColumn, 60);
        for (int column = ProgramStepsModel::SlewRateColumn;
             column <= ProgramStepsModel::GenerateColumn;
             ++column)
            tableView->horizontalHeader()->setSectionResizeMode(
                column, QHeaderView::ResizeToContents);
    }
    // After the fonts, which would size the rows to them.
    tableView->verticalHeader()->setMinimumSectionSize(12);
    tableView->verticalHeader()->setDefaultSectionSize(12);
    // Hidden until a program is selected; onProgramSelect() shows them.
    for (QLabel *label : { currentLoop, labelSlash, loop })
        label->hide();
    createConnections();
    // The viewport's width changes with the soft-key bar; a section's with the steps shown.
    tableView->viewport()->installEventFilter(this);
    // Together with the viewport filter, this is one of the two triggers of the column fit.
    connect(tableView->horizontalHeader(),
        &QHeaderView::sectionResized,
        this,
        &ViewProgram::fitColumnsLater);
}

bool ViewProgram::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tableView->viewport() && event->type() == QEvent::Resize)
        fitColumnsLater();
    // The event is passed on, never consumed.
    return QWidget::eventFilter(watched, event);
}

void ViewProgram::fitColumnsLater()
{
    // Requests raised while a fit runs are its own echoes and are dropped; further requests made
    // before the queued call runs share that call.
    if (m_fitting || m_fitPosted)
        return;
    m_fitPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the fit, so requests made after it can post again.
            m_fitPosted = false;
            fitColumns();
        },
        Qt::QueuedConnection);
}

void ViewProgram::fitColumns()
{
    QHeaderView *header = tableView->horizontalHeader();
    if (m_fitting || !tableView->model())
        return;
    // Restores m_fitting to false on every return path.
    const QScopedValueRollback<bool> fitting(m_fitting, true);
    // room is the viewport's width; right sums the widths of the columns shown so far.
    const int room = tableView->viewport()->width();
    int right = 0;
    for (int column = 0; column < header->count(); ++column) {
        bool hide = true;
        int width = 0;
        // A hidden slew-rate column adds no width. Since right only grows, once one column
        // overflows every later one is hidden too: with room 300 and widths 60, 80, 100 and 90,
        // the running sums 60, 140, 240 and 330 hide the fourth column and all after it.
        if (column != ProgramStepsModel::SlewRateColumn || m_slewRateShown) {
            width = columnWidth(column);
            right += width;
            hide = right > room;
        }
        // Only a change is made: every show, hide or resize of a section announces itself and
        // brings this back; with nothing left to change, the fit comes to rest.
        if (header->isSectionHidden(column) != hide)
            header->setSectionHidden(column, hide);
        // Shown contents-sized sections are set to the width counted above, so the sum checked
        // equals what is laid out.
        if (!hide && header->sectionResizeMode(column) == QHeaderView::ResizeToContents
            && header->sectionSize(column) != width)
            header->resizeSection(column, width);
    }
}

namespace {
// The header's measure of a section's heading, which it gives (as sectionSizeHint()) only for
// a section shown.
struct HeadingSize : QHeaderView
{
    using QHeaderView::sectionSizeFromContents;
};
} // namespace

int ViewProgram::columnWidth(int column)
{
    QHeaderView *header = tableView->horizontalHeader();
    // A column sized to its contents is as wide as the header sizes it when shown, hidden or
    // not; another keeps the width it had when last shown.
    if (header->sectionResizeMode(column) == QHeaderView::ResizeToContents) {
        // The member pointer has QHeaderView's type, so it applies to the header itself and
        // reaches the protected measure without a cast.
        const int heading = (header->*(&HeadingSize::sectionSizeFromContents))(column).width();
        // Called through QAbstractItemView, where sizeHintForColumn() is public; the virtual call
        // still reaches QTableView's version.
        const int cells =
            static_cast<const QAbstractItemView *>(tableView)->sizeHintForColumn(column);
        return qBound(
            header->minimumSectionSize(), qMax(cells, heading), header->maximumSectionSize());
    }
    // Recorded only while shown, since a hidden section's size does not give its width; a column
    // never seen shown takes the default section size.
    if (!header->isSectionHidden(column))
        m_shownWidths[column] = header->sectionSize(column);
    return m_shownWidths.value(column, header->defaultSectionSize());
}

ProgramsModel *ViewProgram::programs() const
{
    return m_program ? m_program->programsModel() : nullptr;
}

ProgramStepsModel *ViewProgram::steps() const
{
    ProgramsModel *model = programs();
    return model ? model->stepsModel() : nullptr;
}

void ViewProgram::createForm()
{
    setObjectName(QStringLiteral("ViewProgram"));
    setWindowTitle(QStringLiteral("ViewProgram"));
    resize(396, 279);
    setStyleSheet(QString());
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);

    programName = new QPlainTextEdit(this);
    programName->setObjectName(QStringLiteral("programName"));
    programName->setReadOnly(true);
    programName->setMaximumHeight(28);
    programName->setFont(smallFont());
    programName->setStyleSheet(QLatin1String(SmallFont));
    programName->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No pointer shows over the read-only name.
    programName->viewport()->setCursor(Qt::BlankCursor);
    // The name box spans rows 0 and 1 of column 0, and the spacer in column 1 pushes the loop
    // labels in columns 2 and 3 to the right.
    gridLayout->addWidget(programName, 0, 0, 2, 1);
    gridLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1, 2, 1);

    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    currentLoop = loopLabel(this, "currentLoop", QStringLiteral("0"), Qt::AlignRight);
    currentLoop->setContentsMargins(2, 0, 0, 0); // clear of the name's box beside it
    labelSlash = loopLabel(this, "labelSlash", QStringLiteral("/"), Qt::AlignHCenter);
    loop = loopLabel(this, "loop", QStringLiteral("100000"), Qt::AlignLeft);
    for (QLabel *label : { currentLoop, labelSlash, loop })
        horizontalLayout->addWidget(label);
    gridLayout->addLayout(horizontalLayout, 0, 2, 2, 2);
    verticalLayout->addLayout(gridLayout);

    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setStyleSheet(QLatin1String(SmallFont));
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setAlternatingRowColors(true);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table, as parent, owns it; this view uses the icon delegate, not ProgramStepsDelegate.
    tableView->setItemDelegate(new ProgramStepIconDelegate(tableView));
    tableView->horizontalHeader()->setMinimumSectionSize(27);
    verticalLayout->addWidget(tableView);
}

void ViewProgram::createConnections()
{
    if (ProgramsModel *model = programs())
        NewestValues::follow(
            model, &ProgramsModel::programSelected, this, &ViewProgram::onProgramSelect);
    if (ProgramStepsModel *model = steps()) {
        NewestValues::follow(
            model, &ProgramStepsModel::loopCountChanged, loop, [this](unsigned count) {
                // A loop count of 0 reads Infinite; a count of 5 reads 5.
                loop->setText(count == 0 ? tr("Infinite") : QString::number(count));
            });
    }
    if (m_program) {
        NewestValues::follow(m_program,
            &vek::Program::transientStepChanged,
            this,
            &ViewProgram::onTransientStepChange);
        NewestValues::follow(m_program,
            &vek::Program::transientLoopChanged,
            this,
            &ViewProgram::onTransientLoopChange);
    }
    if (m_status) {
        NewestValues::follow(
            m_status, &vek::Status::stateProgIdle, this, &ViewProgram::onStateIdle);
        NewestValues::follow(
            m_status, &vek::Status::stateProgRunning, this, &ViewProgram::onStateRun);
        NewestValues::follow(
            m_status, &vek::Status::stateProgPause, this, &ViewProgram::onStatePause);
        NewestValues::follow(
            m_status, &vek::Status::stateProgWaiting, this, &ViewProgram::onStateWtg);
    }
    // Without keys or a program, the run keys are left unconnected.
    if (!m_keys || !m_program)
        return;
    // The results of these four are not shown: a refused start brings no state change.
    vek::Program *program = m_program;
    // The lambdas capture the program pointer, and passing this as context ends the connections
    // along with the view.
    connect(m_keys->m_initiateButton, &FuncButton::clicked, this, [program] {
        program->initiateTransient(QString());
    });
    connect(m_keys->m_abortButton, &FuncButton::clicked, this, [program] {
        program->abortTransient();
    });
    connect(m_keys->m_suspendButton, &FuncButton::clicked, this, [program] {
        program->triggerTransientSupend();
    });
    connect(m_keys->m_resumeButton, &FuncButton::clicked, this, [program] {
        program->triggerTransientResume();
    });
    connect(m_keys->m_msyncButton, &FuncButton::clicked, this, &ViewProgram::onTrigger);
}

void ViewProgram::disableKeys()
{
    if (!m_keys)
        return;
    for (FuncButton *key : { m_keys->m_initiateButton,
             m_keys->m_abortButton,
             m_keys->m_suspendButton,
             m_keys->m_resumeButton,
             m_keys->m_msyncButton })
        key->setEnabled(false);
}

void ViewProgram::onCcModeUiChange()
{
    // Fitted at once rather than queued, so the slew-rate column shows or hides immediately.
    m_slewRateShown = true;
    fitColumns();
}

void ViewProgram::onNotCcModeUiChange()
{
    m_slewRateShown = false;
    fitColumns();
}

void ViewProgram::onProgramSelect()
{
    ProgramsModel *model = programs();
    const QString path = model ? model->selectProgramName() : QString();
    programName->setPlainText(path);
    // An empty path counts as no selection: all keys go off and the loop labels hide. A path
    // enables Initiate alone and leaves the other keys as they were.
    const bool selected = !path.isEmpty();
    if (m_keys) {
        if (selected)
            m_keys->m_initiateButton->setEnabled(true);
        else
            disableKeys();
    }
    for (QLabel *label : { currentLoop, labelSlash, loop })
        label->setVisible(selected);
}

void ViewProgram::onTransientStepChange(unsigned step)
{
    // step is 1-based: step 3 selects row 2, and step 0 leaves the selection as it is.
    if (step > 0)
        tableView->selectRow(int(step) - 1);
}

void ViewProgram::onTransientLoopChange(unsigned count)
{
    currentLoop->setText(QString::number(count));
}

void ViewProgram::setState(int state)
{
    if (m_keys)
        m_keys->setState(FuncProgExecute::state(state));
}

void ViewProgram::onStateIdle()
{
    setState(FuncProgExecute::StateIdle);
}

void ViewProgram::onStateRun()
{
    setState(FuncProgExecute::StateRun);
}

void ViewProgram::onStatePause()
{
    setState(FuncProgExecute::StatePause);
}

void ViewProgram::onStateWtg()
{
    // The waiting signal always maps to StateWaitMSync, so F5 then reads MSync and onTrigger()
    // calls msyncTransient().
    setState(FuncProgExecute::StateWaitMSync);
}

void ViewProgram::onTrigger()
{
    if (!m_keys || !m_program)
        return;
    const vek::SCPIERR_T result =
        m_keys->isMSyncState() ? m_program->msyncTransient() : m_program->triggerTransient();
    // A zero result is success and shows nothing; any other code opens a modal zoMessageBox built
    // from it.
    if (result == 0)
        return;
    zoMessageBox box(result, this, false);
    box.exec();
}
