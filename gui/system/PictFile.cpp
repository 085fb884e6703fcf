/*
 * Lists the setup files under the media root in an editable file model, previews the chosen file's
 * JSON contents in a second tree, and sets the file key panel's mode to match the current row.
 * Every row change goes through onCurrentChange; refresh, the end of a rename and showing the page
 * all call it again. Save, save as and recall run in the medium's turn through the model, so they
 * never overlap a remount. A preview waits in MediumTurns under an asker object of its own, which
 * is forgotten as soon as the current row moves.
 */
#include "gui/system/PictFile.h"

#include "engine/ELoad.h"
#include "engine/PanelMemory.h"
#include "gui/system/SetupContents.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/system/Ui_PictFile.h"
#include "gui/toolkit/FilePageActions.h"
#include "gui/toolkit/FileSystemDelegate.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/JsonModel.h"
#include "gui/toolkit/MediumTurns.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/ModelInformation.h"
#include "platform/BoardPath.h"
#include "platform/JsonFile.h"
#include "platform/ScpiError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTreeView>

using platform::BoardPath;

namespace {
constexpr int AnimationMs = 1000;
constexpr int Unlimited = 16777215; // QWIDGETSIZE_MAX
// An unmapped board path, mapped before the lookup; while it does not exist, the media root
// becomes the current row instead.
const QString FirstSlot = QStringLiteral("/run/media/setups/01.info");
const QString Suffix = QStringLiteral("info");

// Counts the non-empty parts of the unmapped path: "/run/media/setups/01.info" gives 4, a mount
// point or the setups link gives 3, and an empty path gives 0.
int components(const QString &path)
{
    return BoardPath::unmap(path).split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
}

// A file or folder below the setups link: the internal store.
bool inStore(const QString &path)
{
    // More than 3 parts leaves out the setups link itself and keeps only what lies below it.
    return components(path) > 3 && FileSystemEditModel::mediaName(path) == QLatin1String("setups");
}

SetupCapabilities capabilities(vek::ELoad *engine)
{
    SetupCapabilities caps;
    const ModelInformation *info = engine ? engine->info() : nullptr;
    // With no engine or no model information, a fixed set of capabilities is used in place of the
    // model's own.
    if (!info)
        return SetupCapabilities { true, true, true, false };
    caps.shortFunction = info->iocShort();
    caps.sine = info->hasSine();
    caps.cutoff = info->iocCutoff();
    caps.arbResponse = !info->arbResponse().isEmpty();
    return caps;
}
} // namespace

PictFile::PictFile(QWidget *parent, vek::ELoad *engine)
    : QWidget(parent)
    , m_ui(new Ui_PictFile)
    , m_engine(engine)
{
    createWidgets();
    createLayout();
    createConnections();
    m_ui->file->installEventFilter(this);
    m_ui->data->installEventFilter(this);
    refresh();
}

PictFile::~PictFile()
{
    // Forgotten first, so that MediumTurns can no longer call into a page being destroyed;
    // m_contents is created without a parent and is deleted by hand.
    dropPreview();
    delete m_contents;
    delete m_ui;
}

void PictFile::createWidgets()
{
    m_ui->setupUi(this);
    // Among files, the model lists only those ending in ".info".
    m_model = new FileSystemEditModel(this, Suffix);
    const QModelIndex root = m_model->index(BoardPath::map(FileSystemEditModel::MediaRoot));
    const QModelIndex first = m_model->index(BoardPath::map(FirstSlot));
    m_ui->file->header()->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    m_ui->file->setModel(m_model);
    m_ui->file->setItemDelegate(new FileSystemDelegate(this));
    m_ui->file->setRootIndex(root);
    m_ui->file->setCurrentIndex(first.isValid() ? first : root);
    m_ui->file->scrollTo(m_ui->file->currentIndex());
    m_ui->file->resizeColumnToContents(0);
    // Only the name column stays; QFileSystemModel's columns 1 to 3 hold size, type and date.
    for (int column = 1; column <= 3; ++column)
        m_ui->file->hideColumn(column);

    m_contents = new JsonModel(buildSetupContents(capabilities(m_engine)));
    m_ui->data->header()->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    m_ui->data->setModel(m_contents);
    m_ui->data->resizeColumnToContents(0);
    m_func = new FuncFile(this, FuncWidget::Yellow);
}

void PictFile::createLayout()
{
    m_ui->horizontalLayout->addWidget(m_func);
}

