/*
 * Maps absolute board paths under a root folder, and maps them back. The root is read from
 * BOARD_ROOT on first use, or set by setRoot(), under a leaf mutex. An empty root makes every
 * mapping return its input unchanged.
 */
#include "platform/BoardPath.h"

#include "platform/OrderedMutex.h"

#include <QDir>
#include <QRegularExpression>

namespace platform {

namespace {
// Guards s_root and s_rootKnown; a leaf.
OrderedMutex &rootMutex()
{
    static OrderedMutex mutex(LockRank::Leaf, "board root mutex");
    return mutex;
}
QString s_root;
bool s_rootKnown = false;

QString cleanRoot(QString root)
{
    // "/srv/b//" becomes "/srv/b", and "/" alone becomes empty, meaning no root.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root == QLatin1String("/") ? QString() : root;
}
} // namespace

QString BoardPath::root()
{
    OrderedLocker lock(&rootMutex());
    // The environment is read once. A setRoot() called first wins, because it marks the root as
    // known.
    if (!s_rootKnown) {
        s_root = cleanRoot(qEnvironmentVariable("BOARD_ROOT"));
        s_rootKnown = true;
    }
    return s_root;
}

void BoardPath::setRoot(const QString &root)
{
    OrderedLocker lock(&rootMutex());
    s_root = cleanRoot(root);
    s_rootKnown = true;
}

QString BoardPath::map(const QString &boardPath)
{
    if (!boardPath.startsWith(QLatin1Char('/')))
        return boardPath;
    const QString r = root();
    // With root "/srv/b", "/etc/x" becomes "/srv/b/etc/x", while a path already under the root is
    // not mapped twice.
    if (r.isEmpty() || boardPath == r || boardPath.startsWith(r + QLatin1Char('/')))
        return boardPath;
    return r + boardPath;
}

QString BoardPath::unmap(const QString &path)
{
    const QString r = root();
    if (r.isEmpty())
        return path;
    if (path == r)
        return QStringLiteral("/");
    // "/srv/b/etc/x" gives "/etc/x", and because of the '/', "/srv/bx" stays as it is.
    return path.startsWith(r + QLatin1Char('/')) ? path.mid(r.size()) : path;
}

QStringList BoardPath::mapArguments(const QStringList &arguments)
{
    QStringList mapped;
    mapped.reserve(arguments.size());
    // name=/path: the name is a plain word, optionally with leading dashes.
    static const QRegularExpression assignment(QStringLiteral("^(-{0,2}[A-Za-z0-9_.-]+=)(/.*)$"));
    for (const QString &a : arguments) {
        const QRegularExpressionMatch m = assignment.match(a);
        // "--conf=/etc/a" keeps "--conf=" and maps the path. Other arguments go to map(), which
        // leaves relative ones unchanged.
        mapped << (m.hasMatch() ? m.captured(1) + map(m.captured(2)) : map(a));
    }
    return mapped;
}

} // namespace platform
