/*
 * Builds the advanced source settings page and wires the m-sync keys. createLayout asks
 * ModelInformation which rows apply: the ARB response row appears only when the model lists ARB
 * times, and the model's iocCutoff decides between a plain load-off timer and a cut-off group of
 * time, voltage, capacity and energy. timeChoices turns each of the model's time lists into
 * numbered choices. createConnections routes the three m-sync keys through a wrapper that looks up
 * the engine's Basic part on every click and refuses the key when there is none.
 */
#include "gui/shell/ViewSourceMore.h"

#include "commands/ValueObjects.h"
#include "engine/Basic.h"
#include "gui/shell/MeasureKeyPages.h"
#include "gui/shell/Ui_ViewTree.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/ZONode.h"
#include "gui/toolkit/zoMeasDoubleBox.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/ModelInformation.h"

#include <QTreeView>

namespace {

// The voltage range whose under-voltage entry gives the cut-off voltage its precision.
constexpr int HighVoltageKey = 1;

// Called at each key press rather than once at construction; callers check the result for null.
vek::Basic *engineBasic()
{
    return valueEngine().basic;
}

} // namespace

ViewSourceMore::ViewSourceMore(FuncSourMore *keys, QWidget *parent)
    : SettingsView(keys->m_editButton, false, parent)
    , m_keys(keys)
{
    createLayout();
    createConnections();
}

QMap<QString, QVariant> ViewSourceMore::timeChoices(const QVector<QPair<double, qint32>> &times)
{
    // The time as a read-out shows it: whole numbers in the prefix that fits.
    zoMeasDoubleBox format;
    // Whole numbers with automatic range, so a time of 0.0001 s reads as "100μs" rather than as 0.
    format.setSi(QStringLiteral("s"));
    format.setDecimals(0);
    format.setAutoRange(true);
    QMap<QString, QVariant> choices;
    for (int n = 0; n < times.size(); ++n) {
        const double seconds = times.at(n).first;
        // A zero time is labelled "0: OFF" whatever its position in the list, and stores 0.0.
        if (seconds == 0.0) {
            choices.insert(tr("0: OFF"), 0.0);
            continue;
        }
        format.setValue(seconds);
        // Other entries are numbered by their list position. The controller code in each pair is
        // not used: the stored value is the time in seconds.
        choices.insert(
            QStringLiteral("%1: ").arg(n) + format.text() + format.prefix() + QStringLiteral("s"),
            seconds);
    }
    return choices;
}

