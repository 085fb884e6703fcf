#pragma once

#include "remote/INTF_TYPE_ENUM.h"

#include <QByteArray>
#include <QString>

// The administrator mode of the remote password commands: off at every start, switched with the
// administrator password kept in a file on the board. The parser's deny flag
// MyParser::DenyAdministrator follows it.
class AdminMode
{
public:
    static constexpr const char *PasswordPath = "/etc/instr/adminpw.auth";

    // Parser thread; readable from any.
    static bool isOn();
    static void setOn(bool on);

    // The first line of the password file: at most 256 bytes, up to the first NUL, without
    // white space at either end; empty when the file is missing (no password set) or
    // unreadable, and in the latter case *failure (when given) says why.
    static QByteArray storedPassword(QString *failure = nullptr);
    // Replaces the password file atomically with `password` (no line end), or deletes it when
    // `password` is empty. 0, or -310 with the reason in *failure; the old password then stays.
    static int storePassword(const QByteArray &password, QString *failure);

    // True when `given` equals the stored password exactly; with no file, the empty password
    // matches "". A file that cannot be read matches nothing and is queued as -310 with its
    // reason, for `intf`.
    static bool matches(const QByteArray &given, zo4882::INTF_TYPE_ENUM intf);
};
