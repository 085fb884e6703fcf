#pragma once

#include "platform/OrderedMutex.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <memory>

class QSocketNotifier;
class QTcpSocket;

namespace zo4882 {
class ZOFlowControl;
} // namespace zo4882

namespace zostd {

// One accepted TCP connection, running in a thread of its own (made by ZOTcpService). Received
// bytes gather in a fixed buffer of bufferSize bytes and are handed to the protocol's frame
// decoder OnDataReceive(). Socket, buffer and everything the subclass keeps are touched only in
// the session thread; other threads answer through answerPort() or sendAnyThread().
//
// Io::Descriptor: from the thread's start the session reads and writes the connection's
// descriptor itself (the socket object is closed and then only names the connection): recv()
// straight into the buffer until the descriptor is empty, without the socket's byte count,
// second buffer and signals. Such a protocol connects nothing to the socket's signals.
//
// Flow control: every session keeps its flow control (zo4882::ZOFlowControl, shared with the
// messages it posts). While the bytes handed over for sending and not yet taken by the kernel
// (unsentBytes()) pass its bound, the session reads nothing, so TCP holds back a client that
// sends more than it reads; reading resumes as they drain. A protocol adds its own reasons to
// wait (its bound of messages in the parser, a lock) in mayReceive().
//
// Lifecycle: thread started (buffer allocated) -> receiving -> (Io::Descriptor, the peer ended
// its sending side and OnInputEnded() asked for it: writing the answers still due until
// endAfterAnswers()) -> closed (peer disconnect, decoder result below 0, or the service
// stopping; OnSessionClose() runs exactly once) -> lingering, when OnSessionClose() asked for
// it -> deleted in its own thread when that thread ends.
class ZOTcpSession : public QObject
{
    Q_OBJECT

public:
    // Thread-safe way to hand answers to a session: holders keep the port, never the session,
    // so a session that has ended is noticed instead of touched after it was freed.
    class AnswerPort
    {
    public:
        // Any thread. Queues the answer for one write in the session thread; false when the
        // session has already closed (the answer is dropped).
        bool post(const QByteArray &answer);
        // Any thread. Queues a note the peer may do without: the session thread drops it
        // while the session's unsent bytes pass its flow control's bound, so a client that
        // never reads gets no more of them. False when the session has already closed.
        bool postNote(const QByteArray &note);
        // Any thread. Queues resumeReceive() in the session thread, for input that mayReceive()
        // held back; false when the session has already closed.
        bool resume();
        // Any thread. Emits the session's lciActivated() (queued to the session thread, which
        // closes a HiSLIP connection); false when the session has already closed.
        bool activateLci();
        // Any thread. Queues endAfterAnswers() in the session thread; false when the session
        // has already closed.
        bool endAfterAnswers();

    private:
        friend class ZOTcpSession;
        bool queue(const QByteArray &bytes, bool note);
        // Guards m_session, cleared by the session when it closes.
        platform::OrderedMutex m_mutex { platform::LockRank::SessionPort, "session answer port" };
        ZOTcpSession *m_session = nullptr;
    };

    enum class Io {
        Socket, // the socket object reads and writes
        Descriptor, // the session uses the descriptor itself (see above)
    };

    // Takes ownership of the socket (it becomes a child). bufferSize is the protocol's fixed
    // receive buffer, in bytes. Called by the service subclass in the listener thread.
    ZOTcpSession(QTcpSocket *socket, int bufferSize, Io io = Io::Socket);
    ~ZOTcpSession() override;

