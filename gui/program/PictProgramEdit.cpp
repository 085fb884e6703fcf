/*
 * Builds the program-edit page: the selected program's name, two foldable panels (the program
 * properties: loop count and OPP, OCP and UVP entries; the last step: enable, load, level and slew
 * rate), the step table, and the FuncProgStep soft keys beside them. Values flow from the engine's
 * ProgramsModel and ProgramStepsModel into the table and entries, and edits go back through that
 * model: per-step settings through onStep, which locks the engine mutex and moves the model's row
 * cursor first, and panel values through the entries' valuePrefixChanged signals. An event filter
 * on the table and panel widgets switches the key mode and the checked keys as the focus moves,
 * and the table taking the focus folds both panels. Focus handling starts only once loadProgram
 * has loaded a selected program, and each mode handler stores m_mode before the range methods that
 * read it.
 */
#include "gui/program/PictProgramEdit.h"

#include "engine/ELoad.h"
#include "engine/EngineLock.h"
#include "engine/Program.h"
#include "engine/ProgramStepsModel.h"
#include "engine/ProgramsModel.h"
#include "engine/Status.h"
#include "gui/program/FuncProgStep.h"
#include "gui/program/ProgramStepsDelegate.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/ModelInformation.h"
#include "keywords/KeywordsProgram.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

using ioc::ProgramStep;

// Maximum heights the property and last-step panels unfold to; folded, each has a maximum height
// of 0.
constexpr int PropertyHeight = 72;
constexpr int LaststepHeight = 108;
// Duration of every fold and unfold animation, in milliseconds.
constexpr int FoldMs = 700;
// The level, slew-rate and dwell columns where the table has room for them.
constexpr int ValueColumnWidth = 75;
// Power range 5: the high voltage range with the high current range.
constexpr int HighPowerRange = 5;
// Protection entries step by one unit of their last shown decimal.
constexpr int ProtectOffset = -1;
const char EntryStyle[] = "color: rgb(255, 255, 255);\nbackground-color: rgb(60, 60, 60);";
const char LineStyle[] = "color: rgb(255, 255, 255);";

// Every label, entry and header font on the page comes from here, so they differ only in point
// size.
QFont panelFont(int pointSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(pointSize);
    return font;
}

// A centred 8-point label at least 40 pixels wide; the blank cursor keeps the pointer invisible
// over it.
QLabel *nameLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(panelFont(8));
    label->setMinimumWidth(40);
    label->setAlignment(Qt::AlignCenter);
    label->setCursor(Qt::BlankCursor);
    return label;
}

// A name label made narrower or wider by minWidth and aligned to the bottom, so the unit sits at
// the foot of its row.
QLabel *unitLabel(QWidget *parent, const char *name, const QString &text, int minWidth)
{
    QLabel *label = nameLabel(parent, name, text);
    label->setMinimumWidth(minWidth);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    return label;
}

// A value entry without spin buttons: values change by typing or through the soft keys, and the
// style sheet draws it light on dark grey.
zoDoubleSpinBox *entry(QWidget *parent, const char *name, int minWidth = 65)
{
    auto *box = new zoDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setFont(panelFont(8));
    box->setMaximumHeight(22);
    box->setMinimumWidth(minWidth);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setFrame(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setStyleSheet(QLatin1String(EntryStyle));
    box->setCursor(Qt::BlankCursor);
    return box;
}

// A plain one-pixel horizontal rule, drawn in the same white as the entries' text.
QFrame *line(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    frame->setStyleSheet(QLatin1String(LineStyle));
    return frame;
}

// A grid without spacing; both panels build their columns from these.
QGridLayout *grid(const char *name)
{
    auto *layout = new QGridLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    return layout;
}

// Rows of name label, entry and unit label; the entries' column stretches.
QGridLayout *valueGrid(const char *name, const QList<QList<QWidget *>> &rows)
{
    // Each inner list fills one row from column 0, so the entries of all rows line up in column 1.
    QGridLayout *layout = grid(name);
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column)
            layout->addWidget(rows[row][column], row, column);
    }
    // Only the entry column takes spare width; labels and units keep their minimum widths.
    layout->setColumnStretch(1, 1);
    return layout;
}

// The layout is installed on panel itself; the bottom margin of 3 keeps the rows off the rule
// below.
QHBoxLayout *panelRow(QWidget *panel, const char *name)
{
    auto *layout = new QHBoxLayout(panel);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 3);
    return layout;
}

// Used both when the last-step panel is built and whenever the model reports a new state, so both
// show the same text.
QString enabledText(bool on)
{
    return on ? PictProgramEdit::tr("    Enabled") : PictProgramEdit::tr("    Disabled");
}

QString loadText(bool on)
{
    return on ? PictProgramEdit::tr("    Load ON") : PictProgramEdit::tr("    Load OFF");
}

} // namespace

// Takes the program, model information and status from the ELoad instance; without one, all three
// are null and the page runs with no model, delegate or status updates.
PictProgramEdit::PictProgramEdit(const vek::LoadState &state, QWidget *parent)
    : PictProgramEdit(state,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->program() : nullptr,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->info() : nullptr,
        vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->status() : nullptr,
        parent)
{ }

