// The interface and configuration pages over the instrument's own values and preferences (a
// headless instrument on a seeded board root), in a private network namespace: a test socket on
// 127.0.0.1:4520 stands where the request service listens and reads what the interface page
// sends.
#include "commands/PanelHooks.h"
#include "gui/system/PictConfig.h"
#include "gui/system/PictInterface.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/JsNode.h"
#include "gui/toolkit/JsonModel.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/ZOValueModel.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/PreferenceInfo.h"
#include "network/UdpService_IPC.h"
#include "tests/support/HeadlessParser.h"
#include "tests/support/PostedMarker.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUdpSocket>

#include <atomic>
#include <thread>

namespace {

// Answers every modal box that comes up: "Cancel" when cancel is set, else "OK" (an
// information box is accepted). Keeps the texts in order.
class BoxAnswer
{
public:
    // Polls every 5 ms on the GUI thread, so it only acts while an event loop runs, such as the
    // modal loop a box starts inside a key's click.
    explicit BoxAnswer(bool cancel = false)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this, cancel] {
            auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget());
            // m_last keeps a box from being answered twice while it closes; the QPointer goes null
            // if that box is deleted.
            if (!box || box == m_last)
                return;
            m_last = box;
            // Takes the first QLabel's text, so every box answered needs a label.
            texts << box->findChild<QLabel *>()->text();
            const QString wanted = QLatin1String(cancel ? "Cancel" : "OK");
            for (QPushButton *b : box->findChildren<QPushButton *>()) {
                // The '&' is removed so a mnemonic text such as "&OK" still matches.
                if (b->isVisible() && b->text().remove(QLatin1Char('&')) == wanted) {
                    b->click();
                    return;
                }
            }
            // No visible button with the wanted text: the box is accepted instead.
            box->accept();
        });
        m_poll.start();
    }

    QStringList texts;

private:
    QPointer<QWidget> m_last;
    // The timer is a member, so polling stops when the BoxAnswer goes out of scope; the tests
    // scope it in braces for that.
    QTimer m_poll;
};

// The row named name (depth-first) in column.
QModelIndex find(const QAbstractItemModel *model,
    const QString &name,
    int column = 1,
    const QModelIndex &parent = {})
{
    // Pre-order walk matching column 0's text: the first match wins, and an invalid index means no
    // row has that name.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex item = model->index(row, 0, parent);
        if (item.data().toString() == name)
            return item.siblingAtColumn(column);
        const QModelIndex nested = find(model, name, column, item);
        if (nested.isValid())
            return nested;
    }
    return {};
}

} // namespace

class tst_SystemTreePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void viewModeOffersNoEditing();
    void modifyModeEditsValueRowsOnly();
    void applySendsRs232ThenLanWithEveryMember();
    void requestKeys_data();
    void requestKeys();
    void refusedObjectIsNotSent();
    void unsentEditIsLostOnShow();
    void modeHasOneOwner();
    void methodOffersAutomaticAndStaticOnly();
    void editKeyOpensAndCommits();

    void configRowsAndEditKey();
    void configEditsReachTheValues();
    void configEditorLimits();
    void configRefusalKeepsTheCell();
    void configEditsBesideRemoteSettings();

private:
    // Sends a marker from the test itself and reads every datagram up to it: what the page
    // sent before, in order.
    QList<QJsonObject> received();
    FuncSystemInterface *keys() const { return m_interface->keys(); }
    QString title(QWidget *page) const { return page->findChild<QLabel *>("title")->text(); }
    QTreeView *tree(QWidget *page) const { return page->findChild<QTreeView *>("treeView"); }
    void setCurrent(QWidget *page, const QModelIndex &cell);
    // The page's window active again once a box has closed (a window manager would do that).
    void reactivate() { QApplication::setActiveWindow(m_interface.get()); }

    HeadlessParser m_parser;
    QUdpSocket m_listener;
    std::unique_ptr<PictInterface> m_interface;
    std::unique_ptr<PictConfig> m_config;
};

void tst_SystemTreePages::initTestCase()
{
    // An empty string means the headless instrument started.
    const QString error = m_parser.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(PreferenceInfo::s_pSelf);
    QVERIFY(m_listener.bind(QHostAddress::LocalHost, UdpService_IPC::Port));
    // The panel's saver and key lock, as the main window installs them; their settings are
    // refused without them.
    PanelHooks hooks = PanelHooks::current();
    // No-op hooks: the settings are then accepted without the panel actually changing.
    hooks.saver = [](bool) {};
    hooks.saverDelay = [](int) {};
    hooks.keyLock = [](bool) {};
    hooks.keyLockLevel = [](int) {};
    PanelHooks::install(hooks);
}

