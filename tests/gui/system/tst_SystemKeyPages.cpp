/*
 * Checks the soft-key columns of the system pages. Each page from the table is built and shown,
 * and its five keys are compared against their texts, F-key bindings, checkability and enabled
 * state, encoded as strings with one character per key ('y' or '-'). The admin page's modes are
 * switched through setFuncMode and the panel F-keys, with signal spies counting which click signal
 * F5 emits. The file page's keys are checked after sequences of USB-folder, acquisition, key-lock
 * and file-mode calls, where order matters because the key lock only acts at the next call.
 */
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/SoftKeyColumn.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

using softkeytest::column;
using softkeytest::show;

using PageFactory = std::function<QWidget *()>;

} // namespace

// Lets QFETCH carry the factory through the data table; each row builds a fresh page, so no page
// is shared between rows.
Q_DECLARE_METATYPE(PageFactory)

class tst_SystemKeyPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void keysAsBuilt_data();
    void keysAsBuilt();
    void adminModes_data();
    void adminModes();
    void adminSubPagesAreRadioKeys();
    void adminNtpCheckLeavesF5Unchecked();
    void saveAsFollowsFolderAndAcquisition();
    void fileModes_data();
    void fileModes();
};

void tst_SystemKeyPages::initTestCase()
{
    // An empty string means the look is in place; any other text says what failed, and every case
    // after this one depends on the look.
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_SystemKeyPages::keysAsBuilt_data()
{
    // Per key: text, bound to its F-key, checkable, enabled; "" is a blank key.
    QTest::addColumn<PageFactory>("make");
    // The checkable and enabled strings hold one character per key from F1 to F5, 'y' for true:
    // "-y---" for the config page means only F2 (Edit).
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("checkable");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("config") << PageFactory([] {
        return new FuncSystemConfig;
    }) << QStringList { "", "Edit", "", "", "" }
                            << "-y---"
                            << "-y---";
    QTest::newRow("interface") << PageFactory([] {
        return new FuncSystemInterface;
    }) << QStringList { "Modify", "Edit", "Apply", "Default", "LAN\nReset" }
                               << "yy---"
                               << "y----";
    QTest::newRow("error list") << PageFactory([] {
        return new FuncSystemError;
    }) << QStringList { "Clear", "", "", "", "*RST" }
                                << "-----"
                                << "----y";
    QTest::newRow("admin") << PageFactory([] {
        return new FuncSystemAdmin;
    }) << QStringList { "Date\nTime", "Sanitize", "Firmware\nUpdate", "Tab", "Apply" }
                           << "yyy--"
                           << "yyyyy";
    // Without a USB folder chosen, no key of the file page is enabled yet; only Property is
    // checkable.
    QTest::newRow("setup files") << PageFactory([] {
        return new FuncFile(nullptr, FuncWidget::Yellow);
    }) << QStringList { "Recall", "Save", "Save As", "Rename", "Property" }
                                 << "----y"
                                 << "-----";
}

void tst_SystemKeyPages::keysAsBuilt()
{
    QFETCH(PageFactory, make);
    QFETCH(QStringList, texts);
    QFETCH(QString, checkable);
    QFETCH(QString, enabled);
    // The unique_ptr owns the page, so it is deleted when the row ends.
    std::unique_ptr<QWidget> page(make());
    show(page.get());
    const QList<FuncButton *> keys = column(page.get());
    QCOMPARE(keys.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QString where = QStringLiteral("F%1").arg(i + 1);
        QVERIFY2(keys[i]->text() == texts[i], qPrintable(where + ": " + keys[i]->text()));
        // Key i with text is bound to Qt::Key_F1 + i, so i = 4 gives F5; this relies on Qt's F-key
        // values being consecutive, which they are.
        const QKeySequence binding =
            texts[i].isEmpty() ? QKeySequence() : QKeySequence(Qt::Key_F1 + i);
        QVERIFY2(keys[i]->shortcut() == binding, qPrintable(where));
        // Checkability is compared only for keys with text; a blank key's flag is not checked.
        if (!texts[i].isEmpty())
            QVERIFY2(keys[i]->isCheckable() == (checkable[i] == 'y'), qPrintable(where));
        QVERIFY2(keys[i]->isEnabled() == (enabled[i] == 'y'), qPrintable(where));
    }
}

void tst_SystemKeyPages::adminModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("tab");
    QTest::addColumn<QByteArray>("signal");
    // Columns: the execute key's text, its font point size, whether Tab is enabled, and the
    // SIGNAL() signature F5 must emit, kept as a QByteArray so a QSignalSpy can be built from it.
    QTest::newRow("sanitize") << int(FuncSystemAdmin::ModeSanitize) << "Execute..." << 7 << false
                              << QByteArray(SIGNAL(sanitizeClicked()));
    QTest::newRow("update") << int(FuncSystemAdmin::ModeUpdate) << "Execute..." << 7 << false
                            << QByteArray(SIGNAL(updateClicked()));
    QTest::newRow("ntp") << int(FuncSystemAdmin::ModeNtpAdjust) << "Check" << 8 << true
                         << QByteArray(SIGNAL(ntpAdjustClicked()));
    QTest::newRow("date and time") << int(FuncSystemAdmin::ModeDateTime) << "Apply" << 8 << true
                                   << QByteArray(SIGNAL(applyClicked()));
}