// Every pointer argument may be null: each later use of m_program, m_info, m_status or the models
// is checked first, except in fillPanels.
PictProgramEdit::PictProgramEdit(const vek::LoadState &state,
    vek::Program *program,
    const ModelInformation *info,
    vek::Status *status,
    QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_program(program)
    , m_info(info)
    , m_status(status)
{
    // The table and the panel entries must exist before the model, delegate, fonts and event
    // filters are set on them.
    createForm();
    // Without a steps model the table stays empty, and connectPanels later returns early, so panel
    // entries commit nothing.
    if (ProgramStepsModel *model = steps())
        m_table->setModel(model);
    // The delegate needs the model information; without it the table uses Qt's default item
    // delegate.
    if (m_info)
        m_table->setItemDelegate(new ProgramStepsDelegate(m_state, m_info, this));
    QFont headerFont = panelFont(7);
    m_table->horizontalHeader()->setFont(headerFont);
    m_table->verticalHeader()->setFont(headerFont);
    m_table->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Level, slew rate and dwell start at ValueColumnWidth (fitValueColumns later narrows them),
    // the wait-after column gets 60, and every other column sizes to its contents, which needs a
    // model for the header's sections.
    for (int column = 0; column < ProgramStepsModel::ColumnCount; ++column) {
        if (column <= ProgramStepsModel::DwellColumn)
            m_table->setColumnWidth(column, ValueColumnWidth);
        else if (column == ProgramStepsModel::WaitAfterColumn)
            m_table->setColumnWidth(column, 60);
        else if (m_table->model())
            m_table->horizontalHeader()->setSectionResizeMode(
                column, QHeaderView::ResizeToContents);
    }
    // Focus changes of these widgets drive the soft keys through eventFilter.
    for (QWidget *watched : watchedWidgets())
        watched->installEventFilter(this);
    // Its width changes with the step numbers' column.
    m_table->viewport()->installEventFilter(this);
    // The rows need this 8-point font, while the headers keep their 7-point one set above.
    m_table->setFont(panelFont(8));
    // After the fonts, which would size the rows to them.
    m_table->verticalHeader()->setMinimumSectionSize(20);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    // The keys are created only now, after the table, because createLayout places them to its
    // right and createConnections reaches the panel entries.
    createWidgets();
    createLayout();
    createConnections();
    // Until a program is selected the keys show the no-program mode with "Edit" disabled;
    // loadProgram switches them.
    m_keys->setEditMode(FuncProgStep::ModeInPlace);
    m_keys->edit->setEnabled(false);
    // Both panels start folded; animateAlignment later opens them by animating this maximum
    // height.
    property->setMaximumHeight(0);
    laststep->setMaximumHeight(0);
    // The mode comes from the load state at construction; the mode handlers replace it later,
    // before they set ranges.
    m_mode = int(m_state.functionMode());
}

PictProgramEdit::~PictProgramEdit()
{
    // Hiding the page on its way out takes the focus from an entry, which commits: nothing may
    // reach the page while it is being taken apart.
    for (zoDoubleSpinBox *box : { setLoop, setOpp, setOcp, setUvp, setLastLev, setLastSr })
        disconnect(box, nullptr, this, nullptr);
    // The filters were installed in the constructor on the same widgets; removing them keeps focus
    // events of children still alive from reaching a half-destroyed page.
    for (QWidget *watched : watchedWidgets())
        watched->removeEventFilter(this);
    m_table->viewport()->removeEventFilter(this);
}

// The nine widgets whose focus changes eventFilter handles; the constructor and destructor both
// use this list, so they install and remove the same filters.
QList<QWidget *> PictProgramEdit::watchedWidgets() const
{
    return {
        m_table, setLoop, setOcp, setOpp, setUvp, funcLabel, loadLabel, setLastLev, setLastSr
    };
}

// Null when there is no program object.
ProgramsModel *PictProgramEdit::programs() const
{
    return m_program ? m_program->programsModel() : nullptr;
}

// Null when either the program object or its programs model is missing; callers check it before
// any use.
ProgramStepsModel *PictProgramEdit::steps() const
{
    ProgramsModel *model = programs();
    return model ? model->stepsModel() : nullptr;
}

// A program counts as selected when its name is not empty; panel commits and the last-step keys
// are dropped otherwise.
bool PictProgramEdit::programSelected() const
{
    ProgramsModel *model = programs();
    return model && !model->selectProgramName().isEmpty();
}

// --- Construction ---

void PictProgramEdit::createForm()
{
    // Builds the name box, the rules, the two panel widgets and the table; createLayout arranges
    // them later.
    setObjectName(QStringLiteral("PictProgramEdit"));
    setWindowTitle(QStringLiteral("PictProgramEdit"));
    resize(251, 244);
    setFont(panelFont(9));

    // Shows the selected program's path; with no focus of its own, the focus never stops on it
    // between table and entries.
    selectName = new QPlainTextEdit(this);
    selectName->setObjectName(QStringLiteral("selectName"));
    selectName->setReadOnly(true);
    selectName->setFocusPolicy(Qt::NoFocus);
    selectName->setMaximumHeight(36);
    selectName->setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    selectName->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    selectName->viewport()->setCursor(Qt::BlankCursor);
    upLine = line(this, "upLine");
    property = new QWidget(this);
    property->setObjectName(QStringLiteral("property"));
    laststep = new QWidget(this);
    laststep->setObjectName(QStringLiteral("laststep"));
    downLine = line(this, "downLine");
    createPanels();

    // The table accepts wheel focus so it can take the focus back whenever focusTable is called.
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setFocusPolicy(Qt::WheelFocus);
    // A key press on a cell opens the editor directly, besides double click and the edit key.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed);
    m_table->setAlternatingRowColors(true);
}

void PictProgramEdit::createPanels()
{
    // The loop entry sits alone in the left column of the property panel.
    loopLabel = nameLabel(property, "loopLabel", tr("Loop"));
    setLoop = entry(property, "setLoop", 60);
    // Wrapping lets stepping past the largest loop count go around to the lowest value, which
    // shows as "Infinite".
    setLoop->setWrapping(true);
    setLoop->setGroupSeparatorShown(false);
    setLoop->setDecimals(0);
    setLoop->setRange(0, ProgramStepsModel::MaxLoop);
    setLoop->setSingleStep(1);
    // A QSpinBox special-value text appears when the value equals the minimum, here 0.
    setLoop->setSpecialValueText(tr("Infinite"));
    setLoop->setValue(10000);
    oppLabel = nameLabel(property, "oppLabel", tr("OPPT"));
    setOpp = entry(property, "setOpp");
    oppUnit = unitLabel(property, "oppUnit", tr("W"), 15);
    ocpLabel = nameLabel(property, "ocpLabel", tr("OCPT"));
    setOcp = entry(property, "setOcp");
    ocpUnit = unitLabel(property, "ocpUnit", tr("A"), 15);
    uvpLabel = nameLabel(property, "uvpLabel", tr("UVP"));
    setUvp = entry(property, "setUvp");
    setUvp->setRange(-157, 157);
    setUvp->setValue(-157);
    // Shown at the minimum, which viewVoltRange later puts one step below the rated UVP minimum.
    setUvp->setSpecialValueText(tr("OFF"));
    setUvp->setPrefix(QString());
    setUvp->setSuffix(QString());
    uvpUnit = unitLabel(property, "uvpUnit", tr("V"), 15);

    // Property panel: the loop grid on the left, the OPP, OCP and UVP rows on the right.
    QHBoxLayout *propertyRow = panelRow(property, "horizontalLayout_2");
    QGridLayout *left = grid("LeftLayout");
    left->addWidget(loopLabel, 0, 0);
    left->addWidget(setLoop, 0, 1);
    propertyRow->addLayout(left);
    propertyRow->addLayout(valueGrid("rightLayout",
        { { oppLabel, setOpp, oppUnit },
            { ocpLabel, setOcp, ocpUnit },
            { uvpLabel, setUvp, uvpUnit } }));

    // Last-step panel: title, enable state and load state on the left, level and slew rate on the
    // right.
    titleLabel = nameLabel(laststep, "titleLabel", tr("Last Step"));
    titleLabel->setMinimumWidth(100);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Both state labels start at "Disabled" and "Load OFF"; fillPanels and the model's change
    // signals update them.
    funcLabel = nameLabel(laststep, "funcLabel", enabledText(false));
    loadLabel = nameLabel(laststep, "loadLabel", loadText(false));
    for (QLabel *label : { funcLabel, loadLabel }) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setStyleSheet(QLatin1String(EntryStyle));
    }
    levelLabel = nameLabel(laststep, "levelLabel", tr("Level"));
    setLastLev = entry(laststep, "setLastLev");
    levelUnit = unitLabel(laststep, "levelUnit", tr("A"), 30);
    srLabel = nameLabel(laststep, "srLabel", tr("SR"));
    setLastSr = entry(laststep, "setLastSr");
    srUnit = unitLabel(laststep, "srUnit", tr("A/μs"), 30);

    // Both panels use the same row layout, so folding one and unfolding the other keeps the
    // columns in place.
    QHBoxLayout *laststepRow = panelRow(laststep, "horizontalLayout_3");
    QGridLayout *left2 = grid("LeftLayout_2");
    left2->addWidget(titleLabel, 0, 0);
    left2->addWidget(funcLabel, 1, 0);
    left2->addWidget(loadLabel, 2, 0);
    laststepRow->addLayout(left2);
    laststepRow->addLayout(valueGrid("rightLayout_2",
        { { levelLabel, setLastLev, levelUnit }, { srLabel, setLastSr, srUnit } }));
}

