/*
 * Sets up the links of a test over a simulated power board and takes them down again. startBoard()
 * puts the shared load state and config back to power-on, starts the board and needs "OK" to
 * "units". buildLinks() then builds one link state, a writer and a monitor link over it, the model
 * information and the status object; the status object can get a thread of its own. halt() stops
 * the threads, and stop() frees the objects and then ends the board. peek() and modeWord() read
 * board memory only after flushWriter() has sent out every queued write.
 */
#include "tests/support/EngineFixture.h"

#include "ioc/IocProtocol.h"

#include <QCoreApplication>

using ioc::IoControl;

bool EngineFixture::startBoard()
{
    state.reset();
    config.clear();
    board = std::make_unique<PowerBoard>();
    if (!board->start()) {
        m_error = board->errorString();
        return false;
    }
    const QString units = board->command(QStringLiteral("units"));
    if (units != QLatin1String("OK")) {
        m_error = QStringLiteral("units: ") + units;
        return false;
    }
    return true;
}

bool EngineFixture::buildLinks(bool threaded, const ioc::LinkTiming &timing)
{
    // The old links go before linkState is replaced, since they hold a reference to the old one.
    monitor.reset();
    writer.reset();
    linkState = std::make_unique<ioc::LinkState>();
    writer = std::make_unique<ioc::WriterLink>(*linkState, timing);
    monitor = std::make_unique<ioc::MonitorLink>(*linkState, timing);
    info = std::make_unique<ModelInformation>(writer.get(), monitor.get());
    status = std::make_unique<vek::Status>(writer.get());
    if (threaded) {
        for (IoControl *link : std::initializer_list<IoControl *> { writer.get(), monitor.get() }) {
            QObject::connect(
                link, &IoControl::statusChanged, status.get(), &vek::Status::onStatusChange);
            QObject::connect(
                link, &IoControl::cutoffChanged, status.get(), &vek::Status::onCutoffChange);
        }
        statusThread = std::make_unique<QThread>();
        status->moveToThread(statusThread.get());
        statusThread->start();
    }
    // The objects stay built when this check fails; stop() frees them.
    if (info->modelNames().size() != 1) {
        m_error = QStringLiteral("expected a single unit");
        return false;
    }
    return true;
}

void EngineFixture::halt()
{
    for (ioc::IoControl *link :
        std::initializer_list<ioc::IoControl *> { writer.get(), monitor.get() }) {
        if (link) {
            link->stop();
            link->wait();
        }
    }
    if (statusThread) {
        statusThread->quit();
        statusThread->wait();
    }
    // Delivers the events that are still queued for objects in this thread, so none of them arrive
    // after the caller destroys a receiver.
    QCoreApplication::sendPostedEvents();
}

bool EngineFixture::stop()
{
    halt();
    // The links are freed before the linkState they reference.
    writer.reset();
    monitor.reset();
    linkState.reset();
    status.reset();
    statusThread.reset();
    info.reset();
    QCoreApplication::sendPostedEvents();
    // The load state is reset only after the objects that used it are gone and their events have
    // been delivered.
    state.reset();
    if (!board)
        return true;
    const bool clean = board->stop();
    m_error = board->errorString();
    board.reset();
    return clean;
}

bool EngineFixture::flushWriter()
{
    writer->transfer();
    qint32 word = 0;
    return writer->readRegister(ioc::Address::StatusBlock, &word) == 0;
}

QVector<quint32> EngineFixture::peek(quint32 address, int count)
{
    QVector<quint32> words;
    if (!flushWriter())
        return words;
    // The address goes in hex and the count in decimal: peek(0x60000000, 2) sends "peek 60000000
    // 2". The reply "OK 0x1F 20" gives {31, 32}.
    const QString reply =
        board->command(QStringLiteral("peek %1 %2").arg(address, 0, 16).arg(count));
    const QStringList parts = reply.split(' ', Qt::SkipEmptyParts);
    if (parts.value(0) != QLatin1String("OK"))
        return words;
    for (int i = 1; i < parts.size(); ++i) {
        QString word = parts[i];
        if (word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            word = word.mid(2);
        words << word.toUInt(nullptr, 16);
    }
    return words;
}

quint32 EngineFixture::modeWord()
{
    // A failed peek also gives 0 here.
    return peek(ModeWordAddress).value(0);
}

QList<quint32> EngineFixture::writesTo(
    const QList<PowerBoard::LogEntry> &log, quint32 address, int index)
{
    QList<quint32> words;
    for (const PowerBoard::LogEntry &e : log) {
        // An entry with too few words for index is skipped, not counted as 0.
        if (e.address == address && e.words.size() > index)
            words << e.words.at(index);
    }
    return words;
}
