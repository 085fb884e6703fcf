/*
 * Implements the IEEE 488.2 common commands over shared status state: the registers s_esr and
 * s_stb, the operation-complete tracker s_opc, and the optional preference and model interfaces.
 * Enable settings accept 0..255, update the register and also hand the value to preferences when
 * that interface exists. Queries store a newly allocated answer item that the caller frees.
 * Commands the instrument does not carry out answer through notAvailable.
 */
#include "remote/ZOCommonCommands.h"

#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/IModelInfo.h"
#include "remote/IPreferenceInfo.h"
#include "remote/StatusRegisters.h"
#include "remote/ZO4882Opc.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZOCmdArgRange.h"

#include <QByteArray>

namespace zo4882 {

namespace {

ZOCmdArg *integer(int value)
{
    return new ZOCmdArg(value, ZOCmdArg::KIND_INT);
}

ZOCmdArg *characters(const char *text)
{
    return new ZOCmdArg(text, ZOCmdArg::KIND_CHAR);
}

// The identification text once the model identity exists; empty fields before that, which
// are not kept.
QByteArray identification()
{
    // Guards built and text; a leaf.
    static platform::OrderedMutex mutex(platform::LockRank::Leaf, "identification text mutex");
    // The text is cached once built. While the model info is missing, ",,," is returned without
    // caching, so a later call tries again.
    static bool built = false;
    static QByteArray text;
    platform::OrderedLocker lock(&mutex);
    if (built)
        return text;
    const zostd::IModelInfo *info = zostd::getInterface_IModelInfo();
    if (!info)
        return QByteArrayLiteral(",,,");
    // The four fields are joined with commas and converted to Latin-1.
    text =
        QStringLiteral("%1,%2,%3,%4")
            .arg(info->getManufacturer(), info->getModel(), info->getSerial(), info->getRevision())
            .toLatin1();
    built = true;
    return text;
}

} // namespace

short _IFMAIN_Cls::OnSet(const ZO_PARSER_RESULT *) const
{
    cls();
    return 0;
}

short _IFMAIN_Ese::OnSet(const ZO_PARSER_RESULT *result) const
{
    long long value = 0;
    // zoRoundedArg gives MissingParameter without an argument and DataOutOfRange outside 0..255.
    // For example 12.5 rounds to 13.
    if (const short e = zoRoundedArg(result->args, 0, 255, &value))
        return e;
    // The register is set whether or not a preference interface exists.
    s_esr.setEnabler(static_cast<unsigned char>(value));
    if (zostd::IPreferenceInfo *preferences = zostd::getInterface_IPreferenceInfo())
        preferences->setESE(static_cast<unsigned char>(value));
    return 0;
}

short _IFMAIN_Ese::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    *answer = integer(s_esr.enabler());
    return 0;
}

short _IFMAIN_Esr::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    *answer = integer(s_esr.getEvent());
    return 0;
}

short _IFMAIN_Idn::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    *answer = characters(identification().constData());
    return 0;
}

short _IFMAIN_Opc::OnSet(const ZO_PARSER_RESULT *) const
{
    s_opc.armOrLatch();
    return 0;
}

short _IFMAIN_Opc::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    // Waits for pending operations. Deadlock and interruption map to their query errors and leave
    // *answer null.
    switch (s_opc.waitUntilComplete(OPC_WAITING)) {
    case ZO4882Opc::Deadlocked:
        return ScpiError::QueryDeadlocked;
    case ZO4882Opc::Interrupted:
        return ScpiError::QueryInterrupted;
    case ZO4882Opc::Completed:
        break;
    }
    *answer = characters("1");
    return 0;
}

short _IFMAIN_Opt::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    *answer = characters("0");
    return 0;
}

short _IFMAIN_Psc::OnSet(const ZO_PARSER_RESULT *result) const
{
    if (!result->args)
        return ScpiError::MissingParameter;
    // isTrue accepts any numeric or boolean item; for example 0.4 counts as false.
    if (zostd::IPreferenceInfo *preferences = zostd::getInterface_IPreferenceInfo())
        preferences->setPSC(result->args->isTrue());
    return 0;
}

short _IFMAIN_Psc::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    const zostd::IPreferenceInfo *preferences = zostd::getInterface_IPreferenceInfo();
    *answer = new ZOCmdArg(preferences && preferences->getPSC() ? 1 : 0, ZOCmdArg::KIND_BOOL);
    return 0;
}

short _IFMAIN_Rcl::OnSet(const ZO_PARSER_RESULT *result) const
{
    return notAvailable(result);
}

short _IFMAIN_Rst::OnSet(const ZO_PARSER_RESULT *result) const
{
    return notAvailable(result);
}

short _IFMAIN_Sav::OnSet(const ZO_PARSER_RESULT *result) const
{
    return notAvailable(result);
}

short _IFMAIN_Sre::OnSet(const ZO_PARSER_RESULT *result) const
{
    long long value = 0;
    if (const short e = zoRoundedArg(result->args, 0, 255, &value))
        return e;
    s_stb.setEnabler(static_cast<unsigned char>(value));
    if (zostd::IPreferenceInfo *preferences = zostd::getInterface_IPreferenceInfo())
        preferences->setSRE(static_cast<unsigned char>(value));
    return 0;
}

short _IFMAIN_Sre::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    *answer = integer(s_stb.enabler());
    return 0;
}

short _IFMAIN_Stb::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    *answer = integer(s_stb.readStatusByte());
    return 0;
}

short _IFMAIN_Trg::OnSet(const ZO_PARSER_RESULT *result) const
{
    return notAvailable(result);
}

short _IFMAIN_Tst::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    *answer = characters("0");
    return 0;
}

short _IFMAIN_Wai::OnSet(const ZO_PARSER_RESULT *) const
{
    // Only a deadlock is reported; any other outcome returns 0.
    return s_opc.waitUntilComplete(OPC_IDLE) == ZO4882Opc::Deadlocked ? ScpiError::TriggerDeadlock
                                                                      : short(0);
}

} // namespace zo4882