// The soft keys belong to the page; their clicked signals are connected in createConnections.
void PictProgramEdit::createWidgets()
{
    m_keys = new FuncProgStep(this);
}

void PictProgramEdit::createLayout()
{
    // The page is a column of name, rules, panels and table on the left with the keys to its
    // right.
    auto *horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(2);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    auto *verticalLayout = new QVBoxLayout;
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w :
        std::initializer_list<QWidget *> { selectName, upLine, property, laststep, downLine })
        verticalLayout->addWidget(w);
    // Stretch 1 lets the table take all remaining height, growing or shrinking as a panel folds or
    // unfolds.
    verticalLayout->addWidget(m_table, 1);
    horizontalLayout->addLayout(verticalLayout);
    horizontalLayout->addWidget(m_keys);
}

void PictProgramEdit::createConnections()
{
    // The edit key's checked state enters or leaves editing; onEditChange handles both directions.
    connect(m_keys->edit, &FuncButton::clicked, this, &PictProgramEdit::onEditChange);
    // Running, paused and waiting states all show the active-program keys; only the idle state
    // goes back to browsing.
    if (m_status) {
        NewestValues::follow(
            m_status, &vek::Status::stateProgRunning, this, &PictProgramEdit::onStateActive);
        NewestValues::follow(
            m_status, &vek::Status::stateProgPause, this, &PictProgramEdit::onStateActive);
        NewestValues::follow(
            m_status, &vek::Status::stateProgWaiting, this, &PictProgramEdit::onStateActive);
        NewestValues::follow(
            m_status, &vek::Status::stateProgIdle, this, &PictProgramEdit::onStateIdle);
    }
    // Each program selection refills the panels and resets the keys through loadProgram.
    if (ProgramsModel *model = programs())
        NewestValues::follow(
            model, &ProgramsModel::programSelected, this, &PictProgramEdit::loadProgram);
    // Step keys, panel entries and panel keys are connected last, once every widget they name
    // exists.
    connectStepKeys();
    connectPanels();
    connectPanelKeys();
}

// Runs work on the step at the table's current row and does nothing without a model or a current
// cell.
void PictProgramEdit::onStep(const std::function<void(ProgramStepsModel *)> &work)
{
    ProgramStepsModel *model = steps();
    const QModelIndex current = m_table->currentIndex();
    if (!model || !current.isValid())
        return;
    // The cursor is shared with the remote queries: held from setRow() to the last use.
    vek::EngineLocker lock(&vek::engineMutex());
    // setRow returning 1 is taken as success; on any other result work is not run, and the lock is
    // released on return in both cases.
    if (model->setRow(unsigned(current.row())) == 1)
        work(model);
}

