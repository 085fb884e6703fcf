#include "remote/ZOVxi11_SRQ.h"

#include "platform/OrderedMutex.h"
#include "remote/Vxi11LinkTable.h"
#include "remote/ZORpc.h"

#include <QTcpSocket>

#include <memory>
#include <vector>

namespace zo4882 {

std::atomic<quint32> ZOVxi11_SRQ::s_xid { 0 };

namespace {

struct Channel
{
    const void *core;
    std::unique_ptr<QThread> thread;
    ZOVxi11_SRQ *object; // lives in thread, deleted there as it ends
};

// Guards s_channels; a leaf: held only to change the list, start a channel's thread or post
// to the channels.
platform::OrderedMutex s_channelMutex { platform::LockRank::Leaf,
    "VXI-11 interrupt channel mutex" };
std::vector<Channel> s_channels;

void stop(std::vector<Channel> &channels)
{
    // Each channel is deleted in its own thread as that thread ends (deleteLater on finished).
    for (Channel &channel : channels) {
        platform::OtherThreadWait forTheChannel(
            channel.thread.get(), "interrupt channel thread at its end");
        channel.thread->quit();
        channel.thread->wait();
    }
}

} // namespace

ZOVxi11_SRQ::ZOVxi11_SRQ(
    const void *core, const QHostAddress &host, quint16 port, Vxi11LinkTable *links)
    : m_core(core)
    , m_host(host)
    , m_port(port)
    , m_links(links)
{
    connect(this, &ZOVxi11_SRQ::srqed, this, &ZOVxi11_SRQ::OnSRQ, Qt::QueuedConnection);
}

int ZOVxi11_SRQ::create(
    const void *core, const QHostAddress &host, quint16 port, Vxi11LinkTable *links)
{
    platform::OrderedLocker lock(&s_channelMutex);
    for (const Channel &channel : s_channels) {
        if (channel.core == core)
            return Vxi11Error::ChannelAlreadyEstablished;
    }
    if (int(s_channels.size()) >= MaxChannels)
        return Vxi11Error::OutOfResources;
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("vxi11-intr"));
    auto *object = new ZOVxi11_SRQ(core, host, port, links);
    object->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::finished, object, &QObject::deleteLater);
    thread->start();
    // The socket is made and connected in the channel's thread; no wait for the connection.
    QMetaObject::invokeMethod(object, &ZOVxi11_SRQ::connectToClient, Qt::QueuedConnection);
    s_channels.push_back({ core, std::move(thread), object });
    return Vxi11Error::None;
}

int ZOVxi11_SRQ::destroy(const void *core)
{
    std::vector<Channel> ended;
    {
        platform::OrderedLocker lock(&s_channelMutex);
        for (auto it = s_channels.begin(); it != s_channels.end(); ++it) {
            if (it->core == core) {
                ended.push_back(std::move(*it));
                s_channels.erase(it);
                break;
            }
        }
    }
    if (ended.empty())
        return Vxi11Error::ChannelNotEstablished;
    stop(ended);
    return Vxi11Error::None;
}

void ZOVxi11_SRQ::destroyAll()
{
    std::vector<Channel> ended;
    {
        platform::OrderedLocker lock(&s_channelMutex);
        ended.swap(s_channels);
    }
    stop(ended);
}

bool ZOVxi11_SRQ::exists(const void *core)
{
    platform::OrderedLocker lock(&s_channelMutex);
    for (const Channel &channel : s_channels) {
        if (channel.core == core)
            return true;
    }
    return false;
}

namespace {

// Under s_channelMutex, which keeps the channel's object alive: what read says of core's
// channel, -1 when there is none.
template <typename Read> qint64 readChannel(const void *core, Read read)
{
    platform::OrderedLocker lock(&s_channelMutex);
    for (const Channel &channel : s_channels) {
        if (channel.core == core)
            return read(*channel.object);
    }
    return -1;
}

} // namespace

qint64 ZOVxi11_SRQ::unsentPeak(const void *core)
{
    return readChannel(core, [](const ZOVxi11_SRQ &channel) {
        return channel.m_unsentPeak.load();
    });
}

qint64 ZOVxi11_SRQ::callsHeldBack(const void *core)
{
    return readChannel(core, [](const ZOVxi11_SRQ &channel) {
        return channel.m_callsHeldBack.load();
    });
}

void ZOVxi11_SRQ::srq()
{
    platform::OrderedLocker lock(&s_channelMutex);
    for (const Channel &channel : s_channels)
        emit channel.object->srqed();
}

void ZOVxi11_SRQ::connectToClient()
{
    m_socket = new QTcpSocket(this);
    // Replies of the client are not needed; reading them keeps its side from stalling.
    connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
        m_socket->readAll();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ZOVxi11_SRQ::unsentDrained);
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite);
}

void ZOVxi11_SRQ::OnSRQ()
{
    if (!m_socket)
        return;
    // A channel whose connection failed or ended has no client to call. One still connecting
    // keeps the calls and sends them once connected; flushing it now would fail and abort it.
    const QAbstractSocket::SocketState state = m_socket->state();
    if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ConnectingState
        && state != QAbstractSocket::HostLookupState)
        return;
    for (const QByteArray &handle : m_links->srqHandles(m_core)) {
        if (m_unsentHandles.contains(handle)) {
            ++m_callsHeldBack;
            continue;
        }
        QByteArray call;
        zostd::rpc::XdrWriter(&call)
            .u32(++s_xid)
            .u32(0) // CALL
            .u32(2) // RPC version
            .u32(Program)
            .u32(Version)
            .u32(ProcIntrSrq)
            .u32(0)
            .u32(0) // credential AUTH_NULL
            .u32(0)
            .u32(0) // verifier AUTH_NULL
            .opaque(handle.constData(), handle.size());
        m_socket->write(zostd::rpc::withRecordMark(call));
        m_unsentHandles.insert(handle);
    }
    if (state == QAbstractSocket::ConnectedState)
        m_socket->flush();
    const qint64 unsent = m_socket->bytesToWrite();
    if (unsent > m_unsentPeak.load())
        m_unsentPeak = unsent;
    unsentDrained();
}

void ZOVxi11_SRQ::unsentDrained()
{
    if (m_socket->bytesToWrite() == 0)
        m_unsentHandles.clear();
}

} // namespace zo4882
