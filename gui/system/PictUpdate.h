#pragma once

#include <functional>

#include <QWidget>

class FuncSystemAdmin;
class Ui_PictUpdate;
namespace vek {
class LoadState;
}

// The firmware update page of the administration screen: its text, and on "Execute..." the
// hand-over to the update tool. The program ends through its orderly shut-down with the exit
// code the board's start scripts read as "run the updater"; not while the load is on.
class PictUpdate : public QWidget
{
    Q_OBJECT

public:
    // Runs the program's shut-down for the signal that asks for it (SIGUSR1, or SIGUSR2 for the
    // alternate hand-over) and ends the event loop with its exit code. Installed by the program
    // for the life of its event loop; GUI thread only.
    using HandOver = std::function<void(int sig)>;
    static void setHandOver(HandOver handOver);

    // load (may be null: the load reads as off) must outlive the page.
    PictUpdate(
        FuncSystemAdmin *funcSystemAdmin, const vek::LoadState *load, QWidget *parent = nullptr);
    ~PictUpdate() override;

    // While the load is on: a warning, and nothing else. Otherwise the hand-over with exit code
    // 2 (alternate: 3). Without an installed hand-over the "not available" box shows.
    void startUpdater(bool alternate);

private:
    Ui_PictUpdate *ui;
    const vek::LoadState *const m_load;
};