void PictProgramEdit::connectStepKeys()
{
    FuncProgStep *k = m_keys;
    // Inserts one step at the current row.
    connect(k->stepInsert, &FuncButton::clicked, this, [this] {
        // The step model takes rows only under the table's (invalid) root.
        if (ProgramStepsModel *model = steps())
            model->insertRows(m_table->currentIndex().row(), 1, QModelIndex());
    });
    // Deletes the current step; with no current cell nothing is removed.
    connect(k->stepDelete, &FuncButton::clicked, this, [this] {
        const QModelIndex current = m_table->currentIndex();
        // The model is fetched on each click because the steps model may change with the program.
        if (ProgramStepsModel *model = steps(); model && current.isValid())
            model->removeRows(current.row(), 1, QModelIndex());
    });
    connect(k->save, &FuncButton::clicked, this, [this] {
        if (m_program)
            m_program->save();
    });
    // The key's checked state becomes the step's load output.
    connect(k->load, &FuncButton::clicked, this, [this](bool on) {
        onStep([this, on](ProgramStepsModel *model) {
            model->setOutput(on);
            // Rechecks the keys from the model so the load key and the ramp key agree with what
            // was stored.
            m_keys->setStepLoad(on, model->ramp());
        });
    });
    // bit: a wait or a generate flag of the step.
    const auto flag = [this](FuncButton *key, auto bit) {
        connect(key, &FuncButton::clicked, this, [this, bit](bool on) {
            onStep([bit, on](ProgramStepsModel *model) {
                model->setTriggerBit(bit, on);
            });
        });
    };
    // Immediate and ramp set the step's transition; which key shows checked is set by setStepLoad
    // when the step is opened.
    connect(k->immediate, &FuncButton::clicked, this, [this] {
        onStep([](ProgramStepsModel *model) {
            model->setRamp(false);
        });
    });
    connect(k->ramp, &FuncButton::clicked, this, [this] {
        onStep([](ProgramStepsModel *model) {
            model->setRamp(true);
        });
    });
    // Each wait and generate key toggles its own bit of the current step, using the key's checked
    // state.
    flag(k->msync, ProgramStep::WaitMSync);
    flag(k->digital2In, ProgramStep::WaitDigital2);
    flag(k->bus, ProgramStep::WaitBus);
    flag(k->trigIn, ProgramStep::WaitTriggerIn);
    flag(k->cutoff, ProgramStep::WaitCutoff);
    flag(k->talink, ProgramStep::GenerateTALink);
    flag(k->trigOut, ProgramStep::GenerateTriggerOut);
    flag(k->digital0, ProgramStep::GenerateDigital0);
    flag(k->digital1, ProgramStep::GenerateDigital1);
    flag(k->digital2, ProgramStep::GenerateDigital2);
}

void PictProgramEdit::connectPanels()
{
    // Without a steps model at construction the panel entries are never connected, neither to
    // commit values nor to follow them.
    ProgramStepsModel *model = steps();
    if (!model)
        return;
    // Commits without a selected program are dropped.
    const auto commit = [this](zoDoubleSpinBox *box, const std::function<void(double)> &set) {
        connect(box, &zoDoubleSpinBox::valuePrefixChanged, this, [this, set](double v) {
            if (programSelected())
                set(v);
        });
    };
    // The value is clamped to 0..MaxLoop before the unsigned conversion, so a negative or
    // oversized entry stays in range.
    connect(setLoop, &zoDoubleSpinBox::valuePrefixChanged, this, [this, model](double v) {
        if (programSelected())
            model->setLoop(unsigned(qBound(0.0, v, double(ProgramStepsModel::MaxLoop))));
    });
    // OCP, OPP and the last step's level and slew rate go straight to the model once a program is
    // selected.
    commit(setOcp, [model](double v) {
        model->setRealLevel(ProgramStepsModel::OcpLevel, v);
    });
    commit(setOpp, [model](double v) {
        model->setRealLevel(ProgramStepsModel::OppLevel, v);
    });
    commit(setLastLev, [model](double v) {
        model->setLaststepLevel(v);
    });
    commit(setLastSr, [model](double v) {
        model->setLaststepSlewrate(v);
    });
    // The bottom position, one step below the rated minimum, is "OFF".
    connect(setUvp, &zoDoubleSpinBox::valuePrefixChanged, this, [this, model](double v) {
        if (!programSelected())
            return;
        // Anything below half a step over the minimum counts as the OFF position; e.g. with a
        // rated minimum of 1.0, a step of 0.1 and siFactor 1, the minimum is 0.9, the threshold
        // 0.95, so 0.9 switches UVP off and 1.0 keeps it on.
        if (v < (setUvp->minimum() + setUvp->singleStep() / 2) * setUvp->siFactor()) {
            model->setVoltageProtectionState(false);
            return;
        }
        // The state is switched on before the level is stored.
        model->setVoltageProtectionState(true);
        model->setRealLevel(ProgramStepsModel::UvpLevel, v);
    });

    // Model changes flow back into the entries, so remote edits and the program's stored values
    // show on the page.
    NewestValues::follow(
        model, &ProgramStepsModel::loopCountChanged, setLoop, [this](unsigned count) {
            setLoop->setValue(count);
        });
    NewestValues::follow(
        model, &ProgramStepsModel::progCurrentProtectChanged, setOcp, &zoDoubleSpinBox::setValue);
    NewestValues::follow(
        model, &ProgramStepsModel::progPowerProtectChanged, setOpp, &zoDoubleSpinBox::setValue);
    NewestValues::follow(
        model, &ProgramStepsModel::progVoltageProtectChanged, setUvp, &zoDoubleSpinBox::setValue);
    NewestValues::follow(
        model, &ProgramStepsModel::laststepLevelChanged, setLastLev, &zoDoubleSpinBox::setValue);
    NewestValues::follow(
        model, &ProgramStepsModel::laststepSlewrateChanged, setLastSr, &zoDoubleSpinBox::setValue);
    // The labels take the focus only while the last-step panel is open and shown: a remote
    // change must not pull the focus off the table, nor off another page.
    NewestValues::follow(model, &ProgramStepsModel::laststepStateChanged, this, [this](bool on) {
        funcLabel->setText(enabledText(on));
        if (m_keys->mode() == FuncProgStep::ModeLastStep && isVisible())
            funcLabel->setFocus(Qt::OtherFocusReason);
    });
    NewestValues::follow(model, &ProgramStepsModel::laststepOutputChanged, this, [this](bool on) {
        loadLabel->setText(loadText(on));
        if (m_keys->mode() == FuncProgStep::ModeLastStep && isVisible())
            loadLabel->setFocus(Qt::OtherFocusReason);
    });
    // Trip-state changes update the protection labels and, for a focused entry, the action key.
    NewestValues::follow(model,
        &ProgramStepsModel::progCurrentProtectTripStateChanged,
        this,
        &PictProgramEdit::onProgCurrentProtectTripStateChange);
    NewestValues::follow(model,
        &ProgramStepsModel::progPowerProtectTripStateChanged,
        this,
        &PictProgramEdit::onProgPowerProtectTripStateChange);
    NewestValues::follow(model,
        &ProgramStepsModel::progVoltageProtectTripStateChanged,
        this,
        &PictProgramEdit::onProgVoltageProtectTripStateChange);
}

