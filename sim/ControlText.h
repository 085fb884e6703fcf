#pragma once

#include <QString>

namespace sim {

// The control socket's reply forms ("OK [rest]", "ERR reason") and its hexadecimal numbers
// (eight digits out; "0x" optional in).
inline QString controlOk(const QString &rest = QString())
{
    return rest.isEmpty() ? QStringLiteral("OK") : QStringLiteral("OK ") + rest;
}

inline QString controlError(const QString &reason)
{
    return QStringLiteral("ERR ") + reason;
}

inline QString hexWord(quint32 v)
{
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
}

inline bool parseHex(QString text, quint32 *value)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool good = false;
    const uint v = text.toUInt(&good, 16);
    if (good)
        *value = v;
    return good && !text.isEmpty();
}

} // namespace sim
