/*
 * Keeps every SCPI error row in one X-macro list, VEK_SCPI_ERROR_TABLE, that is expanded twice:
 * below into one constexpr Code per row, and in ScpiError.cpp into the Entry array behind begin(),
 * end() and the text lookups. A row added to the list therefore gets its named constant and its
 * table row together. The rows are grouped, not sorted: 0 comes first, the negatives run from -101
 * down to -800, then the positives run from 101 to 313, so a lookup scans the array. The sign of a
 * number decides which of the two lookups answers for it.
 */
#pragma once

#include <QtGlobal>

// The SCPI error numbers of the whole program, each with its name and its text: negative
// numbers are the standard's, positive ones the instrument's own. The error queue answers the
// standard texts itself; the instrument texts come from the hook the command set installs, so
// without it they are empty. An empty text in a row is a number reported without a text, as the
// instrument always has: queue readers and clients see only the number.
//
// X(name, number, text), grouped by the error class the number belongs to.
#define VEK_SCPI_ERROR_TABLE(X)                                                                    \
    X(None, 0, "No error")                                                                         \
    /* -100 command errors */                                                                      \
    X(InvalidCharacter, -101, "Invalid character")                                                 \
    X(SyntaxError, -102, "Syntax error")                                                           \
    X(InvalidSeparator, -103, "Invalid separator")                                                 \
    X(ParameterNotAllowed, -108, "Parameter not allowed")                                          \
    X(MissingParameter, -109, "Missing parameter")                                                 \
    X(CommandHeaderError, -110, "Command header error")                                            \
    X(MnemonicTooLong, -112, "Program mnemonic too long")                                          \
    X(UndefinedHeader, -113, "Undefined header")                                                   \
    X(HeaderSuffixOutOfRange, -114, "Header suffix out of range")                                  \
    X(UnexpectedParameterCount, -115, "Unexpected number of parameters")                           \
    X(NumericDataError, -120, "Numeric data error")                                                \
    X(InvalidCharacterInNumber, -121, "Invalid character in number")                               \
    X(NumericDataNotAllowed, -128, "Numeric data not allowed")                                     \
    X(InvalidSuffix, -131, "Invalid suffix")                                                       \
    X(SuffixNotAllowed, -138, "Suffix not allowed")                                                \
    X(CharacterDataError, -140, "Character data error")                                            \
    X(InvalidCharacterData, -141, "Invalid character data")                                        \
    X(CharacterDataTooLong, -144, "Character data too long")                                       \
    X(StringDataError, -150, "String data error")                                                  \
    X(InvalidStringData, -151, "Invalid string data")                                              \
    X(StringDataNotAllowed, -158, "String data not allowed")                                       \
    X(InvalidBlockData, -161, "Invalid block data")                                                \
    X(InvalidExpression, -171, "Invalid expression")                                               \
    /* -200 execution errors */                                                                    \
    X(ExecutionError, -200, "Execution error")                                                     \
    X(CommandProtected, -203, "Command protected")                                                 \
    X(TriggerIgnored, -211, "Trigger ignored")                                                     \
    X(InitIgnored, -213, "Init ignored")                                                           \
    X(TriggerDeadlock, -214, "Trigger deadlock")                                                   \
    X(ParameterError, -220, "Parameter error")                                                     \
    X(SettingsConflict, -221, "Settings conflict")                                                 \
    X(DataOutOfRange, -222, "Data out of range")                                                   \
    X(TooMuchData, -223, "Too much data")                                                          \
    X(IllegalParameter, -224, "Illegal parameter value")                                           \
    X(DataCorrupt, -230, "Data corrupt or stale")                                                  \
    X(DataQuestionable, -231, "Data questionable")                                                 \
    X(InvalidFormat, -232, "Invalid format")                                                       \
    X(InvalidVersion, -233, "Invalid version")                                                     \
    X(HardwareMissing, -241, "Hardware missing")                                                   \
    X(CorruptMedia, -253, "Corrupt media")                                                         \
    X(FileNameNotFound, -256, "") /* a configuration template is missing */                        \
    /* -300 device-specific errors */                                                              \
    X(SystemError, -310, "System error")                                                           \
    X(MemoryError, -311, "Memory error")                                                           \
    X(CalibrationMemoryLost, -313, "Calibration memory lost")                                      \
    X(SaveRecallMemoryLost, -314, "Save/recall memory lost")                                       \
    X(ConfigurationMemoryLost, -315, "Configuration memory lost")                                  \
    X(SelfTestFailed, -330, "Self-test failed")                                                    \
    X(QueueOverflow, -350, "Queue overflow")                                                       \
    X(InputBufferOverrun, -363, "Input buffer overrun")                                            \
    X(LinkTimeout, -365, "") /* the I/O controller gave no register reply in time */               \
    /* -400 query errors */                                                                        \
    X(QueryError, -400, "Query error")                                                             \
    X(QueryInterrupted, -410, "Query INTERRUPTED")                                                 \
    X(QueryUnterminated, -420, "Query UNTERMINATED")                                               \
    X(QueryDeadlocked, -430, "Query DEADLOCKED")                                                   \
    X(OperationComplete, -800, "Operation complete")                                               \
    /* the instrument's own: settings refused by the present state */                              \
    X(ProtectionActive, 101, "Setting conflicts due to PROTection state")                          \
    X(LoadOn, 102, "Setting conflicts while INPut is ON")                                          \
    X(OutputShort, 103, "Setting conflicts while INPUt:SHORt is ON")                               \
    X(ProgramRunning, 104, "Setting conflicts while PROGram is running")                           \
    X(PulseRunning, 105, "Setting conflicts while PULSe is running")                               \
    X(InvalidFunctionMode, 106, "Setting conflicts due to invalid FUNCtion:MODE")                  \
    X(CvOptionOff, 107, "Setting conflicts while CVOPtion is OFF")                                 \
    X(WrongPassword, 108, "Wrong password given")                                                  \
    X(IllegalPasswordFormat, 109, "Illegal password format")                                       \
    X(MSyncNotEstablished, 110, "Mutual-sync is not established")                                  \
    X(ExternalControl, 111, "Setting conflicts while EXTernal:FCONtrol is ON")                     \
    X(MeasureInProgress, 112, "Setting conflicts while MEASure is in progress")                    \
    X(SineRunning, 113, "Setting conflicts while SINE is running")                                 \
    /* arbitrary table */                                                                          \
    X(ArbIndexOutOfRange, 121, "ARBitrary map index out of range")                                 \
    X(ArbVoltageOutOfRange, 122, "ARBitrary map voltage out of range")                             \
    X(ArbCurrentOutOfRange, 123, "ARBitrary map current out of range")                             \
    X(ArbDataConflict, 124, "ARBitrary map data conflict")                                         \
    X(ArbTooFewPoints, 125, "Too less ARBitrary map data")                                         \
    X(ArbTooManyPoints, 126, "Too many ARBitrary map data")                                        \
    /* lists of items */                                                                           \
    X(BufferSizeNotPowerOfTwo, 201, "Illegal buffers size due to not in 2^N")                      \
    X(RepeatedItem, 202, "Same items is specified more than once")                                 \
    X(NoneInList, 203, "NONE is invalid in multiple item settings")                                \
    X(ImmediateInList, 204, "IMMediate is invalid in multiple item settings")                      \
    X(BusInList, 205, "BUS is invalid in multiple item settings")                                  \
    /* programs */                                                                                 \
    X(IllegalProgramName, 301, "Illegal PROGram name")                                             \
    X(ProgramNameExists, 302, "PROGram name already exists")                                       \
    X(ProgramNotFound, 303, "PROGram not found")                                                   \
    X(ProgramNotSelected, 304, "PROGram not selected")                                             \
    X(SelectedProgramDelete, 305, "Selected PROGram cannot be deleted")                            \
    X(RecursiveProgram, 306, "Recursive PROGram specified")                                        \
    X(StepOutOfRange, 307, "STEP number out of range")                                             \
    X(NonExistingProgram, 308, "Execution error due to non-existing PROGram specified")            \
    X(ValueRangeConflict, 309, "Execution error due to value range conflict")                      \
    X(TransientNotOperating, 310, "TRANsient not operating")                                       \
    X(TransientNotSuspending, 311, "TRANsient not suspending")                                     \
    X(SubProgramStep, 312, "Invalid while SUBProgram is being specified")                          \
    X(CreateDuringSelection, 313, "PROGram cannot be created during selection")

