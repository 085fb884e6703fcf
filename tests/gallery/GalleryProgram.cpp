#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "gui/program/FuncProgStep.h"
#include "gui/program/PictProgramEdit.h"
#include "gui/toolkit/FuncButton.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/HeadlessParser.h"

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QVariantAnimation>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

const QSize keysSize(62, 231);
const QSize pageSize(251, 244);

// Lets the panels' folding run to its end.
void settle()
{
    QTest::qWait(900);
}

void keyPanelModes(Gallery &gallery)
{
    const char *const names[] = { "browse", "active", "property", "inplace", "load",
        "wait-before", "wait-after", "generate", "digital", "laststep" };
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
            keys, keysSize);
    }
}

} // namespace

void galleryProgram(Gallery &gallery)
{
    keyPanelModes(gallery);

    // The page over the instrument's engine on a seeded board root without a board.
    HeadlessParser parser;
    const QString problem = parser.start();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "vek-gallery: no engine for the step editor: %s\n", qPrintable(problem));
        gallery.fail();
        return;
    }
    gallery.shoot(QStringLiteral("stepeditor-no-program"), new PictProgramEdit, pageSize);

    parser.query("PROG:CRE \"Cycle\";:PROG:CRE \"Cycle/Fast\";:PROG:SEL \"Cycle/Fast\";"
                 ":PROG:STEPS:COUN 4;:PROG:STEP1:LEV 2.5;:PROG:STEP2:LEV 1;"
                 ":PROG:STEP2:TRIG:WAIT BUS;:PROG:STEP3:DWEL 0.5;:PROG:LOOP 3");
    const auto page = [](const std::function<void(PictProgramEdit *)> &act) {
        auto *edit = new PictProgramEdit;
        edit->onCcModeUiChange();
        // The selection happened before the page was built: announce it again.
        QMetaObject::invokeMethod(vek::ELoad::s_pSelf->program()->programsModel(),
            "programSelected");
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
    gallery.shoot(QStringLiteral("stepeditor-property"), property.first, pageSize,
        property.second);
    auto laststep = page([](PictProgramEdit *edit) {
        edit->keys()->property->click();
        QTest::qWait(100);
        edit->keys()->action->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-laststep"), laststep.first, pageSize,
        laststep.second);
    auto waits = page([](PictProgramEdit *edit) {
        edit->table()->setCurrentIndex(edit->table()->model()->index(1, 4));
        edit->keys()->edit->click();
    });
    gallery.shoot(QStringLiteral("stepeditor-wait-before"), waits.first, pageSize, waits.second);
    parser.query("PROG:SEL \"\";:PROG:DEL \"Cycle\"");
}
