#include "engine/ELoad.h"

#include "engine/AbcMemory.h"
#include "engine/AcquireTrigger.h"
#include "engine/ArbitraryModel.h"
#include "engine/Basic.h"
#include "engine/Calibration.h"
#include "engine/DataLogger.h"
#include "engine/Program.h"
#include "engine/Status.h"
#include "instrument/ModelInformation.h"
#include "ioc/LinkState.h"
#include "ioc/MonitorLink.h"
#include "ioc/WriterLink.h"
#include "platform/FileWriter.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/ZO4882Opc.h"

#include <QCoreApplication>

namespace vek {

using ioc::IoControl;

ELoad *ELoad::s_pSelf = nullptr;

ELoad::ELoad(ValueObjectsHook createValueObjects, int settleMs, int abortBoundMs)
{
    createMembers(abortBoundMs);
    s_pSelf = this;
    createConnections();
    reportStartupErrors();
    if (createValueObjects)
        createValueObjects(*this);
    // The status object's slots run in a thread of their own; its state machine stays here.
    m_status->moveToThread(&m_statusThread);
    m_statusThread.start(QThread::InheritPriority);
    if (settleMs > 0)
        QThread::msleep(static_cast<unsigned long>(settleMs));
}

void ELoad::runInOwnThread()
{
    if (m_rootThread.isRunning())
        return;
    m_logger->setParent(nullptr);
    m_rootThread.setObjectName(QStringLiteral("engine"));
    moveToThread(&m_rootThread);
    m_rootThread.start(QThread::InheritPriority);
}

ELoad::~ELoad()
{
    if (m_rootThread.isRunning()) {
        // Back to the destroying thread before the root's thread ends, so that nothing of the
        // root is touched by two threads while it goes.
        QThread *destroyer = QThread::currentThread();
        // Destroyed in the root's own thread, nothing waits for it.
        platform::OtherThreadWait forTheRoot(destroyer != &m_rootThread ? &m_rootThread : nullptr,
            "engine root's thread at its end");
        if (destroyer != &m_rootThread)
            QMetaObject::invokeMethod(
                this,
                [this, destroyer] {
                    moveToThread(destroyer);
                },
                Qt::BlockingQueuedConnection);
        m_rootThread.quit();
        if (destroyer != &m_rootThread)
            m_rootThread.wait();
    }
    // The remote control is gone: a switch on the stop cut short goes back off while the writer
    // still runs.
    m_basic->loadSwitch().takeBackUnfinished();
    // The links stop before the objects they signal to go away: a signal emitted while its
    // receiver is being destroyed in another thread would leave its queued call behind.
    for (IoControl *link : std::initializer_list<IoControl *> { m_writer.get(), m_monitor.get() }) {
        platform::OtherThreadWait forTheLink(link, "link thread at its end");
        link->stop();
        link->wait();
    }
    s_pSelf = nullptr;
    // The setup files handed over before the stop are written before it ends.
    zo4882::s_opc.removeCompleter(m_setupWriter->worker());
    m_setupWriter.reset();
    {
        platform::OtherThreadWait forTheStatus(&m_statusThread, "status thread at its end");
        m_statusThread.quit();
        m_statusThread.wait();
    }
    // The batches the monitor link queued are delivered (and freed) before the acquisition goes.
    QCoreApplication::sendPostedEvents();
    m_presets.reset();
    m_arbitrary.reset();
    if (InstrumentConfigInfo::s_pSelf == m_config.get())
        InstrumentConfigInfo::s_pSelf = nullptr;
    m_config.reset();
    m_calibration.reset();
    m_acquire.reset();
    m_status.reset();
    m_program.reset();
    m_basic.reset();
    m_logger.reset();
    m_info.reset();
    m_monitor.reset();
    m_writer.reset();
    m_link.reset();
    InstrumentConfigInfo::setErrorSink({});
}

void ELoad::createMembers(int abortBoundMs)
{
    // The links' and the configuration's own reports go to the error queue.
    m_link = std::make_unique<ioc::LinkState>();
    m_link->setErrorSink(zo4882::queueError);
    InstrumentConfigInfo::setErrorSink(zo4882::queueError);
    m_writer = std::make_unique<ioc::WriterLink>(*m_link);
    m_monitor = std::make_unique<ioc::MonitorLink>(*m_link);
    // Starts both link threads and reads the controller's identification. Its reports wait
    // behind -313: a controller that did not identify itself is the cause of what follows.
    m_info = std::make_unique<ModelInformation>(m_writer.get(), m_monitor.get());
    m_logger = std::make_unique<DataLogger>(this);
    // The settings objects read the configuration from their first setter on: it exists (with
    // its defaults) before them and is loaded from its file once everything is wired.
    m_config = std::make_unique<InstrumentConfigInfo>();
    InstrumentConfigInfo::s_pSelf = m_config.get();
    m_config->clear();
    m_status = std::make_unique<Status>(m_writer.get());
    m_basic = std::make_unique<Basic>(
        m_loadState, m_writer.get(), m_info.get(), m_status.get(), m_config.get());
    m_acquire = std::make_unique<AcquireTrigger>(
        m_writer.get(), m_monitor.get(), m_info.get(), m_logger.get());
    m_program = std::make_unique<Program>(m_loadState,
        m_writer.get(),
        m_info.get(),
        m_status.get(),
        m_config.get(),
        m_basic.get(),
        m_acquire.get(),
        abortBoundMs);
    m_calibration = std::make_unique<Calibration>(m_writer.get(), [basic = m_basic.get()] {
        basic->restartSteady(ioc::IoControl::Tran);
    });
    m_arbitrary = std::make_unique<ArbitraryModel>(m_loadState, m_writer.get(), m_info.get());
    // Three presets, every level 0, the points (1 V, 0 A), (2 V, 0 A), (3 V, 0 A).
    m_presets = std::make_unique<AbcMemories>(m_loadState);
    m_presets->setArbitraryModel(m_arbitrary.get());
    ABC_MEMORY preset;
    preset.arbitraryPoints = { { 1.0, 0.0 }, { 2.0, 0.0 }, { 3.0, 0.0 } };
    m_presets->replace(QVector<ABC_MEMORY>(AbcMemories::Count, preset));
    m_setupWriter = std::make_unique<platform::FileWriter>();
    zo4882::s_opc.setCompleter(zo4882::ZO4882Opc::SetupSave, m_setupWriter->worker());
}

void ELoad::createConnections()
{
    // Both links report status words and cut-offs; load switches wait for them.
    for (IoControl *link : std::initializer_list<IoControl *> { m_writer.get(), m_monitor.get() }) {
        connect(link, &IoControl::statusChanged, m_status.get(), &Status::onStatusChange);
        connect(link, &IoControl::cutoffChanged, m_status.get(), &Status::onCutoffChange);
    }
    ioc::MonitorLink *monitor = m_monitor.get();
    connect(
        monitor, &ioc::MonitorLink::dataUpdated, m_acquire.get(), &AcquireTrigger::onDataUpdate);
    connect(
        monitor, &ioc::MonitorLink::acqTriggered, m_acquire.get(), &AcquireTrigger::onAcqTriggered);
    connect(monitor,
        &ioc::MonitorLink::acquisitionLost,
        m_acquire.get(),
        &AcquireTrigger::onAcquisitionLost);
    connect(monitor,
        &ioc::MonitorLink::transientAddressChanged,
        m_status.get(),
        &Status::onTransientAddressChange);

    Program *program = m_program.get();
    connect(monitor,
        &ioc::MonitorLink::transientAddressChanged,
        program,
        &Program::onTransientAddressChange);
    connect(
        monitor, &ioc::MonitorLink::transientLoopChanged, program, &Program::onTransientLoopChange);
    Status *status = m_status.get();
    connect(status, &Status::stateProgIdle, program, &Program::onStateIdle);
    connect(status, &Status::stateProgRunning, program, &Program::onStateRun);
    connect(status, &Status::stateProgPause, program, &Program::onStatePause);
    connect(status, &Status::stateProgWaiting, program, &Program::onStateWait);
    Basic *basic = m_basic.get();
    // Directly: the program object keeps the newest report for its event loop.
    connect(basic,
        &Source::operationModeChanged,
        program,
        &Program::reportFunctionMode,
        Qt::DirectConnection);
    connect(basic,
        &Source::currRangeChanged,
        program,
        &Program::reportRangeChange,
        Qt::DirectConnection);
    connect(basic,
        &Source::voltRangeChanged,
        program,
        &Program::reportRangeChange,
        Qt::DirectConnection);
    // The programs tree of the mode the engine starts in.
    program->onFunctionModeChange(
        m_loadState.functionMode(), m_loadState.flag(LoadState::CvOption));
}

void ELoad::reportStartupErrors()
{
    if (!m_link->calInfo().valid)
        zo4882::queueError(ScpiError::CalibrationMemoryLost, QString());
    for (const auto &report : m_info->startupErrors())
        zo4882::queueError(report.first, report.second);
    // Loads the file; a file that cannot be loaded is replaced by the defaults and -315 queued.
    m_config->loadOrRestoreDefaults();
}

} // namespace vek
