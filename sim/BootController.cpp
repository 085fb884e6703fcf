/*
 * Simulates the board's boot side. receive splits message words into length-prefixed frames
 * checked by CRC. A good one-word write to BootRegister drives a reset-and-release state machine
 * over the Flash, Isp and Reset modes. Releasing into ISP erases the disk, and releasing into
 * flash after ISP installs the disk's firmware.bin. tick, called with the current time, attaches
 * the disk once ISP has been routed to the controller for the configured delay, and detaches it
 * when routing ends. Frames and events go into a log of bounded size.
 */
#include "sim/BootController.h"

#include "sim/ControlText.h"

#include <QCryptographicHash>

namespace sim {

namespace {
// Joins the words as hexWord strings separated by spaces, for log lines.
QString words(const quint32 *w, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << hexWord(w[i]);
    return out.join(QLatin1Char(' '));
}
} // namespace

// The ISP timer starts at construction time; tick measures the disk delay from the later of this
// time and the time routing began.
BootController::BootController(const QString &root, qint64 nowUs)
    : m_disk(root)
    , m_ispSinceUs(nowUs)
{ }

QString BootController::modeName(Mode mode)
{
    switch (mode) {
    case Mode::Flash:
        return QStringLiteral("flash");
    case Mode::Isp:
        return QStringLiteral("isp");
    case Mode::Reset:
        return QStringLiteral("reset");
    }
    return QString();
}

// Bitwise on purpose: the tool computes the same CRC from a table, so each checks the other.
quint16 BootController::crc16(const quint32 *words, int count)
{
    // Each word is fed high byte first into a CRC that starts at 0xFFFF and uses polynomial
    // 0x1021, one bit at a time.
    quint16 crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            crc ^= quint16(((words[i] >> shift) & 0xFF) << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        }
    }
    return crc;
}

void BootController::receive(const QVector<quint32> &message, qint64 nowUs)
{
    ++m_messages;
    const quint32 *w = message.constData();
    int at = 0;
    // Frame layout: word 0 is the address, word 1 the count n, then n data words, then a CRC word,
    // so each frame takes n + 3 words.
    while (at < message.size()) {
        const int left = message.size() - at;
        const quint32 n = left >= 2 ? w[at + 1] : 0;
        // A zero count, a count longer than the words left allow, or fewer than four words left
        // ends the whole message as one bad frame. E.g. with 6 words left and n = 4, the frame
        // needs 7 words, so it fails.
        if (left < 4 || n == 0 || n > quint32(left - 3)) {
            // The controller cannot find the next frame's start: the rest of the chip select
            // is lost.
            ++m_badFrames;
            record(QStringLiteral("%1 frame %2 length %3")
                       .arg(nowUs)
                       .arg(m_messages)
                       .arg(words(w + at, qMin(left, 64))));
            return;
        }
        frame(w + at, int(n) + 3, nowUs);
        at += int(n) + 3;
    }
}

void BootController::frame(const quint32 *f, int count, qint64 nowUs)
{
    const quint32 sent = f[count - 1];
    // The CRC covers every word except the last, and it is compared with that whole 32-bit word,
    // so a CRC word with upper bits set fails.
    bool good = sent == crc16(f, count - 1);
    // Forced corruption is used up one frame at a time and turns even a frame with a good CRC into
    // a logged CRC failure.
    if (m_corrupt > 0) {
        --m_corrupt;
        good = false;
    }
    record(QStringLiteral("%1 frame %2 %3 %4")
               .arg(nowUs)
               .arg(m_messages)
               .arg(good ? QStringLiteral("ok") : QStringLiteral("crc"))
               .arg(words(f, qMin(count, 64))));
    if (!good) {
        ++m_badFrames;
        return;
    }
    // Only a one-word write to BootRegister acts; every other good frame is only logged.
    if (f[0] == BootRegister && f[1] == 1)
        bootWrite(f[2], nowUs);
}

