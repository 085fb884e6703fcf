#include "remote/ZO4882Parser.h"

#include "platform/ScpiError.h"
#include "remote/IPreferenceInfo.h"
#include "remote/QueueError.h"
#include "remote/ZO4882Opc.h"
#include "remote/ZOCommandRunner.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOMessageSplitter.h"
#include "remote/ZOScpiResponderLink.h"

#include "platform/WaitEventDispatcher.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace zo4882 {

std::atomic<ZO4882Parser *> ZO4882Parser::s_pSelf { nullptr };
const QEvent::Type ZO4882Parser::RunEventType = QEvent::Type(QEvent::registerEventType());

namespace {

const char OutOfMemory[] = "Out of memory";
const int ShutdownRetryMs = 10;

} // namespace

ZO4882Parser::ZO4882Parser(const IDictIndex *dict, DEFAULT_NODE_TYPES root, int tickMs)
    : QObject(nullptr)
    , m_delegate(this)
    , m_timer(new QTimer(this))
{
    s_pSelf.store(this);
    m_delegate.registerDictionary(dict, root);
    m_timer->setInterval(tickMs);
    connect(m_timer, &QTimer::timeout, this, &ZO4882Parser::OnTimeout);
    connect(this, &ZO4882Parser::wdogTimeout, this, &ZO4882Parser::OnWdogTimeout);
    connect(&m_thread, &QThread::started, m_timer, qOverload<>(&QTimer::start));
    // The thread sleeps between messages: a wake-up that costs one system call, not three.
    m_thread.setEventDispatcher(new platform::WaitEventDispatcher);
    // Named for stack dumps and for tests that look for a command's wait in it.
    m_thread.setObjectName(QStringLiteral("ZO4882Parser"));
    shutdownStop().addThread(&m_thread);
    moveToThread(&m_thread);
    m_thread.start(QThread::HighPriority);
}

ZO4882Parser::~ZO4882Parser()
{
    stop();
    shutdownStop().removeThread(&m_thread);
}

platform::ThreadStop &ZO4882Parser::shutdownStop()
{
    // Never destroyed: a parser stopped at exit still finds it.
    static platform::ThreadStop *stop = new platform::ThreadStop("the parsers' shut-down");
    return *stop;
}

void ZO4882Parser::stop()
{
    Q_ASSERT(QThread::currentThread() != &m_thread);
    ZO4882Parser *self = this;
    s_pSelf.compare_exchange_strong(self, nullptr);
    if (!m_thread.isRunning())
        return;
    m_stopping.store(true);
    platform::OtherThreadWait forTheParser(&m_thread, "parser's thread at its end");
    // A post() that saw the parser running finishes queueing first, so the drain below frees
    // its message; later ones free their own.
    while (m_posting.load() != 0)
        QThread::yieldCurrentThread();
    QSemaphore stopped;
    QMetaObject::invokeMethod(
        this,
        [this, &stopped] {
            stopInThread();
            stopped.release();
        },
        Qt::QueuedConnection);
    // The running message may be parked in a wait without limit (*OPC?, *WAI, a request to
    // the engine); a wait it starts after one call is ended by the next.
    do {
        OnShutdown();
        shutdownStop().interrupt();
    } while (!stopped.tryAcquire(1, ShutdownRetryMs));
    m_thread.quit();
    m_thread.wait();
    // Messages whose wake never came.
    std::deque<SCPIMSG_T *> left;
    {
        platform::OrderedLocker lock(&m_queueMutex);
        left.swap(m_queue);
    }
    for (SCPIMSG_T *message : left) {
        m_pending.fetch_sub(1);
        freeScpiMessage(message);
    }
    // A clear that came as the thread ended: no message runs any more.
    std::vector<std::function<void()>> ended;
    {
        platform::OrderedLocker lock(&m_queueMutex);
        ended.swap(m_onRunningEnded);
    }
    for (const auto &call : ended)
        call();
}

void ZO4882Parser::OnShutdown()
{
    m_delegate.setAbort(true);
    s_opc.interruptWaits();
}

// Messages still queued are freed unparsed; the timer is stopped in its own thread.
void ZO4882Parser::stopInThread()
{
    m_timer->stop();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(this, RunEventType);
}

int ZO4882Parser::post(SCPIMSG_T *message, bool wake)
{
    if (!message)
        return 0;
    m_posting.fetch_add(1);
    if (m_stopping.load()) {
        m_posting.fetch_sub(1);
        freeScpiMessage(message);
        return 0;
    }
    // A refusal's place is no message of the client's: nothing runs for it on arrival.
    if (m_postHook && message->error == 0)
        m_postHook(*message);
    if (m_arrivalHook && message->error == 0)
        m_arrivalHook(*message);
    // Counted before it is queued, so the parser never takes a message the count lacks.
    m_pending.fetch_add(1);
    {
        platform::OrderedLocker lock(&m_queueMutex);
        m_queue.push_back(message);
    }
    if (wake)
        postRunEvent();
    m_posting.fetch_sub(1);
    return 1;
}