// Each mode from sanitize, so that the date modes show they undo its look.
void tst_SystemKeyPages::adminModes()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(int, points);
    QFETCH(bool, tab);
    QFETCH(QByteArray, signal);
    FuncSystemAdmin page;
    show(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    // Going through sanitize first means each mode's text, font size and Tab state must be set by
    // that mode itself, not left over from the constructor.
    page.setFuncMode(FuncSystemAdmin::ModeSanitize);
    page.setFuncMode(FuncSystemAdmin::funcMode(mode));
    QCOMPARE(page.m_executeButton->text(), text);
    QCOMPARE(page.m_executeButton->font().pointSize(), points);
    QCOMPARE(page.m_tabButton->isEnabled(), tab);
    QVERIFY(page.m_executeButton->isEnabled());
    QCOMPARE(page.isNtpAdjustKey(), mode == FuncSystemAdmin::ModeNtpAdjust);

    // F5 still answers its panel key after the new text, and emits the mode's signal alone.
    QSignalSpy chosen(&page, signal.constData());
    // All four click signals are spied, so a signal emitted by the wrong mode shows up in the
    // total.
    std::vector<std::unique_ptr<QSignalSpy>> all;
    for (const char *any : { SIGNAL(sanitizeClicked()),
             SIGNAL(updateClicked()),
             SIGNAL(applyClicked()),
             SIGNAL(ntpAdjustClicked()) })
        all.push_back(std::make_unique<QSignalSpy>(&page, any));
    // A panel key clicks its key animated, after a short delay.
    QTest::keyClick(&page, Qt::Key_F5);
    // The panel key clicks after a delay, so the count is polled rather than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(chosen.size(), 1, 30000);
    int total = 0;
    for (const auto &spy : all)
        total += spy->size();
    // A total of 1 across all four spies means the chosen signal fired and no other did.
    QCOMPARE(total, 1);

    // A value outside the enumeration changes nothing.
    page.setFuncMode(FuncSystemAdmin::funcMode(7));
    QCOMPARE(page.m_executeButton->text(), text);
    QCOMPARE(page.mode(), FuncSystemAdmin::funcMode(mode));
    // A direct click is synchronous, so the second emission of the mode's own signal is there
    // without waiting.
    page.m_executeButton->click();
    QCOMPARE(chosen.size(), 2);
}

