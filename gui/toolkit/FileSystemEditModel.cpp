#include "gui/toolkit/FileSystemEditModel.h"

#include "gui/toolkit/MediumTurns.h"
#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"
#include "platform/OrderedMutex.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <memory>

using platform::BoardPath;
using platform::ChildProcess;

namespace {
const QString SetupsLink = QStringLiteral("setups");
const QString Mount = QStringLiteral("/bin/mount");
const QString Umount = QStringLiteral("/bin/umount");

// What the name editor lets through, and never a step out of the folder or a control character
// (which a stick's file system refuses anyway).
bool acceptableName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char(':') || c.unicode() < 0x20;
    });
}

// One icon provider for all the storage lists, with the style's drive, file and folder icons
// in the sizes a list draws (its 16-pixel decoration, 32 pixels at most): the style's own
// icons also hold a 128-pixel image each (64 KiB) that the panel never draws. The icons are
// made once, in the GUI thread, by the first model; the models' gatherer threads only read
// them.
class SharedIconProvider : public QFileIconProvider
{
public:
    // The kinds the base class gives a file on platforms without file icons of their own, as it
    // picks them.
    QIcon icon(const QFileInfo &info) const override
    {
        const QString path = info.absoluteFilePath();
        if (path.isEmpty() || QDir(path).isRoot())
            return m_icons.value(QStyle::SP_DriveHDIcon);
        if (info.isFile())
            return m_icons.value(info.isSymLink() ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
        if (info.isDir()) {
            if (info.isSymLink())
                return m_icons.value(QStyle::SP_DirLinkIcon);
            return m_icons.value(path == m_home ? QStyle::SP_DirHomeIcon : QStyle::SP_DirIcon);
        }
        return QIcon();
    }
    // A node not yet looked at shows the folder or file icon.
    QIcon icon(IconType type) const override
    {
        switch (type) {
        case Drive:
            return m_icons.value(QStyle::SP_DriveHDIcon);
        case Folder:
            return m_icons.value(QStyle::SP_DirIcon);
        case File:
            return m_icons.value(QStyle::SP_FileIcon);
        default: {
            platform::OrderedLocker lock(&m_mutex);
            return QFileIconProvider::icon(type);
        }
        }
    }
    QString type(const QFileInfo &info) const override
    {
        platform::OrderedLocker lock(&m_mutex);
        return QFileIconProvider::type(info);
    }

    // Lives as long as the program: a model's gatherer thread may still ask while the model
    // is being destroyed. The first call is made in the GUI thread.
    static SharedIconProvider *instance()
    {
        static SharedIconProvider *const provider = new SharedIconProvider;
        return provider;
    }

private:
    SharedIconProvider()
        : m_home(QDir::homePath())
    {
        for (QStyle::StandardPixmap kind : { QStyle::SP_DriveHDIcon,
                 QStyle::SP_FileIcon,
                 QStyle::SP_FileLinkIcon,
                 QStyle::SP_DirIcon,
                 QStyle::SP_DirLinkIcon,
                 QStyle::SP_DirHomeIcon })
            m_icons.insert(kind, smallSizes(QApplication::style()->standardIcon(kind)));
    }

    // The icon's images of at most 32 pixels, each mode and state as it was; the icon itself
    // when it has none (an icon drawn by an engine of its own).
    static QIcon smallSizes(const QIcon &icon)
    {
        QIcon small;
        for (QIcon::Mode mode :
            { QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected }) {
            for (QIcon::State state : { QIcon::Off, QIcon::On }) {
                for (const QSize &size : icon.availableSizes(mode, state)) {
                    if (size.width() <= 32 && size.height() <= 32)
                        small.addPixmap(icon.pixmap(size, mode, state), mode, state);
                }
            }
        }
        return small.isNull() ? icon : small;
    }

    const QString m_home;
    QHash<int, QIcon> m_icons; // by QStyle::StandardPixmap; not changed after construction
    // Guards the base class's lazily loaded icons; a leaf.
    mutable platform::OrderedMutex m_mutex { platform::LockRank::Leaf, "file icon mutex" };
};

// The program's storage models, each a page's: they list the same media. GUI thread only.
QList<FileSystemEditModel *> &models()
{
    static QList<FileSystemEditModel *> all;
    return all;
}
} // namespace

FileSystemEditModel::FileSystemEditModel(QObject *parent, const QString &suffix)
    : QFileSystemModel(parent)
    , m_suffixes { suffix }
    , m_mountTimeoutMs(ChildProcess::DefaultTimeoutMs)
{
    models() << this;
    setIconProvider(SharedIconProvider::instance());
    setRootPath(BoardPath::map(MediaRoot));
    QStringList filters;
    for (const QString &s : qAsConst(m_suffixes))
        filters << QStringLiteral("*.") + s;
    setNameFilters(filters);
    setNameFilterDisables(false);
    // First, so that those waiting in afterListed() find the rows in their order: the base
    // class sorts the rows a listing brought on a timer of its own. The lists keep the model's
    // own order, by name.
    connect(this, &QFileSystemModel::directoryLoaded, this, [this](const QString &path) {
        m_listing.remove(path);
        sort(0, Qt::AscendingOrder);
    });
}

