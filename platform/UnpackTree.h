#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace platform {

// What a folder that archives are unpacked into holds, as far as containment goes: folders,
// files and symbolic links by their path below the folder (components joined by '/', raw bytes
// as the file system takes them; the empty path is the folder itself). It starts from what the
// folder already holds on disk and grows by each member before that member is written, so that
// a second archive is judged against the links of the first.
//
// A member is refused when it would be written through a link or below a file, or would replace
// a folder by something else. Links are judged as a whole (linksStayInside): a link listed
// later may change where an earlier one lands.
class UnpackTree
{
public:
    enum Kind { Folder, File, Link };

    // Most entries the tree takes (what the folder held and what was added).
    explicit UnpackTree(int maxEntries = 1 << 20);

    // Adds what folder (a file-system path) holds now, without following its links; false with
    // the reason when it cannot be read or holds too much.
    bool load(const QString &folder, QString *reason);
    // Takes the member at path (normalised: no empty, "." or ".." components, no leading '/');
    // target is a link's own text. False with the reason when the member may not be written.
    bool add(const QByteArray &path, Kind kind, const QByteArray &target, QString *reason);
    // true when every link, followed through the tree's other links, lands inside the folder;
    // otherwise false with the first link that does not (absolute, leaving, or looping).
    bool linksStayInside(QString *reason) const;

    int size() const { return m_nodes.size(); }

private:
    struct Node
    {
        Kind kind = Folder;
        QByteArray target; // a link's text
    };

    bool insert(const QByteArray &path, const Node &node, QString *reason);
    bool loadFolder(int dirFd, const QByteArray &prefix, int depth, QString *reason);
    // Follows target from the folder dir (components below the root) through the tree's links;
    // false when it leaves the root, is absolute or takes too many hops.
    bool resolveInside(QByteArrayList *dir, const QByteArray &target, int *hops) const;

    int m_maxEntries;
    QHash<QByteArray, Node> m_nodes; // path below the folder -> what is there
};

} // namespace platform