void PictFile::createConnections()
{
    auto *watcher = new QFileSystemWatcher(this);
    // Only the media root is watched, so the signal comes when an entry directly in it appears or
    // goes, such as a stick or a link.
    watcher->addPath(BoardPath::map(FileSystemEditModel::MediaRoot));
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &PictFile::onDirectoryChange);
    connect(m_func->m_recallButton, &QAbstractButton::clicked, this, &PictFile::onRecall);
    connect(m_func->m_saveButton, &QAbstractButton::clicked, this, &PictFile::onSave);
    connect(m_func->m_saveAsButton, &QAbstractButton::clicked, this, &PictFile::onSaveAs);
    connect(m_func->m_renameButton, &QAbstractButton::clicked, this, &PictFile::onRename);
    connect(m_func->m_propertyButton, &QAbstractButton::toggled, this, &PictFile::onProperty);
    filepage::showRenameErrors(this, m_model);
    filepage::keepCurrentInView(m_ui->file);
    // The renamed file stays current: its keys and contents follow its new name.
    connect(m_model, &FileSystemEditModel::renameEnded, this, &PictFile::refresh);
    connect(m_ui->file->selectionModel(),
        &QItemSelectionModel::currentChanged,
        this,
        &PictFile::onCurrentChange);
}

QString PictFile::generateSaveName(const QString &folder)
{
    return filepage::untitledPath(
        folder, QCoreApplication::translate("PictFile", "Untitled%1.info"));
}

void PictFile::saveFile(const QString &path, const std::function<void(short error)> &done)
{
    // A path that is neither on a stick nor below the store is refused with MediaError, and
    // nothing is written.
    if (path.isEmpty() || !(m_model->validateUSBStorage(path) || inStore(path))) {
        done(FileSystemEditModel::MediaError);
        return;
    }
    if (!m_engine || !m_engine->presets()) {
        done(ScpiError::ExecutionError);
        return;
    }
    // The writer captures the engine pointer and the path by value; it does not hold the page.
    vek::ELoad *engine = m_engine;
    m_model->writeOnMedium(
        path,
        [engine, path](const FileSystemEditModel::WriteEnd &ended) {
            ended(vek::PanelMemory().sav(BoardPath::unmap(path), *engine->presets()));
        },
        [done](short error, short) {
            done(error);
        });
}

