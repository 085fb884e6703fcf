// The measurement-data file page over a media tree of a stick with two CSV files and a folder
// and the setup store: at start, on a file of the stick, with a new name's editor open, and
// while an acquisition blocks "Save As"; the setup page; every box the file pages show.

#include "commands/SystErrCustom.h"
#include "engine/DataLogger.h"
#include "gui/system/PictFile.h"
#include "gui/system/PictUSBFile.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FilePageActions.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/BoardPath.h"
#include "platform/ScpiError.h"
#include "remote/ZOSystErrCue.h"
#include "tests/gallery/Gallery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

const QSize pageSize(320, 240);

bool touch(const QString &path, const QByteArray &text = QByteArray())
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly)
        && f.write(text) == text.size();
}

// Makes the entry current once the model knows it; the tree opens down to it.
template <class Page> void select(Page *page, const QString &boardPath)
{
    auto *list = page->template findChild<QTreeView *>(QStringLiteral("file"));
    const QString path = platform::BoardPath::map(boardPath);
    const QModelIndex index = page->fileModel()->index(path);
    list->expand(index.parent());
    list->setCurrentIndex(index);
    waitListed(page->fileModel(), QFileInfo(path).path());
}

} // namespace

void galleryFiles(Gallery &gallery)
{
    QTemporaryDir root;
    const QString previous = platform::BoardPath::root();
    platform::BoardPath::setRoot(root.path());
    const QString media = root.path() + QStringLiteral("/run/media");
    QDir().mkpath(root.path() + QStringLiteral("/etc/instr/panels"));
    QDir().mkpath(media);
    QFile::link(
        root.path() + QStringLiteral("/etc/instr/panels"), media + QStringLiteral("/setups"));
    for (const char *name : { "/sda1/discharge run 3.csv",
             "/sda1/Untitled1.csv",
             "/sda1/logs/cell-A.csv",
             "/sda1/notes.txt",
             "/sdb1/trace.csv" })
        touch(media + QLatin1String(name));
    DataLogger logger;

    auto shot = [&](const char *name, const std::function<void(PictUSBFile *)> &shown) {
        auto *page = new PictUSBFile(nullptr, &logger, nullptr);
        gallery.shoot(QLatin1String(name), page, pageSize, [page, shown] {
            shown(page);
        });
    };
    shot("files-csv-start", [](PictUSBFile *page) {
        waitListed(page->fileModel(), page->fileModel()->rootPath());
    });
    shot("files-csv-on-a-file", [](PictUSBFile *page) {
        select(page, QStringLiteral("/run/media/sda1/Untitled1.csv"));
    });
    shot("files-csv-name-editor", [](PictUSBFile *page) {
        select(page, QStringLiteral("/run/media/sda1/Untitled1.csv"));
        auto *list = page->template findChild<QTreeView *>(QStringLiteral("file"));
        list->edit(list->currentIndex());
    });
    shot("files-csv-acquiring", [](PictUSBFile *page) {
        select(page, QStringLiteral("/run/media/sda1/logs"));
        page->funcFile()->SetSaveBtn(true);
    });

    // The setup page without an engine: every optional row of the contents shows.
    touch(root.path() + QStringLiteral("/etc/instr/panels/01.info"),
        R"({"func": 0, "curr:rang": 2, "curr": 1.5, "curr:sst": 0.0005, "outp": true,
            "pow:prot": 120, "pow:prot:stat": true, "volt:prot:low": 0.5, "func:cvop": true})");
    touch(root.path() + QStringLiteral("/etc/instr/panels/05.info"), "{");
    touch(media + QStringLiteral("/sda1/bench.info"), R"({"curr": 0.25})");
    auto setupShot = [&](const char *name, const std::function<void(PictFile *)> &shown) {
        auto *page = new PictFile(nullptr, nullptr);
        gallery.shoot(QLatin1String(name), page, pageSize, [page, shown] {
            shown(page);
        });
    };
    setupShot("files-info-start", [](PictFile *page) {
        select(page, QStringLiteral("/run/media/setups/01.info"));
    });
    setupShot("files-info-unsaved", [](PictFile *page) {
        select(page, QStringLiteral("/run/media/setups/05.info"));
    });
    setupShot("files-info-stick", [](PictFile *page) {
        select(page, QStringLiteral("/run/media/sda1/bench.info"));
    });
    setupShot("files-info-property", [](PictFile *page) {
        select(page, QStringLiteral("/run/media/setups/01.info"));
        page->funcFile()->m_propertyButton->click();
        settleAnimations(page); // the contents view grows over 1 s
    });

    // Every box of the file pages (the setup page, the measurement-data page, the program copy
    // page), as they show it over the panel's window: what a refused or troubled rename says,
    // the errors of their saves, recalls, copies and pastes, and the copy page's question.
    QWidget panel;
    panel.setFixedSize(pageSize);
    using End = FileSystemEditModel::RenameEnd;
    const QList<QPair<const char *, End>> renameEnds = { { "taken", End::NameTaken },
        { "not-allowed", End::NameNotAllowed },
        { "kept", End::KeepsItsName },
        { "not-renamed", End::NotRenamed },
        { "left-writable", End::LeftWritable } };
    for (const auto &end : renameEnds) {
        auto *box = new zoMessageBox(&panel, false);
        box->setText(filepage::renameMessage(end.second));
        gallery.shoot(QStringLiteral("files-rename-") + QLatin1String(end.first), box, pageSize);
    }
    static SystErrCustom instrumentTexts({}, {}, {});
    zo4882::s_systErrCue.setHook(&instrumentTexts);
    for (const short error : { ScpiError::ExecutionError,
             ScpiError::SettingsConflict,
             ScpiError::DataOutOfRange,
             ScpiError::CorruptMedia,
             ScpiError::SystemError,
             ScpiError::SaveRecallMemoryLost,
             ScpiError::LoadOn,
             ScpiError::ProgramRunning,
             ScpiError::IllegalProgramName,
             ScpiError::ProgramNameExists,
             ScpiError::ProgramNotFound,
             ScpiError::SelectedProgramDelete,
             ScpiError::CreateDuringSelection }) {
        gallery.shoot(QStringLiteral("files-error%1").arg(error),
            new zoMessageBox(error, &panel, false),
            pageSize);
    }
    zo4882::s_systErrCue.setHook(nullptr);
    auto *overwrite = new zoMessageBox(&panel, true);
    overwrite->setGeometry(0, 20, 320, 150);
    overwrite->setText(
        QCoreApplication::translate("PictProgramExport",
            "After you overwrite the program, can not be undone.\nDo you want to overwrite %1 "
            "with the %2 program ?\n")
            .arg(QStringLiteral("discharge-ramp2"), QStringLiteral("discharge-ramp")));
    gallery.shoot(QStringLiteral("files-program-overwrite"), overwrite, pageSize);
    platform::BoardPath::setRoot(previous);
}