    // Any thread: whether the peer has ended the connection of a duplicate of its descriptor
    // (duplicateDescriptor()), or the connection failed; does not wait.
    static bool peerEnded(int duplicate);
    int bufferSize() const { return m_bufferSize; }
    // Session thread: bytes handed over for sending that the kernel has not taken yet (those
    // other threads queued for this thread included).
    qint64 unsentBytes() const;
    std::shared_ptr<AnswerPort> answerPort() const { return m_answerPort; }
    // The session's flow control, shared with the messages it posted (any thread). Its wake-up
    // resumes reading (queued to the session thread) until the session is destroyed.
    std::shared_ptr<zo4882::ZOFlowControl> flowControl() const { return m_flow; }

signals:
    // The session has closed; its thread quits (connected directly, QThread::quit is
    // thread-safe) and the session is deleted when the thread ends.
    void finished();
    // Emitted from any thread (the LAN configuration reset); OnLciActivate() runs queued in
    // the session thread.
    void lciActivated();

public slots:
    void OnThreadStart();
    void OnClose();
    void OnReceive();
    // Reads and decodes again after mayReceive() or the bound of unsent bytes had stopped it,
    // also the bytes already held. Called during a pass (an answer written while decoding), it
    // leaves the looking again to that pass.
    void resumeReceive();
    virtual void OnLciActivate();
    // Connected directly to the session thread's finished(): closes a session that is still
    // open (the service is stopping) and schedules the deletion.
    void OnThreadFinish();

protected:
    // The frame decoder, called with the start of the buffer and the fill count. Returns the
    // number of bytes used at the front of the buffer (> 0), 0 to keep everything and wait for
    // more, or < 0 to close the connection. It may lower the fill count with setFillCount().
    // It is called again without new bytes while it used some and bytes remain.
    virtual int OnDataReceive(const unsigned char *data, int len) = 0;
    // Runs once in the session thread when it starts, before the first bytes are decoded.
    // Base: nothing.
    virtual void OnSessionOpen();
    // The protocol's clean-up; runs once, in the session thread, when the session closes.
    virtual void OnSessionClose() = 0;
    // Called when the buffer is full and the decoder used nothing: no further byte could be read
    // and the socket would never signal again. Returns the bytes to drop at the front (at least
    // one is dropped), or < 0 to close. Base: the whole buffer, so reading goes on.
    virtual int OnBufferFull(const unsigned char *data, int len);
    // Asked before every read and decode, after the bound of unsent bytes: false holds the
    // input where it is (the socket's own buffer fills and the peer is pushed back) until
    // resumeReceive(); a decoder that used nothing of a full buffer meanwhile keeps it too. Not
    // asked once the input has ended (the connection closing): what is held is decoded then.
    // Base: true.
    virtual bool mayReceive() const;
    // Io::Descriptor: the peer has ended its sending side (or reset the connection) and all its
    // input has been decoded. True keeps the connection open for the answers still due: nothing
    // more is read, and the session closes at endAfterAnswers(), once its unsent bytes went
    // out, or when the service stops. Base: false, the session closes now.
    virtual bool OnInputEnded();
    // The connection is closing: the decoder is offered the last of the input, all of it.
    bool inputEnded() const { return m_inputEnded; }

    // Session thread. One socket write per answer, sent at once (the socket has TCP_NODELAY).
    // Returns the bytes queued, or -1 when the connection is gone.
    qint64 sendAnswer(const QByteArray &answer);
    // Session thread: sendAnswer(), unless the unsent bytes pass the flow control's bound
    // (then the note is dropped: see AnswerPort::postNote()).
    void sendNote(const QByteArray &note);
    // Any thread, for protocols whose answers are made elsewhere (the parser's thread): once
    // openDirect() ran, the message leaves at once as one non-blocking send on the session's own
    // duplicate of the socket's descriptor, while nothing waits in the socket; otherwise, and
    // after a partial send, sendAnswer() writes it in the session thread, in order, until the
    // socket has written everything out. Callers may hold their own locks: see m_directMutex.
    void sendAnyThread(const QByteArray &message);
    void sendAnyThread(const char *message, int length);
    // Session thread, once the connection is up: sendAnyThread() may send directly from now on.
    // With Io::Descriptor that holds from the start.
    void openDirect();
    // Any thread: nothing leaves directly any more; the duplicate descriptor is closed (with
    // Io::Descriptor the connection's own stays open until the session ends). Called by the
    // session when it closes, and by a protocol before it closes the socket itself.
    void closeDirect();

