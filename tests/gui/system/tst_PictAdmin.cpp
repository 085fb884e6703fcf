#include "engine/LoadState.h"
#include "gui/system/PictAdmin.h"
#include "gui/system/PictDateTime.h"
#include "gui/system/PictSanitize.h"
#include "gui/system/PictUpdate.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/BoardPath.h"
#include "platform/SystemClock.h"
#include "remote/IValue.h"
#include "remote/ZOValueManager.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/PostedMarker.h"
#include "tests/support/SeededBoardRoot.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeZone>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <memory>

namespace {

// The sanitize value as the registry holds it: counts its commits and answers result.
class SanitizeValue : public zostd::IValue
{
public:
    unsigned getID() const override { return 1203; }
    int commit() override
    {
        ++commits;
        return result;
    }
    const char *getKvType() const override { return "null"; }

    int commits = 0;
    int result = 0;
};

// What a modal box said and offered.
struct BoxSeen
{
    QString text;
    QString kind;
    bool hasParent = false;
    bool cancelDefault = false;
};

// Answers the modal boxes as they come up, in order: each with its keys, pressed as the panel
// does (to the widget that has the focus), then (keys used up, or none for the box) by
// clicking "OK" or accepting.
class BoxAnswer
{
public:
    explicit BoxAnswer(QList<QList<int>> keys)
        : m_keys(std::move(keys))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || box == m_last)
                return;
            m_last = box;
            seen << look(box);
            const QList<int> keys = m_keys.isEmpty() ? QList<int>() : m_keys.takeFirst();
            if (!keys.isEmpty()) {
                QApplication::setActiveWindow(box);
                for (int key : keys) {
                    QWidget *focus = QApplication::focusWidget();
                    QTest::keyClick(focus ? focus : box, Qt::Key(key));
                }
                return;
            }
            for (QPushButton *b : box->findChildren<QPushButton *>()) {
                if (b->text().remove(QLatin1Char('&')) == QLatin1String("OK")) {
                    b->click();
                    return;
                }
            }
            static_cast<QDialog *>(box)->accept();
        });
        m_poll.start();
    }

    QList<BoxSeen> seen;

private:
    static BoxSeen look(QWidget *box)
    {
        BoxSeen look;
        look.kind = QString::fromLatin1(box->metaObject()->className());
        look.hasParent = box->parentWidget() != nullptr;
        if (auto *message = qobject_cast<QMessageBox *>(box)) {
            look.text = message->text();
            return look;
        }
        look.text = box->findChild<QLabel *>()->text();
        for (QPushButton *b : box->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Cancel"))
                look.cancelDefault = b->isDefault();
        }
        return look;
    }

    QList<QList<int>> m_keys;
    QPointer<QWidget> m_last;
    QTimer m_poll;
};

QByteArray readFile(const QString &boardPath)
{
    QFile file(platform::BoardPath::map(boardPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<none>");
}

int hwclockCalls()
{
    return int(readFile(QStringLiteral("/var/log/standin.log"))
                   .split('\n')
                   .count(QByteArrayLiteral("/sbin/hwclock --utc --systohc")));
}

} // namespace

// The administration page over a seeded board root whose zone database is the host's: the date
// and time page's lists, zone files and clock (the root's stand-in clock and hwclock), the
// sanitize question over a recording value 1203 and the update hand-over.
class tst_PictAdmin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void zoneListsFollowTheDatabase();
    void applyWithNothingTouchedWritesNothing_data();
    void applyWithNothingTouchedWritesNothing();
    void chosenZoneIsWrittenWhole_data();
    void chosenZoneIsWrittenWhole();
    void editedTimeSetsTheClockInTheChosenZone_data();
    void editedTimeSetsTheClockInTheChosenZone();
    void tabKeyMovesWithoutFreezing();
    void sanitizeAsksFirst_data();
    void sanitizeAsksFirst();
    void updateHandsOverUnlessTheLoadIsOn();

private:
    void setSystemZone(const QByteArray &zone);
    void choose(const QByteArray &zone);
    QComboBox *combo(const char *name) const { return m_page->findChild<QComboBox *>(name); }
    QDateTimeEdit *field() const { return m_page->findChild<QDateTimeEdit *>("dateTimeEdit"); }
    FuncSystemAdmin *keys() const { return m_page->m_funcSystemAdmin; }

    vek::LoadState m_load; // as the engine reports it
    std::unique_ptr<SeededBoardRoot> m_root;
    zostd::ZOValueManager m_registry;
    SanitizeValue m_sanitize;
    std::unique_ptr<PictAdmin> m_page;
};

