/*
 * Keeps one installed set of panel hooks behind a leaf-ranked mutex, so install() and current()
 * from any thread replace or copy the whole set at once.
 */
#include "commands/PanelHooks.h"

#include "platform/OrderedMutex.h"

namespace {

// Guards s_hooks; a leaf.
platform::OrderedMutex &hooksMutex()
{
    static platform::OrderedMutex mutex(platform::LockRank::Leaf, "panel hooks mutex");
    return mutex;
}
PanelHooks s_hooks;

} // namespace

void PanelHooks::install(const PanelHooks &hooks)
{
    platform::OrderedLocker lock(&hooksMutex());
    s_hooks = hooks;
}

PanelHooks PanelHooks::current()
{
    platform::OrderedLocker lock(&hooksMutex());
    return s_hooks;
}
