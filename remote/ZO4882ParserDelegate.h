#pragma once

#include "remote/INTF_TYPE_ENUM.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZOTokenizer.h"
#include "remote/ZO_PARSER_RESULT.h"

#include <QtGlobal>

#include <atomic>
#include <memory>

namespace zo4882 {

class IDictIndex;
class IParserEventSink;

// The root node a header may carry in front of rows that allow it.
enum DEFAULT_NODE_TYPES : int {
    NODE_NONE = 0,
    NODE_SOURCE = 1, // "SOUR:" or "SOURCE:"
    NODE_SENSE = 2, // "SENS:" or "SENSE:"
    NODE_ROUTE = 3, // "ROUT:" or "ROUTE:"
};

// Turns one program message into executed message units and one answer: splits the units,
// expands their headers with the header path, finds the dictionary row, checks and converts the
// parameters and hands each unit to the sink. Every failure is queued on s_systErrCue with the
// message's interface type. Runs in the parser thread only; setAbort() may be called from any.
class ZO4882ParserDelegate
{
public:
    // The longest program message a transport takes: VXI-11, HiSLIP and USBTMC hold this many
    // bytes ended by their END, the byte streams one byte less and the newline.
    static constexpr int MAX_MESSAGE = 4096;
    // One expanded message unit and its NUL. A unit's header path comes from the units before
    // it in its message, so no unit of a message the input took expands beyond the message.
    static constexpr int WORK_SIZE = MAX_MESSAGE + 1;
    static constexpr int RESPONSE_SIZE = 0xC000; // at most RESPONSE_SIZE - 1 bytes are used
    static constexpr int MAX_UNITS = 36;
    static constexpr int MAX_NODES = 10;
    static constexpr int MAX_PATH = 9;
    static constexpr int MAX_PARAMS = 12;
    static constexpr int MAX_NODE_LENGTH = 12;
    static constexpr unsigned CHANNEL_MASK = 0xEu; // channels 1, 2 and 3

    explicit ZO4882ParserDelegate(IParserEventSink *sink);
    ZO4882ParserDelegate(const ZO4882ParserDelegate &) = delete;
    ZO4882ParserDelegate &operator=(const ZO4882ParserDelegate &) = delete;

    void registerDictionary(const IDictIndex *dict, DEFAULT_NODE_TYPES root);

    // Executes one program message and returns the length of the answer now in response()
    // (0 when there is none). A complete answer ends with '\n'; an answer that would not fit
    // is dropped whole with -400, never cut.
    int parse(INTF_TYPE_ENUM intf, const char *text, int length, const unsigned &denyFlags);

    const char *response() const { return m_response; }
    int responseLength() const { return m_responseLength; }

    // Raised by a device clear: the running message stops at its next unit boundary and its
    // answer is dropped.
    void setAbort(bool abort) { m_abort.store(abort); }
    bool isAborted() const { return m_abort.load(); }
    // Whether the message this thread is parsing has been stopped (setAbort). A unit's wait for
    // another thread that is woken by a device clear or the stop (ZO4882Opc::interruptWaits)
    // ends only then: another session's clear leaves it waiting. True outside a parse, where no
    // message ties the interruption to a session.
    static bool runningMessageStopped();
    // The same, but false outside a parse: a wait of a message's unit that sees it true ends
    // even when the wake-up came before the wait began.
    static bool parsedMessageStopped();

private:
    enum UnitOutcome { Continue, EndMessage };

    // One expanded message unit, as the stages of runUnit() see it; the texts point into m_work.
    struct UnitText
    {
        const char *expanded = ""; // header with path and optional root, for error details
        const char *header = ""; // the optional root removed
        const char *params = "";
        int paramsLength = 0;
        bool rooted = false; // the optional root was there
    };
    // Argument and answer chains; deleting the first item frees the chain.
    using ArgChain = std::unique_ptr<ZOCmdArg>;

    UnitOutcome runUnit(const char *unit, int length, const unsigned &denyFlags);
    // The stages of runUnit(), in order. Each returns 0 or the SCPI error number that refuses
    // the unit; only splitNodes()'s -113 (more than MAX_NODES nodes) ends the message.
    short splitNodes(const char *unit, int headerLength);
    UnitText splitWork();
    short checkHeaderCharacters(const char *header); // sets the result's query flag
    short findRow(const UnitText &text, const ZO_SCPI_DICT_ENTRY **entry);
    short checkDenied(const ZO_SCPI_DICT_ENTRY &entry, const unsigned &denyFlags) const;
    short splitParameters(const UnitText &text);
    // Leaves in *arguments the parameters before the trailing channel lists.
    short takeChannelLists(const ZO_SCPI_DICT_ENTRY &entry, int *arguments);
    short checkArgumentCount(const ZO_SCPI_DICT_ENTRY &entry, int arguments) const;
    short buildArguments(const ZO_SCPI_DICT_ENTRY &entry, int arguments, ArgChain *chain) const;
    // Hands the unit to the sink and appends its answer.
    void execute(ArgChain chain, const unsigned &denyFlags, const UnitText &text);

    bool expand(const char *unit, int length);
    short parseChannelLists(int first, unsigned *channels) const;
    void appendAnswer(ZOCmdArg *answer, const char *header, const char *params);
    void queue(short code, const char *header, const char *params) const;
    void queueRaw(short code, const char *unit, int headerLength, int length) const;
    // The dictionary row whose pattern matches header (upper case, root node removed; rooted:
    // one was there), or null. Rows found are remembered by header, so that a header sent
    // again skips the patterns.
    const ZO_SCPI_DICT_ENTRY *findEntry(const char *header, bool rooted);

    // Headers whose row was found, by hash of header and root; direct-mapped. Emptied when
    // the dictionary changes.
    struct FoundHeader
    {
        static constexpr int MaxLength = 47;
        char header[MaxLength + 1];
        quint8 length = 0; // 0: the slot is empty
        bool rooted = false;
        const ZO_SCPI_DICT_ENTRY *entry = nullptr;
    };
    static constexpr int FOUND_SLOTS = 64;
    FoundHeader m_found[FOUND_SLOTS];

    IParserEventSink *const m_sink;
    const IDictIndex *m_dict = nullptr;
    DEFAULT_NODE_TYPES m_root = NODE_NONE;
    std::atomic<bool> m_abort { false };
    INTF_TYPE_ENUM m_intf = INTF_PANEL;

    ZOTokenizer<MAX_UNITS, 0> m_units; // views into the message
    ZOTokenizer<MAX_NODES, 16> m_nodes;
    ZOTokenizer<MAX_PATH, 16> m_path;
    ZOTokenizer<MAX_PARAMS, 0> m_params; // views into m_work

    ZO_PARSER_RESULT m_result;
    char m_work[WORK_SIZE];
    int m_workLength = 0;
    bool m_responseDropped = false; // an answer did not fit: nothing more for this message
    int m_responseLength = 0;
    char m_response[RESPONSE_SIZE];
};

} // namespace zo4882
