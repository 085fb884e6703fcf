/*
 * Copies programs between the instrument's internal program store and a USB medium through one
 * clipboard folder kept in a temporary work directory. One list shows the engine's programs model,
 * the other a file-system model rooted at the media root; a list's focus-in makes it the side the
 * keys act on, lights its title and sets the Copy, Paste and Overwrite keys for its current entry.
 * Every key goes through act, which runs copyProgram, pasteProgram or confirmOverwrite with the
 * focused side once the file model's pending writes are done. Copy fills a fresh private folder
 * (the program's files, or an unpacked .prog archive) and then swaps it in as the clipboard. Paste
 * and Overwrite copy the clipboard's files into a program folder, or pack it into a temporary
 * archive on the medium that is renamed into place.
 */
#include "gui/program/PictProgramExport.h"

#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "gui/program/ProgramArchive.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/program/ProgramSelectDelegate.h"
#include "gui/toolkit/FilePageActions.h"
#include "gui/toolkit/FileSystemDelegate.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/ScpiError.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdio>

#include <sys/stat.h>

using platform::BoardPath;
using progarchive::LaststepFile;
using progarchive::ProgramFile;
using vek::ELoad;
using vek::Program;

namespace {

// Mapped through BoardPath by workDirectory; its first visible subfolder by name is the clipboard.
const QString ProgramTempDir = QStringLiteral("/etc/instr/programs/temp/");
const QString MediaRoot = QStringLiteral("/run/media");
// Archive suffix: the file model is built with it, Copy on the USB side needs it, and pasted
// archives are named base.prog.
const QString Suffix = QStringLiteral("prog");
// Candidates after the bare name: name, name1 … name100, so 101 tries before an empty result.
constexpr int MaxUnique = 100;

const QString ActiveSheet =
    QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(23, 79, 158);");
const QString InactiveSheet =
    QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(53, 53, 53);");

// A plain white horizontal rule between the page's areas.
QFrame *separator(QWidget *parent, int midLineWidth)
{
    auto *line = new QFrame(parent);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(4);
    line->setMidLineWidth(midLineWidth);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    return line;
}

QTreeView *list(QWidget *parent)
{
    auto *view = new QTreeView(parent);
    view->setAlternatingRowColors(true);
    view->setIndentation(11);
    view->setAnimated(true);
    view->setWordWrap(true);
    view->header()->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    return view;
}

// A private folder for a new clipboard or archive beside its final place.
QString freshName(const QString &folder, const QString &prefix)
{
    // Names start with a dot and carry the process id and a counter, e.g. prefix copy, pid 412, n
    // 0 gives folder/.copy-412-0. exists() follows links, so the isSymLink test also skips a
    // dangling link. After 1000 taken names the empty result makes each caller fail with a system
    // error.
    for (int n = 0; n < 1000; ++n) {
        const QString path = folder
            + QStringLiteral("/.%1-%2-%3")
                  .arg(prefix)
                  .arg(QCoreApplication::applicationPid())
                  .arg(n);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
    return QString();
}

// rename(2): replaces a file at to.
bool renameOver(const QString &from, const QString &to)
{
    // QFile::rename refuses an existing target; rename(2) replaces it in one step, so the archive
    // at to is never absent. True only when the call returns 0.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

PictProgramExport::PictProgramExport(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PictProgramExport"));
    setWindowTitle(QStringLiteral("Form"));
    resize(400, 300);
    setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    // Both list models, the file model included, belong to the page.
    m_model = new FileSystemEditModel(this, Suffix);
    // Links are left out of the USB list, so no key acts through one.
    m_model->setFilter(m_model->filter() | QDir::NoSymLinks);
    createWidgets();
    createLayout();
    createConnections();
    m_treeView->installEventFilter(this);
    m_filesView->installEventFilter(this);
    // With no current index all three keys start disabled, until a list gets the focus.
    onCurrentFilesChange(QModelIndex(), QModelIndex());
}

QString PictProgramExport::workDirectory()
{
    return BoardPath::map(ProgramTempDir);
}

void PictProgramExport::createWidgets()
{
    m_copyFile = new QLineEdit(tr("(Unselected)"), this);
    m_copyFile->setObjectName(QStringLiteral("copyFile"));
    m_copyFile->setReadOnly(true);
    m_copyFile->setFocusPolicy(Qt::NoFocus);
    m_copyFile->setMaximumHeight(20);

    m_labelInternal = new QLabel(tr("Internal Memory"), this);
    m_labelInternal->setObjectName(QStringLiteral("labelInternal"));
    m_labelInternal->setMargin(0);
    m_labelInternal->setIndent(4);
    // USB starts lit, matching showEvent, which first focuses the USB list.
    labelActive(m_labelInternal, false);
    m_labelUSB = new QLabel(tr("USB Memory"), this);
    m_labelUSB->setObjectName(QStringLiteral("labelUSB"));
    m_labelUSB->setIndent(4);
    labelActive(m_labelUSB, true);

    m_filesView = list(this);
    m_filesView->setObjectName(QStringLiteral("filesView"));
    m_filesView->setModel(m_model);
    m_filesView->setItemDelegate(new FileSystemDelegate(this));
    // Only the name column stays visible.
    m_filesView->setRootIndex(m_model->setRootPath(BoardPath::map(MediaRoot)));
    m_filesView->resizeColumnToContents(0);
    for (int column = 1; column <= 3; ++column)
        m_filesView->hideColumn(column);

    m_treeView = list(this);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    // Without an engine root or program object the internal tree has no model and no selection
    // model, and createConnections skips its signal.
    if (ProgramsModel *model = programs()) {
        m_treeView->setModel(model);
        m_treeView->setItemDelegate(new ProgramSelectDelegate(this));
        m_treeView->resizeColumnToContents(0);
        m_treeView->expandAll();
    }
    m_keys = new FuncProgExport(this);
}

void PictProgramExport::createLayout()
{
    auto *row = new QHBoxLayout(this);
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(3); // the caption clear of its box
    grid->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(tr("Copy File:"), this);
    caption->setIndent(4); // clear of the screen's edge, in line with the areas' titles
    grid->addWidget(caption, 0, 0);
    grid->addWidget(m_copyFile, 0, 1);
    grid->addItem(new QSpacerItem(20, 20), 0, 2);
    column->addLayout(grid);
    column->addWidget(separator(this, 0));

    auto *areas = new QVBoxLayout;
    areas->setSpacing(0);
    areas->setContentsMargins(0, 0, 0, 0);
    auto *internal = new QVBoxLayout;
    internal->setSpacing(0);
    internal->setContentsMargins(0, 0, 0, 0);
    internal->addWidget(m_labelInternal);
    internal->addWidget(m_treeView);
    areas->addLayout(internal);
    areas->addWidget(separator(this, 0));
    auto *usb = new QVBoxLayout;
    usb->setSpacing(0);
    usb->addWidget(m_labelUSB);
    usb->addWidget(m_filesView);
    areas->addLayout(usb);
    column->addLayout(areas, 1);

    row->addLayout(column);
    row->addWidget(m_keys);
}

void PictProgramExport::createConnections()
{
    connect(m_keys->m_switchButton, &QPushButton::clicked, this, [this] {
        // The Tab is posted, not sent, to the last focused list (the tree before any), so Qt's
        // focus chain moves to the next widget; act depends on it being still queued.
        QWidget *target = m_lastFocus ? m_lastFocus : m_treeView;
        QApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    });
    connect(m_keys->m_copyButton, &QPushButton::clicked, this, [this] {
        act(&PictProgramExport::copyProgram);
    });
    connect(m_keys->m_pasteButton, &QPushButton::clicked, this, [this] {
        act(&PictProgramExport::pasteProgram);
    });
    connect(m_keys->m_overwriteButton, &QPushButton::clicked, this, [this] {
        act(&PictProgramExport::confirmOverwrite);
    });
    filepage::showRenameErrors(this, m_model);
    filepage::keepCurrentInView(m_filesView);
    connect(m_filesView->selectionModel(),
        &QItemSelectionModel::currentChanged,
        this,
        &PictProgramExport::onCurrentFilesChange);
    // Null when the tree got no model in createWidgets.
    if (m_treeView->selectionModel())
        connect(m_treeView->selectionModel(),
            &QItemSelectionModel::currentChanged,
            this,
            &PictProgramExport::onCurrentProgramsChange);
}

ProgramsModel *PictProgramExport::programs() const
{
    // Null when there is no engine root or program object; every internal-side path then does
    // nothing.
    if (!ELoad::s_pSelf || !ELoad::s_pSelf->program())
        return nullptr;
    return ELoad::s_pSelf->program()->programsModel();
}

bool PictProgramExport::programActive()
{
    // Any transient state other than Idle counts as a running program.
    return ELoad::s_pSelf && ELoad::s_pSelf->program()
        && ELoad::s_pSelf->program()->transientState() != Program::Idle;
}

bool PictProgramExport::focusedSide(QTreeView **view, memoryType *side) const
{
    // Only the list that last had the focus counts; before either has had it, the function returns
    // false and act does nothing.
    if (m_lastFocus == m_treeView) {
        *view = m_treeView;
        *side = InternalMemory;
        return true;
    }
    if (m_lastFocus == m_filesView) {
        *view = m_filesView;
        *side = UsbMemory;
        return true;
    }
    return false;
}

void PictProgramExport::act(void (PictProgramExport::*action)(const QModelIndex &, memoryType))
{
    // A switch clicked just before (both clicks in one pass of the event loop) has posted its
    // Tab and not yet moved the focus: it goes first, so the key acts where the switch pointed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::KeyPress);
    QTreeView *view = nullptr;
    memoryType side = UsbMemory;
    if (!focusedSide(&view, &side))
        return;
    // After an archive still being written: it reads the clipboard, and each key acts on
    // what the keys before it left.
    const QPersistentModelIndex index = view->currentIndex();
    m_model->afterWrites([this, action, index, side] {
        (this->*action)(index, side);
    });
}

void PictProgramExport::labelActive(QLabel *label, bool active)
{
    label->setStyleSheet(active ? ActiveSheet : InactiveSheet);
}

bool PictProgramExport::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_filesView || watched == m_treeView) && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2) {
        // F2 reaches a list only while "Paste" is off: it has nothing to act on there, and opens
        // no name editor of the list's own.
        zoMessageBox::refuse(this);
        return true;
    }
    // Focus-in sets the acting side, swaps the title colours and recomputes the keys for that
    // list's current entry, as if it had just become current.
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_filesView) {
            m_lastFocus = m_filesView;
            labelActive(m_labelUSB, true);
            labelActive(m_labelInternal, false);
            onCurrentFilesChange(m_filesView->currentIndex(), QModelIndex());
        } else if (watched == m_treeView) {
            m_lastFocus = m_treeView;
            labelActive(m_labelInternal, true);
            labelActive(m_labelUSB, false);
            onCurrentProgramsChange(m_treeView->currentIndex(), QModelIndex());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PictProgramExport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    (m_lastFocus ? m_lastFocus : m_filesView)->setFocus(Qt::OtherFocusReason);
}