namespace ScpiError {

// An SCPI error number; 0 is success.
using Code = qint16;

// Each row becomes a constexpr Code named after the row and holding its number, with the text
// ignored: X(LinkTimeout, -365, "") gives ScpiError::LinkTimeout == -365. A name used twice is a
// redefinition and fails to compile. A number used twice compiles, and both lookups then answer
// with the text of the earlier row, because findText stops at the first match.
#define VEK_SCPI_ERROR_NAME(name, number, text) constexpr Code name = number;
// The constants sit in namespace ScpiError, so callers write short row names such as
// ScpiError::None, which is 0, the success value, or ScpiError::SyntaxError, which is -102.
VEK_SCPI_ERROR_TABLE(VEK_SCPI_ERROR_NAME)
#undef VEK_SCPI_ERROR_NAME

struct Entry
{
    // The row's number. Rows are brace-initialised from the table's int literals, so a number
    // outside qint16's range of -32768 to 32767 is a narrowing error at compile time rather than a
    // wrapped value. The lowest number here, -800 (OperationComplete), fits.
    Code code;
    // The row's identifier turned into a string literal by #name, for example "QueryDeadlocked"
    // for -430. Unlike text, it is never empty.
    const char *name;
    // The row's text as written, never null but possibly empty: it is "" for FileNameNotFound
    // (-256) and LinkTimeout (-365). standardText() and instrumentText() turn an empty text into
    // null, but a walk from begin() to end() sees the empty string itself and must test *text to
    // find a number that is reported without a text.
    const char *text;
};

// The table's rows in the order above.
const Entry *begin();
// One past the last row of the static array, so begin() to end() visits each row once in table
// order, from None (0) to CreateDuringSelection (313). The sign split of the lookups below is
// strict: instrumentText(-101) is null even though that row exists, and standardText(101) is null
// for the same reason.
const Entry *end();

// The text of a standard number (0 and below), or null when the table has none or an empty one.
const char *standardText(Code code);
// The text of an instrument number (above 0), or null when the table has none or an empty one.
const char *instrumentText(Code code);

} // namespace ScpiError