void tst_PictAdmin::initTestCase()
{
    const QString look = PanelTestLook::apply();
    if (!look.isEmpty())
        QSKIP(qPrintable(look));
    if (!QFileInfo(QStringLiteral("/usr/share/zoneinfo/America/Indiana/Knox")).isFile())
        QSKIP("the host has no zone database (tzdata)");
    m_root = std::make_unique<SeededBoardRoot>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->error()));
    m_registry.registerZoValue(1203, &m_sanitize);
}

void tst_PictAdmin::init()
{
    setSystemZone("Europe/Berlin");
    for (const char *path : { "/etc/timezone",
             "/etc/localtime",
             "/run/clock.offset",
             "/var/log/standin.log",
             "/home/kept" })
        QFile::remove(platform::BoardPath::map(QLatin1String(path)));
    m_sanitize.commits = 0;
    m_sanitize.result = 0;
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_load.setFlag(vek::LoadState::LoadOn, false);
        m_load.setFlag(vek::LoadState::LoadRequested, false);
    }
    m_page = std::make_unique<PictAdmin>(&m_load);
    m_page->resize(320, 240);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void tst_PictAdmin::cleanup()
{
    m_page.reset();
    PictUpdate::setHandOver({});
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_load.setFlag(vek::LoadState::LoadOn, false);
        m_load.setFlag(vek::LoadState::LoadRequested, false);
    }
}

void tst_PictAdmin::setSystemZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

void tst_PictAdmin::choose(const QByteArray &zone)
{
    const QString region = QString::fromLatin1(zone).section(QLatin1Char('/'), 0, 0);
    combo("timeZoneArea")->setCurrentText(region);
    QComboBox *cities = combo("timeZoneCity");
    const int index = cities->findData(zone);
    QVERIFY2(index >= 0, zone.constData());
    cities->setCurrentIndex(index);
    QCOMPARE(m_page->m_pictDateTime->chosenZone(), zone);
}

void tst_PictAdmin::zoneListsFollowTheDatabase()
{
    // The page first shows the date and time with the key panel's "Apply", on the system zone.
    QCOMPARE(m_page->m_stackedWidget->currentIndex(), 0);
    QVERIFY(keys()->m_dateTimeButton->isChecked());
    QCOMPARE(keys()->m_executeButton->text(), QStringLiteral("Apply"));
    QCOMPARE(combo("timeZoneArea")->currentText(), QStringLiteral("Europe"));
    QCOMPARE(combo("timeZoneCity")->currentText(), QStringLiteral("Berlin"));
    QVERIFY(m_page->m_pictDateTime->isFollowingClock());

    QList<QByteArray> zones;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
        if (QFileInfo(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(id)).isFile())
            zones << id;
    }
    std::sort(zones.begin(), zones.end());
    QStringList regions;
    for (const QByteArray &id : zones) {
        const QString region = QString::fromLatin1(id).section(QLatin1Char('/'), 0, 0);
        if (!regions.contains(region))
            regions << region;
    }
    QComboBox *area = combo("timeZoneArea");
    QStringList shown;
    for (int i = 0; i < area->count(); ++i)
        shown << area->itemText(i);
    QCOMPARE(shown, regions); // each once, ascending

    // A region's cities: newest identifier first, each with its whole identifier.
    area->setCurrentText(QStringLiteral("America"));
    QList<QByteArray> expected;
    for (const QByteArray &id : zones) {
        if (id.startsWith("America/"))
            expected.prepend(id);
    }
    QComboBox *cities = combo("timeZoneCity");
    QList<QByteArray> listed;
    for (int i = 0; i < cities->count(); ++i)
        listed << cities->itemData(i).toByteArray();
    QCOMPARE(listed, expected);
    const int knox = cities->findData(QByteArrayLiteral("America/Indiana/Knox"));
    QVERIFY(knox >= 0);
    QCOMPARE(cities->itemText(knox), QStringLiteral("Indiana/Knox"));
}

