/*
 * Keeps pending step records and status reads in sending order, with at most one pending copy per
 * key and one status read. entriesOf() splits messages into write units numbered by message.
 * push() appends each unit and, through leave(), empties the earlier copy it replaces, while
 * m_records and m_statusRead index the pending copies. Left entries stay until sweep() compacts
 * them, and messages() joins neighbouring records of one message back together.
 */
#include "ioc/StepQueue.h"

#include <utility>

namespace ioc {

namespace {

// Left places swept out once there are this many and more than pending ones.
constexpr int SweepAfter = 64;

} // namespace

int StepQueue::unitLength(const QVector<quint32> &words, int at)
{
    // No count word follows the address. [A, 3, x, y, z] at 0 gives 5; with only four words it
    // gives 0.
    if (at + 1 >= words.size())
        return 0;
    const qint64 length = 2 + qint64(words.at(at + 1));
    return length <= words.size() - at ? int(length) : 0;
}

QVector<StepQueue::Entry> StepQueue::entriesOf(const QVector<StepMessage> &messages)
{
    QVector<Entry> entries;
    for (const StepMessage &message : messages) {
        // Every message, a status read included, takes the next number, so records of different
        // messages never merge.
        const quint64 number = ++m_messages;
        if (message.statusRead) {
            Entry read;
            read.message = number;
            read.statusRead = true;
            entries.append(read);
            continue;
        }
        const QVector<quint32> &words = message.words;
        for (int i = 0; i < words.size();) {
            Entry record;
            record.message = number;
            const int length = unitLength(words, i);
            const int size = length > 0 ? length : words.size() - i;
            record.keyed = length > 0;
            if (record.keyed)
                record.key = keyOf(words.at(i), words.at(i + 1));
            record.words = words.mid(i, size);
            entries.append(record);
            i += size;
        }
    }
    return entries;
}

void StepQueue::append(const QVector<StepMessage> &messages)
{
    for (Entry &entry : entriesOf(messages))
        push(std::move(entry));
    sweep();
}

void StepQueue::prepend(const QVector<StepMessage> &messages)
{
    if (messages.isEmpty())
        return;
    // A fresh queue puts the given-back entries first, and m_messages carries over so new numbers
    // stay unique.
    StepQueue queue;
    queue.m_messages = m_messages;
    for (Entry &entry : queue.entriesOf(messages))
        queue.push(std::move(entry));
    // The pending entries come after, so each takes the place of a given-back copy.
    for (Entry &entry : m_entries) {
        // Left entries are dropped here, so the new queue's m_left counts only the given-back
        // copies that lose their place.
        if (entry.pending)
            queue.push(std::move(entry));
    }
    queue.sweep();
    *this = std::move(queue);
}

QVector<StepMessage> StepQueue::messages() const
{
    QVector<StepMessage> out;
    quint64 last = 0; // the message of the last record put out; 0 after a status read
    for (const Entry &entry : m_entries) {
        if (!entry.pending)
            continue;
        if (entry.statusRead) {
            out.append(StepMessage { true, {} });
            last = 0;
        } else if (last != 0 && entry.message == last) {
            out.last().words += entry.words;
        } else {
            out.append(StepMessage { false, entry.words });
            last = entry.message;
        }
    }
    return out;
}

void StepQueue::push(Entry entry)
{
    const int index = m_entries.size();
    if (entry.keyed) {
        const auto it = m_records.constFind(entry.key);
        // The older copy leaves, and the key now names the new one at the end.
        if (it != m_records.constEnd())
            leave(it.value());
        m_records.insert(entry.key, index);
    } else if (entry.statusRead) {
        if (m_statusRead >= 0)
            leave(m_statusRead);
        m_statusRead = index;
    }
    m_entries.append(std::move(entry));
}

void StepQueue::leave(int index)
{
    Entry &entry = m_entries[index];
    entry.pending = false;
    // Releases the words at once, so a left entry costs little until the sweep.
    entry.words = {};
    ++m_left;
    if (entry.statusRead)
        m_statusRead = -1;
    else if (entry.keyed)
        m_records.remove(entry.key);
}

void StepQueue::sweep()
{
    // 64 left with 63 pending sweeps; 100 left with 200 pending does not.
    if (m_left < SweepAfter || m_left <= size())
        return;
    QVector<Entry> entries;
    entries.reserve(size());
    // Dropping entries shifts positions, so both indices are rebuilt from the new ones.
    m_records.clear();
    m_statusRead = -1;
    for (Entry &entry : m_entries) {
        if (!entry.pending)
            continue;
        if (entry.keyed)
            m_records.insert(entry.key, entries.size());
        else if (entry.statusRead)
            m_statusRead = entries.size();
        entries.append(std::move(entry));
    }
    m_entries = std::move(entries);
    m_left = 0;
}

} // namespace ioc
