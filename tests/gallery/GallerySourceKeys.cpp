// The source key pages: the mode page in each load and waveform state, the range page in CC and
// CR for the template's model and a model with Low and High ranges only, and the level page's
// basic keys in each mode and its arbitrary-table keys, and the preset page in recall, store and
// key-lock mode, the level view in each mode (the I-V plot over a table of points), the
// arbitrary table beside its keys (at rest and with an open editor), the pulse view (CC, CR, with
// the period and the high time) and the sine view beside their keys. The basic keys'
// second-colour stripes are probed: each must show the colour of the entry it selects.

#include "engine/ArbitraryModel.h"
#include "engine/LoadState.h"
#include "gui/source/FuncSourLevel.h"
#include "gui/source/FuncSourLevelArbitrary.h"
#include "gui/source/FuncSourLevelBasic.h"
#include "gui/source/FuncSourMemory.h"
#include "gui/source/FuncSourMode.h"
#include "gui/source/FuncSourRange.h"
#include "gui/source/FuncSourWaveform.h"
#include "gui/source/ViewArbitrary.h"
#include "gui/source/ViewPulseWaveform.h"
#include "gui/source/ViewSet.h"
#include "gui/source/ViewSetForm.h"
#include "gui/source/ViewSineWaveform.h"
#include "gui/source/ViewWaveformForms.h"
#include "gui/toolkit/FreqDoubleSpinBox.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "tests/gallery/Gallery.h"
#include "tests/instrument/SingleUnitModel.h"

#include <QHBoxLayout>
#include <QImage>
#include <QRegularExpression>
#include <QTableView>

#include <cstdio>

