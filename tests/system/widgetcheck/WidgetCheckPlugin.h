#pragma once

#include <QGenericPlugin>

class QLocalServer;

// Loaded into the panel program by the system tests (QT_QPA_GENERIC_PLUGINS=
// "vekwidgetcheck:SOCKET", with this plugin's folder on QT_PLUGIN_PATH): it listens on the Unix
// socket SOCKET and answers each line received with WidgetFitCheck's findings over the
// program's shown windows, one a line, followed by a line "END". It runs in the GUI thread.
class WidgetCheckPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "widgetcheck.json")

public:
    QObject *create(const QString &key, const QString &socketName) override;
};
