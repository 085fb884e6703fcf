/*
 * Drives one Meter page built over testBounds. Records are fed to onMonitorUpdate, and the tests
 * read back the form's labels, bars, units and fonts. init builds and shows a new page for every
 * test and cleanup deletes it, so no format, range or display-item state carries over between
 * tests. The checks cover range-dependent formats and bar scales, truncation and clamping of bar
 * counts, over-range texts, elapsed-time text, power unit prefixes, which rows the display items
 * show, the two digit sizes, and whether the page fits beside the soft keys.
 */
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/zoMeasDoubleBox.h"
#include "tests/gui/toolkit/MeasBoundsFixture.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/WidgetFitCheck.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QtTest>

using vek::AcquireTrigger;

// One meter page over the small model's bounds, fed records as the measurement screen feeds it.
class tst_Meter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void rangeChangeReloadsTheFormat();
    void barsFollowTheValueWithinTheirScale_data();
    void barsFollowTheValueWithinTheirScale();
    void overRangeShowsOverTexts();
    void elapsedTime_data();
    void elapsedTime();
    void powerSwitchesToKilowatts_data();
    void powerSwitchesToKilowatts();
    void displayItemsChooseTheRows();
    void largeFont();
    void unitsBesideTheirValues();
    void pageFitsTheScreenBesideTheKeys_data();
    void pageFitsTheScreenBesideTheKeys();

private:
    // Hands the record over by address. In these tests record's arguments are current, voltage,
    // current range, voltage range and elapsed seconds, with the later ones optional.
    void feed(const ioc::TRACE_DATA &r) { m_meter->onMonitorUpdate(&r); }

    Meter *m_meter = nullptr;
    // ui points into the meter's form, so it is valid only between init and cleanup.
    const Ui_Meter *ui = nullptr;
};

void tst_Meter::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_Meter::init()
{
    // The meter has no parent, so cleanup must delete it; it is shown so that visibility and
    // geometry are real.
    m_meter = new Meter(testBounds(), nullptr);
    m_meter->resize(258, 120);
    m_meter->show();
    ui = m_meter->form();
}

void tst_Meter::cleanup()
{
    delete m_meter;
    m_meter = nullptr;
}

void tst_Meter::rangeChangeReloadsTheFormat()
{
    // Range 0 is set up at construction: 6 A at 4 decimals fills a bar of 60,000 counts.
    QCOMPARE(ui->LevelBarCurr->maximum(), 60000);
    // The voltage bar's scale at range 0 is 150,000 counts; 1.5 A then gives 15,000 current
    // counts, a quarter of the bar.
    QCOMPARE(ui->LevelBarVolt->maximum(), 150000);
    feed(record(1.5, 12.0));
    QCOMPARE(ui->MeasCurr->text(), QString("1.5000"));
    QCOMPARE(ui->MeasVolt->text(), QString("12.000"));
    QCOMPARE(ui->LevelBarCurr->value(), 15000);

    // Range 1: milliamperes at 2 decimals; 0.6 A is 60,000 counts again.
    feed(record(0.0123, 12.0, 1, 1));
    // At range 1 the current reads 12.30 mA, so its bar holds 1230 counts. Voltage range 1 adds a
    // decimal (12.0000) without changing that bar's scale.
    QCOMPARE(ui->MeasCurr->text(), QString("12.30"));
    QCOMPARE(ui->CurrUnit->text(), QString("mA"));
    QCOMPARE(ui->LevelBarCurr->maximum(), 60000);
    QCOMPARE(ui->LevelBarCurr->value(), 1230);
    QCOMPARE(ui->MeasVolt->text(), QString("12.0000"));
    QCOMPARE(ui->LevelBarVolt->maximum(), 150000);

    // The next record of the same ranges keeps the format.
    feed(record(0.5, 9.5, 1, 1));
    QCOMPARE(ui->MeasCurr->text(), QString("500.00"));
    QCOMPARE(ui->MeasVolt->text(), QString("9.5000"));

    // A range without an entry shows as the smallest range code.
    feed(record(2.0, 9.5, 7, 1));
    // Current range 7 formats like range 0: four decimals in A, and 20,000 counts for 2 A.
    QCOMPARE(ui->MeasCurr->text(), QString("2.0000"));
    QCOMPARE(ui->LevelBarCurr->value(), 20000);
}

