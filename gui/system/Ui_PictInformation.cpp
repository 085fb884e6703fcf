/*
 * Builds the information page's form. A white 35 px top bar shows the logo at its left, and below
 * it a scroll area holds a spacing-free grid. Two local lambdas add the rows: addHeader places a
 * blue header across all three columns, and addRow places a caption in column 0 with a read-only
 * value box spanning columns 1 and 2. The LAN status row is placed by hand, so its icon and its
 * text take one column each. retranslateUi then sets every caption and header from one table, and
 * it must run after setupUi because it dereferences each label.
 */
#include "gui/system/Ui_PictInformation.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// Blue section header, indented 5 px like the titles; the grid spans it over all three columns.
QLabel *header(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(23, 79, 158);"));
    label->setIndent(5);
    return label;
}

// Caption in 7 pt, one point below the form's 8 pt.
QLabel *caption(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    // Clear of the value box beside it (the columns have no spacing).
    label->setContentsMargins(0, 0, 3, 0);
    return label;
}

// Read-only value box that takes no focus, has no scroll bars and is at least 27 px tall; the
// connection below grows it to fit its text.
QTextEdit *value(QWidget *parent, const char *name)
{
    auto *edit = new QTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setMinimumHeight(27);
    edit->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: 8pt \"DejaVu "
                                       "Sans\";\nbackground-color: rgb(60, 60, 60);"));
    edit->setPlaceholderText(QString());
    // The field grows to show its whole text (a VISA string or a service name takes two or
    // three lines at this width) rather than a clipped line behind a scroll bar of its own;
    // the page scrolls as a whole.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // documentSizeChanged fires whenever the laid-out text changes size, also when a width change
    // rewraps it, so the height follows both the text and the width.
    QObject::connect(edit->document()->documentLayout(),
        &QAbstractTextDocumentLayout::documentSizeChanged,
        edit,
        [edit](const QSizeF &size) {
            // The document height is rounded up and the frame added at top and bottom, never less
            // than 27. For example, a 40.3 px document in a 1 px frame gives 41 + 2 = 43 px.
            edit->setMinimumHeight(qMax(27, qCeil(size.height()) + 2 * edit->frameWidth()));
        });
    return edit;
}

} // namespace