namespace {

// The load state the source views show, as the engine would report it.
vek::LoadState &shownState()
{
    // One state serves the whole file and is built on first use. Every view here gets a reference
    // to it, so a mode written into it is what the next view is built from.
    static vek::LoadState state;
    return state;
}

// Size of every key-page shot in this file.
const QSize column(70, 240);

// The template's model without its Medium current and conductance ranges.
QByteArray lowHighRatings()
{
    // Removes each med-curr-range and med-cond-range block, tags included. The lazy .*? and the \1
    // back-reference tie each opening tag to its own closing tag, so a curr block ends at the
    // first closing curr tag and no other range is removed.
    QString text = QString::fromUtf8(SingleUnitModel::ratings());
    text.remove(QRegularExpression(QStringLiteral("<med-(curr|cond)-range>.*?</med-\\1-range>")));
    return text.toUtf8();
}

// One fresh page per state: the mode slot is applied before the load slot, and each shot is named
// after the state.
void modePages(Gallery &gallery)
{
    using Mode = FuncSourMode;
    const struct
    {
        const char *name;
        void (Mode::*mode)();
        void (Mode::*load)();
    } states[] = {
        { "mode-cc-load-off", &Mode::onCcModeUiChange, &Mode::onLoadOffUiChange },
        { "mode-cv-load-on", &Mode::onCvModeUiChange, &Mode::onLoadOnUiChange },
        { "mode-cr-pulse-or-short", &Mode::onCrModeUiChange, &Mode::onLoadOffPulseShortUiChange },
        { "mode-cc-sine", &Mode::onCcModeUiChange, &Mode::onLoadOffSineUiChange },
    };
    for (const auto &state : states) {
        auto *page = new FuncSourMode(nullptr);
        (page->*state.mode)();
        (page->*state.load)();
        gallery.shoot(QLatin1String(state.name), page, column);
    }
}

// Shoots the range page in CC and then in CR, with the current range set to Low. Each shot is
// named after the model label, for example range-low-high-cr.
void rangePages(Gallery &gallery, const char *model, const ModelInformation *info)
{
    for (auto mode : { KeywordBridge_CcCrCvCpArb::CC, KeywordBridge_CcCrCvCpArb::CR }) {
        auto *page = new FuncSourRange(nullptr, info);
        page->viewFuncMode(mode);
        page->viewCurrRange(KeywordBridge_LowMedHigh::LOW);
        gallery.shoot(QStringLiteral("range-%1-%2")
                          .arg(QLatin1String(model),
                              QLatin1String(mode == KeywordBridge_CcCrCvCpArb::CR ? "cr" : "cc")),
            page,
            column);
    }
}

// The second-colour stripe runs down the key's left edge; greyed keys show none.
bool probeStripes(FuncSourLevelBasic *page)
{
    // The expected stripe colour per key; the same colour values mark the matching entries in the
    // level view's borders.
    const struct
    {
        FuncButton *key;
        QColor colour;
    } keys[] = {
        { page->ui->value, QColor(255, 128, 128) },
        { page->ui->slewRate, QColor(42, 42, 255) },
        { page->ui->opp, QColor(0, 255, 0) },
        { page->ui->ocp, QColor(255, 102, 0) },
        { page->ui->uvp, QColor(255, 255, 0) },
        { page->ui->action, QColor(255, 0, 255) },
    };
    // Every key is checked and each mismatch is printed, so one run reports all wrong stripes, not
    // only the first.
    bool good = true;
    for (const auto &probe : keys) {
        if (!probe.key->isVisible() || !probe.key->isEnabled())
            continue;
        // The key is grabbed on its own and sampled at x 1, half-way down; the colour must match
        // exactly.
        const QImage image = probe.key->grab().toImage();
        const QColor seen = image.pixelColor(1, image.height() / 2);
        if (seen != probe.colour) {
            std::fprintf(stderr,
                "vek-gallery: level key %s shows stripe %s, not %s\n",
                qPrintable(probe.key->objectName()),
                qPrintable(seen.name()),
                qPrintable(probe.colour.name()));
            good = false;
        }
    }
    return good;
}

// Shoots the basic level page once per mode, with the value key checked and short mode off, and
// probes the stripes after each shot. Then it shoots the OPP key with a Limit action, and the
// arbitrary page editing a 16-point table.
void levelPages(Gallery &gallery)
{
    using Basic = FuncSourLevelBasic;
    const struct
    {
        const char *name;
        void (Basic::*mode)();
    } modes[] = {
        { "level-basic-cc", &Basic::onCcModeUiChange },
        { "level-basic-cr", &Basic::onCrModeUiChange },
        { "level-basic-cv", &Basic::onCvModeUiChange },
        { "level-basic-cp", &Basic::onCpModeUiChange },
        { "level-basic-arb", &Basic::onArbModeUiChange },
    };
    for (const auto &mode : modes) {
        auto *level = new FuncSourLevel;
        Basic *page = level->basicPage();
        (page->*mode.mode)();
        page->ui->value->setChecked(true);
        page->viewShortMode(false);
        // The callback holds gallery by reference and records a wrong stripe through gallery.fail.
        gallery.shoot(QLatin1String(mode.name), level, column, [page, &gallery] {
            if (!probeStripes(page))
                gallery.fail();
        });
    }
    auto *level = new FuncSourLevel;
    level->basicPage()->onCcModeUiChange();
    level->basicPage()->ui->opp->setChecked(true);
    level->basicPage()->viewProtectAction(KeywordBridge_LimitTrip::LIM);
    gallery.shoot(QStringLiteral("level-basic-cc-opp-limit"), level, column);

    level = new FuncSourLevel;
    level->selectArbitraryPage();
    level->arbitraryPage()->setEditTable(true);
    level->arbitraryPage()->ui->arbCount->setValue(16);
    gallery.shoot(QStringLiteral("level-arbitrary"), level, column);
}

// Without an engine root the presets show no previews.
void presetPages(Gallery &gallery)
{
    gallery.shoot(QStringLiteral("presets-recall"), new FuncSourMemory, column);
    // Showing the page returns it to recall mode.
    auto *store = new FuncSourMemory;
    // The store key is clicked inside the callback rather than before the shot, since showing the
    // page would put it back in recall mode.
    gallery.shoot(QStringLiteral("presets-store"), store, column, [store] {
        store->m_storeKey->click();
    });
    auto *locked = new FuncSourMemory;
    gallery.shoot(QStringLiteral("presets-key-lock"), locked, column, [locked] {
        // Key-lock mode is set inside the callback in the same way.
        locked->setKeyLockMode();
    });
}

// Each entry's left border, probed half-way down, has the colour given (hidden ones skipped).
bool probeEntries(const QList<QPair<QWidget *, QColor>> &borders, const QImage &shot, QWidget *top)
{
    bool ok = true;
    for (const auto &border : borders) {
        if (!border.first->isVisible())
            continue;
        // The entry's point at x 0, half its height down, is mapped into top's coordinates and
        // read from shot, so shot must be a grab of top. For example, an entry at (10, 40) in top
        // with height 20 is probed at (10, 50).
        const QPoint at = border.first->mapTo(top, QPoint(0, border.first->height() / 2));
        const QColor seen = shot.pixelColor(at);
        // Colours are compared exactly; every mismatch is printed and the loop goes on.
        if (seen != border.second) {
            std::fprintf(stderr,
                "vek-gallery: %s left border is %s, not %s\n",
                qPrintable(border.first->objectName()),
                qPrintable(seen.name()),
                qPrintable(border.second.name()));
            ok = false;
        }
    }
    return ok;
}

// The level view's left borders carry the colour of the key that selects the entry.
bool probeBorders(const Ui_ViewSet *form, const QImage &shot, QWidget *top)
{
    // These are the colour values the basic keys' stripes use for value, slew rate, OPP, OCP and
    // UVP.
    return probeEntries({ { form->setCurrent, QColor(0xFF, 0x80, 0x80) },
                            { form->setSlewRate, QColor(0x2A, 0x2A, 0xFF) },
                            { form->setOpp, QColor(0x00, 0xFF, 0x00) },
                            { form->setOcp, QColor(0xFF, 0x66, 0x00) },
                            { form->setUvp, QColor(Qt::yellow) } },
        shot,
        top);
}

// Shoots the level view in each mode and waveform state, probing the borders each time, then
// shoots CV with external control without the table.
void levelViews(Gallery &gallery, const ModelInformation *model, vek::ArbitraryModel *table)
{
    using Mode = KeywordBridge_CcCrCvCpArb;
    const QSize size(320, 88);
    const struct
    {
        const char *name;
        Mode::values mode;
        void (ViewSet::*slot)();
        void (ViewSet::*waveform)();
    } states[] = {
        { "levelview-cc", Mode::CC, &ViewSet::onCcModeUiChange, &ViewSet::onNormalUiChange },
        { "levelview-cr", Mode::CR, &ViewSet::onCrModeUiChange, &ViewSet::onNormalUiChange },
        { "levelview-cv", Mode::CV, &ViewSet::onCvModeUiChange, &ViewSet::onNormalUiChange },
        { "levelview-cp", Mode::CP, &ViewSet::onCpModeUiChange, &ViewSet::onNormalUiChange },
        { "levelview-arb", Mode::ARB, &ViewSet::onArbModeUiChange, &ViewSet::onNormalUiChange },
        { "levelview-cc-short", Mode::CC, &ViewSet::onCcModeUiChange, &ViewSet::onShortUiChange },
        { "levelview-cc-external",
            Mode::CC,
            &ViewSet::onCcModeUiChange,
            &ViewSet::onExternalUiChange },
    };
    for (const auto &state : states) {
        {
            // The shared state is written under the engine mutex; the inner braces release the
            // lock before the view is built.
            const vek::EngineLocker engine(&vek::engineMutex());
            shownState().setFunctionMode(state.mode);
        }
        // The view is built after the mode is set, so it starts from the state's current function
        // mode.
        auto *view = new ViewSet(shownState(), nullptr, nullptr, model, table);
        (view->*state.slot)();
        (view->*state.waveform)();
        // Only the plain CC shot gets sample values.
        if (qstrcmp(state.name, "levelview-cc") == 0) {
            view->form()->setCurrent->setValue(1.234);
            view->form()->setUvp->setValue(12.5);
        }
        gallery.shoot(QLatin1String(state.name), view, size, [view, &gallery] {
            // The whole window is grabbed and the borders are mapped to it, since the entries sit
            // inside the view.
            if (!probeBorders(view->form(), view->window()->grab().toImage(), view->window()))
                gallery.fail();
        });
    }
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        shownState().setFunctionMode(Mode::CV);
    }
    // This view is given no table.
    auto *view = new ViewSet(shownState(), nullptr, nullptr, model, nullptr);
    view->onCvModeUiChange();
    view->onCvExternalUiChange(true);
    gallery.shoot(QStringLiteral("levelview-cv-external"), view, size);
    {
        // Puts the shared state back to CC for the views built afterwards.
        const vek::EngineLocker engine(&vek::engineMutex());
        shownState().setFunctionMode(Mode::CC);
    }
}

