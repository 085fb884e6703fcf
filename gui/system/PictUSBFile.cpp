/*
 * Shows the CSV files on USB sticks below the media root and drives the FuncFile keys from the
 * current row. onCurrentChange() sets the key modes on every change of row, at construction, on
 * each show and after each save; the Save key's enable also follows the acquire trigger's
 * initchanged. Saves check that the target lies on a stick and go through
 * FileSystemEditModel::writeOnMedium(), which runs the data logger's save inside it. A change in
 * the media root itself only moves the focus back to the tree.
 */
#include "gui/system/PictUSBFile.h"

#include "engine/AcquireTrigger.h"
#include "engine/DataLogger.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/system/Ui_PictUSBFile.h"
#include "gui/toolkit/FilePageActions.h"
#include "gui/toolkit/FileSystemDelegate.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/NewestValues.h"
#include "platform/BoardPath.h"
#include "platform/ScpiError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

using platform::BoardPath;

namespace {
const QString Suffix = QStringLiteral("csv");

// The media root, the setups link and the mount points cannot be renamed.
bool renamable(const QString &path)
{
    // Empty parts are skipped, so doubled or trailing slashes do not count: an unmapped "/a/b/c"
    // has 3 parts and is kept, "/a/b/c/d.csv" has 4 and can be renamed.
    return BoardPath::unmap(path).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() > 3;
}
} // namespace

PictUSBFile::PictUSBFile(QWidget *parent, DataLogger *logger, vek::AcquireTrigger *acquire)
    : QWidget(parent)
    , m_ui(new Ui_PictUSBFile)
    , m_logger(logger)
    , m_acquire(acquire)
{
    createWidgets();
    createLayout();
    createConnections();
    m_ui->file->installEventFilter(this);
    // Sets the keys for the root as if it had just become current, since setCurrentIndex() in
    // createWidgets() ran before onCurrentChange() was connected.
    const QModelIndex root = m_model->index(BoardPath::map(FileSystemEditModel::MediaRoot));
    onCurrentChange(root, root);
}

PictUSBFile::~PictUSBFile()
{
    delete m_ui;
}

void PictUSBFile::createWidgets()
{
    m_ui->setupUi(this);
    m_model = new FileSystemEditModel(this, Suffix);
    const QModelIndex root = m_model->index(BoardPath::map(FileSystemEditModel::MediaRoot));
    m_ui->file->header()->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    m_ui->file->setModel(m_model);
    m_ui->file->setItemDelegate(new FileSystemDelegate(this));
    m_ui->file->setRootIndex(root);
    m_ui->file->setCurrentIndex(root);
    m_ui->file->scrollTo(root);
    m_ui->file->resizeColumnToContents(0);
    // Only column 0, the name, stays visible.
    for (int column = 1; column <= 3; ++column)
        m_ui->file->hideColumn(column);
    // createLayout() and createConnections() use m_func and m_model, so this must run first.
    m_func = new FuncFile(this, FuncWidget::Red);
}

void PictUSBFile::createLayout()
{
    m_ui->horizontalLayout->addWidget(m_func);
}

void PictUSBFile::createConnections()
{
    auto *watcher = new QFileSystemWatcher(this);
    // Only the root directory is watched, so entries appearing or going there signal, not changes
    // inside a stick.
    watcher->addPath(BoardPath::map(FileSystemEditModel::MediaRoot));
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &PictUSBFile::onDirectoryChange);
    connect(m_func->m_saveButton, &QAbstractButton::clicked, this, &PictUSBFile::onSave);
    connect(m_func->m_saveAsButton, &QAbstractButton::clicked, this, &PictUSBFile::onSaveAs);
    connect(m_func->m_renameButton, &QAbstractButton::clicked, this, &PictUSBFile::onRename);
    filepage::showRenameErrors(this, m_model);
    filepage::keepCurrentInView(m_ui->file);
    connect(m_ui->file->selectionModel(),
        &QItemSelectionModel::currentChanged,
        this,
        &PictUSBFile::onCurrentChange);
    // Without an acquire trigger the Save key's enable is not followed.
    if (m_acquire)
        NewestValues::follow(
            m_acquire, &vek::AcquireTrigger::initchanged, m_func, &FuncFile::SetSaveBtn);
}

QString PictUSBFile::generateSaveName(const QString &folder)
{
    return filepage::untitledPath(
        folder, QCoreApplication::translate("PictUSBFile", "Untitled%1.csv"));
}

void PictUSBFile::saveFile(const QString &path, const std::function<void(short error)> &done)
{
    // Both checks fail at once with MediaError, before writeOnMedium() is asked.
    if (path.isEmpty() || !m_model->validateUSBStorage(path)) {
        done(FileSystemEditModel::MediaError);
        return;
    }
    if (!m_logger) {
        done(ScpiError::ExecutionError);
        return;
    }
    // The lambdas capture the logger and path by value, not this.
    DataLogger *logger = m_logger;
    m_model->writeOnMedium(
        path,
        [logger, path](const FileSystemEditModel::WriteEnd &ended) {
            // The logger's save result becomes the write's end: 0, or MediaError.
            ended(logger->save(path) ? 0 : FileSystemEditModel::MediaError);
        },
        // A stick left writable after a good write loses nothing; the write's result counts.
        [done](short error, short) {
            done(error);
        });
}

void PictUSBFile::onSave()
{
    // The callback shows any error, then sets the keys again from whatever row is current when the
    // write ends.
    saveFile(m_model->filePath(m_ui->file->currentIndex()), [this](short error) {
        if (error != 0)
            filepage::showError(this, error);
        onCurrentChange(m_ui->file->currentIndex(), m_ui->file->currentIndex());
    });
}

void PictUSBFile::onSaveAs()
{
    filepage::saveAs(m_ui->file,
        m_model,
        &PictUSBFile::generateSaveName,
        [this](const QString &path, const std::function<void(short error)> &done) {
            saveFile(path, done);
        });
}

void PictUSBFile::onRename()
{
    filepage::rename(m_ui->file);
}

void PictUSBFile::onCurrentChange(const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    const QString path = current.isValid() ? m_model->filePath(current) : QString();
    if (path.isEmpty()) {
        m_func->setPathEmptyMode();
        return;
    }
    m_func->setUsbMemoryMode(m_model->validateUSBStorage(path));
    m_func->setOtherFileMode();
    // Rename's enable is set last, from renamable().
    m_func->m_renameButton->setEnabled(renamable(path));
}

void PictUSBFile::onDirectoryChange(const QString &path)
{
    Q_UNUSED(path)
    if (isVisible())
        m_ui->file->setFocus();
}

bool PictUSBFile::eventFilter(QObject *watched, QEvent *event)
{
    // F2 on the tree is swallowed, so the view's own edit trigger never opens a name editor.
    if (watched == m_ui->file && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2)
        return true;
    return QWidget::eventFilter(watched, event);
}

void PictUSBFile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keys are set again on every show.
    onCurrentChange(m_ui->file->currentIndex(), m_ui->file->currentIndex());
}
