#include "tests/system/PanelHarness.h"

#include <QFile>
#include <QtTest>

// An operator's walk through the panel, on a private X server against the simulated board:
// every menu key and every soft key of its menu, opened and closed again; each screen is
// grabbed (kept as an artefact) and looked over by the widget check, and the keys must still
// reach the panel after every box that opened on the way. Then the screens that the walk
// meets empty, with what they show in use.
class tst_PanelWalkThrough : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyMenuAndSoftKey();
    void screensInUse();

private:
    // Grabs the screen as NAME, keeps the widget check's findings for it.
    QImage look(const QString &name);
    // The findings kept since the last call, one screen after another.
    QString takeFindings();

    PanelHarness m_panel;
    QMap<QString, QStringList> m_findings;
};

namespace {

const struct
{
    const char *name;
    const char *key;
} menus[] = {
    { "source", "F11" },
    { "measure", "F12" },
    { "program", "XF86AudioLowerVolume" },
    { "system", "XF86AudioRaiseVolume" },
};

const char *const softKeys[] = { "F6", "F7", "F8", "F9", "F10" };

} // namespace

void tst_PanelWalkThrough::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("missing: ") + missing.join(QLatin1String(", "))));
    QVERIFY2(m_panel.start(), qPrintable(m_panel.errorString()));
}

QImage tst_PanelWalkThrough::look(const QString &name)
{
    const QImage screen = m_panel.grab(name);
    const QStringList problems = m_panel.widgetProblems();
    if (!problems.isEmpty()) {
        m_findings.insert(name, problems);
        QFile notes(PanelHarness::artefactDir() + QLatin1Char('/') + name + QStringLiteral(".txt"));
        if (notes.open(QIODevice::WriteOnly))
            notes.write(problems.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    return screen;
}

QString tst_PanelWalkThrough::takeFindings()
{
    QStringList found;
    for (auto it = m_findings.cbegin(); it != m_findings.cend(); ++it)
        found << it.key() + QStringLiteral(":\n  ") + it.value().join(QStringLiteral("\n  "));
    m_findings.clear();
    return found.join(QLatin1Char('\n'));
}

void tst_PanelWalkThrough::everyMenuAndSoftKey()
{
    QImage shown = look(QStringLiteral("walk-home"));
    for (const auto &menu : menus) {
        const QString prefix = QStringLiteral("walk-") + QLatin1String(menu.name);
        QVERIFY(m_panel.key(QLatin1String(menu.key)));
        QImage opened = look(prefix + QStringLiteral("-open"));
        QVERIFY2(opened != shown, menu.key); // the menu key was taken
        for (const char *softKey : softKeys) {
            const QString name = prefix + QLatin1Char('-') + QLatin1String(softKey);
            QVERIFY(m_panel.key(QLatin1String(softKey)));
            look(name);
            if (m_panel.visibleWindows() > 1) {
                look(name + QStringLiteral("-box"));
                QVERIFY(m_panel.key(QStringLiteral("Escape")));
                // No window manager: the panel itself takes the focus back.
                QVERIFY2(m_panel.waitForFocus(), qPrintable(name));
            }
        }
        // The same menu key closes the bar again: the keys still reach the panel.
        opened = m_panel.grab();
        QVERIFY(m_panel.key(QLatin1String(menu.key)));
        shown = look(prefix + QStringLiteral("-closed"));
        QVERIFY2(shown != opened, menu.key);
    }

    // No screen may show any finding.
    const QString found = takeFindings();
    QVERIFY2(found.isEmpty(), qPrintable(found));
}

void tst_PanelWalkThrough::screensInUse()
{
    // The step editor on a program's step: the table's columns as they first show.
    QCOMPARE(m_panel.query("*CLS;:FUNC CC;:PROG:CRE \"A\";:PROG \"A\";*OPC?"), QByteArray("1\n"));
    QVERIFY(m_panel.keys({ "XF86AudioLowerVolume", "F7" }));
    look(QStringLiteral("use-steps"));
    QVERIFY(m_panel.key(QStringLiteral("XF86AudioLowerVolume")));

    // The measurement chart (Display, Chart) before anything is acquired, on its first axes.
    QVERIFY(m_panel.keys({ "F12", "F8", "F4" }));
    look(QStringLiteral("use-chart"));
    QVERIFY(m_panel.key(QStringLiteral("F12")));

    // The ARB level view: the I-V plot of a table from 0 up to 15 A, over the whole voltage range.
    QByteArray points = "*CLS;:ARB:CLE;:ARB:COUN 6";
    for (int i = 2; i <= 5; ++i)
        points += QStringLiteral(";:ARB:MAP %1,%2,%3").arg(i).arg(i * 25).arg(i * 3).toLatin1();
    QCOMPARE(m_panel.query(points + ";:FUNC ARB;*OPC?"), QByteArray("1\n"));
    QVERIFY(m_panel.key(QStringLiteral("F11")));
    look(QStringLiteral("use-arb"));
    QVERIFY(m_panel.key(QStringLiteral("F11")));

    // The meter with capacity, energy and elapsed time below the power and the load on: over
    // the settings view and with the bar closed.
    QCOMPARE(m_panel.query("*CLS;:FUNC CC;:DISP:CAP ON;:DISP:ENER ON;:DISP:ETIM ON;:OUTP ON;*OPC?"),
        QByteArray("1\n"));
    QVERIFY(m_panel.key(QStringLiteral("F11")));
    look(QStringLiteral("use-meter-every-row"));
    QVERIFY(m_panel.key(QStringLiteral("F11")));
    look(QStringLiteral("use-meter-every-row-closed"));
    QCOMPARE(m_panel.query("OUTP OFF;:DISP:CAP OFF;:DISP:ENER OFF;:DISP:ETIM OFF;*OPC?"),
        QByteArray("1\n"));
    QCOMPARE(m_panel.errors(), QStringList());

    const QString found = takeFindings();
    QVERIFY2(found.isEmpty(), qPrintable(found));
}

QTEST_MAIN(tst_PanelWalkThrough)
#include "tst_PanelWalkThrough.moc"
