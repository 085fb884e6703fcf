/*
 * Shows the program directories of one operating mode as a one-column Qt item tree and turns tree
 * edits and remote commands into directory creation, renaming and deletion. Names go through
 * nameIsValid, and every path is mapped with BoardPath::map before it reaches the file system.
 * Selecting a program loads its whole top-level family into step trees through the shared
 * ProgramStepsModel, which is pointed at one tree at a time. The selected path and tree are copied
 * into fields that the parser thread reads under the engine mutex, and updateSelectedPath
 * refreshes them.
 */
#include "engine/ProgramsModel.h"

#include "engine/EngineLock.h"
#include "engine/ProgramStepsModel.h"
#include "ioc/AvlTree.h"
#include "platform/BoardPath.h"
#include "platform/ThreadConfinement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace {

namespace Error = vek::Error;
using platform::BoardPath;

// One name, as "/" + name must match the name scheme as a whole: letters (in any script),
// digits, underscore, white space and - + , ( ) { } [ ] & $ # ^ % @ =; the full stop too, except
// in front. A "/" never belongs to a name.
const QRegularExpression &nameScheme()
{
    // Built once on first use and then shared. The first class lacks the full stop, so ".x" is
    // refused while "a.x" passes.
    static const QRegularExpression scheme(
        QStringLiteral("\\A[\\w\\-+,(){}\\[\\]&$#^%@=\\s][.\\w\\-+,(){}\\[\\]&$#^%@=\\s]*\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    return scheme;
}

// Whether something (a broken link included) stands at a file-system path.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false for a dangling one, so isSymLink is checked as well; a
    // name held by a broken link counts as taken.
    return info.isSymLink() || info.exists();
}

// Entries of a directory as they are, links not followed.
QFileInfoList entriesOf(const QString &directory)
{
    // Hidden and System are included so that removal and depth checks also see dot-files and
    // special entries; without them rmdir would meet a directory that still holds entries.
    return QDir(directory).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether no directory below path (links not followed) lies more than levels deep.
bool fitsDepth(const QString &path, int levels)
{
    // levels counts the directory levels still allowed below path: with 0, any real subdirectory
    // fails; with 1, subdirectories may exist but must hold none themselves. Linked directories
    // are never entered or counted.
    for (const QFileInfo &entry : entriesOf(path)) {
        if (entry.isDir() && !entry.isSymLink()
            && (levels == 0 || !fitsDepth(entry.filePath(), levels - 1)))
            return false;
    }
    return true;
}

// Removes path and everything below it; a link is removed as a link, never followed.
bool removeTree(const QString &path, int levels)
{
    const QFileInfo info(path);
    // A link, even one to a directory, is removed by itself, so nothing outside the tree is
    // touched through it.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(path);
    if (!info.exists())
        return true;
    // A negative level budget refuses at once: removeTree(p, 0) removes the plain files in p, but
    // a subdirectory q gets levels -1, fails, and p is left standing.
    bool removed = levels >= 0;
    for (const QFileInfo &entry : entriesOf(path)) {
        // After the first failure the remaining entries are not tried and rmdir is skipped, so a
        // partly emptied directory stays.
        if (removed)
            removed = removeTree(entry.filePath(), levels - 1);
    }
    // rmdir only removes an empty directory, so any entry left behind makes the whole call fail.
    return removed && QDir().rmdir(path);
}

} // namespace

// The step model is made a Qt child of this model, so it is destroyed with it.
ProgramsModel::ProgramsModel(
    const vek::LoadState &state, const ModelInformation *info, ProgramItem *root, QObject *parent)
    : QAbstractItemModel(parent)
    , m_rootItem(root)
    , m_stepsModel(new ProgramStepsModel(state, info, this))
{ }

ProgramsModel::~ProgramsModel()
{
    // The step model is pointed at no tree before the item tree goes, so it keeps no pointer to a
    // tree owned by an item.
    m_stepsModel->setProgramObject(nullptr);
    delete m_rootItem;
}

void ProgramsModel::setRefusalHandler(RefusalHandler handler)
{
    platform::assertOwnThread(this);
    m_refusalHandler = std::move(handler);
}

void ProgramsModel::loadDirectory(const QString &programPath)
{
    platform::assertOwnThread(this);
    // The selection is dropped while the old tree and old m_programPath still stand, so the family
    // being closed is the one that was loaded.
    deleteProgramsObject();
    m_programPath = programPath;
    auto *root = new ProgramItem(tr("root"), nullptr, NoProgramObject);
    // Starting at depth 1 with an empty relative path gives top-level children paths like "/Red",
    // and their children "/Red/Blue".
    scan(root, QString(), 1);
    // The new root replaces the old tree in one model reset.
    setMode(root);
}

void ProgramsModel::scan(ProgramItem *item, const QString &relative, int depth)
{
    // Depth 1 is the mode directory's own sub-directories, so at most MaxDepth levels are scanned
    // and deeper directories are not shown.
    if (depth > MaxDepth)
        return;
    const QStringList names = QDir(BoardPath::map(m_programPath + relative))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                      QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        auto *child = new ProgramItem(name, item, NoProgramObject);
        // Each child's relative path is its parent's plus "/" and its name, matching what
        // directoryOf later rebuilds from the items.
        scan(child, relative + QLatin1Char('/') + name, depth + 1);
    }
}

