#include "commands/PanelHooks.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_mutex; // guards s_hooks
PanelHooks s_hooks;

} // namespace

void PanelHooks::install(const PanelHooks &hooks)
{
    QMutexLocker lock(&s_mutex);
    s_hooks = hooks;
}

PanelHooks PanelHooks::current()
{
    QMutexLocker lock(&s_mutex);
    return s_hooks;
}
