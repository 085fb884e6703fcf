/*
 * Runs the VXI-11 abort channel. It answers only the null procedure and device_abort and refuses
 * every other procedure. device_abort looks its link id up in the link table shared with the core
 * channel's delegate. The service makes one such session for each connection.
 */
#include "remote/ZOTcpSession_Vxi11Async.h"

#include "remote/ZORpc.h"
#include "remote/ZOVxi11CoreDelegate.h"

namespace zo4882 {

using namespace zostd;

namespace {
constexpr quint32 ProcNull = 0;
constexpr quint32 ProcDeviceAbort = 1;
} // namespace

ZOTcpSession_Vxi11Async::ZOTcpSession_Vxi11Async(QTcpSocket *socket)
    : ZOTcpSession_Rpc(socket, BufferSize)
{ }

QByteArray ZOTcpSession_Vxi11Async::answer(const unsigned char *record, int len)
{
    rpc::Call call;
    QByteArray refusal;
    // A record that is not a call to this program and version gets the refusal built by
    // acceptCall().
    if (!rpc::acceptCall(record, len, Program, Version, &call, &refusal))
        return refusal;
    if (call.proc == ProcNull)
        return rpc::successReply(call.xid);
    // Any procedure other than the two known ones is refused with ProcUnavail.
    if (call.proc != ProcDeviceAbort)
        return rpc::acceptedReply(call.xid, rpc::ProcUnavail);
    rpc::XdrReader in(call.args, call.argsLen);
    const qint32 lid = qint32(in.u32());
    // Too short to hold a link id: GarbageArgs.
    if (!in.ok())
        return rpc::acceptedReply(call.xid, rpc::GarbageArgs);
    QByteArray reply = rpc::successReply(call.xid);
    // The reply carries None when the table found and aborted the link, and InvalidLinkId
    // otherwise.
    rpc::XdrWriter(&reply).u32(
        ZOVxi11CoreDelegate::s_linkTable.abort(lid) ? Vxi11Error::None : Vxi11Error::InvalidLinkId);
    return reply;
}

ZOTcpService_Vxi11Async::ZOTcpService_Vxi11Async(quint16 port, const QHostAddress &address)
    : ZOTcpService(port, address)
{ }

ZOTcpService_Vxi11Async::~ZOTcpService_Vxi11Async()
{
    stop();
}

ZOTcpSession *ZOTcpService_Vxi11Async::createProtocolSpecificSession(QTcpSocket *socket)
{
    return new ZOTcpSession_Vxi11Async(socket);
}

} // namespace zo4882
