/*
 * Shoots the program screens into the gallery: the step key panel in each edit mode, then, over an
 * engine on the simulated board, the step editor with no program and with a built program in four
 * views, the program list idle and running, and the run panel in four states. galleryProgram sets
 * up the engine and one vek::Program, and the helpers share them. They must run after the programs
 * are created and before the program is reset and the engine stopped. The board root is restored
 * on both the failure path and the normal end.
 */
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "gui/program/FuncProgStep.h"
#include "gui/program/PictProgramEdit.h"
#include "gui/program/PictProgramSelect.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/program/ViewProgram.h"
#include "gui/toolkit/FuncButton.h"
#include "platform/BoardPath.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/EngineFixture.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QVariantAnimation>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

const QSize keysSize(62, 231);
// As the main window shows its pages.
const QSize pageSize(320, 240);

void keyPanelModes(Gallery &gallery)
{
    // Indexed by mode number, so it needs ModeLastStep + 1 entries in mode order.
    const char *const names[] = { "browse",
        "active",
        "property",
        "inplace",
        "load",
        "wait-before",
        "wait-after",
        "generate",
        "digital",
        "laststep" };
    // A fresh panel for each mode, so keys checked for one mode do not carry into the next
    // picture.
    for (int mode = 0; mode <= FuncProgStep::ModeLastStep; ++mode) {
        auto *keys = new FuncProgStep;
        keys->setEditMode(mode);
        // Each case puts the panel in a state other than its default, so the picture shows that
        // mode's checked keys.
        switch (mode) {
        case FuncProgStep::ModeProperty:
            keys->property->setChecked(true);
            keys->opp->setChecked(true);
            keys->viewProtectAction(FuncProgStep::ActionLimit);
            break;
        case FuncProgStep::ModeLoad:
            keys->setStepLoad(true, true);
            break;
        case FuncProgStep::ModeWaitBefore:
            keys->setTrigIn1(true, true, false);
            break;
        case FuncProgStep::ModeWaitAfter:
            keys->setTrigIn2(false, true);
            break;
        case FuncProgStep::ModeGenerate:
            keys->setTrigOut1(true, false);
            break;
        case FuncProgStep::ModeDigital:
            keys->setTrigOut2(true, false, true);
            break;
        case FuncProgStep::ModeLastStep:
            keys->property->setChecked(true);
            keys->lastLevel->setChecked(true);
            break;
        default:
            break;
        }
        // The Edit key is left alone in the property, last-step, active and in-place modes. Browse
        // gets it unchecked, and every other mode gets it checked.
        if (mode != FuncProgStep::ModeProperty && mode != FuncProgStep::ModeLastStep
            && mode != FuncProgStep::ModeActive && mode != FuncProgStep::ModeInPlace)
            keys->edit->setChecked(mode != FuncProgStep::ModeBrowse);
        // For example, mode 4 gives "stepkeys-4-load", with the name taken from the array at the
        // same index.
        gallery.shoot(QStringLiteral("stepkeys-%1-%2").arg(mode).arg(QLatin1String(names[mode])),
            keys,
            keysSize);
    }
}

// The program list with the Cycle family selected (Cycle/Fast), idle and during a run.
void programList(Gallery &gallery, vek::Program *program, vek::Status *status)
{
    for (const bool running : { false, true }) {
        auto *page = new PictProgramSelect(program->state(), program, status);
        ProgramsModel *model = program->programsModel();
        QTreeView *tree = page->tree();
        tree->expandAll();
        // The path must already exist: galleryProgram creates /Cycle/Fast before this runs.
        const QModelIndex fast = model->index(model->itemForPath(QStringLiteral("/Cycle/Fast")));
        tree->setCurrentIndex(fast);
        // The keys go grey after the page's own refresh at showing.
        gallery.shoot(
            running ? QStringLiteral("programlist-run") : QStringLiteral("programlist-idle"),
            page,
            pageSize,
            [page, running] {
                // This is called in the shot callback, after the page is shown, so the refresh at
                // showing cannot undo it.
                if (running)
                    page->onStateActive();
            });
    }
    // Clears the run flag on the shared model after the running shot, before runPanel uses the
    // same program.
    program->programsModel()->setRunActive(false);
}

// The run panel as the measurement screen holds it, with its key panel, in its four states.
void runPanel(Gallery &gallery, vek::Program *program, vek::Status *status)
{
    const char *const names[] = { "idle", "running", "paused", "waiting" };
    // The state numbers map through the switch below: 0 idle, 1 run, 2 pause, 3 waiting, matching
    // names[].
    for (int state = 0; state < 4; ++state) {
        auto *screen = new QWidget;
        auto *layout = new QHBoxLayout(screen);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto *keys = new FuncProgExecute(screen);
        auto *view = new ViewProgram(keys, program, status, screen);
        layout->addWidget(view, 1);
        layout->addWidget(keys);
        view->onCcModeUiChange();
        // The selection happened before the view was built: select again.
        program->setSelected(QString());
        program->setSelected(QStringLiteral("/Cycle/Fast"));
        switch (state) {
        case 0:
            view->onStateIdle();
            break;
        case 1:
            view->onStateRun();
            break;
        case 2:
            view->onStatePause();
            break;
        default:
            view->onStateWtg();
            break;
        }
        // Only the active states show counters: step 2 while waiting, step 3 while running or
        // paused, and loop 2 in all three.
        if (state > 0) {
            view->onTransientStepChange(state == 3 ? 2 : 3);
            view->onTransientLoopChange(2);
        }
        gallery.shoot(
            QStringLiteral("runpanel-view-%1").arg(QLatin1String(names[state])), screen, pageSize);
    }
}

} // namespace

