/*
 * Cuts ONC-RPC call records out of the stream, runs each through answerCall() and sends any reply
 * in a record of its own.
 */
#include "remote/ZOTcpSession_Rpc.h"

#include "remote/ZORpc.h"

namespace zostd {

ZOTcpSession_Rpc::ZOTcpSession_Rpc(QTcpSocket *socket, int bufferSize)
    : ZOTcpSession(socket, bufferSize, Io::Descriptor)
{ }

void ZOTcpSession_Rpc::sendRecord(const QByteArray &body)
{
    sendAnyThread(rpc::withRecordMark(body));
}

int ZOTcpSession_Rpc::OnDataReceive(const unsigned char *data, int len)
{
    const unsigned char *record = nullptr;
    int recordLen = 0;
    // The bound is the buffer less the four bytes of a record mark.
    const int used = rpc::takeRecord(data, len, bufferSize() - 4, &m_record, &record, &recordLen);
    // Zero or less goes back to the session unchanged, and no call runs.
    if (used <= 0)
        return used;
    const QByteArray reply = answerCall(record, recordLen);
    if (!reply.isEmpty())
        sendRecord(reply);
    return used;
}

// -1 ends the connection.
int ZOTcpSession_Rpc::OnBufferFull(const unsigned char *, int)
{
    return -1;
}

} // namespace zostd