void ZO4882Parser::wake(int count)
{
    for (int i = 0; i < count; ++i)
        postRunEvent();
}

void ZO4882Parser::postError(ZO4882Parser *parser,
    INTF_TYPE_ENUM intf,
    int code,
    const std::shared_ptr<ZOFlowControl> &flow,
    const QString &detail,
    bool wake)
{
    // The detail travels as the place's text.
    const QByteArray text = detail.toUtf8();
    SCPIMSG_T *place = parser
        ? createScpiMessage(text.constData(), text.size(), 0, intf, nullptr, nullptr)
        : nullptr;
    if (!place) {
        queueErrorFrom(intf, code, detail);
        return;
    }
    place->error = short(code);
    if (flow) {
        place->flow = flow;
        flow->messagePosted();
    }
    if (!parser->post(place, wake))
        queueErrorFrom(intf, code, detail);
}

void ZO4882Parser::postRunEvent()
{
    QCoreApplication::postEvent(this, new QEvent(RunEventType));
}

bool ZO4882Parser::event(QEvent *event)
{
    if (event->type() != RunEventType)
        return QObject::event(event);
    runNext();
    return true;
}

void ZO4882Parser::hold()
{
    m_held.store(true);
}

void ZO4882Parser::serve()
{
    m_held.store(false);
    // In the parser thread, behind the run events that found the parser held.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (; m_heldRuns > 0; --m_heldRuns)
                postRunEvent();
        },
        Qt::QueuedConnection);
}

void ZO4882Parser::runNext()
{
    if (m_held.load()) {
        ++m_heldRuns;
        return;
    }
    SCPIMSG_T *message = nullptr;
    {
        platform::OrderedLocker lock(&m_queueMutex);
        if (m_queue.empty())
            return;
        message = m_queue.front();
        m_queue.pop_front();
        // Lowered for the message taken here, under the lock a clear raises it under: a clear of
        // its own session from now on stops it, an earlier one (of another's) does not.
        m_running = Session { message->intf, message->device, message->tag };
        m_delegate.setAbort(false);
    }
    OnMsgPost(message);
    std::vector<std::function<void()>> ended;
    {
        platform::OrderedLocker lock(&m_queueMutex);
        m_running.reset();
        ended.swap(m_onRunningEnded);
    }
    for (const auto &call : ended)
        call();
}

int ZO4882Parser::postReceived(char *buffer,
    int length,
    bool endIsMessage,
    INTF_TYPE_ENUM intf,
    unsigned tag,
    void *device,
    ZOScpiResponder *responder,
    int maxMessages,
    int *posted,
    const std::shared_ptr<ZOFlowControl> &flow,
    bool wake)
{
    if (posted)
        *posted = 0;
    if (!buffer || length <= 0 || maxMessages <= 0)
        return 0;
    return ZOMessageSplitter::splitAll(
        buffer,
        length,
        endIsMessage,
        maxMessages,
        [&](char *text, int n) {
            SCPIMSG_T *message = createScpiMessage(text, n, tag, intf, device, responder);
            if (!message) {
                queueErrorFrom(intf, ScpiError::SystemError, QString::fromLatin1(OutOfMemory));
                return;
            }
            if (flow) {
                message->flow = flow;
                flow->messagePosted();
            }
            post(message, wake);
        },
        posted);
}

bool ZO4882Parser::deviceClear(
    INTF_TYPE_ENUM intf, const void *device, unsigned link, std::function<void()> onStoppedEnded)
{
    const auto ofTheSession = [intf, device, link](const auto &by) {
        return by.intf == intf && (!device || by.device == device)
            && (intf != INTF_VXI11 || by.tag == link);
    };
    platform::OrderedLocker lock(&m_queueMutex);
    int marked = 0;
    for (SCPIMSG_T *message : m_queue) {
        if (!message->cleared && ofTheSession(*message)) {
            message->cleared = true;
            ++marked;
        }
    }
    m_discard.fetch_add(marked);
    if (!m_running || !ofTheSession(*m_running))
        return false;
    m_delegate.setAbort(true);
    if (onStoppedEnded)
        m_onRunningEnded.push_back(std::move(onStoppedEnded));
    return true;
}

void ZO4882Parser::resetAndSetDenyFlags(unsigned clear, unsigned set)
{
    platform::OrderedLocker lock(&m_denyMutex);
    m_denyFlags = set | (m_denyFlags & ~clear);
    if (QThread::currentThread() == &m_thread)
        m_denyView = m_denyFlags;
}