void PictProgramExport::onCurrentProgramsChange(const QModelIndex &current, const QModelIndex &)
{
    // While a program runs the keys keep their last state; overwriteProgram checks again and
    // refuses.
    if (programActive())
        return;
    ProgramsModel *model = programs();
    // A checked entry disables all three keys. Copy and Overwrite need an editable entry, and
    // Paste and Overwrite a clipboard; Paste needs no valid entry, as it creates a new program.
    const bool marked =
        current.isValid() && current.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool editable =
        current.isValid() && model && (model->flags(current) & Qt::ItemIsEditable);
    m_keys->m_copyButton->setEnabled(editable && !marked);
    m_keys->m_pasteButton->setEnabled(m_clipboard && !marked);
    m_keys->m_overwriteButton->setEnabled(m_clipboard && editable && !marked);
}

void PictProgramExport::onCurrentFilesChange(const QModelIndex &current, const QModelIndex &)
{
    // Copy needs a file ending in .prog; Paste any entry with a path plus a clipboard; Overwrite
    // both.
    const bool archive =
        current.isValid() && QFileInfo(m_model->filePath(current)).suffix() == Suffix;
    const bool paste = current.isValid() && !m_model->filePath(current).isEmpty() && m_clipboard;
    m_keys->m_copyButton->setEnabled(archive);
    m_keys->m_pasteButton->setEnabled(paste);
    m_keys->m_overwriteButton->setEnabled(archive && paste);
}

