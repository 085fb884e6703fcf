#pragma once

#include "platform/ScpiError.h"

#include <QFileSystemModel>
#include <QSet>
#include <QStringList>

#include <functional>

// The file model of the panel's storage lists: the tree of /run/media (USB sticks mounted
// read-only, one folder per device named after its node, and the link "setups" to the internal
// setup store), showing folders and the files of one suffix; others are hidden, not greyed.
// Column 0 is renamed in place. Paths given to and taken from the model are the model's own
// (under a board root, mapped); the USB rule looks at their board paths.
//
// A stick is made writable for one write: remountWritableIfNeeded() before it,
// remountReadonlyIfNeeded() after it (umount, then a fresh read-only mount of the device).
// The mount programs run as child processes that the GUI thread does not wait for: their ends
// come as completions. The writes take their turns in the program's MediumTurns, one write on
// a medium at a time whatever page asks, and a model's in the order asked for, so that no two
// remount pairs on one stick overlap and a key acts on what the keys before it left; the model
// itself keeps only the tree it shows. GUI thread only.
class FileSystemEditModel : public QFileSystemModel
{
    Q_OBJECT

public:
    // The end of a write on a medium: 0 or its error.
    using WriteEnd = std::function<void(short error)>;
    // A write on a medium: calls ended once, at once or from a completion of its own.
    using Write = std::function<void(const WriteEnd &ended)>;
    // The write's error (MediaError when the stick could not be made writable: nothing was
    // written then) and the way back's (0 when none was needed).
    using WriteDone = std::function<void(short writeError, short wayBackError)>;

    // How a rename asked for through setData() ended.
    enum class RenameEnd {
        Renamed,
        NameTaken, // refused: the folder holds the name already
        NameNotAllowed, // refused: empty, ".", "..", or holding "/", ":" or a control character
        KeepsItsName, // refused: the media root, the setups link and the mount points
        NotRenamed, // the stick could not be made writable, or the rename failed
        LeftWritable, // renamed, but the stick could not be made read-only again
    };
    Q_ENUM(RenameEnd)

    // Board path of the folder the USB sticks are mounted in.
    static inline const QString MediaRoot = QStringLiteral("/run/media");

    // Error of a failed remount, write or rename on a medium.
    static constexpr short MediaError = ScpiError::SystemError;

    // suffix without the dot, e.g. "csv"
    FileSystemEditModel(QObject *parent, const QString &suffix);
    // Gives up the model's turns: its writes and work still waiting are dropped, and a stick
    // its write holds is free for the others.
    ~FileSystemEditModel() override;

    // Renames the file or folder of a column-0 index within its folder. False for any other
    // index and for the name the entry has (nothing happens then); false, with renameEnded()
    // saying why, for a name that is not allowed or exists, and for the media root, the setups
    // link and a mount point. In the setup store the rename is done on return, and false when
    // it failed. On a stick it comes as a write of writeOnMedium() (true on return: the rename
    // is under way), and it is not done when the stick cannot be made writable or the rename
    // fails. Each rename asked for ends with renameEnded(). A list's current row, selection and
    // unfolded folders on the entry follow it to its new name as the rename is done; a name the
    // filter leaves out (another suffix, a hidden name) takes the entry out of the rows instead,
    // once the watcher reports the old name gone, and the list's current row goes on to the next.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Selectable, enabled and, in column 0, editable; nothing for an invalid index.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // As the base class's, and the folder counts as being listed until its rows have come
    // (afterListed()).
    void fetchMore(const QModelIndex &parent) override;

    // Runs work(true) once the folder's rows are in the model, in their order: at once when the
    // model has listed the folder, otherwise when its first listing has ended (asked for here
    // when no view has yet): the model's gatherer lists a folder in its own thread. A listing
    // that takes longer than ListingBoundMs gets work(false) then. Dropped when context goes.
    void afterListed(
        const QString &folder, QObject *context, const std::function<void(bool listed)> &work);
    static constexpr int ListingBoundMs = 5000;