void tst_SystemTreePages::init()
{
    // A fresh page for each case, so no mode or edit carries over.
    m_interface = std::make_unique<PictInterface>();
    m_interface->show();
    QApplication::setActiveWindow(m_interface.get());
    QVERIFY(QTest::qWaitForWindowActive(m_interface.get()));
}

void tst_SystemTreePages::cleanup()
{
    m_interface.reset();
    m_config.reset();
    // Nothing left over for the next case.
    received();
}

QList<QJsonObject> tst_SystemTreePages::received()
{
    QUdpSocket marker;
    // Sent from a separate socket to the listened port, so it arrives behind what the page sent
    // before.
    marker.writeDatagram("marker", QHostAddress::LocalHost, UdpService_IPC::Port);
    QList<QJsonObject> objects;
    // Up to 3000 waits of at most 10 ms each; waitForReadyRead returns early when a datagram
    // comes.
    for (int tries = 0; tries < 3000; ++tries) {
        while (m_listener.hasPendingDatagrams()) {
            const QByteArray data = m_listener.receiveDatagram().data();
            if (data == "marker")
                return objects;
            // A datagram that is not a JSON object gives an empty QJsonObject here.
            objects << QJsonDocument::fromJson(data).object();
        }
        m_listener.waitForReadyRead(10);
    }
    qWarning("no marker came back");
    return objects;
}

void tst_SystemTreePages::setCurrent(QWidget *page, const QModelIndex &cell)
{
    // ClearAndSelect with Current moves the current cell as a user would, so the page's reaction
    // to a new current cell runs.
    tree(page)->selectionModel()->setCurrentIndex(
        cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

void tst_SystemTreePages::viewModeOffersNoEditing()
{
    QCOMPARE(title(m_interface.get()), QStringLiteral("Interface(View Mode)"));
    QVERIFY(!keys()->m_modifyButton->isChecked());
    const JsonModel *model = m_interface->model();
    for (const char *row : { "Method", "DNS Server", "Bitrate", "Desired Hostname" }) {
        setCurrent(m_interface.get(), find(model, QLatin1String(row)));
        // In view mode none of these keys is offered on any kind of row: choice, text or nested.
        for (FuncButton *key : { keys()->m_editButton,
                 keys()->m_applyButton,
                 keys()->m_defaultButton,
                 keys()->m_lanResetButton })
            QVERIFY2(!key->isEnabled(), row);
    }
    // The request name is only set once modify mode starts.
    QVERIFY(!JsNode::jsonObject().contains(QStringLiteral("queryName")));
}

void tst_SystemTreePages::modifyModeEditsValueRowsOnly()
{
    keys()->m_modifyButton->click();
    QCOMPARE(title(m_interface.get()), QStringLiteral("Interface(Modify Mode)"));
    QVERIFY(keys()->m_applyButton->isEnabled());
    const JsonModel *model = m_interface->model();
    // Entering modify mode puts the current cell on the Method value.
    QCOMPARE(tree(m_interface.get())->currentIndex(), find(model, QStringLiteral("Method")));
    QVERIFY(keys()->m_editButton->isEnabled());
    setCurrent(m_interface.get(), find(model, QStringLiteral("RS232C Settings")));
    QVERIFY(!keys()->m_editButton->isEnabled());
    // An Item cell hands the current on to its Value cell.
    setCurrent(m_interface.get(), find(model, QStringLiteral("Bitrate"), 0));
    QCOMPARE(tree(m_interface.get())->currentIndex(), find(model, QStringLiteral("Bitrate")));
    QVERIFY(keys()->m_editButton->isEnabled());
    // Modify mode sets the request name that Apply sends for LAN.
    QCOMPARE(JsNode::jsonObject().value(QStringLiteral("queryName")).toString(),
        QStringLiteral("APPLY_LAN_CONFIG"));
}

void tst_SystemTreePages::applySendsRs232ThenLanWithEveryMember()
{
    keys()->m_modifyButton->click();
    JsonModel *model = m_interface->model();
    // The display text is given; the sent objects carry it as the number 9600.
    QVERIFY(model->setData(find(model, QStringLiteral("Bitrate")), QStringLiteral("4: 9600bps")));
    // The stored preferences before Apply: 37 members, where each sent object has 38, the extra
    // one being queryName.
    const QJsonObject stored = PreferenceInfo::s_pSelf
        ? dynamic_cast<PreferenceInfo *>(PreferenceInfo::s_pSelf)->toJsonObject(QString())
        : QJsonObject();
    QCOMPARE(stored.size(), 37);
    {
        BoxAnswer answer;
        keys()->m_applyButton->click();
        // No window active once the box closed, as on a display without a window manager.
        QApplication::setActiveWindow(nullptr);
        QCOMPARE(answer.texts,
            QStringList { QStringLiteral("The LAN/RS232C subsystem of the instrument will "
                                         "restart with applying configuration changes.\n") });
    }
    const QList<QJsonObject> sent = received();
    // Apply sends two datagrams, RS232 first and LAN second.
    QCOMPARE(sent.size(), 2);
    const char *names[] = { "APPLY_RS232_CONFIG", "APPLY_LAN_CONFIG" };
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(sent[i].value(QStringLiteral("queryName")).toString(), QLatin1String(names[i]));
        QCOMPARE(sent[i].size(), 38);
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const QJsonValue expected =
                it.key() == QLatin1String("rs232Bitrate") ? QJsonValue(9600) : it.value();
            QCOMPARE(sent[i].value(it.key()), expected);
        }
    }
    // The page leaves modify mode through its Modify key all the same.
    QTRY_VERIFY_WITH_TIMEOUT(!keys()->m_modifyButton->isChecked(), 30000);
    QCOMPARE(title(m_interface.get()), QStringLiteral("Interface(View Mode)"));
}