void PictProgramEdit::connectPanelKeys()
{
    // Keys that choose an entry only move the focus there; eventFilter then updates the checked
    // keys.
    FuncProgStep *k = m_keys;
    connect(k->property, &FuncButton::clicked, this, &PictProgramEdit::onPropertyClicked);
    connect(k->action, &FuncButton::clicked, this, &PictProgramEdit::onActionClicked);
    // Each key moves the focus to its entry; the connection's receiver is the entry, so it ends
    // with that entry.
    const auto focusTo = [this](FuncButton *key, QWidget *target) {
        connect(key, &FuncButton::clicked, target, [target] {
            target->setFocus(Qt::OtherFocusReason);
        });
    };
    focusTo(k->loop, setLoop);
    focusTo(k->opp, setOpp);
    focusTo(k->ocp, setOcp);
    focusTo(k->uvp, setUvp);
    focusTo(k->lastLevel, setLastLev);
    focusTo(k->lastSlewrate, setLastSr);
    // Toggles the stored last-step state; the model's change signal then updates the label.
    connect(k->lastEnable, &FuncButton::clicked, this, [this] {
        if (ProgramStepsModel *model = steps(); model && programSelected())
            model->setLaststepState(!model->laststepState());
    });
    connect(k->lastLoad, &FuncButton::clicked, this, [this] {
        if (ProgramStepsModel *model = steps(); model && programSelected())
            model->setLaststepOutput(!model->laststepOutput());
    });
}

// --- Program selection and step editing ---

void PictProgramEdit::loadProgram()
{
    // Called on every program selection; an empty name means no program is selected.
    ProgramsModel *model = programs();
    const QString path = model ? model->selectProgramName() : QString();
    // Kept false while the panels are filled, so eventFilter ignores focus changes until the
    // program is in place.
    m_programLoaded = false;
    if (!path.isEmpty()) {
        // Precondition for fillPanels: a non-empty name here is taken to mean a steps model
        // exists.
        fillPanels();
        m_programLoaded = true;
        m_keys->setEditMode(FuncProgStep::ModeBrowse);
        m_keys->edit->setEnabled(true);
        // A remote selection while another page is shown leaves the keys with that page.
        if (isVisible())
            focusTable();
    } else {
        // With no program the keys go back to the mode shown at construction, and both panels
        // fold.
        m_keys->setEditMode(FuncProgStep::ModeInPlace);
        m_keys->edit->setEnabled(false);
        foldPanels();
    }
    // An empty path clears the name box.
    selectName->setPlainText(path);
}

void PictProgramEdit::fillPanels()
{
    // Reads every panel value from the model without a null check; only loadProgram calls this,
    // once a program name is set.
    ProgramStepsModel *model = steps();
    setLoop->setValue(model->loop());
    setOpp->setValue(model->realLevel(ProgramStepsModel::OppLevel));
    setOcp->setValue(model->realLevel(ProgramStepsModel::OcpLevel));
    // Sets each protection's action and label before its entry value is shown.
    onProgPowerProtectTripStateChange(model->trip(ProgramStepsModel::OppLevel));
    onProgCurrentProtectTripStateChange(model->trip(ProgramStepsModel::OcpLevel));
    onProgVoltageProtectTripStateChange(model->trip(ProgramStepsModel::UvpLevel));
    // With UVP switched off, the entry is set to its minimum, the OFF position.
    setUvp->setValue(model->voltageProtectionState() ? model->realLevel(ProgramStepsModel::UvpLevel)
                                                     : setUvp->minimum() * setUvp->siFactor());
    funcLabel->setText(enabledText(model->laststepState()));
    loadLabel->setText(loadText(model->laststepOutput()));
    setLastLev->setValue(model->laststepLevel());
    setLastSr->setValue(model->laststepSlewrate());
}

void PictProgramEdit::onEditChange(bool checked)
{
    // Leaving edit mode; this path is re-entered when focusTable makes eventFilter call
    // onEditChange(false) again.
    if (!checked) {
        // Guards against that recursion: the nested call returns at once while the outer one
        // finishes.
        if (m_leavingEdit)
            return;
        m_leavingEdit = true;
        // Waiting, suspended and running states count as active; every other state returns to
        // browsing.
        const int state = m_state.programRunState();
        const bool active = state == KeywordBridge_IdleWtgRun::WTG
            || state == KeywordBridge_IdleWtgRun::SUSP || state == KeywordBridge_IdleWtgRun::RUN;
        m_keys->setEditMode(active ? FuncProgStep::ModeActive : FuncProgStep::ModeBrowse);
        focusTable();
        // An edit made while the program runs, pauses or waits reaches the controller now.
        if (active && m_program)
            m_program->transferProgramObject(QString());
        m_leavingEdit = false;
        return;
    }
    // Entering edit mode needs a current cell and a steps model, and is refused while the property
    // panel is open.
    const QModelIndex current = m_table->currentIndex();
    ProgramStepsModel *model = steps();
    if (!model || !current.isValid() || m_propertyOpen)
        return;
    // Level, slew rate and dwell are edited in the cell itself; the other columns use the soft
    // keys.
    if (current.column() <= ProgramStepsModel::DwellColumn) {
        {
            // The lock is scoped to the setRow call, so it is released before the editor opens.
            vek::EngineLocker lock(&vek::engineMutex());
            if (model->setRow(unsigned(current.row())) != 1)
                return;
        }
        m_keys->setEditMode(FuncProgStep::ModeInPlace);
        // ModeInPlace is set before the editor opens, so the keys match the open editor.
        m_table->edit(current);
        return;
    }
    // Any column past dwell opens the keys for that column's setting.
    editStepSettings(current.column());
}