void tst_SystemKeyPages::adminSubPagesAreRadioKeys()
{
    FuncSystemAdmin page;
    show(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QCOMPARE(page.m_updateButton->font().pointSize(), 7);
    page.m_dateTimeButton->click();
    page.m_updateButton->click();
    QVERIFY(!page.m_dateTimeButton->isChecked());
    // F2 is the sanitize key; its panel click comes after a delay, and once sanitize is checked
    // neither of the other two sub-page keys is.
    QTest::keyClick(&page, Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(page.m_sanitizeButton->isChecked(), 30000);
    QVERIFY(!page.m_dateTimeButton->isChecked());
    QVERIFY(!page.m_updateButton->isChecked());
    // Pressing the checked one keeps it.
    page.m_sanitizeButton->click();
    QVERIFY(page.m_sanitizeButton->isChecked());
}

void tst_SystemKeyPages::adminNtpCheckLeavesF5Unchecked()
{
    FuncSystemAdmin page;
    page.setFuncMode(FuncSystemAdmin::ModeNtpAdjust);
    // Reporting an NTP adjustment leaves the execute key unchecked and still the NTP key.
    page.setTimeNtpAdjust(true);
    QVERIFY(!page.m_executeButton->isChecked());
    QVERIFY(page.isNtpAdjustKey());
}

void tst_SystemKeyPages::saveAsFollowsFolderAndAcquisition()
{
    // With a USB folder chosen and no acquisition, Save As is enabled.
    FuncFile page(nullptr, FuncWidget::Red);
    page.setUsbMemoryMode(true);
    QVERIFY(page.m_saveAsButton->isEnabled());
    page.SetSaveBtn(true); // an acquisition was initiated
    QVERIFY(!page.m_saveAsButton->isEnabled());
    // Choosing a USB folder again while the acquisition flag is set does not re-enable Save As.
    page.setUsbMemoryMode(true);
    QVERIFY(!page.m_saveAsButton->isEnabled());
    page.SetSaveBtn(false);
    QVERIFY(page.m_saveAsButton->isEnabled());
    // Leaving USB memory mode disables Save As even with the acquisition flag cleared.
    page.setUsbMemoryMode(false);
    QVERIFY(!page.m_saveAsButton->isEnabled());

    // The key lock acts at the next call, not when it is set.
    page.setUsbMemoryMode(true);
    page.setKeyLock(true);
    QVERIFY(page.m_saveAsButton->isEnabled());
    // SetSaveBtn(false) would enable Save As, but the lock set above now keeps it disabled.
    page.SetSaveBtn(false);
    QVERIFY(!page.m_saveAsButton->isEnabled());
}

void tst_SystemKeyPages::fileModes_data()
{
    // The mode calls after a USB folder (Save As enabled unless locked), and the keys F1 to F5
    // enabled afterwards.
    QTest::addColumn<bool>("locked");
    // Calls are space-separated tokens; "save1" and "save0" call setSaveFileMode with true and
    // false.
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("enabled");
    // After setPathEmptyMode then setOtherFileMode, only Rename (the fourth key) is enabled,
    // giving "---y-".
    QTest::newRow("empty, then other file") << false << "empty other"
                                            << "---y-";
    QTest::newRow("empty") << false << "empty"
                           << "-----";
    QTest::newRow("readable setup") << false << "recallsave"
                                    << "yyyyy";
    // Locked, a readable setup file leaves only Recall enabled.
    QTest::newRow("readable setup, locked") << true << "recallsave"
                                            << "y----";
    QTest::newRow("setup, recall allowed") << false << "save1"
                                           << "yyyy-";
    QTest::newRow("setup, no recall") << false << "save0"
                                      << "-yyy-";
    QTest::newRow("setup, locked") << true << "save1"
                                   << "y----";
    QTest::newRow("other after setup") << false << "recallsave other"
                                       << "--yy-";
}

void tst_SystemKeyPages::fileModes()
{
    QFETCH(bool, locked);
    QFETCH(QString, calls);
    QFETCH(QString, enabled);
    FuncFile page(nullptr, FuncWidget::Red);
    // The lock is set before the folder is chosen, so every mode call below already sees it.
    page.setKeyLock(locked);
    page.setUsbMemoryMode(true);
    for (const QString &call : calls.split(QLatin1Char(' '))) {
        // Any token other than "empty", "other" or "recallsave" goes to setSaveFileMode, which
        // gets true only for "save1".
        if (call == QLatin1String("empty"))
            page.setPathEmptyMode();
        else if (call == QLatin1String("other"))
            page.setOtherFileMode();
        else if (call == QLatin1String("recallsave"))
            page.setRecallSaveFileMode();
        else
            page.setSaveFileMode(call == QLatin1String("save1"));
    }
    // In F1 to F5 order, matching the positions of the expected string.
    const FuncButton *keys[] = { page.m_recallButton,
        page.m_saveButton,
        page.m_saveAsButton,
        page.m_renameButton,
        page.m_propertyButton };
    QString actual;
    for (const FuncButton *key : keys)
        actual += key->isEnabled() ? QLatin1Char('y') : QLatin1Char('-');
    QCOMPARE(actual, enabled);
}

QTEST_MAIN(tst_SystemKeyPages)
#include "tst_SystemKeyPages.moc"
