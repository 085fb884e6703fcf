// The information page over the board template's model (with controller versions) and a LAN
// record: the identity fields on show, the LAN rows and their icon colours, the updates only
// while shown, and the version file's cases.
#include "gui/system/PictInformation.h"
#include "instrument/ModelInformation.h"
#include "instrument/PreferenceInfo.h"
#include "network/NetworkInfo.h"
#include "network/NetworkManager.h"
#include "platform/NetLink.h"
#include "tests/instrument/BoardRootFixture.h"
#include "tests/instrument/SingleUnitModel.h"
#include "tests/support/WidgetFitCheck.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAddressEntry>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// Written by init before each test: identityOnShow expects its version text "1.0.0" in the
// firmware field, and versionFile overwrites or removes it per row.
const QByteArray templateVersionFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<versionInfo>
  <modelType>VEK-4101</modelType>
  <version>1.0.0</version>
</versionInfo>
)";

// The field's text as read, without the zero-width spaces that only mark where a line may
// break.
QString text(const QTextEdit *edit)
{
    return edit->toPlainText().remove(QChar(0x200b));
}

// The colour in the middle of the LAN icon.
QColor iconColour(const QLabel *icon)
{
    // The Qt::ReturnByValue overload hands back a copy of the pixmap. A label without a pixmap
    // gives a null image and so an invalid QColor, which matches none of the row colours, so a
    // missing icon fails the compare instead of sampling a pixel.
    const QImage image = icon->pixmap(Qt::ReturnByValue).toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// The "DOM Parser" boxes shown, closed as they are found.
int takeParserBoxes(QString *text = nullptr)
{
    int count = 0;
    // Only top-level widgets are searched, so a box parented to another widget is not counted.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        // Hidden boxes and boxes with another title are skipped, so only boxes the operator would
        // see are counted.
        if (!box || !box->isVisible() || box->windowTitle() != QLatin1String("DOM Parser"))
            continue;
        ++count;
        // With several matching boxes, the text left here is the last one's.
        if (text)
            *text = box->text();
        box->close();
    }
    return count;
}

} // namespace

class tst_PictInformation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identityOnShow();
    void lanRows_data();
    void lanRows();
    void followsTheLanOnlyWhileShown();
    void visaStringsBreakBetweenTheirParts();
    void versionFile_data();
    void versionFile();

private:
    // The members are declared in dependency order; cleanup resets them in reverse so each object
    // goes before what it was given.
    std::unique_ptr<BoardRootFixture> m_root;
    std::unique_ptr<ModelInformation> m_model;
    std::unique_ptr<PreferenceInfo> m_preferences;
    std::unique_ptr<NetworkInfo> m_network;
    std::unique_ptr<NetworkManager> m_manager;
    std::unique_ptr<PictInformation> m_page;
};

void tst_PictInformation::init()
{
    // A fresh board root for every test function and data row, so one test's file changes never
    // reach the next.
    m_root = std::make_unique<BoardRootFixture>();
    QVERIFY(m_root->prepareBoard());
    QVERIFY(m_root->write(PictInformation::VersionFilePath, templateVersionFile));
    QVERIFY(m_root->write(ModelInformation::fileName, SingleUnitModel::ratings()));
    // Two option files; identityOnShow expects them listed as "SAMPLE,MORE".
    QVERIFY(m_root->write(ModelInformation::optionDirectory + "/SAMPLE", "1\n"));
    QVERIFY(m_root->write(ModelInformation::optionDirectory + "/MORE", "yes\n"));
    // The report the model is built from: 2.5.17 is shown as "IOC2.05.0017" and 10.5.12 as
    // "FPGA10.05.0012", the minor padded to two digits and the build to four.
    m_model = std::make_unique<ModelInformation>([] {
        ioc::MODELS_INFO report;
        report.modelCode = 4101;
        ioc::IOC_VERSION controller;
        controller.major = 2;
        controller.minor = 5;
        controller.build = 17;
        ioc::IOC_VERSION fpga;
        fpga.major = 10;
        fpga.minor = 5;
        fpga.build = 12;
        report.versions = { controller, fpga };
        return report;
    });
    m_preferences = std::make_unique<PreferenceInfo>();
    // Starts the preferences from the LAN defaults before the manager takes them.
    m_preferences->initialize(PreferenceInfo::LanDefault);
    m_network = std::make_unique<NetworkInfo>();
    // The manager holds the network record and preferences by reference, so both must outlive it,
    // as the reset order in cleanup ensures.
    m_manager = std::make_unique<NetworkManager>(*m_network, *m_preferences, nullptr);
    // The page gets raw pointers to the model and manager; the unique_ptrs here keep ownership.
    m_page = std::make_unique<PictInformation>(m_model.get(), nullptr, m_manager.get());
    // The fit check in visaStringsBreakBetweenTheirParts is made at this size.
    m_page->resize(320, 240);
}