    // Session thread. Closes the connection after pending answers went out; ends the session.
    void closeConnection();
    // Session thread, from OnSessionClose(): the thread keeps running after the close (nothing
    // more is read or written through the socket) until finishLinger() or the service stopping.
    void lingerAfterClose() { m_lingering = true; }
    // Session thread: ends a lingering session's thread; nothing otherwise.
    void finishLinger();
    // Session thread: the answers OnInputEnded() waited for are out or will not come; the
    // session closes once what is unsent went out. Nothing when it was not waiting.
    void endAfterAnswers();

    QTcpSocket *socket() const { return m_socket; }
    // Session thread: a duplicate of the connection's descriptor, for another thread to see the
    // peer's end by (poll); the caller closes it. -1 when the connection is gone.
    int duplicateDescriptor();
    int fillCount() const { return m_fill; }
    // Only lowers: a decoder that edits the held bytes in place (line editing) drops the tail.
    void setFillCount(int fill);

private:
    // Reads and decodes until the socket is drained or stuck; fresh: held bytes not yet offered.
    void receive(bool fresh);
    // Whether the input is held now: the unsent bytes pass the bound, or mayReceive() says so.
    bool holdsInput();
    // Session thread, from the event loop: some unsent bytes left; reading resumes when the
    // bound had stopped it.
    void unsentDrained();
    // Up to room bytes into to: their count, 0 for none now, -1 when the input has ended or
    // failed. *more: the descriptor may hold further bytes (Io::Descriptor).
    qint64 readInput(char *to, qint64 room, bool *more);
    // Io::Descriptor, session thread: takes the connection from the socket object at start
    // (with the bytes it already holds); false when the connection is gone already.
    bool takeDescriptor();
    // Io::Descriptor: sends what the descriptor takes and keeps the rest for onWritable().
    qint64 sendOwn(const char *data, int length);
    void onWritable();
    // Io::Descriptor: the notifiers go and the descriptor is closed; session thread.
    void releaseDescriptor();
    void endSession();
    void detachAnswerPort();
    // Session thread, when the socket's write buffer may have drained: direct sending resumes
    // once no queued message is left and the socket holds no unsent bytes.
    void resumeDirect();

    QTcpSocket *const m_socket;
    const int m_bufferSize;
    Io m_io; // Socket when the connection had already ended before the session took it over
    // Io::Descriptor: children watching m_descriptor, and the bytes a send could not take yet.
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_output;
    std::unique_ptr<unsigned char[]> m_buffer; // allocated in the session thread, not cleared
    int m_fill = 0; // bytes held at the front of m_buffer
    bool m_closing = false; // closeConnection() ran: nothing more is decoded
    bool m_inputEnded = false; // the connection is closing: mayReceive() no longer holds input
    bool m_closed = false;
    bool m_lingering = false; // closed, and the thread waits for finishLinger()
    bool m_awaitingAnswers = false; // OnInputEnded() holds the close until endAfterAnswers()
    bool m_receiving = false; // inside receive()
    bool m_heldForUnsent = false; // reading stopped at the bound of unsent bytes
    const std::shared_ptr<AnswerPort> m_answerPort;
    const std::shared_ptr<zo4882::ZOFlowControl> m_flow;

    // Guards m_descriptor, m_direct and m_queued. Taken inside the locks a protocol holds while
    // it sends (HiSLIP's table mutex, a responder's link mutex, VXI-11's link states), never
    // the other way round.
    platform::OrderedMutex m_directMutex { platform::LockRank::SessionDirect,
        "session direct-send mutex" };
    // Own duplicate of the socket's descriptor (Io::Descriptor: the connection itself, set and
    // closed in the session thread), -1 once closed.
    int m_descriptor = -1;
    bool m_direct = false; // messages may be sent at once on m_descriptor
    int m_queued = 0; // messages handed to the session thread and not yet written
    std::atomic<qint64> m_queuedBytes { 0 }; // their bytes; read without the mutex
    std::atomic<unsigned> m_sends { 0 }; // sendAnyThread() calls so far, from any thread
};

} // namespace zostd
