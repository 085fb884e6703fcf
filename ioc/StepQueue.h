#pragma once

#include <QHash>
#include <QVector>

namespace ioc {

// One item of a program transfer, in sending order: a message (one step's changed records as
// write units back to back: address, word count, the words) or, with statusRead, a read of the
// status block.
struct StepMessage
{
    bool statusRead = false;
    QVector<quint32> words;
};

// The writer's step records and status reads not yet taken, in sending order. It holds at most
// one copy of each record (a write unit, known by its address and word count) and one status
// read, whatever its callers give: a record given again leaves its old place for the new one,
// further on, and a new status read takes the place of the one pending (it is read later,
// never earlier). So its length is bounded by the records the controller holds.
//
// append() and holds() cost what they are given, not what is queued (a keyed look-up per record;
// the left places are swept out once they outnumber the pending ones, which spreads over the
// appends); prepend() and messages() cost the queue's length, which the records bound. No lock of
// its own: the writer's shadow-register mutex guards it.
class StepQueue
{
public:
    // Queues messages at the end.
    void append(const QVector<StepMessage> &messages);
    // Queues messages given back by a cycle that did not send them, ahead of the pending ones;
    // a record or status read pending again keeps its newer place and the given-back copy goes.
    void prepend(const QVector<StepMessage> &messages);
    // Whether a copy of the record known by key (address << 32 | word count) is pending.
    bool holds(quint64 key) const { return m_records.contains(key); }
    // What is pending, records of one message together, in order. Costs the queue's length:
    // call it on a queue taken out of the writer's (std::exchange), with the mutex free.
    QVector<StepMessage> messages() const;
    // Records and status reads pending.
    int size() const { return m_entries.size() - m_left; }
    bool isEmpty() const { return size() == 0; }

    static quint64 keyOf(quint32 address, quint32 count)
    {
        return (quint64(address) << 32) | count;
    }
    // The length of the write unit at words[at], 0 when words end before it does.
    static int unitLength(const QVector<quint32> &words, int at);

private:
    struct Entry
    {
        quint64 key = 0;
        quint64 message = 0; // records with the same number and no other between go together
        bool statusRead = false;
        bool keyed = false; // a complete write unit; an incomplete tail is never replaced
        bool pending = true; // false once a later copy took its place
        QVector<quint32> words;
    };

    // The entries of messages, each record a write unit of its own, numbered by message.
    QVector<Entry> entriesOf(const QVector<StepMessage> &messages);
    void push(Entry entry);
    void leave(int index);
    void sweep();

    QVector<Entry> m_entries;
    int m_left = 0; // entries that are no longer pending
    QHash<quint64, int> m_records; // key -> index of the pending copy
    int m_statusRead = -1; // index of the pending status read
    quint64 m_messages = 0; // message numbers given
};

} // namespace ioc
