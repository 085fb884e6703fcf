#pragma once

#include "remote/ZOCommand.h"

namespace zo4882 {

// The IEEE 488.2 common commands, in dictionary order. They act on the status registers, the
// error queue, the preferences (zostd::IPreferenceInfo, skipped while there are none) and the
// model identity (zostd::IModelInfo). The instrument's dictionary subclasses *CLS, *OPC, *OPT
// and *WAI and has its own *RCL, *RST, *SAV and *TRG.

// *CLS: cls(), the event registers and the error queue.
ZO_SET_COMMAND(_IFMAIN_Cls);

// *ESE n (0 to 255, rounded, else -222; also kept in the preferences), *ESE?.
ZO_SET_QUERY_COMMAND(_IFMAIN_Ese);

// *ESR?: reads and clears the standard event status register (and status byte bit 0x20).
ZO_QUERY_COMMAND(_IFMAIN_Esr);

// *IDN?: "maker,model,serial,revision" in Latin-1, built on the first query that finds the
// model identity and kept for the rest of the run.
ZO_QUERY_COMMAND(_IFMAIN_Idn);

// *OPC: latches the operation-complete event now, or when the pending operations of s_opc have
// completed. *OPC?: "1" once nothing is pending; -430 instead of waiting for an operation that
// only a bus trigger can complete, -410 when a device clear ends the wait.
ZO_SET_QUERY_COMMAND(_IFMAIN_Opc);

// *OPT?: "0", no options.
ZO_QUERY_COMMAND(_IFMAIN_Opt);

// *PSC b (non-zero sets the flag, also ON/OFF), *PSC?: the preferences' power-on status clear.
ZO_SET_QUERY_COMMAND(_IFMAIN_Psc);

// *RCL, *RST, *SAV: notAvailable() until the instrument's own replace them.
ZO_SET_COMMAND(_IFMAIN_Rcl);

ZO_SET_COMMAND(_IFMAIN_Rst);

ZO_SET_COMMAND(_IFMAIN_Sav);

// *SRE n (0 to 255, rounded, else -222; also kept in the preferences), *SRE?.
ZO_SET_QUERY_COMMAND(_IFMAIN_Sre);

// *STB?: the status byte with message available (0x10) set, since this answer is a message.
ZO_QUERY_COMMAND(_IFMAIN_Stb);

// *TRG: notAvailable() until the instrument binds *TRG to its trigger action.
ZO_SET_COMMAND(_IFMAIN_Trg);

// *TST?: "0", self-test passed.
ZO_QUERY_COMMAND(_IFMAIN_Tst);

// *WAI: returns once the pending operations of s_opc have completed; -214 instead of waiting
// for an operation that only a bus trigger can complete; 0 when a device clear ends the wait.
ZO_SET_COMMAND(_IFMAIN_Wai);

} // namespace zo4882
