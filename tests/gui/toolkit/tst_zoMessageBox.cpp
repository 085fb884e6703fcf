/*
 * Tests zoMessageBox for errors, information and questions. An error number shows only its text,
 * with positive codes looked up through the hook installed on zo4882::s_systErrCue. Information
 * boxes hide their keys and accept themselves after a time that grows with the text. Question
 * boxes offer OK and Cancel, driven by Return, Enter, Escape and the arrow keys. execWithKeys
 * queues its key presses so they run inside the modal exec() loop.
 */
#include "gui/toolkit/zoMessageBox.h"
#include "remote/ISystErrCustom.h"
#include "remote/ZOSystErrCue.h"
#include "tests/support/PanelTestLook.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The instrument's texts for codes above zero, as the command set's hook gives them.
class InstrumentTexts : public zo4882::ISystErrCustom
{
public:
    // The queue callbacks do nothing; only getMessage matters for the texts checked here.
    void OnQueue(const zo4882::SYST_ERR_INFO &) override { }
    void OnDequeue(const zo4882::SYST_ERR_INFO &) override { }
    void OnEmpty() override { }
    QString getMessage(short code) const override
    {
        // Only code 104 has a text; any other code gets an empty string.
        return code == 104 ? QStringLiteral("Program running") : QString();
    }
};

// Runs the dialog as screens do and, once it is shown and active, presses keys as the panel
// does: each to the widget that has the focus.
int execWithKeys(zoMessageBox &box, const QList<int> &keys)
{
    // The single shot runs inside exec()'s event loop after the dialog is shown, with the keys
    // captured by value. Each press goes to the current focus widget because the arrow keys move
    // the focus between the buttons.
    QTimer::singleShot(0, &box, [&box, keys] {
        QApplication::setActiveWindow(&box);
        for (int key : keys) {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &box, Qt::Key(key));
        }
    });
    return box.exec();
}

} // namespace

class tst_zoMessageBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void errorNumberShowsItsTextOnly_data();
    void errorNumberShowsItsTextOnly();
    void informationBoxClosesItself();
    void longTextStaysLongerToBeRead();
    void questionKeys_data();
    void questionKeys();
};

void tst_zoMessageBox::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Static, so the hook outlives every test that looks up a code through s_systErrCue.
    static InstrumentTexts hook;
    zo4882::s_systErrCue.setHook(&hook);
}

void tst_zoMessageBox::errorNumberShowsItsTextOnly_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");

    // Negative numbers get standard texts, 104 the hook's text and an unknown number an empty
    // label.
    QTest::newRow("-222") << -222 << "Data out of range";
    QTest::newRow("-350") << -350 << "Queue overflow";
    QTest::newRow("instrument 104") << 104 << "Program running";
    QTest::newRow("unknown number") << 4321 << "";
}

void tst_zoMessageBox::errorNumberShowsItsTextOnly()
{
    QFETCH(int, error);
    QFETCH(QString, text);

    // false gives the keyless information form; the first QLabel must hold the text alone, without
    // the number.
    zoMessageBox box(short(error), nullptr, false);
    QCOMPARE(box.findChild<QLabel *>()->text(), text);
}

void tst_zoMessageBox::informationBoxClosesItself()
{
    QElapsedTimer clock;
    // Started before construction, so the measured span covers the self-closing timer however it
    // is started.
    clock.start();
    zoMessageBox box(-222, nullptr, false);
    box.show();
    QVERIFY(box.findChild<QDialogButtonBox *>()->isHidden()); // no keys
    // The box accepts itself, and exec() returns only then.
    QCOMPARE(box.exec(), int(QDialog::Accepted));
    // A two-second single shot is a coarse timer, which may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 1850, qPrintable(QString::number(clock.elapsed())));
}

// A box with a long text, built first, is still open when a short one built after it has
// closed itself; it closes itself too, later.
void tst_zoMessageBox::longTextStaysLongerToBeRead()
{
    // The longer text is built and shown first, yet the shorter box closes first.
    zoMessageBox longer(nullptr, false);
    longer.setText("Renamed, but the USB memory could not be made read-only again: it stays "
                   "writable.");
    longer.show();
    zoMessageBox shorter(-222, nullptr, false);
    shorter.show();
    QSignalSpy shortClosed(&shorter, &QDialog::finished);
    QSignalSpy longClosed(&longer, &QDialog::finished);
    // Up to 10 s for the short box, during which the long one stays visible without finishing;
    // then up to 20 s more for the long one.
    QVERIFY(shortClosed.wait(10000));
    QCOMPARE(longClosed.count(), 0);
    QVERIFY(longer.isVisible());
    QVERIFY(longClosed.wait(20000));
}

void tst_zoMessageBox::questionKeys_data()
{
    QTest::addColumn<bool>("cancelDefault");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("result");

    // cancelDefault makes Cancel the default. The arrows cycle between the two keys, so Right or
    // Left from Cancel reaches OK and Right from OK reaches Cancel.
    const int right = Qt::Key_Right;
    const int left = Qt::Key_Left;
    const int enter = Qt::Key_Return;
    QTest::newRow("Return accepts") << false << QList<int> { enter } << int(QDialog::Accepted);
    QTest::newRow("Enter accepts")
        << false << QList<int> { Qt::Key_Enter } << int(QDialog::Accepted);
    QTest::newRow("Escape rejects")
        << false << QList<int> { Qt::Key_Escape } << int(QDialog::Rejected);
    QTest::newRow("Return with Cancel default")
        << true << QList<int> { enter } << int(QDialog::Rejected);
    QTest::newRow("Escape with Cancel default")
        << true << QList<int> { Qt::Key_Escape } << int(QDialog::Rejected);
    // The arrow keys move the focus between the two keys; Return takes the focused one.
    QTest::newRow("Right, Return takes OK")
        << true << QList<int> { right, enter } << int(QDialog::Accepted);
    QTest::newRow("Left, Return takes OK")
        << true << QList<int> { left, enter } << int(QDialog::Accepted);
    QTest::newRow("Right twice, Return takes Cancel")
        << true << QList<int> { right, right, enter } << int(QDialog::Rejected);
    QTest::newRow("Right from OK, Return takes Cancel")
        << false << QList<int> { right, enter } << int(QDialog::Rejected);
    QTest::newRow("Right, Escape still rejects")
        << true << QList<int> { right, Qt::Key_Escape } << int(QDialog::Rejected);
}

void tst_zoMessageBox::questionKeys()
{
    QFETCH(bool, cancelDefault);
    QFETCH(QList<int>, keys);
    QFETCH(int, result);

    // true gives the question form with OK and Cancel.
    zoMessageBox box(nullptr, true);
    box.setText("Delete the program?");
    box.setCancelDefault(cancelDefault);
    const auto *buttons = box.findChild<QDialogButtonBox *>();
    QVERIFY(!buttons->isHidden());
    QStringList texts;
    for (const QAbstractButton *button : buttons->buttons())
        texts << button->text();
    // Sorted so the check does not depend on the button order.
    texts.sort();
    QCOMPARE(texts, (QStringList { "Cancel", "OK" }));
    QCOMPARE(execWithKeys(box, keys), result);
}

QTEST_MAIN(tst_zoMessageBox)
#include "tst_zoMessageBox.moc"
