/*
 * The administrator password commands check the first argument against the stored password for the
 * command's interface through AdminMode::matches. setAdministrator then changes AdminMode and the
 * DenyAdministrator bit of the parser's deny flags together. NEW validates the new password and
 * hands it to AdminMode::storePassword.
 */
#include "commands/IFMAIN_SystPass.h"

#include "commands/AdminMode.h"
#include "commands/MyParser.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/ZOCmdArg.h"

#include <QRegularExpression>

namespace {

bool passwordGiven(const zo4882::ZO_PARSER_RESULT *result)
{
    // With no argument this is false, which the callers turn into WrongPassword.
    return result->args && AdminMode::matches(result->args->text(), result->intf);
}

void setAdministrator(bool on)
{
    AdminMode::setOn(on);
    // While no parser exists, only AdminMode changes and the deny flags are left alone.
    if (zo4882::ZO4882Parser *parser = zo4882::ZO4882Parser::s_pSelf.load()) {
        if (on)
            parser->resetAndSetDenyFlags(MyParser::DenyAdministrator, 0);
        else
            parser->resetAndSetDenyFlags(0, MyParser::DenyAdministrator);
    }
}

} // namespace

short IFMAIN_SystPassCdis::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    if (!passwordGiven(result))
        return ScpiError::WrongPassword;
    setAdministrator(false);
    return 0;
}

short IFMAIN_SystPassCen::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    if (!passwordGiven(result))
        return ScpiError::WrongPassword;
    setAdministrator(true);
    return 0;
}

short IFMAIN_SystPassCenStat::OnQuery(
    const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    *answer = new zo4882::ZOCmdArg(AdminMode::isOn() ? 1 : 0, zo4882::ZOCmdArg::KIND_BOOL);
    return 0;
}

short IFMAIN_SystPassNew::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    const zo4882::ZOCmdArg *old = result->args;
    // Both the old and the new password must be present; otherwise MissingParameter is returned
    // before any check is made.
    const zo4882::ZOCmdArg *given = old ? old->next() : nullptr;
    if (!given)
        return ScpiError::MissingParameter;
    if (!AdminMode::matches(old->text(), result->intf))
        return ScpiError::WrongPassword;
    const QByteArray password = given->text();
    static const QRegularExpression format(QStringLiteral("\\A[-_A-Za-z0-9]{4,15}\\z"));
    // An empty new password skips the format check and is passed on as it is.
    if (!password.isEmpty() && !format.match(QString::fromLatin1(password)).hasMatch())
        return ScpiError::IllegalPasswordFormat;
    QString failure;
    if (AdminMode::storePassword(password, &failure) != 0) {
        // The storage failure is queued as SystemError with its text, and the command itself still
        // returns 0.
        zo4882::queueErrorFrom(result->intf, ScpiError::SystemError, failure);
        return 0;
    }
    return 0;
}
