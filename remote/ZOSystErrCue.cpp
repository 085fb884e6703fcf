/*
 * Keeps the error queue together with its share of the status bits. cue() appends under the
 * queue's mutex and raises error-available and the class bit, decue() removes the oldest entry,
 * and clear() and clearWithStatus() discard every entry. Each mutating call declares its
 * NotifyHold before taking the lock and calls the hook only after both are released.
 */
#include "remote/ZOSystErrCue.h"

#include "platform/ScpiError.h"
#include "remote/ISystErrCustom.h"
#include "remote/ZOErrorClass.h"
#include "remote/ZO_ESR_REGISTER.h"
#include "remote/ZO_STB_REGISTER.h"

namespace zo4882 {

ZOSystErrCue::ZOSystErrCue(ZO_STB_REGISTER *stb, ZO_ESR_REGISTER *esr)
    : m_stb(stb)
    , m_esr(esr)
{ }

int ZOSystErrCue::cue(const SYST_ERR_INFO &e)
{
    if (e.code() == 0)
        return 1;
    SYST_ERR_INFO queued;
    {
        // Service requests raised here go out after the queue's mutex is released.
        ZO_STB_REGISTER::NotifyHold hold;
        platform::OrderedLocker lock(&m_mutex);
        // Check and append under one lock, so concurrent posts never exceed 16 entries.
        if (m_entries.size() >= MaxEntries) {
            // When full, e is dropped if the newest entry is already -350, so -350 is queued once.
            // Otherwise the newest entry is replaced: with 16 entries, the 16th is removed and
            // -350 appended, so the count stays 16.
            if (m_entries.last().code() == OverflowCode)
                return 1;
            m_entries.removeLast();
            queued = SYST_ERR_INFO(OverflowCode, INTF_PANEL, QString());
        } else {
            queued = e;
        }
        m_stb->setCondition(ZO_STB_REGISTER::ErrorAvailable, 1);
        // A classBit() of 0 sets no event bit, but error-available is set either way.
        if (const unsigned char classBit = ZOErrorClass::classBit(queued.code()))
            m_esr->setCondition(classBit, 1);
        m_entries.append(queued);
    }
    // The hook sees what was actually queued: -350 in place of a lost e.
    if (ISystErrCustom *h = hook())
        h->OnQueue(queued);
    return 1;
}

SYST_ERR_INFO ZOSystErrCue::decue()
{
    SYST_ERR_INFO oldest;
    {
        ZO_STB_REGISTER::NotifyHold hold;
        platform::OrderedLocker lock(&m_mutex);
        if (m_entries.isEmpty())
            return oldest;
        oldest = m_entries.takeFirst();
        // Only the removal that empties the queue clears 0x04 and every class bit, so class bits
        // of entries already taken stay set while any entry remains.
        if (m_entries.isEmpty()) {
            m_stb->setCondition(ZO_STB_REGISTER::ErrorAvailable, 0);
            m_esr->setCondition(ZO_ESR_REGISTER::ErrorClasses, 0);
        }
    }
    // Outside the mutex, so the hook may read the queue or post without deadlock.
    if (ISystErrCustom *h = hook())
        h->OnDequeue(oldest);
    return oldest;
}

// Takes no lock, because the hook pointer is atomic.
QString ZOSystErrCue::getMessage(short code) const
{
    if (const char *text = ScpiError::standardText(code))
        return QString::fromLatin1(text);
    if (ISystErrCustom *h = hook())
        return h->getMessage(code);
    return QString();
}

int ZOSystErrCue::count() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_entries.size();
}

QVector<SYST_ERR_INFO> ZOSystErrCue::snapshot() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_entries;
}

void ZOSystErrCue::clear()
{
    bool discarded = false;
    {
        ZO_STB_REGISTER::NotifyHold hold;
        platform::OrderedLocker lock(&m_mutex);
        discarded = discardLocked();
    }
    // OnEmpty fires only when entries were actually discarded.
    if (ISystErrCustom *h = hook(); h && discarded)
        h->OnEmpty();
}

void ZOSystErrCue::clearWithStatus()
{
    bool discarded = false;
    {
        ZO_STB_REGISTER::NotifyHold hold;
        platform::OrderedLocker lock(&m_mutex);
        // The registers are reset even on an empty queue; discardLocked() then returns false and
        // no OnEmpty follows.
        m_esr->clearEvent();
        m_esr->resetCondition();
        m_stb->resetCondition();
        discarded = discardLocked();
    }
    if (ISystErrCustom *h = hook(); h && discarded)
        h->OnEmpty();
}

// The caller holds m_mutex. Returns whether anything was discarded.
bool ZOSystErrCue::discardLocked()
{
    if (m_entries.isEmpty())
        return false;
    m_entries.clear();
    m_stb->setCondition(ZO_STB_REGISTER::ErrorAvailable, 0);
    m_esr->setCondition(ZO_ESR_REGISTER::ErrorClasses, 0);
    return true;
}

} // namespace zo4882
