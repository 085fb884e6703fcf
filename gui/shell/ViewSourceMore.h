#pragma once

#include "gui/shell/SettingsView.h"

#include <QMap>
#include <QPair>
#include <QVariant>
#include <QVector>

class FuncSourMore;
class ModelInformation;

// The advanced source settings view of the measurement screen: response speeds, soft start,
// the load-off timer or, where the controller cuts off by itself, the battery-test cut-offs,
// and external control. Which rows there are is read from the model once, when the view is
// built. Its page also carries the m-sync keys: "Sync Enable" toggles mutual synchronisation,
// "Load On" and "Load Off" switch the synchronised loads at once.
class ViewSourceMore : public SettingsView
{
    Q_OBJECT

public:
    ViewSourceMore(FuncSourMore *keys, QWidget *parent);

    // The choices of a list of (time in seconds, controller code) pairs, numbered by position:
    // "0: OFF" for a time of 0, otherwise "n: " and the time with its prefix ("1: 100μs").
    static QMap<QString, QVariant> timeChoices(const QVector<QPair<double, qint32>> &times);

private:
    void createLayout();
    void createConnections();

    FuncSourMore *m_keys; // not owned: the measurement screen owns its pages
};