void tst_PictAdmin::applyWithNothingTouchedWritesNothing_data()
{
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<QByteArray>("shownIn"); // the zone the field shows the board's clock in
    QTest::addColumn<QString>("caption"); // the field's
    const QString plain = QStringLiteral("Date & Time");
    QTest::newRow("listed zone") << QByteArray("Europe/Berlin") << QStringLiteral("Europe")
                                 << QStringLiteral("Berlin") << QByteArray("Europe/Berlin")
                                 << QByteArray("Europe/Berlin") << plain;
    // Not among the platform's zones, as on a desktop: the page shows it all the same.
    QTest::newRow("Etc/UTC") << QByteArray("Etc/UTC") << QStringLiteral("Etc")
                             << QStringLiteral("UTC") << QByteArray("Etc/UTC")
                             << QByteArray("Etc/UTC") << plain;
    // No file in the database: no choice shown, rather than another zone, and the clock in UTC
    // (as the program's local time runs then), said so.
    QTest::newRow("zone without a file")
        << QByteArray("Nowhere/Atlantis") << QString() << QString() << QByteArray()
        << QByteArray("UTC") << QStringLiteral("Date & Time (UTC: zone unreadable)");
}

void tst_PictAdmin::applyWithNothingTouchedWritesNothing()
{
    QFETCH(QByteArray, system);
    QFETCH(QString, region);
    QFETCH(QString, city);
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, shownIn);
    QFETCH(QString, caption);
    // The board's clock years away from the host's, so that what the field shows is its own.
    const QDateTime board(QDate(2030, 3, 3), QTime(3, 3), Qt::UTC);
    QCOMPARE(platform::SystemClock::set(board.toSecsSinceEpoch()), 0);
    const QByteArray offset = readFile(QStringLiteral("/run/clock.offset"));
    // The lists are built with the page, in the zone the system is in then.
    setSystemZone(system);
    m_page = std::make_unique<PictAdmin>(&m_load);
    m_page->resize(320, 240);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QCOMPARE(combo("timeZoneArea")->currentText(), region);
    QCOMPARE(combo("timeZoneCity")->currentText(), city);
    QCOMPARE(m_page->m_pictDateTime->chosenZone(), chosen);
    // The field shows the board's clock as a wall-clock time of the zone: no earlier than it
    // was set, no later than it reads now.
    const QDateTime there = board.toTimeZone(QTimeZone(shownIn));
    const QDateTime shown = field()->dateTime();
    const qint64 ahead = QDateTime(there.date(), there.time(), Qt::UTC).secsTo(shown);
    const qint64 ran = platform::SystemClock::now() - board.toSecsSinceEpoch();
    QVERIFY2(ahead >= 0 && ahead <= ran, qPrintable(shown.toString(Qt::ISODate)));
    QCOMPARE(m_page->findChild<QLabel *>("labelDate")->text(), caption);

    keys()->m_executeButton->click();
    QCOMPARE(readFile(QStringLiteral("/etc/timezone")), QByteArrayLiteral("<none>"));
    QVERIFY(!QFileInfo(platform::BoardPath::map(QStringLiteral("/etc/localtime"))).isSymLink());
    QCOMPARE(readFile(QStringLiteral("/run/clock.offset")), offset);
    QCOMPARE(hwclockCalls(), 0);
    QVERIFY(m_page->m_pictDateTime->isFollowingClock());
}

void tst_PictAdmin::chosenZoneIsWrittenWhole_data()
{
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("Europe/Berlin") << QByteArray("Asia/Tokyo") << QByteArray("Europe/Berlin");
    QTest::newRow("three parts") << QByteArray("Europe/Berlin")
                                 << QByteArray("America/Indiana/Knox");
}

void tst_PictAdmin::chosenZoneIsWrittenWhole()
{
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, zone);
    setSystemZone(system);
    m_page->m_pictDateTime->hide();
    m_page->m_pictDateTime->show();
    QCOMPARE(m_page->m_pictDateTime->chosenZone(), system);
    choose(zone);
    keys()->m_executeButton->click();

    QCOMPARE(readFile(QStringLiteral("/etc/timezone")), zone); // no line end
    QCOMPARE(QFileInfo(platform::BoardPath::map(QStringLiteral("/etc/localtime"))).symLinkTarget(),
        QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone));
    QCOMPARE(qgetenv("TZ"), zone);
    // Nothing edited: the clock is left alone.
    QCOMPARE(readFile(QStringLiteral("/run/clock.offset")), QByteArrayLiteral("<none>"));
    QCOMPARE(hwclockCalls(), 0);
}

