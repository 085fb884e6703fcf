#pragma once

#include "remote/ZOCommand.h"

#include <QByteArray>

// HCOPy: the screen dump.

// What the screen dump reads: the panel's capture, handed down by the main window, which lives
// in a higher layer. Every operation may be called from any thread.
class ScreenDumpSource
{
public:
    virtual ~ScreenDumpSource() = default;
    // Asks the GUI thread for a capture; returns at once (queued) from other threads.
    virtual void requestCapture() = 0;
    // Copies the PNG of the valid capture to *png and returns true; false while none is valid.
    virtual bool copyCapture(QByteArray *png) const = 0;
    // The same picture encoded as small as it can be (8-bit palette, strongest compression),
    // empty when png does not decode.
    virtual QByteArray compactCapture(const QByteArray &png) const = 0;
};

// HCOPy:SDUMp:DATA?: the PNG of the panel as one definite-length block ("#4" below 10000
// bytes, "#6" from there on). A PNG that does not fit in the room left in the message's answer
// is encoded again smaller; when that does not fit either: -223 and no block. The wait for the
// GUI thread ends after WaitLimitMs (-200) or on a device clear (-410); -200 without a panel.
class IFMAIN_HcopSdumData : public zo4882::ZOCommand
{
public:
    using zo4882::ZOCommand::ZOCommand;
    short OnQuery(const zo4882::ZO_PARSER_RESULT *result, zo4882::ZOCmdArg **answer) const override;

    // The panel's capture, or null when it goes. Called by the main window in the GUI thread;
    // returns once no query uses the previous source any more.
    static void setSource(ScreenDumpSource *source);

    static constexpr int WaitLimitMs = 5000;
    // A capture that was not served within this time is asked for again (it may have been
    // taken and expired while this thread was not running).
    static constexpr int RequestAgainMs = 500;
    // The bytes a block of n data bytes takes in the answer, header included.
    static int blockSize(int n);
};