// A view with its key page on the right, as on the measurement screen.
QWidget *besideKeys(QWidget *view, QWidget *keys)
{
    // The host takes both widgets through its layout. The view stretches and keeps to the top,
    // while the keys keep their own width, 4 pixels apart.
    auto *host = new QWidget;
    auto *layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(view, 1, Qt::AlignTop);
    layout->addWidget(keys);
    return host;
}

void pulseViews(Gallery &gallery, const ModelInformation *model)
{
    using Mode = KeywordBridge_CcCrCvCpArb;
    // The room the home screen gives a settings view beside its key column.
    const QSize size(320, 215);
    const struct
    {
        const char *name;
        Mode::values mode;
        bool period;
        bool highTime;
    } states[] = {
        { "pulseview-cc", Mode::CC, false, false },
        { "pulseview-cr", Mode::CR, false, false },
        { "pulseview-cc-period", Mode::CC, true, false },
        { "pulseview-cc-high-time", Mode::CC, false, true },
    };
    for (const auto &state : states) {
        {
            const vek::EngineLocker engine(&vek::engineMutex());
            shownState().setFunctionMode(state.mode);
        }
        // The key page is made first and handed to the view, and the two stand side by side in the
        // shot.
        auto *keys = new FuncSourPulse;
        auto *view = new ViewPulseWaveform(shownState(), keys, nullptr, model);
        Ui_ViewPulseWaveform *f = view->form();
        // CR sets conductance values; every other mode sets current values and a slew rate.
        if (state.mode == Mode::CR) {
            view->onCrModeUiChange();
            view->onConductanceValueChange(0.5);
            view->onConductanceValuePulseChange(0.125);
            f->setConductanceDepthPercent->setValue(25.0);
        } else {
            view->onCcModeUiChange();
            view->onCurrentValueChange(2.0);
            view->onCurrentValuePulseChange(0.5);
            f->setCurrentDepthPercent->setValue(25.0);
            view->onSlewRateChange(0.5);
        }
        // A frequency of 1000 Hz gives a 1 ms period; at 25 % duty the high time is 0.25 ms, which
        // is the 0.00025 given to setTh.
        view->onPulseFrequencyChange(1000.0);
        view->onPulseDutyCycleChange(25.0);
        f->setTh->setValue(0.00025);
        // Entries for both CC and CR are listed, and probeEntries skips the hidden ones, so one
        // list serves every mode.
        const QList<QPair<QWidget *, QColor>> borders {
            { f->setCurrent, QColor(0xFF, 0x80, 0x80) },
            { f->setConductance, QColor(0xFF, 0x80, 0x80) },
            { f->setCurrentDepth, QColor(0x00, 0xFF, 0x00) },
            { f->setCurrentDepthPercent, QColor(0xFF, 0x66, 0x00) },
            { f->setSlewRate, QColor(0x2A, 0x2A, 0xFF) },
            { f->setFreq, QColor(Qt::yellow) },
            { f->setTime, QColor(Qt::yellow) },
            { f->setDuty, QColor(0xFF, 0x00, 0xFF) },
            { f->setTh, QColor(0xFF, 0x00, 0xFF) },
        };
        // Copied to plain locals so the callback holds its own values rather than a reference into
        // the loop's table.
        const bool period = state.period;
        const bool highTime = state.highTime;
        gallery.shoot(QLatin1String(state.name),
            besideKeys(view, keys),
            size,
            [view, keys, period, highTime, borders, &gallery] {
                (period ? keys->m_periodButton : keys->m_frequencyButton)->click();
                if (highTime)
                    keys->m_timeHighButton->click();
                if (!probeEntries(borders, view->window()->grab().toImage(), view->window()))
                    gallery.fail();
            });
    }
    {
        // Back to CC before leaving, since sineView builds its view from the shared state without
        // setting a mode.
        const vek::EngineLocker engine(&vek::engineMutex());
        shownState().setFunctionMode(Mode::CC);
    }
}

