#pragma once

#include "gui/system/SystemTreePage.h"

class FuncSystemConfig;
class ZOValueModel;

// The instrument configuration page held by the main window: remote sensing, the power-on
// setting, the watchdog, the screen saver, the key lock, the beepers and the direction of
// digital line 2, as a settings tree bound to the value objects the remote commands set. Every
// edit takes effect at once; the cells read the values again at every repaint. GUI thread only.
class PictConfig : public SystemTreePage
{
    Q_OBJECT

public:
    explicit PictConfig(QWidget *parent = nullptr);

    FuncSystemConfig *keys() const { return m_keys; }
    ZOValueModel *model() const { return m_model; }

private:
    void createLayout();

    FuncSystemConfig *m_keys;
    ZOValueModel *m_model = nullptr;
};