unsigned ZO4882Parser::denyFlags() const
{
    platform::OrderedLocker lock(&m_denyMutex);
    return m_denyFlags;
}

void ZO4882Parser::setWatchDog(int periodMs)
{
    platform::OrderedLocker lock(&m_watchdogMutex);
    m_watchdogPeriod = periodMs > 0 ? periodMs : 0;
    m_lastActivity = nowMs();
}

void ZO4882Parser::refreshWatchDog()
{
    platform::OrderedLocker lock(&m_watchdogMutex);
    m_lastActivity = nowMs();
}

void ZO4882Parser::recoverWatchDog()
{
    platform::OrderedLocker lock(&m_watchdogMutex);
    m_watchdogFired = false;
    m_lastActivity = nowMs();
}

int ZO4882Parser::watchDogPeriod() const
{
    platform::OrderedLocker lock(&m_watchdogMutex);
    return m_watchdogPeriod;
}

bool ZO4882Parser::watchDogFired() const
{
    platform::OrderedLocker lock(&m_watchdogMutex);
    return m_watchdogFired;
}

void ZO4882Parser::setWatchdogHandler(std::function<void()> handler)
{
    platform::OrderedLocker lock(&m_watchdogMutex);
    m_watchdogHandler = std::move(handler);
}

void ZO4882Parser::OnParsed(
    const ZO_PARSER_RESULT *result, const unsigned &denyFlags, ZOCmdArg **answer)
{
    Q_UNUSED(denyFlags);
    ZOCommandRunner::run(result, answer);
}

short ZO4882Parser::OnSettingsConflict(unsigned deniedBits) const
{
    Q_UNUSED(deniedBits);
    return ScpiError::SettingsConflict;
}

void ZO4882Parser::OnMsgPost(const SCPIMSG_T *queued)
{
    if (!queued)
        return;
    const ScpiMessagePtr message(const_cast<SCPIMSG_T *>(queued));
    m_pending.fetch_sub(1);
    if (message->error != 0) {
        // The place of a refused message: its error comes in the order of the client's
        // messages, and what drops them (a clear, a closed session) does not take it back.
        dropUnparsed(*message);
        queueErrorFrom(
            message->intf, message->error, QString::fromUtf8(message->text(), message->length));
        return;
    }
    refreshWatchDog();
    if (dropUnparsed(*message))
        return;

    {
        platform::OrderedLocker lock(&m_denyMutex);
        m_denyView = m_denyFlags;
    }
    const int length =
        m_delegate.parse(message->intf, message->text(), message->length, m_denyView);
    if (length > 0)
        answer(*message, m_delegate.response(), length);
    // Telnet clients get the prompt after every message, answered or not.
    if (message->intf == INTF_TELNET) {
        const zostd::IPreferenceInfo *preferences = zostd::getInterface_IPreferenceInfo();
        const QByteArray prompt =
            "\r" + (preferences ? preferences->getTelnetPrompt().toUtf8() : QByteArray());
        answer(*message, prompt.constData(), prompt.size());
    }
}

bool ZO4882Parser::dropUnparsed(const SCPIMSG_T &message)
{
    // A closed session's messages go as a device clear would drop them.
    const bool orphaned = message.flow && message.flow->isClosed();
    if (message.cleared)
        m_discard.fetch_sub(1);
    return m_stopping || message.cleared || orphaned;
}

void ZO4882Parser::answer(const SCPIMSG_T &message, const char *text, int length)
{
    if (!message.responder)
        return;
    if (message.responder->postText(text, length, message.tag, message.device) != 0)
        queueErrorFrom(message.intf, ScpiError::SystemError, QString::fromLatin1(OutOfMemory));
}

void ZO4882Parser::OnTimeout()
{
    bool trip = false;
    int periodMs = 0;
    qint64 silentMs = 0;
    {
        platform::OrderedLocker lock(&m_watchdogMutex);
        periodMs = m_watchdogPeriod;
        silentMs = nowMs() - m_lastActivity;
        if (!m_watchdogFired && m_watchdogPeriod > 0 && silentMs > m_watchdogPeriod) {
            m_watchdogFired = true;
            trip = true;
        }
    }
    if (trip)
        emit wdogTimeout();
    emit watchdogLooked(periodMs, silentMs);
}

void ZO4882Parser::OnWdogTimeout()
{
    std::function<void()> handler;
    {
        platform::OrderedLocker lock(&m_watchdogMutex);
        handler = m_watchdogHandler;
    }
    if (handler)
        handler();
}

std::int64_t ZO4882Parser::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace zo4882