void PictProgramEdit::editStepSettings(int column)
{
    // Under the engine lock, picks the key group for the column and checks its keys from the
    // current step; nothing happens if setRow fails.
    onStep([this, column](ProgramStepsModel *model) {
        FuncProgStep *k = m_keys;
        switch (column) {
        case ProgramStepsModel::LoadColumn:
            k->setEditMode(FuncProgStep::ModeLoad);
            k->setStepLoad(model->output(), model->ramp());
            break;
        case ProgramStepsModel::WaitBeforeColumn:
            k->setEditMode(FuncProgStep::ModeWaitBefore);
            k->setTrigIn1(model->triggerBit(ProgramStep::WaitMSync),
                model->triggerBit(ProgramStep::WaitDigital2),
                model->triggerBit(ProgramStep::WaitBus));
            break;
        case ProgramStepsModel::WaitAfterColumn:
            k->setEditMode(FuncProgStep::ModeWaitAfter);
            k->setTrigIn2(model->triggerBit(ProgramStep::WaitTriggerIn),
                model->triggerBit(ProgramStep::WaitCutoff));
            break;
        case ProgramStepsModel::GenerateColumn:
            k->setEditMode(FuncProgStep::ModeGenerate);
            k->setTrigOut1(model->triggerBit(ProgramStep::GenerateTALink),
                model->triggerBit(ProgramStep::GenerateTriggerOut));
            break;
        // Every column not named above, including any column past the generate column, shows the
        // digital outputs.
        default:
            k->setEditMode(FuncProgStep::ModeDigital);
            k->setTrigOut2(model->triggerBit(ProgramStep::GenerateDigital0),
                model->triggerBit(ProgramStep::GenerateDigital1),
                model->triggerBit(ProgramStep::GenerateDigital2));
            break;
        }
    });
}

// The focus moves only while the page is visible, so a state change does not take the focus from
// another page.
void PictProgramEdit::onStateActive()
{
    m_keys->setEditMode(FuncProgStep::ModeActive);
    if (isVisible())
        focusTable();
}

// Same as onStateActive, but back to browsing when the program goes idle.
void PictProgramEdit::onStateIdle()
{
    m_keys->setEditMode(FuncProgStep::ModeBrowse);
    if (isVisible())
        focusTable();
}

void PictProgramEdit::focusTable()
{
    m_table->setFocus(Qt::OtherFocusReason);
}

// Both panels fold to zero height from whatever height they have now.
void PictProgramEdit::foldPanels()
{
    animateAlignment(property, QSize(QWIDGETSIZE_MAX, 0));
    animateAlignment(laststep, QSize(QWIDGETSIZE_MAX, 0));
}

// Each time the page appears the table gets the focus, which through eventFilter resets the keys
// and folds the panels.
void PictProgramEdit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusTable();
}

void PictProgramEdit::fitValueColumns()
{
    // Level, slew rate and dwell share the room before the Load column, so that the columns
    // the table opens on show whole however wide the step numbers grow; beyond it, it scrolls.
    QHeaderView *header = m_table->horizontalHeader();
    if (!m_table->model() || header->count() <= ProgramStepsModel::LoadColumn)
        return;
    // Room left in the viewport once the Load column is placed; e.g. a 300-pixel viewport and a
    // 90-pixel Load column leave 210, so each of the three columns gets 70.
    const int room =
        m_table->viewport()->width() - header->sectionSize(ProgramStepsModel::LoadColumn);
    // Bounded between the header's minimum section size and ValueColumnWidth: a 400-pixel viewport
    // gives 310 / 3 = 103, cut to 75.
    const int width = qBound(header->minimumSectionSize(), room / 3, ValueColumnWidth);
    for (int column = 0; column <= ProgramStepsModel::DwellColumn; ++column) {
        if (header->sectionSize(column) != width)
            header->resizeSection(column, width);
    }
}