void tst_Meter::barsFollowTheValueWithinTheirScale_data()
{
    QTest::addColumn<double>("current");
    QTest::addColumn<int>("counts");

    // Counts are the value times 10,000 per ampere at range 0: 3.25 A gives 32,500, and 0.00019 A
    // gives 1.9, cut to 1. Values past the bar clamp to its maximum.
    QTest::newRow("inside") << 3.25 << 32500;
    QTest::newRow("truncated, not rounded") << 0.00019 << 1;
    QTest::newRow("above the range: full") << 7.0 << 60000;
    QTest::newRow("negative: empty") << -0.5 << 0;
    QTest::newRow("NaN: empty") << qQNaN() << 0;
}

void tst_Meter::barsFollowTheValueWithinTheirScale()
{
    QFETCH(double, current);
    QFETCH(int, counts);
    feed(record(current, 1.0));
    QCOMPARE(ui->LevelBarCurr->value(), counts);
}

void tst_Meter::overRangeShowsOverTexts()
{
    // Records of plus or minus 9.9e37 are treated as over-range. The current shows +Over with a
    // full bar, the voltage shows -Over with an empty bar, and power shows -Over as well.
    feed(record(9.9e37, -9.9e37));
    QCOMPARE(ui->MeasCurr->text(), QString("+Over"));
    QCOMPARE(ui->LevelBarCurr->value(), ui->LevelBarCurr->maximum());
    QCOMPARE(ui->MeasVolt->text(), QString("-Over"));
    QCOMPARE(ui->LevelBarVolt->value(), 0);
    QCOMPARE(ui->MeasPower->text(), QString("-Over"));

    ioc::TRACE_DATA r = record(1.0, 1.0);
    r.capacity = 9.9e37;
    r.energy = -9.9e37; // no lower special text: a number
    feed(r);
    // Capacity has an upper over text; energy lacks a lower one, as the next check shows.
    QCOMPARE(ui->MeasCapacity->text(), QString("+Over"));
    QVERIFY(ui->MeasEnergy->text() != QString("-Over"));
}

void tst_Meter::elapsedTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    // The clock text is h:mm:ss, with seconds truncated and hours unpadded; 3725.9 s is 1 h, 2 min
    // and 5.9 s, shown as 1:02:05. The over-range row equals 2,147,483,647 s, the largest int,
    // split the same way; negative and NaN inputs show zero.
    QTest::newRow("zero") << 0.0 << "0:00:00";
    QTest::newRow("seconds truncated") << 59.99 << "0:00:59";
    QTest::newRow("hour, minutes, seconds") << 3725.9 << "1:02:05";
    QTest::newRow("hours unpadded") << 360000.0 << "100:00:00";
    QTest::newRow("over-range: the largest") << 9.9e37 << "596523:14:07";
    QTest::newRow("negative") << -5.0 << "0:00:00";
    QTest::newRow("NaN") << qQNaN() << "0:00:00";
}

void tst_Meter::elapsedTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    // Current and voltage are zero at range 0 and only the seconds vary, so the elapsed field is
    // the one under test.
    feed(record(0.0, 0.0, 0, 0, seconds));
    QCOMPARE(ui->ETime->text(), text);
}

void tst_Meter::powerSwitchesToKilowatts_data()
{
    QTest::addColumn<double>("watts");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");

    // Below 1000 W the power shows whole watts; from 1000 up it is divided into kW or MW with
    // three decimals, so 1500 W is 1.500 kW. The expected W unit text keeps its leading space.
    QTest::newRow("whole watts") << 999.0 << "999"
                                 << " W";
    QTest::newRow("kilowatts, three decimals") << 1500.0 << "1.500"
                                               << "kW";
    QTest::newRow("megawatts") << 2.5e6 << "2.500"
                               << "MW";
}

void tst_Meter::powerSwitchesToKilowatts()
{
    QFETCH(double, watts);
    QFETCH(QString, text);
    QFETCH(QString, unit);
    ioc::TRACE_DATA r = record(1.0, 1.0);
    r.power = watts;
    feed(r);
    QCOMPARE(ui->MeasPower->text(), text);
    QCOMPARE(ui->WaitUnit->text(), unit);
}

