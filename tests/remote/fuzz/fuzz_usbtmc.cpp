// libFuzzer target: the USBTMC transfer state as the endpoints drive it, and the control
// endpoint's class requests. The input is a run of operations, each one byte and its fields:
// 0 a Bulk-OUT transfer built from fields: message id (DEV_DEP_MSG_OUT, REQUEST_DEV_DEP_MSG_IN,
//   TRIGGER or any), bTag with its inverse (now and then broken), a transfer size that is honest,
//   short, long or any 32-bit value, attributes, term character, a length and the data, padded;
// 1 raw Bulk-OUT bytes (16-bit length, then the bytes); 2 an answer from the parser (16-bit
// length); 3 a Bulk-IN transfer taken; 4 a device clear; 5 a class request (bRequest from the
// USBTMC and USB488 set or any, wValue, wLength).

#include "platform/UsbGadget.h"
#include "remote/ZOMessageSplitter.h"
#include "remote/ZOUsbtmcService.h"
#include "remote/ZOUsbtmcTransfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

class Sink : public zo4882::ZOUsbtmcTransfer::Sink
{
public:
    int postInput(char *data, int len, bool eom, unsigned) override
    {
        if (len < 0 || len > zo4882::ZOUsbtmcTransfer::InputCapacity)
            __builtin_trap();
        zo4882::PARSER_SPLITTED_PACK pack;
        zo4882::ZOMessageSplitter::split(data, len, eom, &pack);
        return int(pack.rest - data);
    }
    void postTrigger(unsigned tag) override
    {
        if (tag > 0xff)
            __builtin_trap();
    }
    void answerDropped() override { }
    void queueError(int, const QString &) override { }
};

void checkBulkIn(const QByteArray &transfer)
{
    if (transfer.isEmpty())
        return;
    const auto *p = reinterpret_cast<const unsigned char *>(transfer.constData());
    const quint32 size = p[4] | p[5] << 8 | p[6] << 16 | quint32(p[7]) << 24;
    if (transfer.size() % 4 != 0 || transfer.size() < 12 || p[0] != 2
        || p[2] != static_cast<unsigned char>(~p[1]) || size > quint32(transfer.size() - 12)
        || transfer.size() - 12 - int(size) >= 4)
        __builtin_trap();
}

using zo4882::ZOUsbtmcTransfer;

quint32 le32(const uint8_t *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// One Bulk-OUT transfer from the fields at data; returns the bytes of the fields used.
size_t headerTransfer(const uint8_t *data, size_t size, QByteArray *transfer)
{
    static const unsigned char ids[] = { ZOUsbtmcTransfer::DEV_DEP_MSG_OUT,
        ZOUsbtmcTransfer::DEV_DEP_MSG_OUT,
        ZOUsbtmcTransfer::REQUEST_DEV_DEP_MSG_IN,
        ZOUsbtmcTransfer::TRIGGER };
    uint8_t f[10] = {};
    const size_t fields = std::min<size_t>(sizeof f, size);
    std::memcpy(f, data, fields);
    const unsigned char id = f[0] < 0xF0 ? ids[f[0] % 4] : f[0];
    const unsigned char tag = f[1];
    const unsigned char inverse = (f[2] & 0xF0) == 0xF0 ? f[3] : static_cast<unsigned char>(~tag);
    const size_t len = std::min<size_t>(f[4] | (f[5] & 0x1F) << 8, size - fields);
    quint32 transferSize = quint32(len);
    switch (f[5] >> 5) {
    case 5:
        transferSize = quint32(len) + 1 + f[6]; // more than the transfer holds
        break;
    case 6:
        transferSize = quint32(len) / 2; // less: the rest is fill
        break;
    case 7:
        transferSize = le32(f + 6); // any
        break;
    default:
        break;
    }
    QByteArray &t = *transfer;
    t = QByteArray(ZOUsbtmcTransfer::HeaderSize, '\0');
    t[0] = char(id);
    t[1] = char(tag);
    t[2] = char(inverse);
    for (int i = 0; i < 4; ++i)
        t[4 + i] = char(transferSize >> (8 * i));
    t[8] = char(f[8]); // EOM for DEV_DEP_MSG_OUT, TermCharEnabled for REQUEST_DEV_DEP_MSG_IN
    t[9] = char(f[9]);
    t.append(reinterpret_cast<const char *>(data + fields), int(len));
    t.append((4 - t.size() % 4) % 4, '\0');
    return fields + len;
}

void classRequest(const uint8_t *f, unsigned lastOut, unsigned lastIn)
{
    static const unsigned char requests[] = { 1, 2, 3, 4, 5, 6, 7, 64, 128, 160, 161, 162 };
    platform::UsbSetupPacket setup;
    setup.bmRequestType = 0xA1;
    setup.bRequest = f[0] < 0xF0 ? requests[f[0] % 12] : f[0];
    setup.wValue = quint16(f[1] | f[2] << 8);
    setup.wIndex = 0;
    setup.wLength = quint16(f[3] | f[4] << 8);
    const QByteArray answer = zo4882::ZOUsbtmcService::classAnswer(setup, lastOut, lastIn);
    if (answer.size() > 24)
        __builtin_trap();
    if (!answer.isEmpty() && setup.bRequest != 7 && answer.at(0) != 1)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Sink sink;
    ZOUsbtmcTransfer transfer(&sink);
    size_t at = 0;
    QByteArray built;
    while (at < size) {
        const int op = data[at++] % 6;
        const size_t left = size - at;
        switch (op) {
        case 0:
            at += headerTransfer(data + at, left, &built);
            transfer.bulkOut(
                built.constData(), std::min(built.size(), int(ZOUsbtmcTransfer::ReadSize)));
            break;
        case 1:
        case 2: {
            if (left < 2)
                return 0;
            const size_t len = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), left - 2);
            const char *bytes = reinterpret_cast<const char *>(data + at + 2);
            at += 2 + len;
            if (op == 1)
                transfer.bulkOut(bytes, int(std::min<size_t>(len, ZOUsbtmcTransfer::ReadSize)));
            else
                transfer.appendAnswer(bytes, int(len));
            break;
        }
        case 3: {
            bool more = false;
            checkBulkIn(transfer.takeBulkIn(&more));
            if (more != transfer.hasAnswer())
                __builtin_trap();
            break;
        }
        case 4:
            transfer.clear();
            if (transfer.hasAnswer() || transfer.heldInput() != 0)
                __builtin_trap();
            break;
        default: {
            uint8_t f[5] = {};
            std::memcpy(f, data + at, std::min<size_t>(sizeof f, left));
            at += std::min<size_t>(sizeof f, left);
            classRequest(f, transfer.lastBtagOut(), transfer.lastBtagIn());
            break;
        }
        }
        if (transfer.heldInput() < 0 || transfer.heldInput() > ZOUsbtmcTransfer::InputCapacity)
            __builtin_trap();
    }
    return 0;
}