void Ui_PictInformationClass::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("PictInformationClass"));
    form->resize(681, 799);
    // The form is capped at 800 x 1200.
    form->setMaximumSize(800, 1200);
    form->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    form->setStyleSheet(QString());
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);

    widget_2 = new QWidget(form);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    widget_2->setMaximumHeight(35);
    // WA_StyledBackground makes the plain QWidget paint the style sheet's background.
    widget_2->setAttribute(Qt::WA_StyledBackground);
    widget_2->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    horizontalLayout_2 = new QHBoxLayout(widget_2);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    widget = new QWidget(widget_2);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setMinimumWidth(120);
    widget->setAttribute(Qt::WA_StyledBackground);
    // The style sheet's image property draws the logo inside the widget, which is kept at least
    // 120 px wide.
    widget->setStyleSheet(QStringLiteral("image: url(:/resources/image/ZORVANELogo.png);"));
    horizontalLayout_2->addWidget(widget);
    horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Stretch 1 on the spacer, item 1, keeps the logo at the left with the spare width to its
    // right.
    horizontalLayout_2->setStretch(1, 1);
    verticalLayout->addWidget(widget_2);

    scrollArea = new QScrollArea(form);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // Resizable: the area sizes the contents widget to itself, or taller when the grid needs more
    // height, which the area then scrolls.
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    // Initial geometry only; the resizable area replaces it.
    scrollAreaWidgetContents->setGeometry(0, 0, 666, 1021);
    verticalLayout_2 = new QVBoxLayout(scrollAreaWidgetContents);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // No spacing between cells; the captions' right margin keeps them clear of the value boxes.
    gridLayout->setSpacing(0);
    verticalLayout_2->addLayout(gridLayout);
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(scrollArea);

    // Short name for the lambdas; every row widget is a child of the scroll contents.
    QWidget *c = scrollAreaWidgetContents;
    // Captured by reference, so the lambdas write the member pointers through the label and edit
    // references as each row is built.
    const auto addHeader = [&](int row, QLabel *&label, const char *name) {
        label = header(c, name);
        gridLayout->addWidget(label, row, 0, 1, 3);
    };
    const auto addRow =
        [&](int row, QLabel *&label, const char *name, QTextEdit *&edit, const char *editName) {
            label = caption(c, name);
            edit = value(c, editName);
            gridLayout->addWidget(label, row, 0);
            gridLayout->addWidget(edit, row, 1, 1, 2);
        };
    addHeader(0, model_2, "model_2");
    addRow(1, model, "model", myModel, "myModel");
    addRow(2, serialNumber, "serialNumber", mySerialNumber, "mySerialNumber");
    addRow(3, firmRevision, "firmRevision", myFirmRevision, "myFirmRevision");
    addRow(4, ifcRevision, "ifcRevision", myIfcRevision, "myIfcRevision");
    addRow(5, fpgaRevision, "fpgaRevision", myFpgaRevision, "myFpgaRevision");
    addRow(6, iocRevision, "iocRevision", myIocRevision, "myIocRevision");
    addRow(7, mDnsHostname, "mDnsHostname", mymDns, "mymDns");
    addRow(8, description, "description", myDescription, "myDescription");
    // The LAN status row is placed by hand: the caption, the status icon on a dark ground in
    // column 1, and the text box alone in column 2.
    LanStatus = caption(c, "LanStatus");
    infoLan = new QLabel(c);
    infoLan->setObjectName(QStringLiteral("infoLan"));
    infoLan->setStyleSheet(QStringLiteral("background-color: rgb(60, 60, 60);"));
    infoLan->setPixmap(QPixmap(QStringLiteral(":/resources/image/CVStatus.png")));
    myLanStatus = value(c, "myLanStatus");
    gridLayout->addWidget(LanStatus, 9, 0);
    gridLayout->addWidget(infoLan, 9, 1);
    gridLayout->addWidget(myLanStatus, 9, 2);
    addRow(10, IpAddress, "IpAddress", myIPAddress, "myIPAddress");
    addRow(11, IpAddressSource, "IpAddressSource", myIPAddressSource, "myIPAddressSource");
    addHeader(12, model_3, "model_3");
    addRow(14, subnetMask, "subnetMask", mySubnet, "mySubnet");
    addRow(15, defaultGateway, "defaultGateway", myGateway, "myGateway");
    addRow(16, primaryDnsServer, "primaryDnsServer", myPrimaryDns, "myPrimaryDns");
    addRow(17, secondaryDnsServer, "secondaryDnsServer", mySecondaryDns, "mySecondaryDns");
    addRow(18, primaryWinsServer, "primaryWinsServer", myPrimaryWins, "myPrimaryWins");
    addRow(19, secondaryWinsServer, "secondaryWinsServer", mySecondaryWins, "mySecondaryWins");
    addRow(20, dynamicDnsHostname, "dynamicDnsHostname", myDynamicDNS, "myDynamicDNS");
    addRow(21, netBiosName, "netBiosName", myNetBIOS, "myNetBIOS");
    addRow(22, domain, "domain", myDomain, "myDomain");
    addRow(23, MacAddress, "MacAddress", MyMacAddress, "MyMacAddress");
    addHeader(24, model_5, "model_5");
    addRow(25, vxi11, "vxi11", myVxi11, "myVxi11");
    addRow(26, hiSlip, "hiSlip", myHiSlip, "myHiSlip");
    addRow(27, scpiRaw, "scpiRaw", myScpiRaw, "myScpiRaw");
    addRow(28, usbtmc, "usbtmc", myUsbtmc, "myUsbtmc");
    addHeader(29, model_4, "model_4");
    addRow(30, calDate, "calDate", myCalDate, "myCalDate");
    addRow(31, installedOpt, "installedOpt", myInstalledOpt, "myInstalledOpt");

    // Texts are set last, once every label exists.
    retranslateUi(form);
}

void Ui_PictInformationClass::retranslateUi(QWidget *form)
{
    // Translates in the form's own context, so the captions are looked up under
    // PictInformationClass.
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("PictInformationClass", text);
    };
    form->setWindowTitle(tr("PictInformation"));
    // Pairs of label and source text that the loop applies. A new row needs an entry here as well
    // as its addRow call.
    const std::pair<QLabel *, const char *> texts[] = {
        { model_2, "Basic Instrument Info" },
        { model, "Model" },
        { serialNumber, "Serial Number" },
        { firmRevision, "Firmware Version" },
        { ifcRevision, "IFC Version" },
        { fpgaRevision, "FPGA Version" },
        { iocRevision, "IOC Version" },
        { mDnsHostname, "mDNS Hostname" },
        { description, "mDNS\nService Name" },
        { LanStatus, "LAN Status" },
        { IpAddress, "IP Address" },
        { IpAddressSource, "IP Address Source" },
        { model_3, "Advanced Info" },
        { subnetMask, "Subnet Mask" },
        { defaultGateway, "Default Gateway" },
        { primaryDnsServer, "DNS Server 1" },
        { secondaryDnsServer, "DNS Server 2" },
        { primaryWinsServer, "WINS Server 1" },
        { secondaryWinsServer, "WINS Server 2" },
        { dynamicDnsHostname, "DNS Hostname" },
        { netBiosName, "NetBIOS Name" },
        { domain, "Domain" },
        { MacAddress, "MAC Address" },
        { model_5, "VISA Address Strings" },
        { vxi11, "VXI-11" },
        { hiSlip, "HiSLIP" },
        { scpiRaw, "SCPI-RAW" },
        { usbtmc, "USBTMC" },
        { model_4, "System Status" },
        { calDate, "Cailbration Date" },
        { installedOpt, "Installed Options" },
    };
    for (const auto &text : texts)
        text.first->setText(tr(text.second));
}