// Translates focus moves among the table and panel widgets into key states; it never consumes an
// event.
bool PictProgramEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Viewport resizes refit the value columns whether or not a program is loaded.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitValueColumns();
    // Other events, and every focus event before a program is loaded, pass straight through.
    if (!m_programLoaded || (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut))
        return QWidget::eventFilter(watched, event);
    FuncProgStep *k = m_keys;
    const bool in = event->type() == QEvent::FocusIn;
    // The table losing the focus checks "Edit"; gaining it leaves editing and closes both panels.
    if (watched == m_table) {
        if (!in) {
            k->edit->setChecked(true);
        } else {
            // Called before the keys are unchecked, so the mode and focus are reset even if the
            // key was already unchecked.
            onEditChange(false);
            foldPanels();
            m_propertyOpen = false;
            k->edit->setChecked(false);
            k->property->setChecked(false);
        }
    } else if (in) {
        // Only focus-in is handled for panel widgets; focus-out is left to the next widget's
        // focus-in.
        if (watched == setLoop) {
            k->property->setChecked(true);
            k->loop->setChecked(true);
            k->viewClearAction();
            k->showOthersButton();
        } else if (watched == setOpp || watched == setOcp || watched == setUvp) {
            k->property->setChecked(true);
            k->clearOthersButton();
            if (watched == setOpp) {
                k->opp->setChecked(true);
                k->viewProtectAction(m_oppAction);
            } else if (watched == setOcp) {
                k->ocp->setChecked(true);
                k->viewProtectAction(m_ocpAction);
            } else {
                k->uvp->setChecked(true);
                k->viewProtectAction(m_uvpAction);
            }
        } else {
            // The last-step labels and entries only keep the property key checked.
            k->property->setChecked(true);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Panels ---

void PictProgramEdit::onPropertyClicked(bool checked)
{
    // Opening the property panel blocks in-place editing in onEditChange until it closes.
    m_propertyOpen = checked;
    // Opening clears the table selection and puts the focus on the loop entry, which checks the
    // loop key through eventFilter.
    if (checked) {
        m_keys->setEditMode(FuncProgStep::ModeProperty);
        m_table->clearSelection();
        setLoop->setFocus(Qt::OtherFocusReason);
        animateAlignment(property, QSize(QWIDGETSIZE_MAX, PropertyHeight));
    } else if (m_keys->mode() == FuncProgStep::ModeLastStep) {
        // Back from the last step to the properties rather than out of the panels.
        m_propertyOpen = true;
        // The key was unchecked by its own click, so it is checked again below to match the
        // reopened panel.
        m_keys->setEditMode(FuncProgStep::ModeProperty);
        setLoop->setFocus(Qt::OtherFocusReason);
        animateAlignment(laststep, QSize(QWIDGETSIZE_MAX, 0));
        animateAlignment(property, QSize(QWIDGETSIZE_MAX, PropertyHeight));
        m_keys->property->setChecked(true);
    } else {
        // Closing from the properties returns to browsing; focusing the table also folds both
        // panels.
        m_keys->setEditMode(FuncProgStep::ModeBrowse);
        focusTable();
    }
}

// With a protection entry focused, the key flips that protection; otherwise it opens the last-step
// panel.
void PictProgramEdit::onActionClicked()
{
    ProgramStepsModel *model = steps();
    if (!model)
        return;
    if (setOpp->hasFocus()) {
        // An action of 1 asks for trip and 0 asks for limit; m_oppAction and the label change only
        // through the trip-state handler, once the model reports the new state.
        model->setTrip(ProgramStepsModel::OppLevel, m_oppAction == 1);
    } else if (setOcp->hasFocus()) {
        model->setTrip(ProgramStepsModel::OcpLevel, m_ocpAction == 1);
    } else if (setUvp->hasFocus()) {
        model->setTrip(ProgramStepsModel::UvpLevel, m_uvpAction == 1);
    } else {
        // Reached when the loop entry has the focus and the key shows "Others": the property panel
        // folds while the last-step panel opens.
        m_keys->setEditMode(FuncProgStep::ModeLastStep);
        animateAlignment(property, QSize(QWIDGETSIZE_MAX, 0));
        animateAlignment(laststep, QSize(QWIDGETSIZE_MAX, LaststepHeight));
        funcLabel->setFocus(Qt::OtherFocusReason);
    }
}

// Animates the panel's maximum size from its present value to size; only property and laststep are
// passed.
void PictProgramEdit::animateAlignment(QWidget *panel, const QSize &size)
{
    if (!panel)
        return;
    // One slot per panel: property uses m_propertyFold, any other panel m_laststepFold.
    QPointer<QVariantAnimation> &running = panel == property ? m_propertyFold : m_laststepFold;
    // A running fold is stopped first; with DeleteWhenStopped it is then deleted and the pointer
    // becomes null.
    if (running)
        running->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(FoldMs);
    animation->setEasingCurve(QEasingCurve::InOutBack);
    // Starting from the present maximum size lets a reversal midway continue smoothly from where
    // the panel is.
    animation->setStartValue(panel->maximumSize());
    animation->setEndValue(size);
    // The curve overshoots both ends; a maximum size below zero is not a size.
    QPointer<QWidget> target(panel);
    connect(animation, &QVariantAnimation::valueChanged, this, [target](const QVariant &value) {
        if (target)
            target->setMaximumSize(value.toSize().expandedTo(QSize(0, 0)));
    });
    // Stored in the panel's slot so the next call for this panel can stop it.
    running = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// A tripping protection stores action 0, a limiting one 1; the same mapping applies for power and
// voltage below.
void PictProgramEdit::onProgCurrentProtectTripStateChange(bool trip)
{
    // The label then shows the new action, e.g. a tripping OCP reads "OCPT".
    m_ocpAction = trip ? 0 : 1;
    viewCurrentProtectAction(m_ocpAction);
}

void PictProgramEdit::onProgPowerProtectTripStateChange(bool trip)
{
    m_oppAction = trip ? 0 : 1;
    viewPowerProtectAction(m_oppAction);
}

void PictProgramEdit::onProgVoltageProtectTripStateChange(bool trip)
{
    m_uvpAction = trip ? 0 : 1;
    viewVoltProtectAction(m_uvpAction);
}

void PictProgramEdit::viewCurrentProtectAction(int action)
{
    ocpLabel->setText(action == 1 ? tr("OCPL") : tr("OCPT"));
    // The action key follows only while this entry has the focus; otherwise it belongs to another
    // entry.
    if (setOcp->hasFocus())
        m_keys->viewProtectAction(action);
}

void PictProgramEdit::viewPowerProtectAction(int action)
{
    oppLabel->setText(action == 1 ? tr("OPPL") : tr("OPPT"));
    if (setOpp->hasFocus())
        m_keys->viewProtectAction(action);
}

void PictProgramEdit::viewVoltProtectAction(int action)
{
    uvpLabel->setText(action == 1 ? tr("UVPL") : tr("UVPT"));
    if (setUvp->hasFocus())
        m_keys->viewProtectAction(action);
}

// --- Modes and ranges ---

void PictProgramEdit::setModeRows(
    bool ccColumns, bool oppShown, bool ocpShown, bool uvpShown, const QString &unit)
{
    // The slew-rate column and the last-step slew-rate row show only for ccColumns.
    m_table->setColumnHidden(ProgramStepsModel::SlewRateColumn, !ccColumns);
    for (QWidget *w : std::initializer_list<QWidget *> { oppLabel, setOpp, oppUnit, m_keys->opp })
        w->setVisible(oppShown);
    for (QWidget *w : std::initializer_list<QWidget *> { ocpLabel, setOcp, ocpUnit, m_keys->ocp })
        w->setVisible(ocpShown);
    // The UVP row hides, but its key is only disabled, unlike the OPP and OCP keys.
    for (QWidget *w : std::initializer_list<QWidget *> { uvpLabel, setUvp, uvpUnit })
        w->setVisible(uvpShown);
    m_keys->uvp->setEnabled(uvpShown);
    levelUnit->setText(unit);
    for (QWidget *w : std::initializer_list<QWidget *> { srLabel, setLastSr, srUnit })
        w->setVisible(ccColumns);
    m_keys->lastSlewrate->setEnabled(ccColumns);
}

// Range limits depend on m_mode, so each mode handler stores it first.
void PictProgramEdit::applyModeLimits()
{
    viewCurrRange(m_state.currentRange());
    viewVoltRange(m_state.voltageRange());
    viewLaststepRange();
}

// CC: OPP and UVP shown, OCP hidden, slew rates shown, level in amperes.
void PictProgramEdit::onCcModeUiChange()
{
    m_mode = int(KeywordBridge_CcCrCvCpArb::CC);
    setModeRows(true, true, false, true, tr("A"));
    applyModeLimits();
}

// Same rows and limits as CC; only the last-step level unit changes to volts, after
// onCcModeUiChange has set it.
void PictProgramEdit::onCcCvModeUiChange()
{
    onCcModeUiChange();
    levelUnit->setText(tr("V"));
}

// CR: all three protections shown, no slew rates, level in siemens.
void PictProgramEdit::onCrModeUiChange()
{
    m_mode = int(KeywordBridge_CcCrCvCpArb::CR);
    setModeRows(false, true, true, true, tr("S"));
    applyModeLimits();
}

// Same rows, unit and limits as CR.
void PictProgramEdit::onCrCvModeUiChange()
{
    onCrModeUiChange();
}

// CV: OPP and OCP shown, UVP hidden, level in volts.
void PictProgramEdit::onCvModeUiChange()
{
    m_mode = int(KeywordBridge_CcCrCvCpArb::CV);
    setModeRows(false, true, true, false, tr("V"));
    applyModeLimits();
}

// CP: OPP hidden, OCP and UVP shown, level in watts.
void PictProgramEdit::onCpModeUiChange()
{
    m_mode = int(KeywordBridge_CcCrCvCpArb::CP);
    setModeRows(false, false, true, true, tr("W"));
    applyModeLimits();
}

// The range argument is not used: OPP bounds come from HighPowerRange and OCP bounds from the high
// range.
void PictProgramEdit::viewCurrRange(KeywordBridge_LowMedHigh::values)
{
    if (!m_info)
        return;
    // OPP is not bounded in CP mode, where its row is hidden; OCP is not bounded in CC mode for
    // the same reason.
    if (m_mode != KeywordBridge_CcCrCvCpArb::CP) {
        ModelInformation::rangeValue(m_info->oppMap(), HighPowerRange)
            .setBoundValueWidget(setOpp, ProtectOffset);
    }
    if (m_mode != KeywordBridge_CcCrCvCpArb::CC) {
        ModelInformation::rangeValue(m_info->ocpMap(), int(KeywordBridge_LowMedHigh::HIGH))
            .setBoundValueWidget(setOcp, ProtectOffset);
    }
}

void PictProgramEdit::viewVoltRange(KeywordBridge_LowHigh::values range)
{
    if (!m_info)
        return;
    if (m_mode != KeywordBridge_CcCrCvCpArb::CP) {
        ModelInformation::rangeValue(m_info->oppMap(), HighPowerRange)
            .setBoundValueWidget(setOpp, ProtectOffset);
    }
    // UVP bounds follow the given voltage range, without the one-unit offset the protection
    // entries use.
    ModelInformation::rangeValue(m_info->uvpMap(), int(range)).setBoundValueWidget(setUvp, 0);
    // One step below the rated minimum: "OFF", the program's UVP switched off.
    const double step = setUvp->singleStep() * setUvp->siFactor();
    // Lowering the bounded minimum by one step adds the OFF position; the commit in connectPanels
    // maps that position back to UVP off.
    setUvp->setMinimum(setUvp->minimum() * setUvp->siFactor() - step);
}

// Bounds the last-step entries for the current mode; slew rate is bounded only in CC mode, the
// only one that shows it.
void PictProgramEdit::viewLaststepRange()
{
    if (!m_info)
        return;
    const int high = int(KeywordBridge_LowMedHigh::HIGH);
    switch (m_mode) {
    case KeywordBridge_CcCrCvCpArb::CC:
        ModelInformation::rangeValue(m_info->currentMap(), high).setBoundValueWidget(setLastLev, 0);
        ModelInformation::rangeValue(m_info->slewRateMap(), high).setBoundValueWidget(setLastSr, 0);
        break;
    // CR is the one mode whose last-step level range follows the state's present current range
    // rather than a fixed high range.
    case KeywordBridge_CcCrCvCpArb::CR:
        ModelInformation::rangeValue(m_info->conductanceMap(), int(m_state.currentRange()))
            .setBoundValueWidget(setLastLev, 0);
        break;
    case KeywordBridge_CcCrCvCpArb::CV:
        ModelInformation::rangeValue(m_info->voltageMap(), int(KeywordBridge_LowHigh::HIGH))
            .setBoundValueWidget(setLastLev, 0);
        break;
    case KeywordBridge_CcCrCvCpArb::CP:
        ModelInformation::rangeValue(m_info->powerMap(), HighPowerRange)
            .setBoundValueWidget(setLastLev, 0);
        break;
    // Any other mode value leaves both entries' bounds as they were.
    default:
        break;
    }
}