void tst_SystemTreePages::requestKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("names");

    const QString lanRs232 =
        QStringLiteral("The LAN/RS232C subsystem of the instrument will restart with applying ");
    // Key 0 is Default, 1 is LAN Reset and 2 is Apply; Default sends two requests, RS232 then LAN.
    QTest::newRow("default") << 0 << false << lanRs232 + QStringLiteral("Factory Default.\n")
                             << QStringList { QStringLiteral("DEFAULT_RS232_CONFIG"),
                                    QStringLiteral("DEFAULT_LAN_CONFIG") };
    QTest::newRow("lan reset")
        << 1 << false
        << QStringLiteral(
               "The LAN subsystem of the instrument will restart with applying LAN Reset (LCI).\n")
        << QStringList { QStringLiteral("RESET_LAN_CONFIG") };
    // Cancelled rows check only that one box came up, not its text, and that nothing is sent.
    QTest::newRow("apply cancelled") << 2 << true << QString() << QStringList();
    QTest::newRow("default cancelled") << 0 << true << QString() << QStringList();
    QTest::newRow("lan reset cancelled") << 1 << true << QString() << QStringList();
}

void tst_SystemTreePages::requestKeys()
{
    QFETCH(int, key);
    QFETCH(bool, cancel);
    QFETCH(QString, question);
    QFETCH(QStringList, names);

    keys()->m_modifyButton->click();
    FuncButton *button = key == 0 ? keys()->m_defaultButton
        : key == 1                ? keys()->m_lanResetButton
                                  : keys()->m_applyButton;
    BoxAnswer answer(cancel);
    button->click();
    // Without this the page's window stays inactive after the box closes and later key handling
    // may not reach it.
    reactivate();
    QCOMPARE(answer.texts.size(), 1);
    if (!question.isEmpty())
        QCOMPARE(answer.texts.first(), question);
    const QList<QJsonObject> sent = received();
    QCOMPARE(sent.size(), names.size());
    for (int i = 0; i < sent.size(); ++i) {
        // Default and LAN Reset send the request name alone, unlike Apply.
        QCOMPARE(sent[i], QJsonObject({ { QStringLiteral("queryName"), names[i] } }));
    }
    if (cancel) {
        // Cancel keeps the mode: no request went out (above), and what the page posted itself
        // has run.
        QVERIFY(passPostedEvents(keys()));
        QVERIFY(keys()->m_modifyButton->isChecked());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!keys()->m_modifyButton->isChecked(), 30000);
    }
}