QString PictProgramExport::createUniqueDir(const QDir &folder, const QString &name)
{
    // Returns the free name, not its path: with abc and abc1 taken, abc2; empty after abc100.
    for (int n = 0; n <= MaxUnique; ++n) {
        const QString candidate = n == 0 ? name : name + QString::number(n);
        const QString path = folder.filePath(candidate);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return candidate;
    }
    return QString();
}

QString PictProgramExport::createUniqueFile(const QString &folder, const QString &base)
{
    // Checks folder/base.prog but returns only the base, e.g. abc1 for a free abc1.prog.
    for (int n = 0; n <= MaxUnique; ++n) {
        const QString candidate = n == 0 ? base : base + QString::number(n);
        const QString path = QStringLiteral("%1/%2.prog").arg(folder, candidate);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return candidate;
    }
    return QString();
}

QString PictProgramExport::clipboardFolder()
{
    // Hidden folders (copies in progress, parked clipboards) are not listed, so only a swapped-in
    // clipboard is found; empty when none.
    const QStringList folders =
        QDir(workDirectory())
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    return folders.isEmpty() ? QString() : workDirectory() + folders.first();
}

bool PictProgramExport::replaceClipboard(const QString &fresh, const QString &name)
{
    const QString work = workDirectory();
    const QString old = clipboardFolder();
    // Parking the old clipboard first frees its name, so a copy with the same name can still be
    // renamed into place.
    const QString parked = old.isEmpty() ? QString() : freshName(work, QStringLiteral("old"));
    if (!old.isEmpty() && (parked.isEmpty() || !QDir().rename(old, parked)))
        return false;
    // On failure the parked folder is renamed back, so a failed copy keeps the previous clipboard.
    if (!QDir().rename(fresh, work + name)) {
        if (!old.isEmpty())
            QDir().rename(parked, old);
        return false;
    }
    if (!parked.isEmpty())
        QDir(parked).removeRecursively();
    // leftovers of earlier copies (the clipboard is one folder)
    const QStringList folders = QDir(work).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    // Every other folder, hidden ones included, is removed, so the work directory ends with the
    // new clipboard alone.
    for (const QString &folder : folders) {
        if (folder != name)
            QDir(work + folder).removeRecursively();
    }
    return true;
}

