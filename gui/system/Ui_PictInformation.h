#pragma once

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class QWidget;

// The information page's form: a white top bar with the maker's mark above a scroll area that
// holds the grid of captions (column 0) and read-only values (columns 1 and 2), in four
// sections under blue headers. The LAN status row has its icon in column 1, its text in 2.
class Ui_PictInformationClass
{
public:
    QVBoxLayout *verticalLayout;
    QWidget *widget_2;
    QHBoxLayout *horizontalLayout_2;
    QWidget *widget;
    QScrollArea *scrollArea;
    QWidget *scrollAreaWidgetContents;
    QVBoxLayout *verticalLayout_2;
    QGridLayout *gridLayout;

    QLabel *model_2, *model_3, *model_4, *model_5; // section headers
    QLabel *model, *serialNumber, *firmRevision, *ifcRevision, *fpgaRevision, *iocRevision;
    QLabel *mDnsHostname, *description, *LanStatus, *IpAddress, *IpAddressSource;
    QLabel *subnetMask, *defaultGateway, *primaryDnsServer, *secondaryDnsServer;
    QLabel *primaryWinsServer, *secondaryWinsServer, *dynamicDnsHostname, *netBiosName, *domain;
    QLabel *MacAddress, *vxi11, *hiSlip, *scpiRaw, *usbtmc, *calDate, *installedOpt;

    QTextEdit *myModel, *mySerialNumber, *myFirmRevision, *myIfcRevision, *myFpgaRevision;
    QTextEdit *myIocRevision, *mymDns, *myDescription, *myLanStatus, *myIPAddress;
    QTextEdit *myIPAddressSource, *mySubnet, *myGateway, *myPrimaryDns, *mySecondaryDns;
    QTextEdit *myPrimaryWins, *mySecondaryWins, *myDynamicDNS, *myNetBIOS, *myDomain;
    QTextEdit *MyMacAddress, *myVxi11, *myHiSlip, *myScpiRaw, *myUsbtmc, *myCalDate;
    QTextEdit *myInstalledOpt;
    QLabel *infoLan;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};