void ProgramsModel::setMode(ProgramItem *root)
{
    platform::assertOwnThread(this);
    // The selection is dropped before the reset, so no step tree of a deleted item stays loaded or
    // visible to other threads.
    deleteProgramsObject();
    beginResetModel();
    // Passing the present root again keeps it instead of deleting it.
    if (m_rootItem != root)
        delete m_rootItem;
    m_rootItem = root;
    endResetModel();
}

void ProgramsModel::clear()
{
    setMode(nullptr);
}

QString ProgramsModel::selectProgramName() const
{
    // Reads only the copy made by updateSelectedPath, never the items, so the parser thread can
    // call it.
    vek::EngineLocker engine(&vek::engineMutex());
    return m_selectedPath;
}

void ProgramsModel::updateSelectedPath()
{
    // The path is worked out before the lock is taken, because walking the items is this thread's
    // work; path and tree are then replaced together, so a reader never sees one without the
    // other.
    const QString path = m_selectedItem ? m_selectedItem->searchPath(m_selectedItem) : QString();
    vek::EngineLocker engine(&vek::engineMutex());
    m_selectedTree = m_selectedItem ? m_selectedItem->m_programObject : nullptr;
    m_selectedPath = path;
}

ProgramItem *ProgramsModel::itemForPath(const QString &path) const
{
    platform::assertOwnThread(this);
    if (path.isEmpty())
        return m_rootItem;
    // "/Red/Blue" splits into "", "Red", "Blue". The leading empty part proves the path is
    // absolute; a path without a leading "/" gives null.
    QStringList parts = path.split(QLatin1Char('/'));
    if (!parts.first().isEmpty())
        return nullptr;
    parts.removeFirst();
    ProgramItem *item = m_rootItem;
    for (const QString &part : qAsConst(parts)) {
        // An empty part (a trailing or doubled "/", or "/" alone) or a step below a missing child
        // ends in null.
        if (!item || part.isEmpty())
            return nullptr;
        ProgramItem *match = nullptr;
        for (ProgramItem *child : qAsConst(item->m_children)) {
            if (child->m_name == part) {
                match = child;
                break;
            }
        }
        item = match;
    }
    return item;
}

ProgramItem *ProgramsModel::itemForIndex(const QModelIndex &index) const
{
    platform::assertOwnThread(this);
    if (!index.isValid())
        return m_rootItem;
    // The internal pointer is the ProgramItem that createIndex stored.
    return static_cast<ProgramItem *>(index.internalPointer());
}

QModelIndex ProgramsModel::index(ProgramItem *item) const
{
    platform::assertOwnThread(this);
    if (!item || !item->m_parent)
        return QModelIndex();
    return createIndex(item->row(), 0, item);
}

QString ProgramsModel::directoryOf(const ProgramItem *item) const
{
    // Both parts are board paths; callers map the result with BoardPath::map before touching the
    // disk.
    return m_programPath + item->searchPath(item);
}

// --- Program management ---