void PictFile::animateAlignment(QWidget *widget, const QSize &size)
{
    if (!widget)
        return;
    // The animation is parented to the widget and deletes itself when it stops; InOutBack
    // overshoots a little at both ends.
    auto *animation = new QPropertyAnimation(widget, "maximumSize", widget);
    animation->setDuration(AnimationMs);
    animation->setStartValue(widget->maximumSize());
    animation->setEndValue(size);
    animation->setEasingCurve(QEasingCurve::InOutBack);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PictFile::refresh()
{
    // The same index is passed as both current and previous; onCurrentChange ignores previous.
    onCurrentChange(m_ui->file->currentIndex(), m_ui->file->currentIndex());
}

void PictFile::onRecall()
{
    const QString path = m_model->filePath(m_ui->file->currentIndex());
    // In the medium's turn: a save of the file under way ends first, and no page's remount of
    // the stick runs under the read. The settings follow once the board reports the load off:
    // a recall that could not apply them all says so then.
    m_model->readOnMedium(path, [this, path] {
        // The error starts as ExecutionError, so a missing engine or missing presets is reported
        // too.
        short error = ScpiError::ExecutionError;
        const QPointer<PictFile> self(this);
        // The outcome may come later, once the load is off, so it checks through the guarded
        // pointer that the page still exists.
        const auto outcome = [self](vek::SCPIERR_T result) {
            if (self && result != 0)
                filepage::showError(self, result);
        };
        if (m_engine && m_engine->presets())
            error = vek::PanelMemory().rcl(BoardPath::unmap(path), m_engine->presets(), outcome);
        if (error != 0)
            filepage::showError(this, error);
    });
}

void PictFile::onSave()
{
    saveFile(m_model->filePath(m_ui->file->currentIndex()), [this](short error) {
        if (error != 0)
            filepage::showError(this, error);
        // Runs after every save, failed or not, so that the keys and the preview match the file as
        // it is now.
        refresh();
    });
}

void PictFile::onSaveAs()
{
    filepage::saveAs(m_ui->file,
        m_model,
        &PictFile::generateSaveName,
        [this](const QString &path, const std::function<void(short error)> &done) {
            saveFile(path, done);
        });
}

void PictFile::onRename()
{
    filepage::rename(m_ui->file);
}

void PictFile::onProperty(bool checked)
{
    if (checked)
        m_ui->data->setFocus();
    else
        m_ui->file->setFocus();
}

void PictFile::onCurrentChange(const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    // A preview still waiting for its stick's turn is for a row left now.
    dropPreview();
    const QString path = current.isValid() ? m_model->filePath(current) : QString();
    // An invalid index gives an empty path, which counts 0 parts, and the panel switches to its
    // empty mode.
    if (components(path) == 0) {
        m_func->setPathEmptyMode();
        return;
    }
    const bool usb = m_model->validateUSBStorage(path);
    m_func->setUsbMemoryMode(usb);
    // Folders and files with any other suffix get no preview.
    if (m_model->isDir(current) || QFileInfo(path).suffix() != Suffix) {
        m_func->setOtherFileMode();
        // The media root, the links and mount points, and the store's slots keep their names.
        m_func->m_renameButton->setEnabled(components(path) > 3 && !inStore(path));
        return;
    }
    preview(path, usb);
}

void PictFile::preview(const QString &path, bool usb)
{
    // In the medium's turn: never under another page's remount of the stick (its mount point
    // is empty then), nor holding the file open under its unmount. It asks apart from the
    // page's model, so that one waiting for a busy stick holds none of the page's own keys.
    m_previewAsker = std::make_unique<QObject>();
    // Cleared before the request: if MediumTurns runs the callback at once, the flag is set before
    // read returns and the waiting state below is skipped.
    m_previewShown = false;
    MediumTurns::instance()->read(
        m_previewAsker.get(), FileSystemEditModel::mediaName(path), [this, path, usb] {
            m_previewShown = true;
            showContents(path, usb);
        });
    if (m_previewShown)
        return;
    // Until its turn: no contents, and the keys of a file not read yet.
    m_func->setSaveFileMode(usb);
    m_contents->setJsonObject(QJsonObject());
}

void PictFile::dropPreview()
{
    if (!m_previewAsker)
        return;
    // Forgotten before the asker is destroyed, so a callback still waiting for this asker is
    // dropped.
    MediumTurns::instance()->forget(m_previewAsker.get());
    m_previewAsker.reset();
}

bool PictFile::showContents(const QString &path, bool usb)
{
    QJsonObject contents;
    bool opened = false;
    const bool parsed = platform::readJsonObject(path, &contents, &opened);
    // A file that cannot be opened changes nothing, so any earlier keys and preview stay.
    if (!opened)
        return false;
    QString date = QLocale::system().toString(QFileInfo(path).lastModified(), QLocale::ShortFormat);
    // A file that opens but does not parse can still be saved over. On a stick its date stays; in
    // the store "Unsaved" is shown instead.
    if (!parsed) {
        m_func->setSaveFileMode(usb);
        if (!usb)
            date = QCoreApplication::translate("PictFile", "Unsaved");
    } else {
        m_func->setRecallSaveFileMode();
    }
    // The date is added to the contents that are shown, under the key "date:modify".
    contents.insert(QStringLiteral("date:modify"), date);
    m_contents->setJsonObject(contents);
    m_ui->data->expandAll();
    m_ui->data->resizeColumnToContents(0);
    return true;
}

void PictFile::onDirectoryChange(const QString &path)
{
    Q_UNUSED(path)
    if (isVisible())
        m_ui->file->setFocus();
}

bool PictFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->data && event->type() == QEvent::FocusIn) {
        // Blocked so that checking the key does not run onProperty, which would move the focus
        // again while it is being handled.
        const QSignalBlocker quiet(m_func->m_propertyButton);
        m_func->m_propertyButton->setChecked(true);
        // With focus the contents tree grows to ContentsFocusHeight, and on losing it shrinks back
        // to ContentsHeight; the width is left unlimited.
        animateAlignment(m_ui->data, QSize(Unlimited, ContentsFocusHeight));
    } else if (watched == m_ui->data && event->type() == QEvent::FocusOut) {
        const QSignalBlocker quiet(m_func->m_propertyButton);
        m_func->m_propertyButton->setChecked(false);
        animateAlignment(m_ui->data, QSize(Unlimited, ContentsHeight));
    } else if (watched == m_ui->file && event->type() == QEvent::Resize) {
        // After a resize the current row is scrolled back into view.
        m_ui->file->scrollTo(m_ui->file->currentIndex(), QAbstractItemView::EnsureVisible);
    } else if (watched == m_ui->file && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2) {
        // F2 reaches the list only while "Save" is off (a folder, another file): it has nothing
        // to act on there, and opens no name editor ("Rename" does that).
        zoMessageBox::refuse(this);
        // The key is consumed, so the view never starts its own edit on F2.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PictFile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The current row may have changed while the page was hidden, so its keys and preview are read
    // again on every show.
    refresh();
}
