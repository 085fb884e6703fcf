#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "gui/program/FuncProgStep.h"
#include "gui/program/PictProgramEdit.h"
#include "gui/toolkit/FuncButton.h"
#include "platform/BoardPath.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/EngineFixture.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTest>
#include <QVariantAnimation>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

const QSize keysSize(62, 231);
// As the main window shows its pages.
const QSize pageSize(320, 240);

// Lets the panels' folding run to its end.
void settle()
{
    QTest::qWait(900);
}

void keyPanelModes(Gallery &gallery)
{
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
    for (int mode = 0; mode <= FuncProgStep::ModeLastStep; ++mode) {
        auto *keys = new FuncProgStep;
        keys->setEditMode(mode);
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
        if (mode != FuncProgStep::ModeProperty && mode != FuncProgStep::ModeLastStep
            && mode != FuncProgStep::ModeActive && mode != FuncProgStep::ModeInPlace)
            keys->edit->setChecked(mode != FuncProgStep::ModeBrowse);
        gallery.shoot(QStringLiteral("stepkeys-%1-%2").arg(mode).arg(QLatin1String(names[mode])),
            keys,
            keysSize);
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
        engine.writer.get(), engine.info.get(), engine.status.get(), &engine.config);
    program->onFunctionModeChange(vek::SourceMode(0), false);
    vek::Program *p = program.get();
    const auto newPage = [p, &engine] {
        return new PictProgramEdit(p, engine.info.get(), engine.status.get());
    };
    gallery.shoot(QStringLiteral("stepeditor-no-program"), newPage(), pageSize);

    const vek::SCPIERR_T made[] = { p->doCreate(QStringLiteral("/Cycle")),
        p->doCreate(QStringLiteral("/Cycle/Fast")),
        p->setSelected(QStringLiteral("/Cycle/Fast")),
        p->setStepsCount(4),
        p->setStepLevel(1, 2.5),
        p->setStepLevel(2, 1.0),
        p->setStepTrigWait(2, { vek::Program::CodeBus }),
        p->setStepDwell(3, 0.5),
        p->setLoop(3) };
    for (vek::SCPIERR_T error : made) {
        if (error != 0) {
            std::fprintf(stderr, "vek-gallery: the step editor's program: %d\n", int(error));
            gallery.fail();
        }
    }
    const auto page = [p, &newPage](const std::function<void(PictProgramEdit *)> &act) {
        PictProgramEdit *edit = newPage();
        edit->onCcModeUiChange();
        // The selection happened before the page was built: announce it again.
        QMetaObject::invokeMethod(p->programsModel(), "programSelected");
        return std::make_pair(edit, [edit, act] {
            if (act)
                act(edit);
            settle();
        });
    };
    auto browse = page({});
    gallery.shoot(QStringLiteral("stepeditor-program"), browse.first, pageSize, browse.second);
    auto property = page([](PictProgramEdit *edit) {
        edit->keys()->property->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-property"), property.first, pageSize, property.second);
    auto laststep = page([](PictProgramEdit *edit) {
        edit->keys()->property->click();
        QTest::qWait(100);
        edit->keys()->action->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-laststep"), laststep.first, pageSize, laststep.second);
    auto waits = page([](PictProgramEdit *edit) {
        edit->table()->setCurrentIndex(edit->table()->model()->index(1, 4));
        edit->keys()->edit->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-wait-before"), waits.first, pageSize, waits.second);
    p->setSelected(QString());
    program.reset();
    vek::Source::resetState();
    if (!engine.stop())
        std::fprintf(stderr, "vek-gallery: %s\n", qPrintable(engine.errorString()));
    platform::BoardPath::setRoot(previousRoot);
}
