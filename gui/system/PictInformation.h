#pragma once

#include "gui/system/Ui_PictInformation.h"

#include <QMetaObject>
#include <QWidget>

class ModelInformation;
namespace ioc {
struct IOC_VERSION;
}
class NetworkManager;

namespace vek {
class Calibration;
}
namespace zostd {
class INetworkInfo;
}

// The read-only information page: the instrument's identity, versions, LAN state, VISA
// resource strings, calibration date and options. The identity is read on every show; the LAN
// rows follow the network manager's networkInfoUpdated only while the page is shown.
// GUI thread only.
class PictInformation : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *VersionFilePath = "/etc/version.info";

    // network: the LAN manager whose updates the page follows, and calibration the engine's
    // calibration object; either may be null (no updates, "Unknown Date").
    PictInformation(const ModelInformation *modelInformation,
        QWidget *parent,
        NetworkManager *network = nullptr,
        const vek::Calibration *calibration = nullptr);
    ~PictInformation() override;

    const Ui_PictInformationClass &form() const { return ui; }

    // The system image's version from the version file; empty when the file has another root
    // or no version text. A file that cannot be read or parsed also shows the "DOM Parser" box.
    static QString firmwareRevision();
    // prefix and major.minor.build, minor with two digits and build with four (FPGA1.02.0003).
    static QString versionText(const char *prefix, const ioc::IOC_VERSION &version);

public Q_SLOTS:
    // lctx, the code of the emitting place, is not used.
    void onNetworkInfoUpdate(const zostd::INetworkInfo *ni, unsigned lctx);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fillIdentity();

    Ui_PictInformationClass ui;
    const ModelInformation *m_modelInformation;
    NetworkManager *const m_network;
    const vek::Calibration *const m_calibration;
    QMetaObject::Connection m_lanConnection;
};
