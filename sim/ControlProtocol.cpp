/*
 * Carries out control socket commands on the board model. handle splits a line into words and
 * first advances the board to the given time, so the command takes effect from then. It then sends
 * "log" and "steps" to record, sends "boot" and "flash" to their own handlers when those sides
 * exist, and sends everything else to dispatch, which picks a helper by verb. Helpers check their
 * arguments, apply the change to the Board, its LoadModel or its Identity, and answer with one
 * line made by controlOk or controlError. Without a boot or flash side, those verbs reach dispatch
 * and are reported as unknown.
 */
#include "sim/ControlProtocol.h"

#include "sim/BootControl.h"
#include "sim/ControlText.h"
#include "sim/FlashControl.h"

#include <QDate>
#include <QRegularExpression>

namespace sim {

namespace {
// Decimal only. A non-number or a value outside min..max returns false and leaves *value
// unchanged.
bool parseInt(const QString &text, int min, int max, int *value)
{
    bool good = false;
    const int v = text.toInt(&good, 10);
    if (!good || v < min || v > max)
        return false;
    *value = v;
    return true;
}
} // namespace

QStringList ControlProtocol::handle(const QString &line, qint64 nowUs)
{
    // simplified collapses runs of whitespace, so "  ping  " gives the verb "ping". The verb is
    // matched without regard to case, but the arguments are matched exactly.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty line is refused before the board is advanced, so it does not move the model's time.
    if (words.isEmpty())
        return { controlError(QStringLiteral("empty command")) };
    // The model changes below apply from now on; what happened until now is settled first.
    m_board.advance(nowUs);
    const QString verb = words.first().toLower();
    const QStringList args = words.mid(1);

    if (verb == QLatin1String("log") || verb == QLatin1String("steps"))
        return record(verb, args);
    if (verb == QLatin1String("boot") && m_boot)
        return BootControl::handle(*m_boot, args);
    if (verb == QLatin1String("flash") && m_flash)
        return FlashControl::handle(*m_flash, args);
    return { dispatch(verb, args, nowUs) };
}

QStringList ControlProtocol::record(const QString &verb, const QStringList &args)
{
    const bool log = verb == QLatin1String("log");
    // Only a single "clear" empties the record; any other argument is a usage error, and no
    // argument lists it.
    if (args == QStringList { QStringLiteral("clear") }) {
        if (log)
            m_board.clearLog();
        else
            m_board.clearStepsRun();
        return { controlOk() };
    }
    if (!args.isEmpty())
        return { controlError(QStringLiteral("usage: %1 [clear]").arg(verb)) };
    QStringList lines;
    if (log) {
        // Each entry becomes one line through logLine, and the list ends with "END" even when the
        // record is empty.
        for (const Board::LogEntry &e : m_board.writeLog())
            lines << logLine(e);
    } else {
        for (const ProgramExecutor::StepRun &r : m_board.executor().stepsRun())
            lines << stepLine(r);
    }
    lines << QStringLiteral("END");
    return lines;
}

QString ControlProtocol::dispatch(const QString &verb, const QStringList &args, qint64 nowUs)
{
    int n = 0;
    quint32 h = 0;
    if (verb == QLatin1String("ping"))
        return controlOk();
    if (verb == QLatin1String("source"))
        return source(args);
    if (verb == QLatin1String("battery"))
        return battery(args);
    if (verb == QLatin1String("alarm"))
        return alarm(args, nowUs);
    if (verb == QLatin1String("model")) {
        // Code 0 is refused; the range 1..65535 fits the quint16 field.
        if (args.size() != 1 || !parseInt(args.at(0), 1, 0xFFFF, &n))
            return controlError(QStringLiteral("usage: model CODE (1..65535)"));
        m_board.identity().modelCode = quint16(n);
        return controlOk();
    }
    if (verb == QLatin1String("units"))
        return units(args);
    if (verb == QLatin1String("firmware"))
        return version(args, &m_board.identity().firmware);
    if (verb == QLatin1String("fpga"))
        return version(args, &m_board.identity().fpga);
    if (verb == QLatin1String("caldate"))
        return calDate(args);
    if (verb == QLatin1String("calvalid")) {
        if (args.size() != 1 || !parseInt(args.at(0), 0, 1, &n))
            return controlError(QStringLiteral("usage: calvalid 0|1"));
        m_board.identity().calValid = n == 1;
        return controlOk();
    }
    if (verb == QLatin1String("status"))
        return status(args);
    if (verb == QLatin1String("cutoff")) {
        // The value must parse as hex and fit in one byte, e.g. "ff" or "0x7f".
        if (args.size() != 1 || !parseHex(args.at(0), &h) || h > 0xFF)
            return controlError(QStringLiteral("usage: cutoff HEX (00..ff)"));
        m_board.setCutoffByte(quint8(h));
        return controlOk();
    }
    if (verb == QLatin1String("fail"))
        return fail(args);
    if (verb == QLatin1String("corruptid")) {
        if (args.size() != 1
            || (args.at(0) != QLatin1String("on") && args.at(0) != QLatin1String("off")))
            return controlError(QStringLiteral("usage: corruptid on|off"));
        m_board.setCorruptIdentificationEcho(args.at(0) == QLatin1String("on"));
        return controlOk();
    }
    if (verb == QLatin1String("loadhold")) {
        if (args.size() != 1
            || (args.at(0) != QLatin1String("on") && args.at(0) != QLatin1String("off")))
            return controlError(QStringLiteral("usage: loadhold on|off"));
        m_board.setLoadHold(args.at(0) == QLatin1String("on"));
        return controlOk();
    }
    // limits only reads values and does not check its arguments, so extra words are ignored.
    if (verb == QLatin1String("limits"))
        return controlOk(QStringLiteral("%1 %2 %3")
                             .arg(hexWord(m_board.protection()))
                             .arg(hexWord(m_board.cutoffByte()))
                             .arg(m_board.triggerOutPulses()));
    if (verb == QLatin1String("trace"))
        return trace(args, nowUs);
    if (verb == QLatin1String("acquisition"))
        return acquisition(args);
    if (verb == QLatin1String("counttime")) {
        bool good = false;
        // Any number QString parses is accepted, e.g. "2.5" or "1e3"; a value that
        // setMicrosPerCount refuses gives the same usage error. The reply echoes the number as it
        // was parsed.
        const double us = args.size() == 1 ? args.at(0).toDouble(&good) : 0.0;
        if (!good || !m_board.setMicrosPerCount(us))
            return controlError(QStringLiteral("usage: counttime US (> 0)"));
        return controlOk(QString::number(us));
    }
    if (verb == QLatin1String("fullscale"))
        return fullScale(args);
    if (verb == QLatin1String("measure"))
        return measure();
    if (verb == QLatin1String("peek"))
        return peek(args);
    if (verb == QLatin1String("program")) {
        if (!args.isEmpty())
            return controlError(QStringLiteral("usage: program"));
        return program();
    }
    if (verb == QLatin1String("trigger")) {
        // Unlike most verbs, trigger answers with the program state after the transient, the same
        // reply as "program".
        const QString pin = args.size() == 1 ? args.at(0) : QString();
        if (pin == QLatin1String("input"))
            m_board.triggerTransient(ProgramExecutor::Input, nowUs);
        else if (pin == QLatin1String("digital2"))
            m_board.triggerTransient(ProgramExecutor::Digital2, nowUs);
        else
            return controlError(QStringLiteral("usage: trigger input|digital2"));
        return program();
    }
    if (verb == QLatin1String("reset")) {
        // reset does not check its arguments, so extra words are ignored.
        m_board.reset(nowUs);
        return controlOk();
    }
    // Also reached for "boot" and "flash" when that side is absent.
    return controlError(QStringLiteral("unknown command: ") + verb);
}

QString ControlProtocol::source(const QStringList &args)
{
    LoadModel &load = m_board.loadModel();
    // With no arguments this only reports. Otherwise exactly two numbers are needed, and setSource
    // may still refuse them.
    if (!args.isEmpty()) {
        bool vGood = false;
        bool rGood = false;
        const double voc = args.size() == 2 ? args.at(0).toDouble(&vGood) : 0.0;
        const double rint = args.size() == 2 ? args.at(1).toDouble(&rGood) : 0.0;
        if (!vGood || !rGood || !load.setSource(voc, rint))
            return controlError(QStringLiteral("usage: source VOC RINT (RINT >= 0)"));
    }
    // The reply echoes the model's values as they stand after any change.
    return controlOk(QString::number(load.openCircuitVolts()) + QLatin1Char(' ')
        + QString::number(load.internalOhms()));
}

QString ControlProtocol::battery(const QStringList &args)
{
    LoadModel &load = m_board.loadModel();
    if (!args.isEmpty()) {
        // The fifth slot defaults to 1.0, so a battery given four numbers uses a time scale of 1.
        // values[3] is the internal resistance, which is passed apart from the cell.
        double values[5] = { 0.0, 0.0, 0.0, 0.0, 1.0 };
        bool good = args.size() == 4 || args.size() == 5;
        // Parsing stops at the first bad number, which leaves good false.
        for (int i = 0; good && i < args.size(); ++i)
            values[i] = args.at(i).toDouble(&good);
        // The cell fields in order are capacity, full volts, empty volts and time scale.
        const LoadModel::Battery cell { values[0], values[1], values[2], values[4] };
        if (!good || !load.setBattery(cell, values[3]))
            return controlError(QStringLiteral("usage: battery CAPACITY_AH V_FULL V_EMPTY "
                                               "R_INTERNAL [TIME_SCALE] (V_FULL >= V_EMPTY >= 0)"));
    } else if (!load.isBattery()) {
        return controlError(QStringLiteral("the source is not a battery"));
    }
    // Nine significant digits, so small changes in the drawn charge show in the reply.
    return controlOk(QString::number(load.openCircuitVolts(), 'g', 9) + QLatin1Char(' ')
        + QString::number(load.drawnAh(), 'g', 9));
}

QString ControlProtocol::alarm(const QStringList &args, qint64 nowUs)
{
    static const struct
    {
        const char *name;
        quint32 bits;
    } alarms[] = {
        { "acfail", 0x20 },
        { "overvoltage", 0x10000 },
        { "reverse", 0x20000 },
        { "overtemp", 0x40000 },
        { "external", 0x80000 },
        { "front", 0x100000 },
    };
    quint32 bits = 0;
    // Names are matched with exact case. An unknown name leaves bits at 0, and the check below
    // rejects it.
    for (const auto &a : alarms) {
        if (args.size() == 2 && args.at(0) == QLatin1String(a.name))
            bits = a.bits;
    }
    const bool on = args.size() == 2 && args.at(1) == QLatin1String("on");
    const bool off = args.size() == 2 && args.at(1) == QLatin1String("off");
    // setAlarm may still refuse the change, which gives the same usage error. The reply carries
    // the protection bits after the change.
    if (bits == 0 || !(on || off) || !m_board.setAlarm(bits, on, nowUs))
        return controlError(QStringLiteral(
            "usage: alarm acfail|overvoltage|reverse|overtemp|external|front on|off"));
    return controlOk(hexWord(m_board.protection()));
}

QString ControlProtocol::units(const QStringList &args)
{
    // All codes are parsed before the list is replaced, so one bad code leaves the old list in
    // place; no codes at all clears it.
    if (args.size() > 15)
        return controlError(QStringLiteral("at most 15 unit codes"));
    QVector<quint16> codes;
    for (const QString &a : args) {
        int n = 0;
        if (!parseInt(a, 1, 0xFFFF, &n))
            return controlError(QStringLiteral("usage: units [CODE ...] (1..65535)"));
        codes << quint16(n);
    }
    m_board.identity().unitCodes = codes;
    return controlOk();
}

QString ControlProtocol::version(const QStringList &args, quint32 *target)
{
    // Three dot-separated decimal parts, each 0..255, packed as major<<16 | minor<<8 | build; e.g.
    // "1.2.3" gives 0x010203.
    static const QRegularExpression form(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch m =
        args.size() == 1 ? form.match(args.at(0)) : QRegularExpressionMatch();
    if (!m.hasMatch() || m.captured(1).toUInt() > 255 || m.captured(2).toUInt() > 255
        || m.captured(3).toUInt() > 255)
        return controlError(QStringLiteral("usage: MAJOR.MINOR.BUILD (each 0..255)"));
    *target =
        (m.captured(1).toUInt() << 16) | (m.captured(2).toUInt() << 8) | m.captured(3).toUInt();
    return controlOk();
}

QString ControlProtocol::calDate(const QStringList &args)
{
    // Strict ISO form; an impossible date such as "2021-02-30" fails isValid.
    const QDate d = args.size() == 1 ? QDate::fromString(args.at(0), Qt::ISODate) : QDate();
    // Negative years are refused because the year is stored unsigned.
    if (!d.isValid() || d.year() < 0)
        return controlError(QStringLiteral("usage: caldate YYYY-MM-DD"));
    Identity &id = m_board.identity();
    id.calYear = quint32(d.year());
    id.calMonth = quint16(d.month());
    id.calDay = quint16(d.day());
    return controlOk();
}

QString ControlProtocol::status(const QStringList &args)
{
    quint32 mask = 0;
    if (!args.isEmpty()) {
        // force replaces the force mask and keeps the clear mask, while clear does the reverse.
        // Masks are replaced, not combined, and the reply shows the resulting word and both masks.
        if (args.size() != 2 || !parseHex(args.at(1), &mask))
            return controlError(QStringLiteral("usage: status [force HEX | clear HEX]"));
        if (args.at(0) == QLatin1String("force"))
            m_board.setStatusMasks(mask, m_board.statusAndNotMask());
        else if (args.at(0) == QLatin1String("clear"))
            m_board.setStatusMasks(m_board.statusOrMask(), mask);
        else
            return controlError(QStringLiteral("usage: status [force HEX | clear HEX]"));
    }
    return controlOk(hexWord(m_board.statusWord()) + QLatin1Char(' ')
        + hexWord(m_board.statusOrMask()) + QLatin1Char(' ') + hexWord(m_board.statusAndNotMask()));
}

QString ControlProtocol::fail(const QStringList &args)
{
    // Alone: how many are still to fail (a test sees the link's stall begin).
    if (args.isEmpty())
        return controlOk(QString::number(m_board.failuresLeft()));
    int n = 0;
    // N must be 0..1000000, and a third word is a usage error. Without a second word the failure
    // mode is close.
    if (args.size() > 2 || !parseInt(args.at(0), 0, 1000000, &n))
        return controlError(QStringLiteral("usage: fail [N [close|silent]]"));
    Board::Failure how = Board::Failure::Close;
    if (args.size() == 2) {
        if (args.at(1) == QLatin1String("silent"))
            how = Board::Failure::Silent;
        else if (args.at(1) != QLatin1String("close"))
            return controlError(QStringLiteral("usage: fail [N [close|silent]]"));
    }
    m_board.failNext(n, how);
    return controlOk();
}

QString ControlProtocol::trace(const QStringList &args, qint64 nowUs)
{
    int n = 0;
    // The injected count is bounded by Acquisition::Capacity; "trace" alone only reports the
    // written count.
    if (args.size() == 2 && args.at(0) == QLatin1String("inject")
        && parseInt(args.at(1), 0, Acquisition::Capacity, &n)) {
        m_board.injectTraceRecords(n);
    } else if (args == QStringList { QStringLiteral("trigger") }) {
        m_board.triggerAcquisition(nowUs);
    } else if (!args.isEmpty()) {
        return controlError(QStringLiteral("usage: trace [inject N | trigger]"));
    }
    return controlOk(QString::number(m_board.acquisition().written()));
}

QString ControlProtocol::acquisition(const QStringList &args)
{
    if (args == QStringList { QStringLiteral("drop") })
        m_board.dropNextAcquisitionStart();
    else if (args == QStringList { QStringLiteral("stop") })
        m_board.stopAcquisition();
    else if (!args.isEmpty())
        return controlError(QStringLiteral("usage: acquisition [drop | stop]"));
    const Acquisition &acq = m_board.acquisition();
    // Waiting for a trigger is checked before running, so "wait" wins when both are true.
    const QString state = acq.waitingForTrigger() ? QStringLiteral("wait")
        : acq.running()                           ? QStringLiteral("run")
                                                  : QStringLiteral("idle");
    return controlOk(QStringLiteral("%1 %2 %3")
                         .arg(state)
                         .arg(acq.written())
                         .arg(m_board.acquisitionStartDropped() ? 1 : 0));
}

QString ControlProtocol::fullScale(const QStringList &args)
{
    int code = 0;
    bool good = false;
    // Exactly three words are needed. args.at(1) is read only when good is true, which itself
    // requires three words.
    const double value = args.size() == 3 ? args.at(2).toDouble(&good) : 0.0;
    if (!good || !parseInt(args.at(1), 0, 2, &code))
        return controlError(QStringLiteral("usage: fullscale voltage|current CODE VALUE"));
    LoadModel &load = m_board.loadModel();
    // CODE 0..2 is accepted for both kinds, and the setter decides which codes apply; e.g.
    // "voltage 2" reaches setVoltageFullScale, and its refusal gives the combined usage text.
    if (args.at(0) == QLatin1String("voltage") && load.setVoltageFullScale(code, value))
        return controlOk();
    if (args.at(0) == QLatin1String("current") && load.setCurrentFullScale(code, value))
        return controlOk();
    return controlError(
        QStringLiteral("usage: fullscale voltage 0|1 V, fullscale current 0|1|2 A"));
}

QString ControlProtocol::measure()
{
    const LoadModel::Point p = m_board.operatingPoint();
    const StepRecord step = m_board.activeStep();
    // Elapsed time, capacity and energy are held in micro-units and scaled by 1e-6 into s, Ah and
    // Wh; e.g. 2500000 µs reads as 2.5 s.
    return controlOk(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                         .arg(p.volts, 0, 'g', 9)
                         .arg(p.amps, 0, 'g', 9)
                         .arg(step.loadOn() ? 1 : 0)
                         .arg(hexWord(step.nodeAddress))
                         .arg(m_board.elapsedMicros() * 1e-6, 0, 'g', 9)
                         .arg(m_board.capacityMicroAh() * 1e-6, 0, 'g', 9)
                         .arg(m_board.energyMicroWh() * 1e-6, 0, 'g', 9));
}

QString ControlProtocol::program()
{
    const ProgramExecutor &exec = m_board.executor();
    QString phase;
    // Both step-trigger waits report as "wait", and a paused executor reports "pause" whatever its
    // phase.
    switch (exec.phase()) {
    case ProgramExecutor::Phase::Idle:
        phase = QStringLiteral("idle");
        break;
    case ProgramExecutor::Phase::StartWait:
        phase = QStringLiteral("trigger");
        break;
    case ProgramExecutor::Phase::StartDelay:
        phase = QStringLiteral("delay");
        break;
    case ProgramExecutor::Phase::WaitBefore:
    case ProgramExecutor::Phase::WaitAfter:
        phase = QStringLiteral("wait");
        break;
    case ProgramExecutor::Phase::Dwell:
        phase = QStringLiteral("run");
        break;
    }
    if (exec.paused())
        phase = QStringLiteral("pause");
    return controlOk(phase + QLatin1Char(' ') + hexWord(exec.nodeAddress()) + QLatin1Char(' ')
        + QString::number(exec.loopCounter()));
}

QString ControlProtocol::peek(const QStringList &args)
{
    quint32 address = 0;
    int n = 1;
    // N defaults to 1 and may be at most 4096; the address is hex.
    if (args.isEmpty() || args.size() > 2 || !parseHex(args.at(0), &address)
        || (args.size() == 2 && !parseInt(args.at(1), 1, 4096, &n)))
        return controlError(QStringLiteral("usage: peek ADDR [N] (N 1..4096)"));
    QStringList words;
    // Read addresses answer as a read unit would; others show the words stored.
    if (address & 0x80000000) {
        for (quint32 w : m_board.read(address, n))
            words << hexWord(w);
    } else {
        // Stored words are read at 4-byte steps; e.g. "peek 100 3" shows the words at 0x100, 0x104
        // and 0x108.
        for (int j = 0; j < n; ++j)
            words << hexWord(m_board.memory().word(address + 4 * quint32(j)));
    }
    return controlOk(words.join(QLatin1Char(' ')));
}

QString ControlProtocol::logLine(const Board::LogEntry &entry)
{
    // The fields are time in µs, message, address in hex and word count, followed by each word in
    // hex.
    QString line = QStringLiteral("%1 %2 %3 %4")
                       .arg(entry.timeUs)
                       .arg(entry.message)
                       .arg(hexWord(entry.address))
                       .arg(entry.words.size());
    for (quint32 w : entry.words)
        line += QLatin1Char(' ') + hexWord(w);
    return line;
}

QString ControlProtocol::stepLine(const ProgramExecutor::StepRun &run)
{
    // One line per step: time in µs, node address in hex and loop counter.
    return QStringLiteral("%1 %2 %3").arg(run.timeUs).arg(hexWord(run.node)).arg(run.loop);
}

} // namespace sim