short PictProgramExport::copyProgramFiles(const QString &from, const QString &to)
{
    // The program file is required; the last-step file is optional, and when the source lacks it a
    // stale one in the target is deleted, so the target matches the source. Returns 0 or a system
    // error.
    for (const QString &name : { ProgramFile, LaststepFile }) {
        const QString source = from + QLatin1Char('/') + name;
        const QString target = to + QLatin1Char('/') + name;
        if (!QFileInfo(source).isFile()) {
            if (name == ProgramFile)
                return ScpiError::SystemError;
            if (QFileInfo::exists(target) && !QFile::remove(target))
                return ScpiError::SystemError;
            continue;
        }
        QFile in(source);
        // Files over progarchive's size limit are refused before reading.
        if (!in.open(QIODevice::ReadOnly) || in.size() > progarchive::MaxProgramFileSize)
            return ScpiError::SystemError;
        const QByteArray data = in.readAll();
        // Each file goes through AtomicFile, so a failed write leaves either the old or the new
        // content of that file.
        if (platform::AtomicFile::write(target, data) != 0)
            return ScpiError::SystemError;
    }
    return 0;
}

void PictProgramExport::showError(short error)
{
    filepage::showError(this, error);
}

void PictProgramExport::simleViewProgramSteps()
{
    // Clipboard now valid; the Copy File box shows its folder's name.
    m_clipboard = true;
    m_copyFile->setText(QFileInfo(clipboardFolder()).fileName());
}

void PictProgramExport::copyProgram(const QModelIndex &index, memoryType side)
{
    if (side == InternalMemory) {
        ProgramsModel *model = programs();
        ProgramItem *item = model && index.isValid() ? model->itemForIndex(index) : nullptr;
        if (!item || item == model->rootItem())
            return;
        // Source folder: the mapped program root plus the item's search path.
        const QString from = BoardPath::map(model->programPath() + item->searchPath(item));
        if (takeIntoClipboard(item->m_name, [from](const QString &fresh) {
                return copyProgramFiles(from, fresh);
            }))
            onCurrentProgramsChange(index, QModelIndex());
        return;
    }
    if (!index.isValid())
        return;
    // In the stick's turn: no page's remount of it runs under the read.
    const QString path = m_model->filePath(index);
    m_model->readOnMedium(path, [this, path] {
        const QFileInfo file(path);
        if (!file.isFile())
            return;
        // Only the last suffix goes: a.b.prog gives a.b, which names the clipboard and later the
        // pasted program.
        const QString name = file.completeBaseName();
        if (takeIntoClipboard(name, [path, name](const QString &fresh) {
                // A file name that is not a valid program name is refused as corrupt media without
                // unpacking.
                return ProgramsModel::nameIsValid(name) ? progarchive::unpack(path, fresh)
                                                        : short(ScpiError::CorruptMedia);
            }))
            refreshKeys();
    });
}

