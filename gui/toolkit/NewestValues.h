#pragma once

#include "platform/OrderedMutex.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// What other threads tell the screens (levels, limits, modes, ranges, options, protections, the
// program states) crosses here coalesced: every connection keeps one pending value, the newest,
// and the pending values are applied once per turn of the GUI thread's event loop, so that any
// number of changes costs the panel a bounded amount of work and memory. Every screen connects
// to the engine through follow().
//
//   NewestValues::follow(basic, &vek::Basic::currentUiChanged, this, &ViewSet::onCurrentChange);
//
// - Emitted in the receiver's thread (the panel's keys, the encoder, a setting made by a screen),
//   the slot runs at once, as with a direct connection, and drops an older value of the same
//   connection still pending: the newest value wins, whichever side gave it.
// - Emitted in another thread, the arguments replace the connection's pending value and the slot
//   runs with them at the next turn. Within a turn the pending values run in the order their
//   newest values were given: a mode change and a level change end as they would one by one.
//   A value given while the turn runs waits for the next turn, so one turn's work is bounded by
//   the number of connections.
// - A signal without arguments is an event: it runs once per turn however often it came, in its
//   place among the others (a state shown, a measurement complete, a cut-off cleared).
// - The connection ends with the sender or the receiver, or by QObject::disconnect() of the
//   handle returned; a value still pending then is dropped and never runs.
//
// The pending values are guarded by one leaf lock (nothing else is taken under it, nothing waits
// with it held); the slots run with no lock held. The turns are low-priority posted events of
// the GUI thread: a request posted to that thread at the same time (a load switch's start) runs
// first.
class NewestValues : public QObject
{
    Q_OBJECT

public:
    // slot: a member function of receiver or a functor (receiver is then its context), taking
    // the signal's leading arguments. receiver lives in the GUI thread and never moves.
    template <typename Sender,
        typename SignalClass,
        typename... Args,
        typename Receiver,
        typename Slot>
    static QMetaObject::Connection follow(
        const Sender *sender, void (SignalClass::*signal)(Args...), Receiver *receiver, Slot slot);

    // Runs the values pending now, as a turn does (tests and the benchmark).
    static void applyPending();
    // Values pending now, over every connection.
    static int pendingCount();

private:
    class Item;
    template <typename Tuple, typename Apply> class TypedItem;
    // Ends its item when the connection goes (the connection's functor owns it).
    struct Link
    {
        Link() = default;
        Link(const Link &) = delete;
        Link &operator=(const Link &) = delete;
        ~Link();
        std::shared_ptr<Item> item;
    };

    NewestValues();
    static NewestValues &hub();
    bool event(QEvent *event) override;

    // The item has a new value (filled in by store under the lock); the turn is posted unless
    // one is on its way. Any thread but the GUI thread.
    void give(Item &item, const std::function<void()> &store);
    // The item's value is superseded by one applied at once (GUI thread).
    void supersede(Item &item);
    // The connection has gone: nothing of it runs any more (any thread).
    void end(Item &item);
    void drop(Item &item, bool end);
    // One turn: the values pending at its start, oldest newest value first.
    void runTurn();
    void unlinkLocked(Item &item);

    // Guards the pending list, every item's value and links, the order counter and the flag.
    platform::OrderedMutex m_mutex { platform::LockRank::Leaf, "panel's pending screen values" };
    Item *m_first = nullptr; // the pending items, in the order of their newest values
    Item *m_last = nullptr;
    quint64 m_given = 0; // values given so far; each pending item holds its number
    bool m_turnPosted = false;
    int m_pending = 0;
    const int m_turnEvent;
};

class NewestValues::Item : public std::enable_shared_from_this<NewestValues::Item>
{
public:
    explicit Item(QObject *receiver)
        : m_receiver(receiver)
        , m_thread(receiver->thread())
    { }
    virtual ~Item() = default;
    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;

    // Moves the pending value out (under the hub's lock) into the slot's call with it, which
    // then runs without the lock.
    virtual std::function<void()> takeValue() = 0;

protected:
    friend class NewestValues;
    QPointer<QObject> m_receiver; // read in the GUI thread only
    QThread *const m_thread; // the receiver's, fixed at the connection
    // Under the hub's lock:
    std::shared_ptr<Item> m_self; // keeps a pending item alive until its turn
    Item *m_previous = nullptr;
    Item *m_next = nullptr;
    quint64 m_order = 0; // the number of its newest value while pending
    bool m_ended = false;
};