void tst_SystemTreePages::refusedObjectIsNotSent()
{
    keys()->m_modifyButton->click();
    JsonModel *model = m_interface->model();
    // 64 characters: two boxes come up, the second naming the description, nothing is sent and
    // modify mode stays.
    QVERIFY(model->setData(
        find(model, QStringLiteral("Desired Description")), QString(64, QLatin1Char('d'))));
    BoxAnswer answer;
    keys()->m_applyButton->click();
    QCOMPARE(answer.texts.size(), 2);
    QVERIFY2(
        answer.texts.at(1).contains(QLatin1String("description")), qPrintable(answer.texts.at(1)));
    QVERIFY(received().isEmpty());
    QVERIFY(keys()->m_modifyButton->isChecked());
    // 63 bytes pass.
    QVERIFY(model->setData(
        find(model, QStringLiteral("Desired Description")), QString(63, QLatin1Char('d'))));
    keys()->m_applyButton->click();
    // The same BoxAnswer keeps counting, so its third text is the confirmation for this Apply.
    QCOMPARE(answer.texts.size(), 3);
    QCOMPARE(received().size(), 2);
}

void tst_SystemTreePages::unsentEditIsLostOnShow()
{
    keys()->m_modifyButton->click();
    JsonModel *model = m_interface->model();
    const QModelIndex bitrate = find(model, QStringLiteral("Bitrate"));
    const QString before = bitrate.data().toString();
    QVERIFY(model->setData(bitrate, QStringLiteral("1: 57600bps")));
    // The edit must differ from the shown value, or the check after show would prove nothing.
    QVERIFY(before != QLatin1String("1: 57600bps"));
    m_interface->hide();
    // Showing again reloads the values, dropping the unsent edit, while modify mode stays on.
    m_interface->show();
    QCOMPARE(find(model, QStringLiteral("Bitrate")).data().toString(), before);
    QVERIFY(keys()->m_modifyButton->isChecked());
}

void tst_SystemTreePages::modeHasOneOwner()
{
    // Everything the page shows of its mode agrees: the title, the Modify key's look and the
    // keys that only modify mode offers.
    const auto shown = [this] {
        // Builds e.g. "Interface(View Mode): Modify|-|-|-", each offered key adding its text and
        // each disabled one a dash.
        QString keysShown = keys()->m_modifyButton->isChecked() ? "Modify pressed" : "Modify";
        for (FuncButton *key :
            { keys()->m_applyButton, keys()->m_defaultButton, keys()->m_lanResetButton })
            keysShown += key->isEnabled() ? "|" + key->text() : "|-";
        return title(m_interface.get()) + ": " + keysShown;
    };
    const QString modifying = "Interface(Modify Mode): Modify pressed|Apply|Default|LAN\nReset";
    const QString viewing = "Interface(View Mode): Modify|-|-|-";
    keys()->m_modifyButton->click();
    QCOMPARE(shown(), modifying);
    {
        BoxAnswer cancel(true);
        keys()->m_applyButton->click();
        reactivate();
    }
    // After a cancelled Apply the page is still in modify mode once its posted events have run.
    QVERIFY(passPostedEvents(keys()));
    QCOMPARE(shown(), modifying);

    // Apply sent: the page goes back to view mode once the box's close has been handled. A
    // Modify press already on its way leaves modify mode as well; the page's own return to
    // view mode must not turn it back.
    {
        BoxAnswer ok;
        keys()->m_applyButton->click();
        reactivate();
    }
    // Pressed before the page's own return to view mode has run; both together must end in view
    // mode, not back in modify mode.
    keys()->m_modifyButton->click();
    QVERIFY(passPostedEvents(keys()));
    QCOMPARE(shown(), viewing);
    // The two requests from the confirmed Apply above.
    QCOMPARE(received().size(), 2);

    // Hidden (a remote change shows the home screen) and shown again from the menu.
    keys()->m_modifyButton->click();
    m_interface->hide();
    m_interface->show();
    // Hiding and showing keeps modify mode and its keys.
    QCOMPARE(shown(), modifying);
    keys()->m_modifyButton->click();
    QCOMPARE(shown(), viewing);
}