void ViewSourceMore::createLayout()
{
    const ModelInformation *model = ModelInformation::s_pSelf;
    const QMap<QString, QVariant> normalFast = { { tr("0: Normal"), 0 }, { tr("1: Fast"), 1 } };
    const QMap<QString, QVariant> enable = { { tr("0: Disable"), 0 }, { tr("1: Enable"), 1 } };
    const QMap<QString, QVariant> logic = { { tr("0: Positive"), 0 }, { tr("1: Negative"), 1 } };
    const QVector<QPair<double, qint32>> noTimes;
    // Without model information both lists are empty, which gives no ARB row and a soft-start row
    // with no choices.
    const auto &arbResponse = model ? model->arbResponse() : noTimes;
    const auto &softStart = model ? model->softStart() : noTimes;

    auto *root = new ZONode(QStringLiteral("Source"));
    ZONode *response = root->addChild(tr("Response"), 0, ZONode::Heading);
    response->addChild(tr("Voltage"), 174, ZONode::Choice, normalFast);
    response->addChild(tr("Conductance"), 101, ZONode::Choice, normalFast);
    if (!arbResponse.isEmpty())
        response->addChild(tr("ARB"), 90, ZONode::Choice, timeChoices(arbResponse));
    root->addChild(tr("Soft Start"), 126, ZONode::Choice, timeChoices(softStart));

    // The plain timer and the cut-off group exclude each other; with no model information the
    // timer is shown.
    if (!model || !model->iocCutoff()) {
        // Up to 3600000 in whole steps, and the value 0 displays as "0: OFF".
        root->addChild(tr("Load Off Timer[s]"),
            141,
            ZONode::Integer,
            { { QStringLiteral("MinValue"), 0 },
                { QStringLiteral("MaxValue"), 3600000 },
                { QStringLiteral("DecimalsValue"), 0 },
                { QStringLiteral("SingleStepValue"), 1 },
                { QStringLiteral("SpecialValueText"), tr("0: OFF") } });
    } else {
        // model is non-null in this branch, so its range tables and maxima are read without a
        // check.
        const BoundValue &uvp = ModelInformation::rangeValue(model->uvpMap(), HighVoltageKey);
        ZONode *cutoff = root->addChild(tr("Cutoff"), 0, ZONode::Heading);
        ZONode *time = cutoff->addChild(tr("ETime"), 0, ZONode::Heading);
        time->addChild(tr("State"), 155, ZONode::Choice, enable);
        time->addChild(tr("Level[s]"),
            154,
            ZONode::Real,
            { { QStringLiteral("DecimalsValue"), 0 }, { QStringLiteral("SingleStepValue"), 1 } });
        ZONode *voltage = cutoff->addChild(tr("Voltage"), 0, ZONode::Heading);
        voltage->addChild(tr("State"), 153, ZONode::Choice, enable);
        voltage->addChild(tr("Level[V]"),
            152,
            ZONode::Real,
            { { QStringLiteral("DecimalsValue"), uvp.m_decimals },
                { QStringLiteral("SingleStepValue"), uvp.m_step } });
        ZONode *capacity = cutoff->addChild(tr("Capacity"), 0, ZONode::Heading);
        capacity->addChild(tr("State"), 157, ZONode::Choice, enable);
        // Capacity and energy take SI-prefixed entry with 3 decimals, bounded below by 0.001 Ah
        // and by 1 Wh and above by the model's maxima.
        capacity->addChild(tr("Level[Ah]"),
            156,
            ZONode::RealSiPrefix,
            { { QStringLiteral("MinValue"), 0.001 },
                { QStringLiteral("MaxValue"), model->cutoffCapacityMax() },
                { QStringLiteral("DecimalsValue"), 3 } });
        ZONode *energy = cutoff->addChild(tr("Energy"), 0, ZONode::Heading);
        energy->addChild(tr("State"), 159, ZONode::Choice, enable);
        energy->addChild(tr("Level[Wh]"),
            158,
            ZONode::RealSiPrefix,
            { { QStringLiteral("MinValue"), 1 },
                { QStringLiteral("MaxValue"), model->cutoffEnergyMax() },
                { QStringLiteral("DecimalsValue"), 3 } });
    }

    ZONode *external = root->addChild(tr("External Control"), 0, ZONode::Heading);
    external->addChild(tr("CC/CR/CP"), 120, ZONode::Choice, enable);
    external->addChild(tr("CV"), 178, ZONode::Choice, enable);
    external->addChild(tr("CC Add"), 119, ZONode::Choice, enable);
    external->addChild(tr("Input Logic"), 143, ZONode::Choice, logic);

    setUpHeader(110);
    setTree(root);
    m_ui->treeView->resizeColumnToContents(0);
    finishLayout(firstNestedValueCell());
}

void ViewSourceMore::createConnections()
{
    connectEditKey();
    // The engine's answers are not shown: the m-sync keys follow the state it reports. Without
    // an engine the keys are refused.
    const auto onEngine = [this](void (*op)(vek::Basic *)) {
        return [this, op] {
            if (vek::Basic *basic = engineBasic())
                op(basic);
            else
                zoMessageBox::refuse(this);
        };
    };
    connect(m_keys->m_syncEnableButton,
        &QAbstractButton::clicked,
        this,
        onEngine([](vek::Basic *basic) {
            // Reads the current state first, so each press flips whatever the engine reports.
            basic->setMSyncState(!basic->getMSyncState());
        }));
    connect(
        m_keys->m_loadOnButton, &QAbstractButton::clicked, this, onEngine([](vek::Basic *basic) {
            basic->setMSyncStateImmediate(true);
        }));
    connect(
        m_keys->m_loadOffButton, &QAbstractButton::clicked, this, onEngine([](vek::Basic *basic) {
            basic->setMSyncStateImmediate(false);
        }));
}
