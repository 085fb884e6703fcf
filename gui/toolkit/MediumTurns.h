#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The turns of the writes on the panel's storage media, one set for the whole program: a write
// on a medium (a stick made writable for it and read-only again after it) runs while no other
// write on that medium does, whichever page asked for it, so that no two remount pairs on one
// stick overlap. A read takes a turn as a write does, so that it never falls into a remount
// pair nor holds a file open under an unmount. Each asker (a page's file model) keeps an order
// of its own besides: its writes and the work it asks for after them run in the order asked
// for, so that a key acts on what the keys before it left. Writes and work that had to wait go
// on from the event loop. GUI thread only.
class MediumTurns : public QObject
{
public:
    // Ends a write: its owner calls it once the write and its way back are over.
    using Release = std::function<void()>;
    using Write = std::function<void(const Release &release)>;

    // The program's turns, made by the first call (in the GUI thread) and never destroyed.
    static MediumTurns *instance();

    // Runs write once asker's writes and work asked for before it have ended and no other write
    // on medium is under way or waits for it: within this call when nothing is in the way. A
    // write that asker's work asks for while it runs belongs to that work: it goes before what
    // asker asked for after the work.
    void write(QObject *asker, const QString &medium, const Write &write);
    // Runs read (done on return) in medium's turn, as write() runs a write that ends at once.
    void read(QObject *asker, const QString &medium, const std::function<void()> &read);
    // Runs work once asker's writes and work asked for before it have ended: within this call
    // when nothing waits.
    void afterWrites(QObject *asker, const std::function<void()> &work);
    // Drops what asker has waiting and frees the turns its writes hold: for an asker that goes,
    // whose writes' completions go uncalled with it.
    void forget(QObject *asker);

private:
    MediumTurns() = default;

    // A write whose asker's turn has come, waiting for its medium's.
    struct Pending
    {
        quint64 id;
        QObject *asker;
        Write write;
    };
    // One asker's order.
    struct Lane
    {
        QList<std::function<void()>> waiting; // work asked for while a write was in the way
        quint64 writing = 0; // the asker's write under way or waiting for its medium; 0: none
        int working = 0; // depth of the asker's work running now
    };
    // One medium's turn.
    struct Turn
    {
        quint64 holder = 0; // the write under way on the medium; 0: none
        QObject *holderAsker = nullptr;
        QList<Pending> waiting; // in the order their askers' turns came
    };

    void begin(QObject *asker, const QString &medium, const Write &write);
    void start(const QString &medium, const Pending &pending);
    void release(QObject *asker, const QString &medium, quint64 id);
    void runWork(QObject *asker, const std::function<void()> &work);
    // From the event loop: the completion that ended a write is still on the stack.
    void goOnLater();
    // Starts the writes whose media are free and runs the askers' waiting work.
    void goOn();

    QHash<QObject *, Lane> m_lanes;
    QHash<QString, Turn> m_turns; // by medium: /run/media's entry ("sda1", "setups")
    quint64 m_lastId = 0;
    bool m_goOnPosted = false;
};