// The arbitrary table with the level page's table keys: the cursor on row 3's voltage, and
// that cell's editor open.
void arbitraryViews(Gallery &gallery, const ModelInformation *model, vek::ArbitraryModel *table)
{
    // Two shots from fresh pages over the same table: one at rest and one with an editor open.
    for (bool editing : { false, true }) {
        auto *level = new FuncSourLevel;
        level->selectArbitraryPage();
        FuncSourLevelArbitrary *keys = level->arbitraryPage();
        // table lives on the stack of gallerySourceKeys, so the callback below can use it only
        // until that function returns.
        auto *view = new ViewArbitrary(keys, table, model);
        gallery.shoot(editing ? QStringLiteral("arbview-editor") : QStringLiteral("arbview"),
            besideKeys(view, level),
            QSize(320, 215),
            [view, keys, table, editing] {
                // Focus goes to the table before the current cell is set; index(2, 0) counts from
                // 0, so it is the third row, first column.
                view->tableView->setFocus(Qt::OtherFocusReason);
                view->tableView->setCurrentIndex(table->index(2, 0));
                // Editing emits the keys' tableClicked(true) directly instead of pressing a key.
                if (editing)
                    Q_EMIT keys->tableClicked(true);
            });
    }
}

void sineView(Gallery &gallery, const ModelInformation *model)
{
    auto *keys = new FuncSourSine;
    auto *view = new ViewSineWaveform(shownState(), keys, nullptr, model);
    // The view takes its current range from the shared state, which pulseViews left in CC.
    view->viewCurrRange(shownState().currentRange());
    view->onCurrentValueChange(1.5);
    view->onAmplitudeChange(0.25);
    view->onFrequencyChange(2000.0);
    view->onSineStateChange(2);
    Ui_ViewSineWaveform *f = view->form();
    const QList<QPair<QWidget *, QColor>> borders {
        { f->setCurrent, QColor(0xFF, 0x80, 0x80) },
        { f->setAmpl, QColor(0x00, 0xFF, 0x00) },
        { f->setFreq, QColor(Qt::yellow) },
    };
    gallery.shoot(QStringLiteral("sineview-cc"),
        besideKeys(view, keys),
        QSize(320, 215),
        [view, keys, borders, &gallery] {
            // The frequency key is clicked before the borders are probed.
            keys->m_frequencyButton->click();
            if (!probeEntries(borders, view->window()->grab().toImage(), view->window()))
                gallery.fail();
        });
}

} // namespace

