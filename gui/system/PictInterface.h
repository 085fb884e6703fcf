#pragma once

#include "gui/system/SystemTreePage.h"

#include <QJsonObject>

class FuncSystemInterface;
class JsonModel;

namespace zostd {
class INetworkInfo;
}

// The LAN and RS-232 settings page held by the main window. View mode shows the stored
// preferences; modify mode (the "Modify" key) edits a copy of them. The page changes nothing
// itself: Apply, Default and LAN Reset ask first and then send their requests to the local
// request service (UDP, 127.0.0.1:4520) without waiting for a reply, since the service runs in
// this same GUI thread. An edited object that the service would refuse is refused here, in the
// self-closing box, and not sent. Every show, and every LAN status update with the indicator
// at 0 while the page is shown, reloads the tree in the present mode (unsent edits are lost).
// GUI thread only.
class PictInterface : public SystemTreePage
{
    Q_OBJECT

public:
    explicit PictInterface(QWidget *parent = nullptr);

    FuncSystemInterface *keys() const { return m_keys; }
    JsonModel *model() const { return m_model; }

public Q_SLOTS:
    void onViewLanChange(const zostd::INetworkInfo *ni, unsigned lctx);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createLayout();
    void createConnections();
    // Enters modify mode (true) or view mode and reloads the tree in it.
    void onModify(bool checked);
    void onApply();
    void onDefault();
    void onLanReset();
    // Asks with text; true after OK.
    bool confirmed(const QString &text);
    // The indented JSON text of each object to the request service, in order, each from a new
    // unbound socket; then back to view mode.
    void send(const QList<QJsonObject> &requests);

    FuncSystemInterface *m_keys;
    JsonModel *m_model = nullptr;
    // The page's mode, its one owner: the title, the keys (Modify's look included) and the
    // tree are drawn from it by onModify().
    bool m_modifying = false;
};