ProgramsModel::SCPIERR_T ProgramsModel::doCreate(const QString &path)
{
    platform::assertOwnThread(this);
    if (m_selectedItem)
        return Error::CreateDuringSelection;
    // A create into an empty model first gets a root to hang the program on.
    if (!m_rootItem)
        m_rootItem = new ProgramItem(QString(), nullptr, NoProgramObject);
    QStringList parts = path.split(QLatin1Char('/'));
    // "/Red/New" leaves parts "", "Red" and name "New"; a bare "New" leaves no parts, so the join
    // is empty and the parent is the root.
    const QString name = parts.takeLast();
    // A parent path is "/" and names; anything else ("a/b", "../x") is no name at all.
    if (!parts.isEmpty() && !parts.first().isEmpty())
        return Error::IllegalProgramName;
    for (int i = 1; i < parts.size(); ++i) {
        if (!nameIsValid(parts.at(i)))
            return Error::IllegalProgramName;
    }
    if (!nameIsValid(name))
        return Error::IllegalProgramName;
    ProgramItem *parent = itemForPath(parts.join(QLatin1Char('/')));
    if (!parent)
        return Error::ProgramNotFound;
    // The name is checked here, before anything is made, so its exact error comes back;
    // makePrograms checks it again.
    const SCPIERR_T check = checkProgramName(parent, name);
    if (check != 0)
        return check;
    // generateProgramName hands this name out once instead of proposing one; it is cleared again
    // so no later insert can pick it up.
    m_requestedName = name;
    SCPIERR_T error = 0;
    // Appended after the parent's last child.
    addPrograms(parent, parent->m_children.size(), 1, &error);
    m_requestedName.clear();
    return error;
}

ProgramsModel::SCPIERR_T ProgramsModel::doDelete(const QString &path)
{
    platform::assertOwnThread(this);
    if (m_selectedItem)
        return Error::SelectedProgramDelete;
    // The empty path is refused here, because itemForPath would give the root; a root (no parent)
    // is refused too.
    ProgramItem *item = path.isEmpty() ? nullptr : itemForPath(path);
    if (!item || !item->m_parent)
        return Error::ProgramNotFound;
    SCPIERR_T error = 0;
    removePrograms(item->m_parent, item->row(), 1, &error);
    return error;
}

ProgramsModel::SCPIERR_T ProgramsModel::selected(const QString &path)
{
    platform::assertOwnThread(this);
    if (path.isEmpty()) {
        // Goes through setData like a check on the panel, so both routes take the same path.
        if (m_selectedItem)
            setData(index(m_selectedItem), Qt::Unchecked, Qt::CheckStateRole);
        return 0;
    }
    ProgramItem *item = itemForPath(path);
    if (!item || !item->m_parent)
        return Error::ProgramNotFound;
    // setData then loads the item's family unless that family is already loaded.
    setData(index(item), Qt::Checked, Qt::CheckStateRole);
    return 0;
}

ProgramsModel::SCPIERR_T ProgramsModel::rename(const QString &path)
{
    platform::assertOwnThread(this);
    if (!m_selectedItem)
        return Error::ProgramNotSelected;
    const SCPIERR_T result =
        renameProgramsFile(m_selectedItem, path.split(QLatin1Char('/')).constLast());
    const QModelIndex selected = index(m_selectedItem);
    // The row is refreshed whatever the result.
    emit dataChanged(selected, selected);
    return result;
}

ProgramsModel::SCPIERR_T ProgramsModel::save()
{
    platform::assertOwnThread(this);
    if (!m_selectedItem)
        return Error::ProgramNotSelected;
    const QString directory = directoryOf(m_selectedItem);
    // The last-step file is kept as it was when its program file could not be written.
    if (!m_stepsModel->save(directory) || !m_stepsModel->saveLaststep(directory))
        return Error::SystemError;
    return 0;
}

ioc::AvlTree *ProgramsModel::searchProgramObject(const QString &path) const
{
    platform::assertOwnThread(this);
    if (path.isEmpty())
        return m_selectedItem ? m_selectedItem->m_programObject : nullptr;
    const ProgramItem *item = itemForPath(path);
    // The root item yields null; a program outside the loaded family has no tree and yields null
    // too.
    return item && item->m_parent ? item->m_programObject : nullptr;
}

ioc::AvlTree *ProgramsModel::selectedProgramObject(const QString &path) const
{
    vek::EngineLocker engine(&vek::engineMutex());
    // The pointer is only valid while the engine mutex is held by the caller.
    return path.isEmpty() || path == m_selectedPath ? m_selectedTree : nullptr;
}

// --- Selection and files ---

