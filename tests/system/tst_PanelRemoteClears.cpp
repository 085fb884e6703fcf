#include "tests/system/PanelHarness.h"

#include <QtTest>

// The front-panel program's remote clients as the VXI-11 and HiSLIP clients of
// tests/system/vxi11_rpc.py meet them: one client measures in a loop while another clears and
// asks for the identity, and several clients clear at once beside a stalled board link. The
// headless program meets the same cases in tst_Vxi11.
class tst_PanelRemoteClears : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rpcClient_data();
    void rpcClient();

private:
    PanelHarness m_panel;
};

void tst_PanelRemoteClears::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
    QVERIFY2(m_panel.start(), qPrintable(m_panel.errorString()));
}

void tst_PanelRemoteClears::cleanupTestCase()
{
    if (m_panel.panelRunning())
        QCOMPARE(m_panel.stopPanel(), 0);
}

void tst_PanelRemoteClears::rpcClient_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("measurements beside a link that clears")
        << QStringLiteral("measurements_beside_link_clears");
    QTest::newRow("measurements beside a HiSLIP client that clears")
        << QStringLiteral("measurements_beside_hislip_clears");
    QTest::newRow("clears at once beside a stalled board")
        << QStringLiteral("clears_together_beside_a_stalled_board");
}

void tst_PanelRemoteClears::rpcClient()
{
    QFETCH(QString, name);
    QByteArray output;
    QVERIFY2(m_panel.runPython(QStringLiteral("vxi11_rpc.py"),
                 { QStringLiteral("127.0.0.1"),
                     name,
                     QString::number(m_panel.panel().pid()),
                     QString::number(m_panel.panel().hislipPort()),
                     m_panel.root() },
                 &output),
        qPrintable(m_panel.errorString() + QString::fromLocal8Bit(output)));
}

QTEST_GUILESS_MAIN(tst_PanelRemoteClears)
#include "tst_PanelRemoteClears.moc"
