/*
 * Checks how ProgramStepIconDelegate turns a step's operate word into the pixmap for a column. The
 * first test calls icon(column, word) for each data row and compares the result with a resource
 * image, or expects a null pixmap where no file is named. The second test stores the word under
 * ProgramStepsModel::OperateRole in a one-row QStandardItemModel. It then checks that
 * initStyleOption adds a decoration only where icon() returns one, and still passes through the
 * text of the level cell.
 */
#include "engine/ProgramStepsModel.h"
#include "gui/program/ProgramStepIconDelegate.h"
#include "ioc/ProgramStep.h"

#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QtTest>

using ioc::ProgramStep;

namespace {

// Converting to QImage allows a pixel-by-pixel comparison; a name missing from the resources gives
// a null image.
QImage resourceImage(const QString &name)
{
    return QPixmap(QStringLiteral(":/resources/image/") + name).toImage();
}

// Gives the delegate's protected initStyleOption() to the test.
class OpenIconDelegate : public ProgramStepIconDelegate
{
public:
    using ProgramStepIconDelegate::initStyleOption;
};

} // namespace

// The icons of the step table's flag columns, drawn from the operate word the model gives.
class tst_ProgramStepIconDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconOfColumnAndWord_data();
    void iconOfColumnAndWord();
    void decoratesOnlyCellsWithAnIcon();
};

void tst_ProgramStepIconDelegate::iconOfColumnAndWord_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<quint32>("operate");
    QTest::addColumn<QString>("image"); // empty: no icon

    const quint32 load = ProgramStep::LoadBit;
    const quint32 ramp = ProgramStep::RampBit;
    QTest::newRow("load stepped") << 3 << load << "LoadStep.png";
    QTest::newRow("load ramped") << 3 << (load | ramp) << "LoadRamp.png";
    // Column 3 draws nothing when LoadBit is clear, even if RampBit is set.
    QTest::newRow("load off") << 3 << ramp << "";
    // WaitCutoff is not drawn in column 4; the row "trigger in and cut-off after" shows it in
    // column 5, where WaitBus is in turn left out.
    QTest::newRow("no wait before") << 4 << (load | ProgramStep::WaitCutoff) << "";
    QTest::newRow("bus before") << 4 << quint32(ProgramStep::WaitBus) << "TrigB.png";
    QTest::newRow("msync and digital2 before")
        << 4 << quint32(ProgramStep::WaitMSync | ProgramStep::WaitDigital2) << "TrigM2.png";
    QTest::newRow("trigger in and cut-off after")
        << 5 << quint32(ProgramStep::WaitTriggerIn | ProgramStep::WaitCutoff | ProgramStep::WaitBus)
        << "TrigIC.png";
    // A digital output bit alone gives no icon in column 6; the digital bits are drawn in column
    // 7.
    QTest::newRow("no trigger generated") << 6 << quint32(ProgramStep::GenerateDigital1) << "";
    QTest::newRow("TA link and trigger out")
        << 6 << quint32(ProgramStep::GenerateTALink | ProgramStep::GenerateTriggerOut)
        << "TrigTO.png";
    // Column 7 returns an image even when no digital output bit is set.
    QTest::newRow("no digital output") << 7 << load << "Ext000.png";
    QTest::newRow("digital 1 only, drawn as 010")
        << 7 << quint32(ProgramStep::GenerateDigital1) << "Ext010.png";
    // The three digits of the file name follow the three digital output bits, as the row names
    // show; GenerateTALink here does not change the image.
    QTest::newRow("digital 0 and 2, drawn as 101")
        << 7
        << quint32(ProgramStep::GenerateDigital0 | ProgramStep::GenerateDigital2
               | ProgramStep::GenerateTALink)
        << "Ext101.png";
    // Column 0 gives no icon even with the same word that draws a ramp in column 3.
    QTest::newRow("level column") << 0 << (load | ramp) << "";
}

void tst_ProgramStepIconDelegate::iconOfColumnAndWord()
{
    QFETCH(int, column);
    QFETCH(quint32, operate);
    QFETCH(QString, image);

    const ProgramStepIconDelegate delegate;
    const QPixmap icon = delegate.icon(column, operate);
    if (image.isEmpty()) {
        QVERIFY(icon.isNull());
        return;
    }
    // Guards against a missing resource, where a null icon and a null image would still compare
    // equal.
    QVERIFY(!resourceImage(image).isNull());
    QCOMPARE(icon.toImage(), resourceImage(image));
}

void tst_ProgramStepIconDelegate::decoratesOnlyCellsWithAnIcon()
{
    // Has as many columns as ProgramStepsModel, so its column constants index this model directly.
    QStandardItemModel model(1, ProgramStepsModel::ColumnCount);
    // Every column from LoadColumn onwards gets the same load-and-ramp word, so any difference
    // between cells comes from the column alone.
    for (int column = ProgramStepsModel::LoadColumn; column < ProgramStepsModel::ColumnCount;
         ++column)
        model.setData(model.index(0, column),
            uint(ProgramStep::LoadBit | ProgramStep::RampBit),
            ProgramStepsModel::OperateRole);
    model.setData(model.index(0, ProgramStepsModel::LevelColumn), QStringLiteral("1.000 A"));

    const OpenIconDelegate delegate;
    // Fills a fresh option for the cell in row 0 of the given column through the opened protected
    // method.
    const auto option = [&](int column) {
        QStyleOptionViewItem option;
        delegate.initStyleOption(&option, model.index(0, column));
        return option;
    };
    const QStyleOptionViewItem ramp = option(ProgramStepsModel::LoadColumn);
    QVERIFY(ramp.features & QStyleOptionViewItem::HasDecoration);
    const QPixmap expected =
        delegate.icon(ProgramStepsModel::LoadColumn, ProgramStep::LoadBit | ProgramStep::RampBit);
    // The decoration takes the pixmap's own size rather than a style default.
    QCOMPARE(ramp.decorationSize, expected.size());
    QCOMPARE(ramp.icon.pixmap(expected.size()).toImage(), expected.toImage());

    // The wait-before column has the word but no wait bit, so it gets no decoration.
    QVERIFY(!(option(ProgramStepsModel::WaitBeforeColumn).features
        & QStyleOptionViewItem::HasDecoration));
    const QStyleOptionViewItem level = option(ProgramStepsModel::LevelColumn);
    QVERIFY(!(level.features & QStyleOptionViewItem::HasDecoration));
    // The level cell keeps its display text even though it has no icon.
    QCOMPARE(level.text, QStringLiteral("1.000 A"));
}

QTEST_MAIN(tst_ProgramStepIconDelegate)
#include "tst_ProgramStepIconDelegate.moc"