void tst_SystemTreePages::methodOffersAutomaticAndStaticOnly()
{
    keys()->m_modifyButton->click();
    const JsonModel *model = m_interface->model();
    // The Method row lists only these two choices.
    QCOMPARE(model->valueList(find(model, QStringLiteral("Method"))),
        QVector<QVariant>({ QStringLiteral("0: Automatic"), QStringLiteral("1: Static") }));
    QJsonObject off = JsNode::jsonObject();
    // With adrsAssign4 set to 0, a value outside the list, the Method cell shows empty text and
    // refuses "0" as input.
    off.insert(QStringLiteral("adrsAssign4"), 0);
    m_interface->model()->setJsonObject(off);
    QCOMPARE(find(model, QStringLiteral("Method")).data().toString(), QString());
    QVERIFY(
        !m_interface->model()->setData(find(model, QStringLiteral("Method")), QStringLiteral("0")));
}

void tst_SystemTreePages::editKeyOpensAndCommits()
{
    keys()->m_modifyButton->click();
    QTreeView *view = tree(m_interface.get());
    setCurrent(m_interface.get(), find(m_interface->model(), QStringLiteral("Desired Hostname")));
    keys()->m_editButton->click();
    // The Edit key checks itself once the editor is open, which the page does after a delay.
    QTRY_VERIFY_WITH_TIMEOUT(keys()->m_editButton->isChecked(), 30000);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("bench-7"));
    // A second Edit press commits the text to the JSON object and returns focus to the tree.
    keys()->m_editButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!keys()->m_editButton->isChecked(), 30000);
    QCOMPARE(JsNode::jsonObject().value(QStringLiteral("hostname")).toString(),
        QStringLiteral("bench-7"));
    QCOMPARE(QApplication::focusWidget(), view);
}

void tst_SystemTreePages::configRowsAndEditKey()
{
    m_config = std::make_unique<PictConfig>();
    m_config->show();
    QCOMPARE(title(m_config.get()), QStringLiteral("Configure"));
    const ZOValueModel *model = m_config->model();
    // The config page starts on the Remote Sensing value, which can be edited.
    QCOMPARE(tree(m_config.get())->currentIndex(), find(model, QStringLiteral("Remote Sensing")));
    FuncButton *edit = m_config->keys()->m_editButton;
    QVERIFY(edit->isEnabled());
    for (const char *heading : { "Beeper", "Digital2" }) {
        setCurrent(m_config.get(), find(model, QLatin1String(heading)));
        QVERIFY2(!edit->isEnabled(), heading);
    }
    // The lower-case "key" row, a beeper setting, is found before "Key Lock" is looked up.
    QVERIFY(find(model, QStringLiteral("key")).isValid());
    setCurrent(m_config.get(), find(model, QStringLiteral("Key Lock"), 0));
    QCOMPARE(tree(m_config.get())->currentIndex(), find(model, QStringLiteral("Key Lock")));
    QVERIFY(edit->isEnabled());
}

void tst_SystemTreePages::configEditsReachTheValues()
{
    m_config = std::make_unique<PictConfig>();
    ZOValueModel *model = m_config->model();
    // Each edit goes straight to the instrument: "2: Resume" reads back as AUTO from the remote
    // query.
    QVERIFY(model->setData(find(model, QStringLiteral("Power On")), QStringLiteral("2: Resume")));
    QCOMPARE(m_parser.query("OUTP:PON:STAT?"), QByteArray("AUTO"));
    QVERIFY(model->setData(find(model, QStringLiteral("Power On")), QStringLiteral("0: RST")));
    QCOMPARE(m_parser.query("OUTP:PON:STAT?"), QByteArray("RST"));
    // A remote change shows at the next read of the cell.
    m_parser.query("SYST:SSAV:DEL 120");
    const QModelIndex saver = find(model, QStringLiteral("Screen Saver")).siblingAtColumn(0);
    // The first child's value under the Screen Saver heading, read again at each data() call.
    QCOMPARE(model->index(0, 1, saver).data().toInt(), 120);
    m_parser.query("SYST:SSAV:DEL 60");
    QCOMPARE(model->index(0, 1, saver).data().toInt(), 60);
}