void ProgramsModel::loadProgramsObject(ProgramItem *item)
{
    platform::assertOwnThread(this);
    if (!item || !item->m_parent)
        return;
    // The first item of searchParent's list is the top of the family that is loaded together.
    ProgramItem *top = item->searchParent(item).constFirst();
    if (m_selectedItem) {
        ProgramItem *previous = m_selectedItem;
        // Within the same family the trees are already loaded, so only the selection mark moves;
        // another family is unloaded and the new one opened.
        if (previous->searchParent(previous).constFirst() != top) {
            deleteProgramsObject();
            openProgramsObject(top);
        } else {
            previous->m_selected = false;
            m_selectedItem = nullptr;
            const QModelIndex old = index(previous);
            emit dataChanged(old, old, { Qt::CheckStateRole });
        }
    } else {
        openProgramsObject(top);
    }
    // openProgramsObject leaves the step model on whichever tree it loaded last, so it is pointed
    // at the selected item's own tree here.
    m_stepsModel->setProgramObject(item->m_programObject);
    item->m_selected = true;
    m_selectedItem = item;
    // Only after the tree pointers are set does the copy for other threads change.
    updateSelectedPath();
    const QModelIndex selected = index(item);
    emit dataChanged(selected, selected, { Qt::CheckStateRole });
    emit programSelected();
}

void ProgramsModel::deleteProgramsObject()
{
    platform::assertOwnThread(this);
    ProgramItem *previous = m_selectedItem;
    if (!previous)
        return;
    // Out of other threads' reach first: a start or step edit in the parser thread may be
    // using the trees right now, under the engine mutex that both of these take.
    previous->m_selected = false;
    m_selectedItem = nullptr;
    updateSelectedPath();
    m_stepsModel->setProgramObject(nullptr);
    // Closing starts from the top of the family, so every tree that was loaded with the selection
    // is freed.
    closeProgramsObject(previous->searchParent(previous).constFirst());
    const QModelIndex old = index(previous);
    emit dataChanged(old, old, { Qt::CheckStateRole });
    emit programSelected();
}

void ProgramsModel::openProgramsObject(ProgramItem *item)
{
    platform::assertOwnThread(this);
    // An item that already had a tree gets a fresh one; deleting the old one first keeps it from
    // being lost.
    delete item->m_programObject;
    item->m_programObject = new ioc::AvlTree;
    const QString directory = directoryOf(item);
    m_stepsModel->setProgramObject(item->m_programObject);
    // Each item's program file loads into that item's own tree, because the step model is pointed
    // at it first.
    m_stepsModel->load(directory);
    for (ProgramItem *child : qAsConst(item->m_children))
        openProgramsObject(child);
    // The children took the step model over; the last step belongs in this item's own tree.
    m_stepsModel->setProgramObject(item->m_programObject);
    m_stepsModel->loadLaststep(directory);
}

void ProgramsModel::closeProgramsObject(ProgramItem *item)
{
    platform::assertOwnThread(this);
    delete item->m_programObject;
    item->m_programObject = nullptr;
    // Children are freed after their parent, so the whole family is walked.
    for (ProgramItem *child : qAsConst(item->m_children))
        closeProgramsObject(child);
}

void ProgramsModel::restoreStepsModel()
{
    // Used after the step model was borrowed for another tree, such as a program being created.
    m_stepsModel->setProgramObject(m_selectedItem ? m_selectedItem->m_programObject : nullptr);
}

ProgramsModel::SCPIERR_T ProgramsModel::createProgramObject(ProgramItem *item)
{
    platform::assertOwnThread(this);
    m_stepsModel->setProgramObject(item->m_programObject);
    m_stepsModel->setDefaultProtections();
    SCPIERR_T result =
        item->m_programObject ? m_stepsModel->insertSteps(-1, 1) : Error::MemoryError;
    if (result == 0) {
        const QString directory = directoryOf(item);
        const QString path = BoardPath::map(directory);
        // The mode's folder may have gone (a sanitize without reboot): it is made again.
        QDir().mkpath(BoardPath::map(m_programPath));
        // mkdir fails for an existing entry, so a name taken since the check still gives 302.
        if (!QDir().mkdir(path)) {
            result = Error::ProgramNameExists;
        } else if (!m_stepsModel->save(directory)) {
            // Zero levels remove only the plain files the failed save may have left in the new
            // directory, then the directory itself.
            removeTree(path, 0);
            result = Error::ProgramNameExists;
        }
    }
    restoreStepsModel();
    return result;
}