void galleryProgram(Gallery &gallery)
{
    keyPanelModes(gallery);

    // The page over the engine's program object on the simulated board, which rates the
    // levels. No engine root: the value objects of one would outlive it into later families.
    const QString previousRoot = platform::BoardPath::root();
    EngineFixture engine;
    // If any setup step fails, the engine is stopped and the previous root restored before
    // returning, so later families start from the root they had.
    if (!engine.startBoard() || !engine.buildLinks()
        || !QDir().mkpath(platform::BoardPath::map(QStringLiteral("/etc/instr/programs/cc")))) {
        std::fprintf(stderr,
            "vek-gallery: no engine for the step editor: %s\n",
            qPrintable(engine.errorString()));
        gallery.fail();
        engine.stop();
        platform::BoardPath::setRoot(previousRoot);
        return;
    }
    auto program = std::make_unique<vek::Program>(
        engine.state, engine.writer.get(), engine.info.get(), engine.status.get(), &engine.config);
    program->onFunctionModeChange(vek::SourceMode(0), false);
    vek::Program *p = program.get();
    const auto newPage = [p, &engine] {
        return new PictProgramEdit(engine.state, p, engine.info.get(), engine.status.get());
    };
    gallery.shoot(QStringLiteral("stepeditor-no-program"), newPage(), pageSize);

    // The braced list runs the calls left to right, so the programs exist before the selection,
    // and the steps are edited before save().
    const vek::SCPIERR_T made[] = { p->doCreate(QStringLiteral("/Cycle")),
        p->doCreate(QStringLiteral("/Cycle/Fast")),
        p->doCreate(QStringLiteral("/Cycle/Slow")),
        p->doCreate(QStringLiteral("/Discharge 2A")),
        p->setSelected(QStringLiteral("/Cycle/Fast")),
        p->setStepsCount(4),
        p->setStepLevel(1, 2.5),
        p->setStepLevel(2, 1.0),
        p->setStepTrigWait(2, { vek::Program::CodeBus }),
        p->setStepDwell(3, 0.5),
        p->setLoop(3),
        p->save() };
    for (vek::SCPIERR_T error : made) {
        // A nonzero code marks the gallery failed, but the shots still go on.
        if (error != 0) {
            std::fprintf(stderr, "vek-gallery: the step editor's program: %d\n", int(error));
            gallery.fail();
        }
    }
    // Returns a new page together with the callback the gallery runs at shot time. The callback
    // applies act, if given, and then lets the folding animations finish.
    const auto page = [p, &newPage](const std::function<void(PictProgramEdit *)> &act) {
        PictProgramEdit *edit = newPage();
        edit->onCcModeUiChange();
        // The selection happened before the page was built: announce it again.
        QMetaObject::invokeMethod(p->programsModel(), "programSelected");
        return std::make_pair(edit, [edit, act] {
            if (act)
                act(edit);
            settleAnimations(edit); // the panels' folding
        });
    };
    // An empty act gives the page as it opens, browsing the selected program.
    auto browse = page({});
    gallery.shoot(QStringLiteral("stepeditor-program"), browse.first, pageSize, browse.second);
    auto property = page([](PictProgramEdit *edit) {
        edit->keys()->property->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-property"), property.first, pageSize, property.second);
    auto laststep = page([](PictProgramEdit *edit) {
        edit->keys()->property->click();
        // The property panel finishes folding before the action key is clicked, so the second
        // click meets a settled panel.
        settleAnimations(edit);
        edit->keys()->action->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-laststep"), laststep.first, pageSize, laststep.second);
    auto waits = page([](PictProgramEdit *edit) {
        // Selects row 1, column 4 of the step table before Edit is clicked; this gives the
        // wait-before picture.
        edit->table()->setCurrentIndex(edit->table()->model()->index(1, 4));
        edit->keys()->edit->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-wait-before"), waits.first, pageSize, waits.second);
    programList(gallery, p, engine.status.get());
    runPanel(gallery, p, engine.status.get());
    // The selection is cleared and the program destroyed before the engine stops, because the
    // program was built over the engine's state, writer, info, status and config.
    p->setSelected(QString());
    program.reset();
    // A failed stop is only logged and does not mark the gallery failed.
    if (!engine.stop())
        std::fprintf(stderr, "vek-gallery: %s\n", qPrintable(engine.errorString()));
    platform::BoardPath::setRoot(previousRoot);
}
