/*
 * Answers and service requests reach a responder in its own thread as custom Qt events, and
 * event() unpacks them into OnRespSend or OnSrqRaise. The link calls enqueueResponse under its
 * mutex, which first offers the answer to OnRespSendNow and only queues it when that declines.
 * Retiring detaches the link and then marks the validity word dead, so events still queued find
 * isBadMagic() true and are dropped, their answers freed.
 */
#include "remote/ZOScpiResponder.h"

#include "remote/ZOScpiMessage.h"
#include "remote/ZOScpiResponderLink.h"

#include <QCoreApplication>
#include <QEvent>

namespace zo4882 {

namespace {

// Each registered once at static initialisation, so event() can tell the two kinds apart by type
// alone.
const QEvent::Type ResponseEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type SrqEventType = QEvent::Type(QEvent::registerEventType());

// Owns its answer until the responder takes it, so an event Qt drops frees the answer too.
class ResponseEvent : public QEvent
{
public:
    explicit ResponseEvent(SCPIRESP_T *response)
        : QEvent(ResponseEventType)
        , m_response(response)
    { }
    ScpiResponsePtr m_response;
};

class SrqEvent : public QEvent
{
public:
    explicit SrqEvent(unsigned char stb)
        : QEvent(SrqEventType)
        , m_stb(stb)
    { }
    const unsigned char m_stb;
};

} // namespace

ZOScpiResponder::ZOScpiResponder(QObject *parent)
    : QObject(parent)
    , m_link(std::make_shared<ZOScpiResponderLink>(this))
{ }

ZOScpiResponder::~ZOScpiResponder()
{
    retire();
}

void ZOScpiResponder::retire()
{
    // After detach returns, no thread is inside a link call on this object, because detach holds
    // both link mutexes, so no new event can be posted from here on.
    m_link->detach();
    m_magic.store(MAGIC_DEAD);
}

bool ZOScpiResponder::event(QEvent *event)
{
    if (event->type() == ResponseEventType) {
        // Ownership leaves the event here; without release() the event's destructor would free an
        // answer that OnRespSend now owns.
        SCPIRESP_T *response = static_cast<ResponseEvent *>(event)->m_response.release();
        // A retired responder still gets its queued events until destruction, so the answer is
        // freed unsent rather than leaked.
        if (isBadMagic())
            freeScpiResponse(response);
        else
            OnRespSend(response);
        return true;
    }
    if (event->type() == SrqEventType) {
        if (!isBadMagic())
            OnSrqRaise(static_cast<SrqEvent *>(event)->m_stb);
        return true;
    }
    return QObject::event(event);
}

void ZOScpiResponder::OnSrqRaise(unsigned char) { }

bool ZOScpiResponder::OnRespSendNow(SCPIRESP_T *)
{
    return false;
}

int ZOScpiResponder::OnTextSendNow(const char *, int, const void *)
{
    return -1;
}

// Called by the link under its mutex, so this object is alive.
void ZOScpiResponder::enqueueResponse(SCPIRESP_T *response)
{
    // Runs in the posting thread; a false result leaves the same record to the queued OnRespSend,
    // so it is never freed twice.
    if (!OnRespSendNow(response))
        enqueueQueued(response);
}

void ZOScpiResponder::enqueueQueued(SCPIRESP_T *response)
{
    QCoreApplication::postEvent(this, new ResponseEvent(response));
}

void ZOScpiResponder::enqueueSrq(unsigned char stb)
{
    QCoreApplication::postEvent(this, new SrqEvent(stb));
}

} // namespace zo4882