void BootController::bootWrite(quint32 value, qint64 nowUs)
{
    // Bit 0x2 releases reset, and bit 0x4 selects flash instead of ISP.
    const bool run = value & 0x2;
    const bool flash = value & 0x4;
    if (!run) {
        // Entering reset saves the prior mode and the start time and drops the disk. Repeated
        // reset writes only update the selection and do not restart the timer.
        if (m_mode != Mode::Reset) {
            m_modeBeforeReset = m_mode;
            m_resetSinceUs = nowUs;
            detachDisk(nowUs);
        }
        m_mode = Mode::Reset;
        m_resetSelectsFlash = flash;
        event(nowUs, QStringLiteral("reset held, %1 selected").arg(flash ? "flash" : "isp"));
        return;
    }
    if (m_mode != Mode::Reset) {
        event(nowUs, QStringLiteral("boot ignored: release without a reset"));
        return;
    }
    // Integer milliseconds for the log; e.g. a reset at 1000 µs and a release at 1500 µs log 0 ms.
    const qint64 heldMs = (nowUs - m_resetSinceUs) / 1000;
    // A release is refused when reset was held shorter than MinResetUs or when its selection
    // differs from the one made in reset. The board then returns to the mode it had before reset,
    // with the disk left detached until tick attaches it again.
    if (nowUs - m_resetSinceUs < MinResetUs || flash != m_resetSelectsFlash) {
        event(nowUs,
            flash != m_resetSelectsFlash
                ? QStringLiteral("boot ignored: reset selected %1, release %2")
                      .arg(m_resetSelectsFlash ? "flash" : "isp", flash ? "flash" : "isp")
                : QStringLiteral("boot ignored: reset held %1 ms, less than %2 ms")
                      .arg(heldMs)
                      .arg(MinResetUs / 1000));
        m_mode = m_modeBeforeReset;
        return;
    }
    event(nowUs,
        QStringLiteral("boot %1 after a reset of %2 ms").arg(flash ? "flash" : "isp").arg(heldMs));
    release(flash, nowUs);
}

void BootController::release(bool flash, qint64 nowUs)
{
    if (!flash) {
        m_mode = Mode::Isp;
        m_ispSinceUs = nowUs;
        // Every entry into ISP erases the disk and restarts the ISP timer that tick uses.
        m_disk.erase();
        return;
    }
    m_mode = Mode::Flash;
    // Firmware is taken from the disk only when the flash boot follows ISP mode; a reset from
    // flash back into flash keeps the current image.
    if (m_modeBeforeReset != Mode::Isp)
        return;
    bool present = false;
    const QByteArray image = m_disk.firmware(&present);
    // A missing firmware.bin keeps the old image, while an empty but present file replaces it with
    // an empty one.
    if (!present) {
        event(nowUs, QStringLiteral("firmware kept: no firmware.bin on the ISP disk"));
        return;
    }
    m_firmware = image;
    event(nowUs,
        QStringLiteral("firmware installed %1 %2")
            .arg(image.size())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex())));
}

void BootController::tick(qint64 nowUs)
{
    // m_routedSinceUs is -1 while ISP is not routed and otherwise holds the time routing began.
    const bool routed = m_mode == Mode::Isp && m_disk.routedToController();
    if (!routed)
        m_routedSinceUs = -1;
    else if (m_routedSinceUs < 0)
        m_routedSinceUs = nowUs;
    // The delay counts from whichever came later, entering ISP or routing. E.g. ISP at 0 µs,
    // routing at 5000 µs and a 10 ms delay attach the disk on the first tick at 15000 µs or later.
    const qint64 since = qMax(m_ispSinceUs, m_routedSinceUs);
    const bool show = routed && m_diskDelayMs >= 0 && nowUs - since >= qint64(m_diskDelayMs) * 1000;
    // A failed attach is logged and tried again on each later tick for as long as the disk should
    // show.
    if (show && !m_disk.isAttached()) {
        QString error;
        event(nowUs,
            m_disk.attach(&error) ? QStringLiteral("disk attached as %1").arg(m_disk.name())
                                  : QStringLiteral("disk not attached: %1").arg(error));
    } else if (!routed) {
        detachDisk(nowUs);
    }
}

void BootController::detachDisk(qint64 nowUs)
{
    if (!m_disk.isAttached())
        return;
    event(nowUs, QStringLiteral("disk %1 detached").arg(m_disk.name()));
    m_disk.detach();
}

int BootController::pollTimeoutMs() const
{
    // Polls every 20 ms while in ISP or while a disk is attached, so that tick keeps running;
    // otherwise returns -1.
    return m_mode == Mode::Isp || m_disk.isAttached() ? 20 : -1;
}

void BootController::clearLog()
{
    m_log.clear();
}

void BootController::event(qint64 nowUs, const QString &text)
{
    record(QStringLiteral("%1 event %2").arg(nowUs).arg(text));
}

void BootController::record(const QString &line)
{
    // Once LogCapacity lines are held, new lines are dropped, not old ones, until clearLog empties
    // the log.
    if (m_log.size() < LogCapacity)
        m_log << line;
}

} // namespace sim
