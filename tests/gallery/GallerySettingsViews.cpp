// The measurement screen's settings tree views beside their soft-key pages: integral,
// acquisition (at rest and with the source list open), display items, transient trigger and the
// advanced source settings (a model with the cut-off function and one without, each also with
// its soft-start list open). Their rows read stand-in values registered under the instrument's
// value ids.

#include "gui/shell/MeasureKeyPages.h"
#include "gui/shell/ViewAcquire.h"
#include "gui/shell/ViewData.h"
#include "gui/shell/ViewMore.h"
#include "gui/shell/ViewSourceMore.h"
#include "gui/shell/ViewTrigger.h"
#include "remote/ZOValueManager.h"
#include "remote/ZOValue_bool8_t.h"
#include "remote/ZOValue_int32_t.h"
#include "remote/ZOValue_keyword.h"
#include "remote/ZOValue_real64_t.h"
#include "tests/gallery/Gallery.h"
#include "tests/instrument/SingleUnitModel.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QTreeView>

#include <cstdio>

namespace {

const QSize screen(320, 240);

// Values under the views' ids, set as after a typical set-up; the registry is the process's
// current one while they live.
struct StandInValues
{
    StandInValues()
    {
        gate.setValue(1);
        autoReset.setValue(true);
        source.setValue(1);
        count.setLimits(1, 65536);
        count.setValue(100);
        // The editors take their ranges from the limits.
        delay.setLimits(0, 100);
        delay.setValue(0.5);
        interval.setValue(true);
        time.setLimits(0.0002, 3600);
        time.setValue(0.01);
        aperture.setLimits(0.0002, 1);
        aperture.setValue(0.005);
        elapsed.setValue(true);
        capacity.setValue(true);
        transientSource.setValue(8);
        transientDelay.setLimits(0, 100);
        transientDelay.setValue(0.000250);
        voltageResponse.setValue(1);
        arbResponse.setLimits(0, 1);
        arbResponse.setValue(0.0001);
        softStart.setLimits(0, 1);
        softStart.setValue(0.0005);
        loadOffTimer.setLimits(0, 3600000);
        timeCutoffState.setValue(true);
        timeCutoff.setLimits(0, 3600000);
        timeCutoff.setValue(120);
        voltageCutoff.setLimits(0, 150);
        voltageCutoff.setValue(10.5);
        capacityCutoff.setLimits(0, 999999);
        capacityCutoff.setValue(2.5);
        energyCutoff.setLimits(0, 9999999);
        energyCutoff.setValue(1500);
        externalLogic.setValue(1);
    }