void tst_Meter::displayItemsChooseTheRows()
{
    // Hidden until the acquisition says otherwise.
    QVERIFY(ui->ETime->isHidden());
    QVERIFY(ui->Capacity->isHidden());
    QVERIFY(ui->Energy->isHidden());

    // onDisplayItemsChange takes a flag set. Each of eTime, capacity and energy shows its row when
    // set and hides it when clear, so the later call hides capacity again.
    m_meter->onDisplayItemsChange(AcquireTrigger::capacity);
    QVERIFY(ui->ETime->isHidden());
    QVERIFY(!ui->Capacity->isHidden());
    QVERIFY(ui->Energy->isHidden());

    // Hidden rows still follow the records.
    ioc::TRACE_DATA r = record(1.0, 1.0);
    r.energy = 0.25;
    feed(r);
    // An energy of 0.25 is shown as 250.000 with the mWh prefix, even while its row is hidden.
    QCOMPARE(ui->MeasEnergy->text(), QString("250.000"));
    QCOMPARE(ui->EnergyUnit->text(), QString("mWh"));

    m_meter->onDisplayItemsChange(AcquireTrigger::eTime | AcquireTrigger::energy);
    QVERIFY(!ui->ETime->isHidden());
    QVERIFY(ui->Capacity->isHidden());
    QVERIFY(!ui->Energy->isHidden());
}

void tst_Meter::largeFont()
{
    // Large digits raise the current and voltage readings to 24 points and normal digits use 20;
    // units and the other rows keep their smaller sizes in both.
    m_meter->viewMeasLargeFont(true);
    QCOMPARE(ui->MeasCurr->font().pointSize(), 24);
    QCOMPARE(ui->MeasVolt->font().pointSize(), 24);
    QCOMPARE(ui->CurrUnit->font().pointSize(), 9);
    QCOMPARE(ui->MeasPower->font().pointSize(), 10);
    m_meter->viewMeasLargeFont(false);
    QCOMPARE(ui->MeasCurr->font().pointSize(), 20);
    QCOMPARE(ui->VoltUnit->font().pointSize(), 7);
    QCOMPARE(ui->ETime->font().pointSize(), 10);
}

// The page at its width on the measurement screen: each unit sits right of its digits.
void tst_Meter::unitsBesideTheirValues()
{
    m_meter->viewMeasLargeFont(false);
    // activate lays the page out at once, so geometries are current without running the event
    // loop. Each failure message prints the unit's x position.
    m_meter->layout()->activate();
    QVERIFY2(ui->CurrUnit->x() > ui->MeasCurr->geometry().right(),
        qPrintable(QStringLiteral("A at %1").arg(ui->CurrUnit->x())));
    QVERIFY2(ui->VoltUnit->x() > ui->MeasVolt->geometry().right(),
        qPrintable(QStringLiteral("V at %1").arg(ui->VoltUnit->x())));
}

// 256 pixels: the screen's width beside the open soft-key column. Nothing of the page may be
// cut or laid over another part, in either digit size and with a unit's prefix shown.
void tst_Meter::pageFitsTheScreenBesideTheKeys_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<ioc::TRACE_DATA>("shown");
    QTest::newRow("normal digits, A") << false << record(0.6, 9.626);
    QTest::newRow("large digits, A") << true << record(0.6, 9.626);
    // Current range 1 with voltage range 0 puts the mA prefix on the current unit, the widest unit
    // text among these rows.
    QTest::newRow("large digits, mA") << true << record(0.0123, 12.0, 1, 0);
    QTest::newRow("large digits, seven") << true << record(0.0123, 150.0, 1, 0);
    QTest::newRow("large digits, four decimals") << true << record(6.0, 12.0, 0, 1);
    QTest::newRow("large digits, over") << true << record(9.9e37, -9.9e37);
}

void tst_Meter::pageFitsTheScreenBesideTheKeys()
{
    QFETCH(bool, large);
    QFETCH(ioc::TRACE_DATA, shown);
    // The page takes the 256 by 150 screen area and is laid out before WidgetFitCheck looks for
    // cut or overlapping widgets inside that rectangle. Each problem it returns becomes one line
    // of the failure message.
    m_meter->resize(256, 150);
    m_meter->viewMeasLargeFont(large);
    feed(shown);
    m_meter->layout()->activate();
    const QStringList problems = WidgetFitCheck::check(m_meter, QRect(0, 0, 256, 150));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_Meter)
#include "tst_Meter.moc"
