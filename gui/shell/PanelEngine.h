#pragma once

class DataLogger;
class ModelInformation;
class NetworkManager;

namespace vek {
class AcquireTrigger;
class Basic;
class ELoad;
class LoadState;
class Status;
} // namespace vek

namespace ioc {
class MonitorLink;
}

// The engine objects the panel's screens follow, handed down by whoever builds the panel (the
// engine root once it exists). None is owned; acquire may be null.
struct PanelEngine
{
    vek::Basic *basic = nullptr; // basic settings, in the engine's thread
    // The load's operating state that the screens read; every window needs one.
    const vek::LoadState *state = nullptr;
    vek::Status *status = nullptr; // status object, in its own thread
    const ModelInformation *model = nullptr;
    DataLogger *logger = nullptr; // the record logger the chart page reads
    vek::AcquireTrigger *acquire = nullptr;
    NetworkManager *network = nullptr; // the LAN manager, in its own thread; may be null
    ioc::MonitorLink *monitor = nullptr; // the monitor link, in its own thread; may be null
    vek::ELoad *root = nullptr; // the engine root (setups and presets); may be null

    // The program on its board (or a board root): the main window starts the encoder reader
    // and sets up the panel hardware. Off for windows built by tests on the host's files.
    bool panelHardware = false;

    // The objects of an engine root (status, basic settings, load state, model, logger,
    // acquisition, monitor link and the root itself); no LAN manager, no panel hardware.
    static PanelEngine of(vek::ELoad *root);
};
