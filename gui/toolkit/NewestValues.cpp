#include "gui/toolkit/NewestValues.h"

#include <QCoreApplication>
#include <QEvent>

NewestValues::Link::~Link()
{
    if (item)
        hub().end(*item);
}

NewestValues::NewestValues()
    : m_turnEvent(QEvent::registerEventType())
{ }

NewestValues &NewestValues::hub()
{
    // Made by the first connection, in the GUI thread, and never destroyed: a connection's end
    // may come from any thread until the process ends.
    static NewestValues *const instance = new NewestValues;
    return *instance;
}

void NewestValues::applyPending()
{
    hub().runTurn();
}

int NewestValues::pendingCount()
{
    NewestValues &self = hub();
    platform::OrderedLocker lock(&self.m_mutex);
    return self.m_pending;
}

bool NewestValues::event(QEvent *event)
{
    if (event->type() != m_turnEvent)
        return QObject::event(event);
    runTurn();
    return true;
}

void NewestValues::give(Item &item, const std::function<void()> &store)
{
    {
        platform::OrderedLocker lock(&m_mutex);
        if (item.m_ended)
            return;
        store();
        // The newest value goes last in the turn's order.
        if (item.m_self)
            unlinkLocked(item);
        else
            item.m_self = item.shared_from_this();
        item.m_order = ++m_given;
        item.m_previous = m_last;
        item.m_next = nullptr;
        (m_last ? m_last->m_next : m_first) = &item;
        m_last = &item;
        ++m_pending;
        if (std::exchange(m_turnPosted, true))
            return;
    }
    // Low priority: requests posted to the GUI thread meanwhile run ahead of the turn.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(m_turnEvent)), Qt::LowEventPriority);
}

void NewestValues::supersede(Item &item)
{
    drop(item, false);
}

void NewestValues::end(Item &item)
{
    drop(item, true);
}

void NewestValues::drop(Item &item, bool end)
{
    // Released once the lock has gone: the last reference may be this one.
    std::shared_ptr<Item> pending;
    std::function<void()> value;
    platform::OrderedLocker lock(&m_mutex);
    item.m_ended = item.m_ended || end;
    if (!item.m_self)
        return;
    unlinkLocked(item);
    pending = std::move(item.m_self);
    value = item.takeValue();
    lock.unlock();
}

void NewestValues::unlinkLocked(Item &item)
{
    (item.m_previous ? item.m_previous->m_next : m_first) = item.m_next;
    (item.m_next ? item.m_next->m_previous : m_last) = item.m_previous;
    item.m_previous = item.m_next = nullptr;
    --m_pending;
}

void NewestValues::runTurn()
{
    quint64 turnEnd = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        // Values given from here on post the next turn.
        m_turnPosted = false;
        turnEnd = m_given;
    }
    for (;;) {
        std::shared_ptr<Item> item;
        std::function<void()> call;
        {
            platform::OrderedLocker lock(&m_mutex);
            if (!m_first || m_first->m_order > turnEnd)
                return;
            Item &first = *m_first;
            unlinkLocked(first);
            item = std::move(first.m_self);
            call = first.takeValue();
        }
        // A receiver on its way out (between its own destructor and QObject's) is left alone.
        if (call && item->m_receiver)
            call();
    }
}