template <typename Tuple, typename Apply> class NewestValues::TypedItem : public Item
{
public:
    TypedItem(QObject *receiver, Apply apply)
        : Item(receiver)
        , m_apply(std::move(apply))
    { }

    template <typename... Args> void store(Args &&...args)
    {
        m_pending.emplace(std::forward<Args>(args)...);
    }
    // The slot at once, with the arguments as given (GUI thread).
    template <typename... Args> void call(Args &&...args)
    {
        Tuple values(std::forward<Args>(args)...);
        m_apply(values);
    }
    std::function<void()> takeValue() override
    {
        if (!m_pending)
            return {};
        Tuple values = std::move(*m_pending);
        m_pending.reset();
        return [this, values = std::move(values)]() mutable {
            m_apply(values);
        };
    }

private:
    Apply m_apply;
    std::optional<Tuple> m_pending; // under the hub's lock
};

namespace newestvalues {

// Whether slot takes the first N of Tuple's elements (after the object for a member function).
template <typename Slot, typename Object, typename Tuple, size_t... I>
constexpr bool takesLeading(std::index_sequence<I...>)
{
    if constexpr (std::is_member_function_pointer_v<Slot>)
        return std::is_invocable_v<Slot, Object *, std::tuple_element_t<I, Tuple> &...>;
    else
        return std::is_invocable_v<Slot &, std::tuple_element_t<I, Tuple> &...>;
}

// The most leading arguments the slot takes, as a signal's connection gives them.
template <typename Slot, typename Object, typename Tuple, size_t N = std::tuple_size_v<Tuple>>
constexpr size_t leadingArguments()
{
    if constexpr (takesLeading<Slot, Object, Tuple>(std::make_index_sequence<N>()))
        return N;
    else if constexpr (N == 0)
        return size_t(-1);
    else
        return leadingArguments<Slot, Object, Tuple, N - 1>();
}

template <typename Slot, typename Object, typename Tuple, size_t... I>
void callLeading(Slot &slot, Object *object, Tuple &values, std::index_sequence<I...>)
{
    if constexpr (std::is_member_function_pointer_v<Slot>)
        (object->*slot)(std::get<I>(values)...);
    else
        slot(std::get<I>(values)...);
}

} // namespace newestvalues

template <typename Sender, typename SignalClass, typename... Args, typename Receiver, typename Slot>
QMetaObject::Connection NewestValues::follow(
    const Sender *sender, void (SignalClass::*signal)(Args...), Receiver *receiver, Slot slot)
{
    static_assert(std::is_base_of_v<SignalClass, Sender>, "the signal is not the sender's");
    using Tuple = std::tuple<std::decay_t<Args>...>;
    constexpr size_t taken = newestvalues::leadingArguments<Slot, Receiver, Tuple>();
    static_assert(taken != size_t(-1), "the slot takes no leading arguments of the signal");
    // Made here, in the GUI thread, before any value is given.
    [[maybe_unused]] NewestValues &made = hub();
    Q_ASSERT_X(receiver->thread() == made.thread(),
        "NewestValues::follow",
        "the receiver is not in the GUI thread");
    auto apply = [receiver, slot](Tuple &values) mutable {
        newestvalues::callLeading(slot, receiver, values, std::make_index_sequence<taken>());
    };
    using Typed = TypedItem<Tuple, decltype(apply)>;
    auto item = std::make_shared<Typed>(receiver, std::move(apply));
    auto link = std::make_shared<Link>();
    link->item = item;
    Typed *typed = item.get();
    return QObject::connect(
        sender,
        signal,
        receiver,
        [link, typed](Args... args) {
            if (QThread::currentThread() == typed->m_thread) {
                hub().supersede(*typed);
                typed->call(std::forward<Args>(args)...);
                return;
            }
            hub().give(*typed, [&] {
                typed->store(std::forward<Args>(args)...);
            });
        },
        Qt::DirectConnection);
}
