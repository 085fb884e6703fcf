#include "tests/system/PanelHarness.h"

#include <QFile>
#include <QtTest>

// An operator's walk through the panel, on a private X server against the simulated board:
// every menu key and every soft key of its menu, opened and closed again; each screen is
// grabbed (kept as an artefact) and looked over by the widget check, and the keys must still
// reach the panel after every box that opened on the way.
class tst_PanelWalkThrough : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyMenuAndSoftKey();

private:
    // Grabs the screen as NAME, keeps the widget check's findings for it.
    QImage look(const QString &name);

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
    QStringList found;
    for (auto it = m_findings.cbegin(); it != m_findings.cend(); ++it)
        found << it.key() + QStringLiteral(":\n  ") + it.value().join(QStringLiteral("\n  "));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_PanelWalkThrough)
#include "tst_PanelWalkThrough.moc"