    // The path lies on an existing mount point under /run/media other than "setups" (the
    // mount point itself included).
    bool validateUSBStorage(const QString &path) const;
    // For a path on a stick: mount -o remount,rw <mount point>. done gets 0 when done or not
    // needed (at once then), MediaError when mount failed.
    void remountWritableIfNeeded(const QString &path, const WriteEnd &done);
    // For a path on a stick: umount <mount point>, then mount -r -t auto <device> <mount
    // point>, the second whatever the first gives. done gets 0 when done or not needed (at once
    // then), MediaError when either failed.
    void remountReadonlyIfNeeded(const QString &path, const WriteEnd &done);
    // How long each mount program may run before it is killed (a test shortens it).
    void setMountTimeout(int ms) { m_mountTimeoutMs = ms; }

    // One write on a medium: remountWritableIfNeeded(), write, then remountReadonlyIfNeeded()
    // (none after a failed remount); then done, then mediumWritten(). It runs while no other
    // write on its medium does (any model's), and the model's writes run in the order asked
    // for, after the work of afterWrites() asked for before them; a write asked for by such
    // work runs as part of it. Off a stick, with nothing in the way, it is all done on return.
    void writeOnMedium(const QString &path, const Write &write, const WriteDone &done);
    // Runs work once the model's writes and the work asked for before it have ended: at once
    // when none is waiting.
    void afterWrites(const std::function<void()> &work);
    // Runs read (a read of files on path's medium, done on return) in the medium's turn:
    // while no write on it is under way or waits before it, whichever model asked, and after
    // the model's writes and work asked for before it. Within this call when none is in the way.
    void readOnMedium(const QString &path, const std::function<void()> &read);

    // Board path of /run/media's component 2 of path ("sda1", "setups"), empty when the path
    // is not below /run/media.
    static QString mediaName(const QString &path);

Q_SIGNALS:
    // A write of writeOnMedium() has ended, its way back too; error as the write's.
    void mediumWritten(short error);
    // A rename asked for through setData() has ended or was refused (the old name stays then,
    // and after NotRenamed).
    void renameEnded(FileSystemEditModel::RenameEnd end);

private:
    // The rename of setData(), announced by dataChanged(); an entry it takes out of the model's
    // filter leaves the rows instead.
    bool rename(const QString &oldPath, const QString &newPath);
    // Whether the model's filter lets the existing entry at path into its rows: a folder, or a
    // file whose name has one of its suffixes, either not hidden.
    bool listable(const QString &path) const;
    // What points at the entry renamed from oldPath, or into it (a list's current row, its
    // selection and unfolded folders), points at the entry under newPath: the model learns of
    // the rename as the old row's removal, later, from its watcher, and a list would move its
    // current row to the neighbour then.
    void followRename(const QString &oldPath, const QString &newPath);
    // Sorts the rows by name anew. The base class sorts the rows its own listing brings, and
    // sorts again only for another sort key: a row the model brings in itself (a renamed
    // entry's, which comes last in its folder) takes its place through a sort by the next
    // column and back.
    void resort();
    // false, after renameEnded(end).
    bool refuse(RenameEnd end);
    // The folders at or below path whose rows the model has listed (and so watches), by
    // filePath().
    QStringList listedFolders(const QString &path) const;
    // The model's watcher lets go of the folders: rootPath() passes over each and comes back
    // (the base class stops watching a root it leaves, and lists the folder again once asked).
    // A folder's watch follows the folder through a rename and goes on telling its changes under
    // the old name, which lists nothing: the rows under the new name would never change again.
    void unwatch(const QStringList &folders);

    QStringList m_suffixes; // without dots
    int m_mountTimeoutMs;
    QSet<QString> m_listing; // folders whose first listing is under way, by filePath()
};