FileSystemEditModel::~FileSystemEditModel()
{
    models().removeOne(this);
    MediumTurns::instance()->forget(this);
}

Qt::ItemFlags FileSystemEditModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

void FileSystemEditModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        m_listing.insert(filePath(parent));
    QFileSystemModel::fetchMore(parent);
}

void FileSystemEditModel::afterListed(
    const QString &folder, QObject *context, const std::function<void(bool listed)> &work)
{
    const QModelIndex index = this->index(folder);
    if (!index.isValid()) {
        work(false);
        return;
    }
    if (canFetchMore(index))
        fetchMore(index);
    const QString path = filePath(index);
    if (!m_listing.contains(path)) {
        work(true);
        return;
    }
    auto *waiter = new QObject(context);
    auto *bound = new QTimer(waiter);
    bound->setSingleShot(true);
    const auto ended = std::make_shared<bool>(false);
    const auto end = [waiter, work, ended](bool listed) {
        if (*ended)
            return;
        *ended = true;
        waiter->deleteLater();
        work(listed);
    };
    connect(this, &QFileSystemModel::directoryLoaded, waiter, [path, end](const QString &loaded) {
        if (loaded == path)
            end(true);
    });
    connect(bound, &QTimer::timeout, waiter, [end] {
        end(false);
    });
    bound->start(ListingBoundMs);
}

QString FileSystemEditModel::mediaName(const QString &path)
{
    const QStringList parts =
        BoardPath::unmap(QDir::cleanPath(path)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(0) != QLatin1String("run")
        || parts.at(1) != QLatin1String("media"))
        return QString();
    return parts.at(2);
}

bool FileSystemEditModel::validateUSBStorage(const QString &path) const
{
    const QString name = mediaName(path);
    if (name.isEmpty() || name == SetupsLink || name == QLatin1String("..")
        || name == QLatin1String("."))
        return false;
    return QFileInfo(BoardPath::map(MediaRoot + QLatin1Char('/') + name)).isDir();
}

void FileSystemEditModel::remountWritableIfNeeded(const QString &path, const WriteEnd &done)
{
    if (!validateUSBStorage(path)) {
        done(0);
        return;
    }
    const QString mountPoint = MediaRoot + QLatin1Char('/') + mediaName(path);
    ChildProcess::start(
        Mount,
        { QStringLiteral("-o"), QStringLiteral("remount,rw"), mountPoint },
        this,
        [done](const ChildProcess::Result &mounted) {
            done(mounted.succeeded() ? 0 : MediaError);
        },
        m_mountTimeoutMs);
}

void FileSystemEditModel::remountReadonlyIfNeeded(const QString &path, const WriteEnd &done)
{
    if (!validateUSBStorage(path)) {
        done(0);
        return;
    }
    const QString name = mediaName(path);
    const QString mountPoint = MediaRoot + QLatin1Char('/') + name;
    // Both run whatever the first gives: a stick left unmounted is worse than one left writable.
    ChildProcess::start(
        Umount,
        { mountPoint },
        this,
        [this, name, mountPoint, done](const ChildProcess::Result &unmounted) {
            ChildProcess::start(
                Mount,
                { QStringLiteral("-r"),
                    QStringLiteral("-t"),
                    QStringLiteral("auto"),
                    QStringLiteral("/dev/") + name,
                    mountPoint },
                this,
                [done, unmounted](const ChildProcess::Result &mounted) {
                    done(unmounted.succeeded() && mounted.succeeded() ? 0 : MediaError);
                },
                m_mountTimeoutMs);
        },
        m_mountTimeoutMs);
}

void FileSystemEditModel::writeOnMedium(
    const QString &path, const Write &write, const WriteDone &done)
{
    MediumTurns::instance()->write(
        this, mediaName(path), [this, path, write, done](const MediumTurns::Release &release) {
            const auto end = [this, done, release](short writeError, short wayBackError) {
                release();
                done(writeError, wayBackError);
                Q_EMIT mediumWritten(writeError);
            };
            remountWritableIfNeeded(path, [this, path, write, end](short error) {
                if (error != 0) {
                    end(error, 0);
                    return;
                }
                write([this, path, end](short writeError) {
                    remountReadonlyIfNeeded(path, [end, writeError](short wayBackError) {
                        end(writeError, wayBackError);
                    });
                });
            });
        });
}

void FileSystemEditModel::afterWrites(const std::function<void()> &work)
{
    MediumTurns::instance()->afterWrites(this, work);
}

void FileSystemEditModel::readOnMedium(const QString &path, const std::function<void()> &read)
{
    MediumTurns::instance()->read(this, mediaName(path), read);
}