void tst_SystemTreePages::configEditorLimits()
{
    m_config = std::make_unique<PictConfig>();
    m_config->show();
    const ZOValueModel *model = m_config->model();
    const QModelIndex saver = model->index(0, 1, find(model, QStringLiteral("Screen Saver"), 0));
    const QModelIndex watchdog = model->index(0, 1, find(model, QStringLiteral("Watchdog"), 0));
    struct Expected
    {
        QModelIndex cell;
        double min, max, step;
    };
    for (const Expected &e :
        { Expected { saver, 60, 59940, 60 }, Expected { watchdog, 1, 3600, 1 } }) {
        setCurrent(m_config.get(), e.cell);
        m_config->keys()->m_editButton->click();
        QDoubleSpinBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = qobject_cast<QDoubleSpinBox *>(QApplication::focusWidget())), 30000);
        QCOMPARE(box->minimum(), e.min);
        QCOMPARE(box->maximum(), e.max);
        QCOMPARE(box->singleStep(), e.step);
        // Escape closes the editor without committing, and the Edit key unchecks.
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_config->keys()->m_editButton->isChecked(), 30000);
    }
}

void tst_SystemTreePages::configRefusalKeepsTheCell()
{
    m_config = std::make_unique<PictConfig>();
    ZOValueModel *model = m_config->model();
    m_parser.query("SYST:SSAV:DEL 120");
    const QModelIndex saver = model->index(0, 1, find(model, QStringLiteral("Screen Saver"), 0));
    BoxAnswer answer;
    // 999 minutes is the most the saver takes.
    QVERIFY(!model->setData(saver, 70000));
    QCOMPARE(answer.texts.size(), 1);
    QCOMPARE(saver.data().toInt(), 120);
}

// A remote loop of SYST:BEEP and SYST:KLOC:LEV in another thread beside the page's edits of the
// same values: every setting and every edit is taken, the last one given is in force, and the
// page is told of a remote one without a key.
void tst_SystemTreePages::configEditsBesideRemoteSettings()
{
    m_config = std::make_unique<PictConfig>();
    m_config->show();
    ZOValueModel *model = m_config->model();
    const QModelIndex level = find(model, QStringLiteral("Level"));
    const QModelIndex keyBeep = find(model, QStringLiteral("key"));
    // Clears the error queue, so SYST:ERR? at the end reports only what this loop caused.
    m_parser.query("*CLS");
    // Each side goes on until both have made 200 changes: they overlap all along one's.
    std::atomic<bool> stop { false };
    std::atomic<int> settings { 0 };
    std::thread remote([this, &stop, &settings] {
        for (int n = 0; !stop; ++n, ++settings) {
            // Alternates two combined settings on odd and even turns, each a single query.
            m_parser.query(
                n % 2 ? "SYST:KLOC:LEV 1;:SYST:BEEP ON" : "SYST:KLOC:LEV 2;:SYST:BEEP OFF");
        }
    });
    int edits = 0;
    int refused = 0;
    for (; edits < 200 || settings < 200; ++edits) {
        // Each setData returns false if refused; the counts add up so one total checks every edit.
        refused += !model->setData(level, edits % 2 ? "3: High" : "2: Medium");
        refused += !model->setData(keyBeep, edits % 2 ? "1: Enable" : "0: Disable");
        // Lets notifications of the remote settings reach the model during the loop.
        QCoreApplication::processEvents();
    }
    stop = true;
    remote.join();
    QCOMPARE(refused, 0);
    QCOMPARE(m_parser.query("SYST:ERR?"), QByteArray("+0,\"No error\""));

    // The page's edit last: in force for the remote queries.
    QVERIFY(model->setData(level, QStringLiteral("3: High")));
    QVERIFY(model->setData(keyBeep, QStringLiteral("0: Disable")));
    QCOMPARE(m_parser.query("SYST:KLOC:LEV?;:SYST:BEEP:KEY?"), QByteArray("+3;0"));

    // A remote setting last: in force, and the page is told without a key.
    NewestValues::applyPending();
    QSignalSpy told(model, &QAbstractItemModel::dataChanged);
    // The setting comes from another thread, so the page can only learn of it through the model's
    // dataChanged, which told.wait picks up while running the event loop.
    std::thread last([this] {
        m_parser.query("SYST:KLOC:LEV 1;:SYST:BEEP ON");
    });
    last.join();
    QVERIFY(told.wait(30000));
    // The remote level 1 shows as "1: Low" once the page has been told.
    QCOMPARE(level.data().toString(), QStringLiteral("1: Low"));
    QCOMPARE(keyBeep.data().toString(), QStringLiteral("1: Enable"));
    QCOMPARE(m_parser.query("SYST:KLOC:LEV?;:SYST:BEEP?"), QByteArray("+1;1"));
}

QTEST_MAIN(tst_SystemTreePages)
#include "tst_SystemTreePages.moc"