ProgramsModel::SCPIERR_T ProgramsModel::deleteProgramsFile(ProgramItem *item)
{
    platform::assertOwnThread(this);
    if (m_selectedItem)
        return Error::SelectedProgramDelete;
    const QString path = BoardPath::map(directoryOf(item));
    // The depth is checked before anything is removed, so a program too deep to remove is left
    // whole rather than half deleted.
    if (!fitsDepth(path, MaxDepth) || !removeTree(path, MaxDepth))
        return Error::ProgramNotFound;
    return 0;
}

ProgramsModel::SCPIERR_T ProgramsModel::renameProgramsFile(ProgramItem *item, const QString &name)
{
    platform::assertOwnThread(this);
    // The same name succeeds without touching the disk.
    if (name == item->m_name)
        return 0;
    if (!nameIsValid(name))
        return Error::IllegalProgramName;
    if (!item->m_parent)
        return Error::ProgramNotFound;
    const QString from = BoardPath::map(directoryOf(item));
    const QString to = BoardPath::map(directoryOf(item->m_parent) + QLatin1Char('/') + name);
    // A rename onto an empty directory would replace it; a taken name is refused instead.
    if (entryExists(to) || !QDir().rename(from, to))
        return Error::ProgramNameExists;
    if (item == m_selectedItem) {
        // Only the selected item is renamed here; setData renames other items itself.
        item->m_name = name;
        updateSelectedPath();
        emit programSelected();
    }
    return 0;
}

ProgramsModel::SCPIERR_T ProgramsModel::checkProgramName(
    ProgramItem *parent, const QString &name) const
{
    platform::assertOwnThread(this);
    if (!nameIsValid(name))
        return Error::IllegalProgramName;
    if (entryExists(BoardPath::map(directoryOf(parent) + QLatin1Char('/') + name)))
        return Error::ProgramNameExists;
    return 0;
}

QString ProgramsModel::generateProgramName(ProgramItem *parent)
{
    platform::assertOwnThread(this);
    // swap leaves m_requestedName empty, so the requested name is handed out only once.
    if (!m_requestedName.isEmpty()) {
        QString name;
        name.swap(m_requestedName);
        return name;
    }
    const QString directory = BoardPath::map(directoryOf(parent)) + QLatin1Char('/');
    for (int n = 1; n <= MaxProposals; ++n) {
        // The first free name wins: with "New Program1" and "New Program2" present, "New Program3"
        // is returned.
        const QString candidate = tr("New Program%1").arg(n);
        if (!entryExists(directory + candidate))
            return candidate;
    }
    // The empty name then fails checkProgramName with 301.
    return QString();
}