bool FileSystemEditModel::rename(const QString &oldPath, const QString &newPath)
{
    // Every page's model lets go of its watches on the folder first (unwatch()); they come back
    // under the new name as the folder is listed, or, should the rename fail, at once.
    QHash<FileSystemEditModel *, QStringList> unwatched;
    if (QFileInfo(oldPath).isDir()) {
        for (FileSystemEditModel *model : qAsConst(models())) {
            const QStringList folders = model->listedFolders(oldPath);
            model->unwatch(folders);
            unwatched.insert(model, folders);
        }
    }
    if (!QDir().rename(oldPath, newPath)) {
        for (auto it = unwatched.cbegin(); it != unwatched.cend(); ++it) {
            for (const QString &folder : it.value())
                it.key()->fetchMore(it.key()->index(folder));
        }
        return false;
    }
    // A name the model's filter leaves out (another suffix, a hidden name) brings in no row: the
    // old name's row leaves as the watcher reports it gone, the list's current row going on to
    // the next row as from any row that leaves.
    if (!listable(newPath))
        return true;
    const QModelIndex changed = index(newPath);
    // The new row takes its place by name before the list's rows follow to it: followed while it
    // stood last, the current row would be scrolled to the folder's end and back, and the old
    // name's row leaving later above it would leave it above the view. Sorted again after: the
    // rows followRename() brings into a renamed folder.
    resort();
    followRename(oldPath, newPath);
    resort();
    Q_EMIT dataChanged(changed, changed);
    return true;
}

bool FileSystemEditModel::listable(const QString &path) const
{
    const QFileInfo info(path);
    if (info.isHidden() && !(filter() & QDir::Hidden))
        return false;
    return info.isDir() || QDir::match(nameFilters(), info.fileName());
}

void FileSystemEditModel::followRename(const QString &oldPath, const QString &newPath)
{
    const QString below = oldPath + QLatin1Char('/');
    const auto renamed = [&](const QModelIndex &index) {
        const QString path = filePath(index);
        return path == oldPath || path.startsWith(below) ? newPath + path.mid(oldPath.size())
                                                         : QString();
    };
    // The new rows first: no row may come between the layout's two announcements.
    for (const QModelIndex &index : persistentIndexList()) {
        const QString path = renamed(index);
        if (!path.isEmpty())
            this->index(path);
    }
    QModelIndexList from;
    QModelIndexList to;
    for (const QModelIndex &index : persistentIndexList()) {
        const QString path = renamed(index);
        const QModelIndex moved =
            path.isEmpty() ? QModelIndex() : this->index(path, index.column());
        if (moved.isValid()) {
            from << index;
            to << moved;
        }
    }
    if (from.isEmpty())
        return;
    Q_EMIT layoutAboutToBeChanged();
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
}

void FileSystemEditModel::resort()
{
    sort(1, Qt::AscendingOrder);
    sort(0, Qt::AscendingOrder);
}

QStringList FileSystemEditModel::listedFolders(const QString &path) const
{
    QStringList folders;
    QModelIndexList pending { index(path) };
    while (!pending.isEmpty()) {
        const QModelIndex folder = pending.takeLast();
        if (!folder.isValid() || !isDir(folder) || canFetchMore(folder))
            continue;
        folders << filePath(folder);
        for (int row = 0; row < rowCount(folder); ++row)
            pending << index(row, 0, folder);
    }
    return folders;
}

void FileSystemEditModel::unwatch(const QStringList &folders)
{
    if (folders.isEmpty())
        return;
    const QString root = rootPath();
    for (const QString &folder : folders)
        setRootPath(folder);
    setRootPath(root);
}

bool FileSystemEditModel::refuse(RenameEnd end)
{
    Q_EMIT renameEnded(end);
    return false;
}

bool FileSystemEditModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Q_UNUSED(role)
    if (!index.isValid() || index.column() != 0)
        return false;
    const QString name = value.toString();
    const QString oldPath = filePath(index);
    // An editor that closes as it opened (on leaving the page, say) asks for the same name.
    if (name == QFileInfo(oldPath).fileName())
        return false;
    if (!acceptableName(name))
        return refuse(RenameEnd::NameNotAllowed);
    // The media root, the setups link and a mount point stay: renaming one would cut the
    // store or a stick out of the tree.
    if (BoardPath::unmap(oldPath).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() <= 3)
        return refuse(RenameEnd::KeepsItsName);
    QStringList parts = oldPath.split(QLatin1Char('/'));
    parts.last() = name;
    const QString newPath = parts.join(QLatin1Char('/'));
    // A name taken is refused at once; the rename itself never replaces one either.
    if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink())
        return refuse(RenameEnd::NameTaken);
    if (!validateUSBStorage(oldPath)) {
        if (!rename(oldPath, newPath))
            return refuse(RenameEnd::NotRenamed);
        Q_EMIT renameEnded(RenameEnd::Renamed);
        return true;
    }
    writeOnMedium(
        oldPath,
        [this, oldPath, newPath](const WriteEnd &ended) {
            ended(rename(oldPath, newPath) ? 0 : MediaError);
        },
        [this](short error, short wayBackError) {
            if (error != 0)
                Q_EMIT renameEnded(RenameEnd::NotRenamed);
            else
                Q_EMIT renameEnded(
                    wayBackError != 0 ? RenameEnd::LeftWritable : RenameEnd::Renamed);
        });
    return true;
}