bool PictProgramExport::takeIntoClipboard(
    const QString &name, const std::function<short(const QString &fresh)> &fill)
{
    const QString work = workDirectory();
    // mkpath also succeeds on an existing directory.
    if (!QDir().mkpath(work)) {
        showError(ScpiError::SystemError);
        return false;
    }
    // A folder of this copy's own, closed to others: an archive is unpacked into it.
    const QString fresh = freshName(work, QStringLiteral("copy"));
    // mkdir fails on an existing path, so a name taken after freshName checked it is caught; mode
    // 0700 keeps the folder to this user.
    if (fresh.isEmpty() || ::mkdir(QFile::encodeName(fresh).constData(), 0700) != 0) {
        showError(ScpiError::SystemError);
        return false;
    }
    // fill returns 0 or an error code that is shown as is.
    short error = fill(fresh);
    if (error == 0 && !replaceClipboard(fresh, name))
        error = ScpiError::SystemError;
    // On any error the fresh folder is deleted and the clipboard stays as it was.
    if (error != 0) {
        QDir(fresh).removeRecursively();
        showError(error);
        return false;
    }
    simleViewProgramSteps();
    return true;
}

void PictProgramExport::pasteProgram(const QModelIndex &index, memoryType side)
{
    const QString source = clipboardFolder();
    if (!m_clipboard || source.isEmpty())
        return;
    const QString name = QFileInfo(source).fileName();
    if (side == InternalMemory) {
        ProgramsModel *model = programs();
        if (!model)
            return;
        // Pasting is refused while a program runs or any program is selected; a run wins when both
        // hold.
        if (programActive() || model->selectedItem()) {
            showError(
                programActive() ? vek::Error::ProgramRunning : vek::Error::CreateDuringSelection);
            return;
        }
        const QString root = BoardPath::map(model->programPath());
        const QString unique = createUniqueDir(QDir(root), name);
        if (unique.isEmpty()) {
            showError(vek::Error::ProgramNameExists);
            return;
        }
        // The model entry is created first, then the files are copied into its folder.
        const vek::SCPIERR_T created = model->doCreate(QLatin1Char('/') + unique);
        if (created != 0) {
            showError(created);
            return;
        }
        if (const short error = copyProgramFiles(source, root + QLatin1Char('/') + unique)) {
            // A failed copy deletes the new entry, so no program without its files stays in the
            // list.
            model->doDelete(QLatin1Char('/') + unique);
            showError(error);
        }
        // Opens the tree so the new entry is visible.
        m_treeView->expandAll();
        onCurrentProgramsChange(index, QModelIndex());
        return;
    }
    const QString path = m_model->filePath(index);
    if (path.isEmpty())
        return;
    // A file entry pastes into its parent folder, a folder entry into itself.
    const QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).path();
    m_model->writeOnMedium(
        folder,
        [this, source, name, folder](const FileSystemEditModel::WriteEnd &ended) {
            // The unique name and temporary are chosen in the medium's turn, just before the
            // write.
            const QString base = createUniqueFile(folder, name);
            const QString temporary = freshName(folder, QStringLiteral("pack"));
            if (base.isEmpty() || temporary.isEmpty()) {
                ended(ScpiError::SystemError);
                return;
            }
            const QString target = QStringLiteral("%1/%2.prog").arg(folder, base);
            // The clipboard is packed into a hidden file beside the target; removing the temporary
            // afterwards affects only a failed run, since a successful rename has moved it.
            progarchive::pack(source, temporary, this, [temporary, target, ended](short error) {
                // a name taken meanwhile is never replaced
                if (error == 0 && (QFileInfo::exists(target) || !QFile::rename(temporary, target)))
                    error = ScpiError::SystemError;
                QFile::remove(temporary);
                ended(error);
            });
        },
        [this](short error, short wayBackError) {
            // Runs after the write's turn ends, with its own error and the later one.
            archiveWritten(error, wayBackError);
        });
}

void PictProgramExport::archiveWritten(short error, short wayBackError)
{
    // A write that succeeded but failed on the way back still counts as a system error.
    if (error == 0 && wayBackError != 0)
        error = ScpiError::SystemError;
    if (error != 0)
        showError(error);
    // Keys are refreshed in every case, as the medium's contents may have changed.
    refreshKeys();
}