void tst_PictAdmin::editedTimeSetsTheClockInTheChosenZone_data()
{
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("chosen"); // empty: the lists left as the page shows them
    QTest::addColumn<QDateTime>("entered");
    QTest::addColumn<qint64>("seconds");
    const QByteArray berlin("Europe/Berlin");
    QTest::newRow("winter") << berlin << berlin << QDateTime(QDate(2024, 1, 15), QTime(12, 0))
                            << qint64(1705316400);
    QTest::newRow("summer") << berlin << berlin << QDateTime(QDate(2024, 7, 15), QTime(12, 0))
                            << qint64(1721037600);
    // The zone changes with the same Apply: the field is read in the new zone.
    QTest::newRow("summer, zone changed")
        << QByteArray("Asia/Tokyo") << berlin << QDateTime(QDate(2024, 7, 15), QTime(12, 0))
        << qint64(1721037600);
    // A zone that cannot be read: the field is read in UTC, as it is shown.
    QTest::newRow("zone without a file")
        << QByteArray("Nowhere/Atlantis") << QByteArray()
        << QDateTime(QDate(2024, 7, 15), QTime(12, 0)) << qint64(1721044800);
}

void tst_PictAdmin::editedTimeSetsTheClockInTheChosenZone()
{
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, chosen);
    QFETCH(QDateTime, entered);
    QFETCH(qint64, seconds);
    setSystemZone(system);
    m_page->m_pictDateTime->hide();
    m_page->m_pictDateTime->show();
    if (!chosen.isEmpty())
        choose(chosen);

    // Up (an encoder step too) freezes the field; the operator's value then stays.
    QTest::keyClick(field(), Qt::Key_Up);
    QVERIFY(!m_page->m_pictDateTime->isFollowingClock());
    field()->setDateTime(QDateTime(entered.date(), entered.time(), Qt::UTC));
    // The clock's ticks have stopped; what the page posted itself has run by the marker.
    QVERIFY(passPostedEvents(m_page.get()));
    QVERIFY(!m_page->m_pictDateTime->isFollowingClock());
    QCOMPARE(field()->dateTime().time(), entered.time());

    // The clock reads the field, and on from it as the host's clock went on since the click.
    const qint64 hostBefore = qint64(::time(nullptr));
    keys()->m_executeButton->click();
    const qint64 since = platform::SystemClock::now() - seconds;
    QVERIFY2(since >= 0 && since <= qint64(::time(nullptr)) - hostBefore,
        qPrintable(QString::number(since)));
    QTRY_COMPARE_WITH_TIMEOUT(hwclockCalls(), 1, 30000);
    QVERIFY(m_page->m_pictDateTime->isFollowingClock());
    QCOMPARE(readFile(QStringLiteral("/etc/timezone")),
        chosen.isEmpty() || chosen == system ? QByteArrayLiteral("<none>") : chosen);
}

