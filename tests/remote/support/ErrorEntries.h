#pragma once

#include "remote/ZOSystErrCue.h"

#include <QStringList>

// "code interface" of every queued error, oldest first; empties the queue.
inline QStringList takeErrorEntries()
{
    QStringList errors;
    while (!zo4882::s_systErrCue.isEmpty()) {
        const zo4882::SYST_ERR_INFO e = zo4882::s_systErrCue.decue();
        errors << QStringLiteral("%1 %2").arg(e.code()).arg(int(e.intf()));
    }
    return errors;
}

// "code detail" of every queued error ("code" alone when it has no detail), oldest first;
// empties the queue.
inline QStringList takeErrorDetails()
{
    QStringList errors;
    while (!zo4882::s_systErrCue.isEmpty()) {
        const zo4882::SYST_ERR_INFO e = zo4882::s_systErrCue.decue();
        errors << (e.detail().isEmpty() ? QString::number(e.code())
                                        : QString::number(e.code()) + ' ' + e.detail());
    }
    return errors;
}