    zostd::ZOValueManager registry;
    zostd::ZOValue_keyword gate { 414, nullptr };
    zostd::ZOValue_bool8_t autoReset { 415 };
    zostd::ZOValue_keyword source { 2109, nullptr };
    zostd::ZOValue_int32_t count { 2105 };
    zostd::ZOValue_real64_t delay { 2106 };
    zostd::ZOValue_bool8_t interval { 2111 };
    zostd::ZOValue_real64_t time { 2110 };
    zostd::ZOValue_real64_t aperture { 501 };
    zostd::ZOValue_bool8_t elapsed { 1011 };
    zostd::ZOValue_bool8_t capacity { 1012 };
    zostd::ZOValue_bool8_t energy { 1013 };
    zostd::ZOValue_keyword transientSource { 2209, nullptr };
    zostd::ZOValue_real64_t transientDelay { 2206 };
    zostd::ZOValue_keyword voltageResponse { 174, nullptr };
    zostd::ZOValue_keyword conductanceResponse { 101, nullptr };
    zostd::ZOValue_real64_t arbResponse { 90 };
    zostd::ZOValue_real64_t softStart { 126 };
    zostd::ZOValue_int32_t loadOffTimer { 141 };
    zostd::ZOValue_bool8_t timeCutoffState { 155 };
    zostd::ZOValue_real64_t timeCutoff { 154 };
    zostd::ZOValue_bool8_t voltageCutoffState { 153 };
    zostd::ZOValue_real64_t voltageCutoff { 152 };
    zostd::ZOValue_bool8_t capacityCutoffState { 157 };
    zostd::ZOValue_real64_t capacityCutoff { 156 };
    zostd::ZOValue_bool8_t energyCutoffState { 159 };
    zostd::ZOValue_real64_t energyCutoff { 158 };
    zostd::ZOValue_bool8_t externalFunction { 120 };
    zostd::ZOValue_bool8_t externalVoltage { 178 };
    zostd::ZOValue_bool8_t externalAdd { 119 };
    zostd::ZOValue_keyword externalLogic { 143, nullptr };
};

// The view and its page side by side, as the measurement screen places them; `shown` runs on
// the view once it has the focus.
template <class View, class Page>
void shootView(Gallery &gallery, const QString &name, const std::function<void(View *)> &shown = {})
{
    auto *host = new QWidget;
    auto *page = new Page(host);
    auto *view = new View(page, host);
    auto *layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    layout->addWidget(page);
    gallery.shoot(name, host, screen, [view, shown] {
        view->template findChild<QTreeView *>()->setFocus(Qt::OtherFocusReason);
        if (shown)
            shown(view);
    });
}

// The advanced source settings on a model with the cut-off function (the board template's) and
// on one without: the tree at rest and with the soft-start list open.
void sourceMoreViews(Gallery &gallery)
{
    const struct
    {
        const char *name;
        const char *cutoff;
    } models[] = {
        { "cutoff", "1" },
        { "timer", "0" },
    };
    for (const auto &m : models) {
        BoardRootFixture root;
        QString text = QString::fromUtf8(SingleUnitModel::ratings());
        text.replace(QRegularExpression(QStringLiteral("<ioc-cutoff-function enable=\"1\"/>")),
            QStringLiteral("<ioc-cutoff-function enable=\"%1\"/>").arg(QLatin1String(m.cutoff)));
        const std::unique_ptr<ModelInformation> model = SingleUnitModel::load(root, text.toUtf8());
        if (!model) {
            std::fprintf(stderr, "vek-gallery: settingsviews: a model file cannot be read\n");
            gallery.fail();
            return;
        }
        const QString name = QStringLiteral("settings-source-more-%1").arg(QLatin1String(m.name));
        shootView<ViewSourceMore, FuncSourMore>(gallery, name);
        shootView<ViewSourceMore, FuncSourMore>(
            gallery, name + QStringLiteral("-soft-start-editor"), [](ViewSourceMore *view) {
                auto *tree = view->findChild<QTreeView *>();
                tree->setCurrentIndex(tree->model()->index(1, 1));
                view->onItemEdit();
            });
    }
}

} // namespace

void gallerySettingsViews(Gallery &gallery)
{
    StandInValues values;
    shootView<ViewData, FuncData>(gallery, QStringLiteral("settings-data"));
    shootView<ViewAcquire, FuncAcquire>(gallery, QStringLiteral("settings-acquire"));
    shootView<ViewAcquire, FuncAcquire>(
        gallery, QStringLiteral("settings-acquire-source-editor"), [](ViewAcquire *view) {
            view->onItemEdit();
        });
    shootView<ViewAcquire, FuncAcquire>(
        gallery, QStringLiteral("settings-acquire-delay-editor"), [](ViewAcquire *view) {
            auto *tree = view->findChild<QTreeView *>();
            tree->setCurrentIndex(tree->model()->index(2, 1, tree->model()->index(0, 0)));
            view->onItemEdit();
        });
    shootView<ViewMore, FuncDisplay>(gallery, QStringLiteral("settings-more"));
    shootView<ViewTrigger, FuncProgTrigger>(gallery, QStringLiteral("settings-trigger"));
    shootView<ViewTrigger, FuncProgTrigger>(
        gallery, QStringLiteral("settings-trigger-delay-editor"), [](ViewTrigger *view) {
            auto *tree = view->findChild<QTreeView *>();
            tree->setCurrentIndex(tree->model()->index(1, 1, tree->model()->index(0, 0)));
            view->onItemEdit();
        });
    sourceMoreViews(gallery);
}