void tst_PictInformation::cleanup()
{
    m_page.reset();
    m_manager.reset();
    m_network.reset();
    m_preferences.reset();
    m_model.reset();
    m_root.reset();
    // Closes any parser box a test left open, so it cannot be counted by the next test.
    takeParserBoxes();
}

void tst_PictInformation::identityOnShow()
{
    const Ui_PictInformationClass &ui = m_page->form();
    // Empty before show: the fields are filled when the page is shown, not when it is built.
    QCOMPARE(text(ui.myModel), QString());
    m_page->show();
    QCOMPARE(text(ui.myModel), m_model->getModel());
    QCOMPARE(text(ui.mySerialNumber), QString("TEST0001"));
    QCOMPARE(text(ui.myFirmRevision), QString("1.0.0"));
    QCOMPARE(text(ui.myIfcRevision), QString("IFC2.11.0000"));
    QCOMPARE(text(ui.myFpgaRevision), QString("FPGA10.05.0012"));
    QCOMPARE(text(ui.myIocRevision), QString("IOC2.05.0017"));
    QCOMPARE(text(ui.MyMacAddress), m_model->getHwAdr());
    // VID and PID are padded to four hex digits and upper-cased, then "0X" is put back as "0x"; a
    // VID of 0x1a2b would read "0x1A2B".
    QCOMPARE(text(ui.myUsbtmc),
        QString("USB::0x%1::0x%2::TEST0001::INSTR")
            .arg(m_model->getUsbVID(), 4, 16, QChar('0'))
            .arg(m_model->getUsbPID(), 4, 16, QChar('0'))
            .toUpper()
            .replace("0X", "0x"));
    QCOMPARE(text(ui.myCalDate), QString("Unknown Date"));
    QCOMPARE(text(ui.myInstalledOpt), QString("SAMPLE,MORE"));
    QCOMPARE(ui.calDate->text(), QString("Cailbration Date"));
    // The well-formed template file raises no parser box.
    QCOMPARE(takeParserBoxes(), 0);
}

void tst_PictInformation::lanRows_data()
{
    // Status and source are raw integers stored straight into the record's fields.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("ddns");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QColor>("icon");
    QTest::addColumn<QString>("sourceText");
    QTest::addColumn<QString>("dnsHostname");
    const QColor green(0, 255, 0), red(255, 0, 0), orange(255, 160, 0);
    // In these rows, status 0 and 2 read Running in green, 1 Starting in orange, and -3, -2, -1
    // red with their own texts; source 0 to 3 reads Not assigned, DHCP, LINK-LOCAL IP, STATIC IP.
    // A non-empty DDNS name is shown; an empty one falls back to the address.
    QTest::newRow("running, DHCP") << 0 << 1 << "bench.lab"
                                   << "Running" << green << "DHCP"
                                   << "bench.lab";
    QTest::newRow("status 2 runs too") << 2 << 2 << ""
                                       << "Running" << green << "LINK-LOCAL IP"
                                       << "10.0.0.7";
    QTest::newRow("starting") << 1 << 3 << ""
                              << "Starting..." << orange << "STATIC IP"
                              << "10.0.0.7";
    QTest::newRow("down") << -3 << 0 << ""
                          << "Disconnected" << red << "Not assigned"
                          << "10.0.0.7";
    QTest::newRow("conflict") << -2 << 3 << ""
                              << "Address conflict" << red << "STATIC IP"
                              << "10.0.0.7";
    QTest::newRow("renew failed") << -1 << 1 << ""
                                  << "Renew failed" << red << "DHCP"
                                  << "10.0.0.7";
}

void tst_PictInformation::lanRows()
{
    QFETCH(int, status);
    QFETCH(int, source);
    QFETCH(QString, ddns);
    m_network->modify([&](NetworkInfo::Fields &f) {
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress("10.0.0.7"));
        entry.setNetmask(QHostAddress("255.255.255.0"));
        f.addressEntries = { entry };
        f.lanStatus4 = status;
        f.adrsSrc4 = source;
        f.defGW4 = "10.0.0.1";
        f.resolvedDdnsHostname = ddns;
        f.resolvedMdnsHostname = "bench.local.";
    });
    // Shown after the record is changed, so the page reads it on show without any update signal.
    m_page->show();
    const Ui_PictInformationClass &ui = m_page->form();
    QTEST(text(ui.myLanStatus), "statusText");
    QTEST(iconColour(ui.infoLan), "icon");
    QTEST(text(ui.myIPAddressSource), "sourceText");
    QTEST(text(ui.myDynamicDNS), "dnsHostname");
    QCOMPARE(text(ui.myIPAddress), QString("10.0.0.7"));
    QCOMPARE(text(ui.mySubnet), QString("255.255.255.0"));
    QCOMPARE(text(ui.myGateway), QString("10.0.0.1"));
    QCOMPARE(text(ui.mymDns), QString("bench.local."));
    // All three VISA strings are built from the first address entry: inst0 for VXI-11, hislip0 for
    // HiSLIP, and port 5025 for the raw socket.
    QCOMPARE(text(ui.myVxi11), QString("TCPIP::10.0.0.7::inst0::INSTR"));
    QCOMPARE(text(ui.myHiSlip), QString("TCPIP::10.0.0.7::hislip0::INSTR"));
    QCOMPARE(text(ui.myScpiRaw), QString("TCPIP::10.0.0.7::5025::SOCKET"));
}