bool ProgramsModel::nameIsValid(const QString &name)
{
    // A longer name could not be a directory's.
    if (name.toUtf8().size() > MaxNameBytes || !nameScheme().match(name).hasMatch())
        return false;
    for (const QChar c : name) {
        // \s admits tab and line breaks, which are control characters and are refused here: "a\tb"
        // matches the scheme but fails.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QList<ProgramItem *> ProgramsModel::makePrograms(ProgramItem *parent, int count, SCPIERR_T *error)
{
    QList<ProgramItem *> made;
    for (int i = 0; i < count; ++i) {
        const QString name = generateProgramName(parent);
        SCPIERR_T result = checkProgramName(parent, name);
        if (result == 0) {
            // The item gets a parent pointer but is not among the children, so the tree and the
            // views do not see it until addPrograms inserts it.
            auto *item = new ProgramItem(name, nullptr, NewProgramObject);
            item->m_parent = parent;
            result = createProgramObject(item);
            // The new program's tree is freed at once; new programs are not loaded.
            closeProgramsObject(item);
            if (result == 0)
                made.append(item);
            else
                delete item;
        }
        // Later refusals do not overwrite the first one, but the loop still tries the remaining
        // programs.
        if (result != 0 && *error == 0)
            *error = result;
    }
    return made;
}

int ProgramsModel::addPrograms(ProgramItem *parent, int row, int count, SCPIERR_T *error)
{
    const QList<ProgramItem *> made = makePrograms(parent, count, error);
    if (made.isEmpty())
        return 0;
    // Only the programs actually made are announced: asking for 3 with 2 made announces rows row
    // to row + 1.
    beginInsertRows(index(parent), row, row + made.size() - 1);
    // Each goes in at row, in front of the one made before it.
    for (ProgramItem *item : made)
        parent->m_children.insert(row, item);
    endInsertRows();
    return made.size();
}

int ProgramsModel::removePrograms(ProgramItem *parent, int row, int count, SCPIERR_T *error)
{
    // row stays fixed, because each removal moves the next child up into it: row 1 with count 2
    // removes the child at 1, then the former child at 2.
    const QModelIndex parentIndex = index(parent);
    for (int removed = 0; removed < count; ++removed) {
        const SCPIERR_T result = deleteProgramsFile(parent->m_children.at(row));
        // Programs already removed stay removed; the failing one and those after it remain.
        if (result != 0) {
            *error = result;
            return removed;
        }
        beginRemoveRows(parentIndex, row, row);
        delete parent->takeChild(row);
        endRemoveRows();
    }
    return count;
}

// --- Item model ---

QModelIndex ProgramsModel::index(int row, int column, const QModelIndex &parent) const
{
    platform::assertOwnThread(this);
    // Only column 0 exists; any other column, in the index or its parent, yields an invalid index.
    if (!m_rootItem || row < 0 || column != 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const ProgramItem *item = itemForIndex(parent);
    if (row >= item->m_children.size())
        return QModelIndex();
    return createIndex(row, 0, item->m_children.at(row));
}

QModelIndex ProgramsModel::parent(const QModelIndex &child) const
{
    platform::assertOwnThread(this);
    if (!child.isValid())
        return QModelIndex();
    // A top-level child's parent is the root, for which index(item) gives the invalid index.
    return index(static_cast<ProgramItem *>(child.internalPointer())->m_parent);
}

int ProgramsModel::rowCount(const QModelIndex &parent) const
{
    platform::assertOwnThread(this);
    // Per Qt convention, only column 0 has children.
    if (!m_rootItem || parent.column() > 0)
        return 0;
    return itemForIndex(parent)->m_children.size();
}

int ProgramsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ProgramsModel::data(const QModelIndex &index, int role) const
{
    platform::assertOwnThread(this);
    if (!index.isValid() || index.column() != 0)
        return QVariant();
    const ProgramItem *item = itemForIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->m_name;
    case Qt::CheckStateRole:
        return item->m_selected ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant ProgramsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Program Name");
    case 1:
        return tr("Loop");
    case 2:
        return tr("Count(total)");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ProgramsModel::flags(const QModelIndex &index) const
{
    platform::assertOwnThread(this);
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (!index.isValid() || index.column() != 0)
        return flags;
    flags |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // While a run is active, rows can be selected but neither renamed nor checked.
    if (!m_runActive)
        flags |= Qt::ItemIsEditable | Qt::ItemIsUserCheckable;
    return flags;
}

bool ProgramsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    platform::assertOwnThread(this);
    if (!index.isValid() || index.column() != 0)
        return false;
    ProgramItem *item = itemForIndex(index);
    if (role == Qt::EditRole) {
        const QString name = value.toString();
        // renameProgramsFile moves the directory first; the item keeps its old name when that
        // fails.
        const SCPIERR_T result = renameProgramsFile(item, name);
        if (result != 0) {
            if (m_refusalHandler)
                m_refusalHandler(result);
            return false;
        }
        // Set for every item, since renameProgramsFile only renames the selected one.
        item->m_name = name;
        updateSelectedPath();
        emit dataChanged(index, index);
        return true;
    }
    if (role == Qt::CheckStateRole) {
        // Unchecking any row drops whatever selection there is; checking a row selects it.
        if (value.toInt() == Qt::Unchecked)
            deleteProgramsObject();
        else
            loadProgramsObject(item);
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

bool ProgramsModel::insertRows(int row, int count, const QModelIndex &parent)
{
    platform::assertOwnThread(this);
    // No program can be added while one is selected.
    if (m_selectedItem)
        return false;
    if (!m_rootItem)
        m_rootItem = new ProgramItem(QString(), nullptr, NoProgramObject);
    ProgramItem *item = itemForIndex(parent);
    // row may equal the child count, which appends.
    if (row < 0 || row > item->m_children.size() || count < 1)
        return false;
    SCPIERR_T error = 0;
    return addPrograms(item, row, count, &error) == count;
}

bool ProgramsModel::removeRows(int row, int count, const QModelIndex &parent)
{
    platform::assertOwnThread(this);
    if (!m_rootItem)
        return false;
    ProgramItem *item = itemForIndex(parent);
    // The whole range must lie within the parent's children before any directory is removed.
    if (row < 0 || count < 1 || row + count > item->m_children.size())
        return false;
    SCPIERR_T error = 0;
    return removePrograms(item, row, count, &error) == count;
}
