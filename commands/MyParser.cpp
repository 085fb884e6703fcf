/*
 * This subclass of the parser adds three things. It maps a denied administrator setting to
 * CommandProtected. It records the responder of the message being run. Its arrival hook lets an
 * ABORt from another session commit the acquisition-abort value while a measurement wait blocks
 * this parser.
 */
#include "commands/MyParser.h"

#include "commands/MeasurementWait.h"
#include "platform/ScpiError.h"
#include "remote/IValue.h"
#include "remote/ZOScpiMessage.h"
#include "remote/ZOValueManager.h"

#include <QByteArray>
#include <QRegularExpression>

namespace {

// This is the registry identifier of the value whose commit aborts the acquisition.
constexpr unsigned AcquisitionAbortId = 2103;

} // namespace

MyParser::MyParser(
    const zo4882::IDictIndex *dict, std::function<void()> watchdogProtection, int tickMs)
    : zo4882::ZO4882Parser(dict, zo4882::NODE_SOURCE, tickMs)
{
    setWatchdogHandler(std::move(watchdogProtection));
    setArrivalHook([this](const zo4882::SCPIMSG_T &message) {
        onArrival(message);
    });
}

MyParser::~MyParser()
{
    stop();
}

short MyParser::OnSettingsConflict(unsigned deniedBits) const
{
    // If DenyAdministrator is among the denied bits, CommandProtected wins over SettingsConflict.
    return (deniedBits & DenyAdministrator) ? ScpiError::CommandProtected
                                            : ScpiError::SettingsConflict;
}

void MyParser::OnMsgPost(const zo4882::SCPIMSG_T *message)
{
    // m_running holds the responder only while the base class runs the message; onArrival compares
    // it to tell the waiting session apart from others.
    m_running.store(message ? message->responder.get() : nullptr);
    zo4882::ZO4882Parser::OnMsgPost(message);
    m_running.store(nullptr);
}

// In the posting session's thread. The waiting session's own messages keep their order.
void MyParser::onArrival(const zo4882::SCPIMSG_T &message) const
{
    // Messages from the session being run are skipped, so they stay in order behind the wait.
    if (!MeasurementWait::anyWaiting() || message.responder.get() == m_running.load())
        return;
    if (!isAbortMessage(message.text(), message.length))
        return;
    zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    zostd::IValue *abort = registry ? registry->find(AcquisitionAbortId) : nullptr;
    if (!abort)
        return;
    // The commit is made while the registry's mutex is held.
    platform::OrderedLocker hold(registry->getMutex());
    abort->commit();
}

bool MyParser::isAbortMessage(const char *text, int length)
{
    static const QRegularExpression abort(QStringLiteral("^\\s*:?ABORT?(:ALL|:ACQ(UIRE)?)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    // Null text, empty text and text longer than 64 characters are rejected before the pattern is
    // tried; the pattern accepts forms such as ":abor:acq" or "ABORT:ALL".
    if (!text || length <= 0 || length > 64)
        return false;
    return abort.match(QString::fromLatin1(text, length)).hasMatch();
}