void tst_PictAdmin::tabKeyMovesWithoutFreezing()
{
    QApplication::setActiveWindow(m_page.get());
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    field()->setFocus();
    field()->setCurrentSection(QDateTimeEdit::YearSection);
    keys()->m_tabButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(field()->currentSection(), QDateTimeEdit::MonthSection, 30000);
    QVERIFY(m_page->m_pictDateTime->isFollowingClock());
    // Shift+Tab back (the Shift key arrives on its own first) does not freeze it either.
    QTest::keyClick(field(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(field()->currentSection(), QDateTimeEdit::YearSection);
    QVERIFY(m_page->m_pictDateTime->isFollowingClock());

    // Another page and back: the date and time page restores "Apply" and "Tab".
    keys()->m_sanitizeButton->click();
    QCOMPARE(m_page->m_stackedWidget->currentIndex(), 1);
    QCOMPARE(keys()->m_executeButton->text(), QStringLiteral("Execute..."));
    QVERIFY(!keys()->m_tabButton->isEnabled());
    keys()->m_dateTimeButton->click();
    QCOMPARE(m_page->m_stackedWidget->currentIndex(), 0);
    QCOMPARE(keys()->m_executeButton->text(), QStringLiteral("Apply"));
    QVERIFY(keys()->m_tabButton->isEnabled());
    QVERIFY(m_page->m_pictDateTime->isFollowingClock());
}

void tst_PictAdmin::sanitizeAsksFirst_data()
{
    QTest::addColumn<QList<int>>("pressed"); // none: "OK" clicked
    QTest::addColumn<int>("result"); // the commit's answer
    QTest::addColumn<int>("commits");
    QTest::addColumn<QString>("after"); // the box that follows, empty for none
    const QString restarting = QStringLiteral("System restarting ...");
    QTest::newRow("Escape") << QList<int> { Qt::Key_Escape } << 0 << 0 << QString();
    QTest::newRow("Return takes Cancel") << QList<int> { Qt::Key_Return } << 0 << 0 << QString();
    QTest::newRow("Right arrow, Return takes OK")
        << QList<int> { Qt::Key_Right, Qt::Key_Return } << 0 << 1 << restarting;
    QTest::newRow("OK") << QList<int>() << 0 << 1 << restarting;
    QTest::newRow("OK, commit failed")
        << QList<int>() << -310 << 1 << QStringLiteral("System error");
}

void tst_PictAdmin::sanitizeAsksFirst()
{
    QFETCH(QList<int>, pressed);
    QFETCH(int, result);
    QFETCH(int, commits);
    QFETCH(QString, after);
    m_sanitize.result = result;
    keys()->m_sanitizeButton->click();
    QCOMPARE(m_page->m_stackedWidget->currentIndex(), 1);

    BoxAnswer answer({ pressed });
    keys()->m_executeButton->click();
    QVERIFY(!answer.seen.isEmpty());
    QCOMPARE(answer.seen.at(0).text,
        QStringLiteral("All data will be sanitized and the unit will be rebooted.\n\nDo you want "
                       "to sanitize ?"));
    QVERIFY(answer.seen.at(0).cancelDefault);
    QCOMPARE(m_sanitize.commits, commits);
    QCOMPARE(answer.seen.size(), after.isEmpty() ? 1 : 2);
    if (!after.isEmpty())
        QVERIFY2(answer.seen.at(1).text.startsWith(after), qPrintable(answer.seen.at(1).text));
}

void tst_PictAdmin::updateHandsOverUnlessTheLoadIsOn()
{
    QList<int> handedOver;
    keys()->m_updateButton->click();
    QCOMPARE(m_page->m_stackedWidget->currentIndex(), 2);
    QCOMPARE(keys()->m_executeButton->text(), QStringLiteral("Execute..."));
    QVERIFY(!keys()->m_tabButton->isEnabled());

    // No hand-over installed (no program around the page): "not available".
    const auto refusal = []() -> zoMessageBox * {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<zoMessageBox *>(w);
            if (box && box->isVisible())
                return box;
        }
        return nullptr;
    };
    keys()->m_executeButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(refusal(), 30000);
    refusal()->close();

    PictUpdate::setHandOver([&handedOver](int sig) {
        handedOver << sig;
    });
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_load.setFlag(vek::LoadState::LoadOn, true);
    }
    {
        BoxAnswer warning({ { Qt::Key_Escape } });
        keys()->m_executeButton->click();
        QCOMPARE(warning.seen.size(), 1);
        QCOMPARE(warning.seen.at(0).kind, QStringLiteral("QMessageBox"));
        QCOMPARE(warning.seen.at(0).text, QStringLiteral("Updating cannot be done while Load on."));
        QVERIFY(!warning.seen.at(0).hasParent);
    }
    QVERIFY(handedOver.isEmpty());

    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_load.setFlag(vek::LoadState::LoadOn, false);
    }
    keys()->m_executeButton->click();
    QCOMPARE(handedOver, QList<int>({ SIGUSR1 }));
    m_page->m_pictUpdate->startUpdater(true);
    QCOMPARE(handedOver, QList<int>({ SIGUSR1, SIGUSR2 }));
}

QTEST_MAIN(tst_PictAdmin)
#include "tst_PictAdmin.moc"
