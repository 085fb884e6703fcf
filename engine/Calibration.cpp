/*
 * Reads and writes the controller's calibration block through the writer link, one 32-bit word at
 * a time. Apply aborts the running program and restarts the steady one, and save sends a copy
 * command, pauses, then a program command. The date is written as two words: the year, then the
 * month and day together, with a pause between them. The date getters read the writer's state
 * rather than the block.
 */
#include "engine/Calibration.h"

#include "engine/EngineLock.h"
#include "ioc/IocProtocol.h"
#include "ioc/WriterLink.h"

#include <QDate>
#include <QThread>

#include <utility>

namespace vek {

namespace {

bool validIndex(unsigned index)
{
    // Indices are word offsets in steps of four below BlockSize, so 0, 4, 8 pass and 6 is refused.
    return index % 4 == 0 && index < Calibration::BlockSize;
}

} // namespace

Calibration::Calibration(ioc::WriterLink *writer,
    std::function<void()> restartSteady,
    int savePauseMs,
    int datePauseMs,
    QObject *parent)
    : QObject(parent)
    , m_writer(writer)
    , m_restartSteady(std::move(restartSteady))
    , m_savePauseMs(savePauseMs)
    , m_datePauseMs(datePauseMs)
{ }

SCPIERR_T Calibration::getCalibrateData(unsigned index, unsigned *value) const
{
    if (!validIndex(index))
        return Error::IllegalParameter;
    qint32 word = 0;
    // A read error is returned as it is, leaving *value untouched.
    if (const int e = m_writer->readRegister(ioc::Address::CalRead + index, &word))
        return SCPIERR_T(e);
    *value = quint32(word);
    return 0;
}

SCPIERR_T Calibration::setCalibrateData(unsigned index, unsigned value)
{
    if (!validIndex(index))
        return Error::IllegalParameter;
    // A stream of writes waits here for the writer (a bounded queue) rather than queueing
    // ahead of every later setting; a link that takes none in time refuses the write.
    const int e = m_writer->setRegisterData(ioc::Address::CalWrite + index, qint32(value));
    // The transfer runs even when the write was refused, and the write's result is returned.
    m_writer->transfer();
    return SCPIERR_T(e);
}

void Calibration::doCalibrateApply()
{
    // One engine step covers both the abort and the restart, so no setter runs between them.
    EngineStep step;
    m_writer->progCommand(ioc::IoControl::TranAbort, ioc::IoControl::ViaProgramGroup);
    m_writer->transfer();
    // Not the root the writer holds: after a start that is the program's.
    m_restartSteady();
}

void Calibration::doCalibrateSave()
{
    m_writer->setCopyCalData();
    m_writer->transfer();
    QThread::msleep(ulong(m_savePauseMs));
    m_writer->setProgramCalData();
    m_writer->transfer();
}

SCPIERR_T Calibration::setCalibrationDate(unsigned year, unsigned month, unsigned day)
{
    if (const SCPIERR_T e = setCalibrateData(YearIndex, year))
        return e;
    QThread::msleep(ulong(m_datePauseMs));
    // The month goes in the high half and the day in the low half: month 3 and day 15 give
    // 0x0003000F.
    return setCalibrateData(MonthDayIndex, (month << 16) + (day & 0xFFFF));
}

bool Calibration::getCalibrationDate(unsigned *year, unsigned *month, unsigned *day) const
{
    const ioc::CAL_INFO cal = m_writer->state().calInfo();
    *year = unsigned(cal.year);
    *month = cal.month;
    *day = cal.day;
    // The outputs are filled even when the date is invalid, and only the result tells which case
    // it is.
    return QDate::isValid(cal.year, cal.month, cal.day);
}

QString Calibration::getCalibrationDateString() const
{
    const ioc::CAL_INFO cal = m_writer->state().calInfo();
    const QDate date(cal.year, cal.month, cal.day);
    return date.isValid() ? date.toString(Qt::TextDate) : QStringLiteral("Unknown Date");
}

} // namespace vek