void PictProgramExport::refreshKeys()
{
    // The USB list is the default when the tree was not the last focused.
    if (m_lastFocus == m_treeView)
        onCurrentProgramsChange(m_treeView->currentIndex(), QModelIndex());
    else
        onCurrentFilesChange(m_filesView->currentIndex(), QModelIndex());
}

QString PictProgramExport::overwriteTarget(const QModelIndex &index, memoryType side) const
{
    // Returns the name to put in the question, or empty when overwriteProgram would do nothing or
    // refuse.
    if (!m_clipboard || clipboardFolder().isEmpty() || !index.isValid())
        return QString();
    if (side == UsbMemory) {
        const QFileInfo file(m_model->filePath(index));
        // On the stick only files can be overwritten, folders never.
        return file.isFile() ? file.fileName() : QString();
    }
    ProgramsModel *model = programs();
    ProgramItem *item = model ? model->itemForIndex(index) : nullptr;
    // The same checks as overwriteProgram plus the editable flag: a running, selected or locked
    // program gets no question.
    if (!item || item == model->rootItem() || !(model->flags(index) & Qt::ItemIsEditable)
        || programActive() || item->m_selected || model->selectedItem() == item)
        return QString();
    return item->m_name;
}

void PictProgramExport::confirmOverwrite(const QModelIndex &index, memoryType side)
{
    const QString target = overwriteTarget(index, side);
    if (target.isEmpty()) {
        // nothing to ask: overwriteProgram does nothing or shows its refusal
        overwriteProgram(index, side);
        return;
    }
    // The question runs an event loop of its own, in which the lists may change.
    const QPersistentModelIndex entry = index;
    zoMessageBox box(this, true);
    // Fixed geometry within the page's area.
    box.setGeometry(0, 20, 320, 150);
    box.setText(tr("After you overwrite the program, can not be undone.\nDo you want to "
                   "overwrite %1 with the %2 program ?\n")
                    .arg(target, QFileInfo(clipboardFolder()).fileName()));
    if (box.exec() == QDialog::Accepted && entry.isValid())
        overwriteProgram(entry, side);
}

void PictProgramExport::overwriteProgram(const QModelIndex &index, memoryType side)
{
    const QString source = clipboardFolder();
    if (!m_clipboard || source.isEmpty())
        return;
    // Internal side: the clipboard's files are copied over the existing program folder, keeping
    // its name.
    if (side == InternalMemory) {
        ProgramsModel *model = programs();
        ProgramItem *item = model && index.isValid() ? model->itemForIndex(index) : nullptr;
        if (!item || item == model->rootItem())
            return;
        // Before the flags: a run locks the names, and the key (not refreshed meanwhile) says
        // why it does nothing.
        if (programActive() || item->m_selected || model->selectedItem() == item) {
            showError(
                programActive() ? vek::Error::ProgramRunning : vek::Error::SelectedProgramDelete);
            return;
        }
        // Only editable entries are overwritten; a locked one is skipped without a message.
        if (!(model->flags(index) & Qt::ItemIsEditable))
            return;
        if (const short error = copyProgramFiles(
                source, BoardPath::map(model->programPath() + item->searchPath(item))))
            showError(error);
        onCurrentProgramsChange(index, QModelIndex());
        return;
    }
    const QString path = m_model->filePath(index);
    // Only an existing file on the stick can be overwritten.
    if (!index.isValid() || !QFileInfo(path).isFile())
        return;
    m_model->writeOnMedium(
        path,
        [this, source, path](const FileSystemEditModel::WriteEnd &ended) {
            // The temporary is made in the archive's own folder, so the rename stays on one file
            // system.
            const QString temporary = freshName(QFileInfo(path).path(), QStringLiteral("pack"));
            if (temporary.isEmpty()) {
                ended(ScpiError::SystemError);
                return;
            }
            progarchive::pack(source, temporary, this, [temporary, path, ended](short error) {
                // renameOver here, unlike paste, because the named archive is meant to be
                // replaced.
                if (error == 0 && !renameOver(temporary, path))
                    error = ScpiError::SystemError;
                QFile::remove(temporary);
                ended(error);
            });
        },
        [this](short error, short wayBackError) {
            archiveWritten(error, wayBackError);
        });
}