// The longest address: each VISA string takes two lines of its field, broken after a "::",
// never inside a part.
void tst_PictInformation::visaStringsBreakBetweenTheirParts()
{
    m_network->modify([&](NetworkInfo::Fields &f) {
        QNetworkAddressEntry entry;
        // The widest dotted IPv4 address, fifteen characters, so the field must wrap.
        entry.setIp(QHostAddress("192.168.100.200"));
        entry.setNetmask(QHostAddress("255.255.255.0"));
        f.addressEntries = { entry };
        f.lanStatus4 = 1;
    });
    m_page->show();
    // Waits for the window to be exposed so the layout has run before the fit check measures it.
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    const Ui_PictInformationClass &ui = m_page->form();
    QCOMPARE(text(ui.myHiSlip), QString("TCPIP::192.168.100.200::hislip0::INSTR"));
    // An empty list means every widget fits; otherwise the problems are printed in the failure.
    const QStringList problems = WidgetFitCheck::check(m_page.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void tst_PictInformation::followsTheLanOnlyWhileShown()
{
    const Ui_PictInformationClass &ui = m_page->form();
    m_page->show();
    // The record left untouched by init reads Disconnected.
    QCOMPARE(text(ui.myLanStatus), QString("Disconnected"));
    // Changes the record and then emits the manager's signal itself, standing in for a real LAN
    // change.
    const auto update = [this](int status) {
        m_network->modify([status](NetworkInfo::Fields &f) {
            f.lanStatus4 = status;
        });
        Q_EMIT m_manager->networkInfoUpdated(m_network.get(), 536);
    };
    update(0);
    QCOMPARE(text(ui.myLanStatus), QString("Running"));

    m_page->hide();
    update(1);
    // Still Running while hidden: the signal was ignored although the record now holds 1.
    QCOMPARE(text(ui.myLanStatus), QString("Running"));
    // Shown again: read at once, and followed once more.
    m_page->show();
    QCOMPARE(text(ui.myLanStatus), QString("Starting..."));
    // A second hide and show checks that the page follows the LAN again after repeated toggling.
    m_page->hide();
    m_page->show();
    update(-1);
    QCOMPARE(text(ui.myLanStatus), QString("Renew failed"));
}

void tst_PictInformation::versionFile_data()
{
    QTest::addColumn<QByteArray>("content"); // "-": no file
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("box");
    // Missing and malformed files each raise one box and leave the field empty; a well-formed file
    // with another root or an empty version leaves it empty silently; otherwise the first version
    // element with text is used, so "3.1" wins over the comment-only one.
    QTest::newRow("missing") << QByteArray("-") << QString() << true;
    QTest::newRow("malformed") << QByteArray("<versionInfo><version>1</versionInfo>") << QString()
                               << true;
    QTest::newRow("other root") << QByteArray("<info><version>2.0</version></info>") << QString()
                                << false;
    QTest::newRow("no version text")
        << QByteArray("<versionInfo><version/><modelType>X</modelType></versionInfo>") << QString()
        << false;
    QTest::newRow("first version with text") << QByteArray(
        "<versionInfo><version><!-- none --></version><version>3.1</version>"
        "</versionInfo>") << QString("3.1") << false;
}

void tst_PictInformation::versionFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, version);
    QFETCH(bool, box);
    // The "-" sentinel removes the file init wrote instead of writing content.
    if (content == "-")
        QVERIFY(QFile::remove(m_root->path(PictInformation::VersionFilePath)));
    else
        QVERIFY(m_root->write(PictInformation::VersionFilePath, content));
    m_page->show();
    QCOMPARE(text(m_page->form().myFirmRevision), version);
    QString message;
    // Exactly one box when expected; its text must start with "Parse error at Line ".
    QCOMPARE(takeParserBoxes(&message), box ? 1 : 0);
    if (box)
        QVERIFY2(message.startsWith("Parse error at Line "), qPrintable(message));
}

// QTEST_MAIN creates the QApplication the widgets need; the moc include is there because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_PictInformation)
#include "tst_PictInformation.moc"
