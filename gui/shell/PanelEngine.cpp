/*
 * Copies an engine root's accessors into a PanelEngine. The network and panelHardware fields keep
 * their defaults, null and false.
 */
#include "gui/shell/PanelEngine.h"

#include "engine/ELoad.h"

PanelEngine PanelEngine::of(vek::ELoad *root)
{
    PanelEngine engine;
    engine.basic = root->basic();
    engine.state = &root->loadState();
    engine.status = root->status();
    engine.model = root->info();
    engine.logger = root->logger();
    engine.acquire = root->acquire();
    engine.monitor = root->monitor();
    engine.root = root;
    return engine;
}