void gallerySourceKeys(Gallery &gallery)
{
    // The mode pages need no model, so they are shot before any model file is read.
    modePages(gallery);

    // Each model is loaded from its own board root fixture; the second gets the ratings with the
    // Medium ranges removed.
    BoardRootFixture root;
    const std::unique_ptr<ModelInformation> model = SingleUnitModel::load(root);
    BoardRootFixture lowHighRoot;
    const std::unique_ptr<ModelInformation> lowHigh =
        SingleUnitModel::load(lowHighRoot, lowHighRatings());
    // If either model is missing, nothing after the mode pages is shot.
    if (!model || !lowHigh) {
        std::fprintf(stderr, "vek-gallery: sourcekeys: a model file cannot be read\n");
        gallery.fail();
        return;
    }
    rangePages(gallery, "3ranges", model.get());
    rangePages(gallery, "low-high", lowHigh.get());
    levelPages(gallery);
    presetPages(gallery);
    // An I-V curve for the plot and the table; the first and the last point are pinned.
    vek::ArbitraryModel table(shownState(), nullptr, model.get());
    QList<vek::ARBITRARY_DATA> points {
        { 0.0, 0.0 }, { 5.0, 2.0 }, { 20.0, 8.0 }, { 60.0, 12.0 }, { 100.0, 14.0 }, { 150.0, 15.0 }
    };
    // A non-zero result from setTable means the points were refused; the failure is recorded, but
    // the views are still shot.
    if (table.setTable(points) != 0) {
        std::fprintf(stderr, "vek-gallery: sourcekeys: the I-V points are refused\n");
        gallery.fail();
    }
    levelViews(gallery, model.get(), &table);
    arbitraryViews(gallery, model.get(), &table);
    pulseViews(gallery, model.get());
    sineView(gallery, model.get());
}
