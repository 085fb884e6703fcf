/*
 * The SYSTem command handlers check the parser's argument chain and then act on the board's clock,
 * its zone database, the preferences or the model information, or they post remote and local
 * control messages; each query builds a new ZOCmdArg answer. SYSTem:DATE and SYSTem:TIME share
 * setLocalClock, which reads the local time, changes three fields, converts the result back and
 * sets the clock. The zone setting, query and catalog share one sorted zone list, built on first
 * use under its own mutex. The remote-state commands all go through postControls, which posts
 * every message but the last without waiting and then waits, up to ControlWaitMs, for the last
 * one. SYSTem:TIME:ADJust calls a launcher that setLauncher installs; the launcher is copied under
 * a leaf mutex before it is called.
 */
#include "commands/IFMAIN_Syst.h"

#include "commands/AnswerList.h"
#include "commands/ValueObjects.h"
#include "instrument/ModelInformation.h"
#include "instrument/PreferenceInfo.h"
#include "keywords/KeywordsSystem.h"
#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "platform/SystemClock.h"
#include "platform/ZOProcessWrapper.h"
#include "remote/QueueError.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZO_RLST_T.h"

#include <QDate>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// These are inclusive bounds on the year of SYSTem:DATE, checked together with QDate::isValid.
constexpr int FirstYear = 2016;
constexpr int LastYear = 2037;
// The zone identifier is appended to this prefix and mapped through BoardPath, so "Europe/Berlin"
// is looked for as a file under this directory.
constexpr const char *ZoneDatabase = "/usr/share/zoneinfo/";
constexpr const char *NoServer = "Server did not respond";

PreferenceInfo *preferences()
{
    // This is null while no preferences exist; both SAFU handlers turn that into ExecutionError.
    return static_cast<PreferenceInfo *>(PreferenceInfo::s_pSelf);
}

// The three integers of a date or time setting (the dictionary passes exactly three).
void threeInts(const zo4882::ZO_PARSER_RESULT *result, int out[3])
{
    const zo4882::ZOCmdArg *arg = result->args;
    for (int i = 0; i < 3; ++i) {
        // A missing argument gives -1 for itself and for every later one. Each caller's range
        // check rejects -1: a year of -1 is below FirstYear, month -1 fails QDate::isValid, and
        // hour -1 is below 0.
        out[i] = arg ? int(*arg) : -1;
        arg = arg ? arg->next() : nullptr;
    }
}

// Sets the board's clock to the present local time changed by change, then copies it into the
// hardware clock in the background (its result is not looked at). -224 when the clock refuses.
template <class Change> short setLocalClock(Change change)
{
    std::tm local {};
    platform::SystemClock::toLocal(platform::SystemClock::now(), &local);
    change(&local);
    // A result of -1 means the changed time could not be converted. This case, like a clock that
    // refuses the value, becomes IllegalParameter.
    const qint64 seconds = platform::SystemClock::makeLocal(&local);
    if (seconds == -1 || platform::SystemClock::set(seconds) != 0)
        return ScpiError::IllegalParameter;
    // The process is started detached and is not waited for, so the command returns before the
    // hardware clock has been written.
    platform::ChildProcess::startDetached(
        QStringLiteral("/sbin/hwclock"), { QStringLiteral("--utc"), QStringLiteral("--systohc") });
    return 0;
}

zo4882::ZOCmdArg *threeIntAnswer(int a, int b, int c)
{
    using zo4882::ZOCmdArg;
    // The three new arguments are joined into one chain in the order given, and the caller stores
    // it in *answer.
    return ZOCmdArg::linkChains(3,
        new ZOCmdArg(a, ZOCmdArg::KIND_INT),
        new ZOCmdArg(b, ZOCmdArg::KIND_INT),
        new ZOCmdArg(c, ZOCmdArg::KIND_INT));
}

std::tm localNow()
{
    std::tm local {};
    platform::SystemClock::toLocal(platform::SystemClock::now(), &local);
    return local;
}

// Guards s_launcher; a leaf.
platform::OrderedMutex &launcherMutex()
{
    // As a function-local static, the mutex is built on first use, and C++ makes that first
    // construction happen only once across threads.
    static platform::OrderedMutex mutex(platform::LockRank::Leaf, "clock adjust launcher mutex");
    return mutex;
}
// This is empty until setLauncher installs one; in that case OnSet answers notAvailable.
IFMAIN_SystTimeAdj::Launcher s_launcher;

// Guards s_zoneList, built from the zone files under it.
platform::OrderedMutex &zoneListMutex()
{
    static platform::OrderedMutex mutex(platform::LockRank::OverLeaves, "time zone list mutex");
    return mutex;
}
QList<QByteArray> s_zoneList;

// Bound of the wait for the control-message handler, ms.
constexpr int ControlWaitMs = 2000;

// Hands the control messages to the control-message handler in order, marked with the
// command's interface, and returns once it has handled the last one: the next query reads the
// state they set. The handler takes the registry's mutex (a device clear), which no caller of
// these commands holds.
void postControls(
    zo4882::INTF_TYPE_ENUM intf, std::initializer_list<zo4882::CTL488_MSG_TYPES> types)
{
    // The list must not be empty, because end() - 1 is taken as the last message; every caller
    // passes at least one. For RWL, REN_ON and GO_REMOTE are posted without waiting, and only
    // LOCAL_LOCKOUT is waited for.
    const zo4882::CTL488_MSG_TYPES *last = types.end() - 1;
    for (const zo4882::CTL488_MSG_TYPES *type = types.begin(); type != last; ++type)
        zo4882::ZO4882ParserAsync::postControl(*type, 0, intf, nullptr);
    // The result of the bounded wait is not looked at, so a handler slower than 2 s still lets the
    // command return 0.
    zo4882::ZO4882ParserAsync::postControlAndWait(*last, 0, intf, nullptr, ControlWaitMs);
}

void postLocal(zo4882::INTF_TYPE_ENUM intf)
{
    postControls(intf, { zo4882::CTL488_REN_OFF });
}

void postRemoteWithLockout(zo4882::INTF_TYPE_ENUM intf)
{
    postControls(
        intf, { zo4882::CTL488_REN_ON, zo4882::CTL488_GO_REMOTE, zo4882::CTL488_LOCAL_LOCKOUT });
}

} // namespace

short IFMAIN_SystDate::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    int ymd[3];
    threeInts(result, ymd);
    // For example, 2024,2,30 fails QDate::isValid, and 2015,6,1 is a valid date but lies below
    // FirstYear.
    if (!QDate::isValid(ymd[0], ymd[1], ymd[2]) || ymd[0] < FirstYear || ymd[0] > LastYear)
        return ScpiError::IllegalParameter;
    // Only the date fields are replaced, so the hour, minute and second of the present local time
    // are kept. The lambda runs inside setLocalClock, which is why capturing ymd by reference is
    // enough.
    return setLocalClock([&ymd](std::tm *t) {
        // std::tm counts years from 1900 and months from 0, so 2024,3,5 is stored as 124, 2, 5.
        t->tm_year = ymd[0] - 1900;
        t->tm_mon = ymd[1] - 1;
        t->tm_mday = ymd[2];
    });
}

short IFMAIN_SystDate::OnQuery(const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    const std::tm local = localNow();
    *answer = threeIntAnswer(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return 0;
}

short IFMAIN_SystTime::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    int hms[3];
    threeInts(result, hms);
    // Seconds stop at 59, so a leap second of 60 is refused.
    if (hms[0] < 0 || hms[0] > 23 || hms[1] < 0 || hms[1] > 59 || hms[2] < 0 || hms[2] > 59)
        return ScpiError::IllegalParameter;
    return setLocalClock([&hms](std::tm *t) {
        t->tm_hour = hms[0];
        t->tm_min = hms[1];
        t->tm_sec = hms[2];
    });
}

short IFMAIN_SystTime::OnQuery(const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    const std::tm local = localNow();
    *answer = threeIntAnswer(local.tm_hour, local.tm_min, local.tm_sec);
    return 0;
}

void IFMAIN_SystTimeAdj::setLauncher(Launcher launcher)
{
    platform::OrderedLocker lock(&launcherMutex());
    // The assignment happens under the leaf mutex, because OnSet may be copying s_launcher from
    // another thread.
    s_launcher = std::move(launcher);
}

short IFMAIN_SystTimeAdj::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    Launcher launch;
    {
        platform::OrderedLocker lock(&launcherMutex());
        // A copy is taken under the lock and called outside it. A slow start then never holds the
        // mutex, and a concurrent setLauncher cannot replace the function while it runs.
        launch = s_launcher;
    }
    if (!launch)
        return zo4882::notAvailable(result);
    // The program is started in the parser's thread; a null process means it could not be started.
    zostd::ZOProcessWrapper *ntp = launch();
    if (!ntp)
        return ScpiError::SystemError;
    // The process signals in this thread through its event loop, so nothing is lost between
    // the start and this connection.
    QObject::connect(
        ntp,
        &zostd::ZOProcessWrapper::readyReadLines,
        ntp,
        [ntp] {
            // Each batch of lines is compared exactly with NoServer, and every match queues
            // SettingsConflict on the panel interface; all other output is ignored. Because ntp is
            // the connection's context, the connection ends when the process deletes itself.
            for (const QString &line : ntp->lines()) {
                if (line == QLatin1String(NoServer))
                    zo4882::queueErrorFrom(zo4882::INTF_PANEL,
                        ScpiError::SettingsConflict,
                        QStringLiteral("SYST:TIME:ADJ"));
            }
        },
        Qt::DirectConnection);
    // The command succeeds as soon as the program has started; a server failure shows up only
    // later, as the queued error.
    return 0;
}

QList<QByteArray> IFMAIN_SystTzon::zoneList()
{
    const auto inDatabase = [](const QByteArray &id) {
        // isFile() leaves out identifiers whose path is missing or is a directory.
        return QFileInfo(platform::BoardPath::map(QLatin1String(ZoneDatabase) + id)).isFile();
    };
    // The lock covers both the build and the insertion below, and the list is returned by value,
    // so later insertions do not change a caller's copy.
    platform::OrderedLocker lock(&zoneListMutex());
    // The list is built once; if no identifier has a file, it stays empty and is rebuilt on every
    // call.
    if (s_zoneList.isEmpty()) {
        for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
            if (inDatabase(id))
                s_zoneList << id;
        }
        // Sorting in byte order makes the lower_bound below valid and fixes the order of the
        // catalog.
        std::sort(s_zoneList.begin(), s_zoneList.end());
    }
    // The system's zone may be one the platform's list leaves out ("Etc/UTC"): it joins the
    // list for good, so that what SYST:TZON? answered can be written back, even after a change.
    const QByteArray system = QTimeZone::systemTimeZoneId();
    const auto at = std::lower_bound(s_zoneList.begin(), s_zoneList.end(), system);
    // Suppose the list lacks "Etc/UTC" and that is the system zone with a file: at points to the
    // first greater identifier, and the zone is inserted there, so the order is kept. A zone
    // already present, or one without a file, leaves the list as it is.
    if (!system.isEmpty() && (at == s_zoneList.end() || *at != system) && inDatabase(system))
        s_zoneList.insert(at, system);
    return s_zoneList;
}

short IFMAIN_SystTzon::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    const zo4882::ZOCmdArg *arg = result->args;
    // A missing argument gives an empty identifier, which is refused just as an unknown one is.
    const QByteArray zone = arg ? QByteArray(static_cast<const char *>(*arg)) : QByteArray();
    // contains compares bytes, so "europe/berlin" does not match "Europe/Berlin".
    if (zone.isEmpty() || !zoneList().contains(zone))
        return ScpiError::IllegalParameter;
    // The result of setZone becomes the command's error code; 0 means the zone was changed.
    return short(platform::SystemClock::setZone(zone));
}

short IFMAIN_SystTzon::OnQuery(const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    // A zone the setting would refuse (a rule such as "JST-9", an identifier without a file) is
    // not answered: a client writes back what it reads.
    const QByteArray system = QTimeZone::systemTimeZoneId();
    // zoneList() has just added the system zone if it has a file, so this refuses only zones that
    // have no file.
    if (!zoneList().contains(system))
        return ScpiError::SettingsConflict;
    *answer = new zo4882::ZOCmdArg(system.constData(), zo4882::ZOCmdArg::KIND_STRING);
    return 0;
}

short IFMAIN_SystTzonCat::OnQuery(const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    const QByteArray text = joinWithinLimit(IFMAIN_SystTzon::zoneList(), CatalogLimit);
    *answer = new zo4882::ZOCmdArg(text.constData(), zo4882::ZOCmdArg::KIND_STRING);
    return 0;
}

short IFMAIN_SystCommZostdSafu::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    PreferenceInfo *target = preferences();
    if (!target)
        return ScpiError::ExecutionError;
    // A missing argument switches the mode off.
    target->setZostdSafuEnabled(result->args && result->args->isTrue());
    return 0;
}

short IFMAIN_SystCommZostdSafu::OnQuery(
    const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    const PreferenceInfo *source = preferences();
    if (!source)
        return ScpiError::ExecutionError;
    *answer =
        new zo4882::ZOCmdArg(source->getZostdSafuEnabled() ? 1 : 0, zo4882::ZOCmdArg::KIND_BOOL);
    return 0;
}

short IFMAIN_SystFactMac::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    QByteArray mac;
    const zo4882::ZOCmdArg *arg = result->args;
    // Exactly the first six arguments are read. Fewer than six gives MissingParameter, and any
    // beyond the sixth are ignored.
    for (int i = 0; i < 6; ++i, arg = arg->next()) {
        if (!arg)
            return ScpiError::MissingParameter;
        const double x = double(*arg);
        // The negated range test also rejects NaN. For example, 12.5 fails the floor comparison
        // and 256 fails the range.
        if (!(x >= 0 && x <= 255) || x != std::floor(x))
            return ScpiError::DataOutOfRange;
        mac.append(char(int(x)));
    }
    // The prefix is checked before the model information is looked up, so a wrong prefix gives
    // IllegalParameter even when no information exists.
    if (mac.left(3) != QByteArray(reinterpret_cast<const char *>(MacPrefix), 3))
        return ScpiError::IllegalParameter;
    const ModelInformation *info = valueEngine().info;
    if (!info)
        return zo4882::notAvailable(result);
    return info->setMacAddress(mac) ? 0 : ScpiError::IllegalParameter;
}

short IFMAIN_SystFactSer::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    if (!result->args)
        return ScpiError::MissingParameter;
    // The \A and \z anchors make the whole text match. "AB12345678" passes; "ab123456" (lower
    // case) and "A123456" (seven characters) do not.
    static const QRegularExpression format(QStringLiteral("\\A[A-Z0-9]{8,11}\\z"));
    const QString serial = QString::fromLatin1(result->args->text());
    if (!format.match(serial).hasMatch())
        return ScpiError::IllegalParameter;
    const ModelInformation *info = valueEngine().info;
    if (!info)
        return zo4882::notAvailable(result);
    return info->setSerial(serial) ? 0 : ScpiError::IllegalParameter;
}

short IFMAIN_SystCommRlst::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    using Bridge = KeywordBridge_LocRemRwl;
    const zo4882::ZOCmdArg *arg = result->args;
    const char *word = arg ? static_cast<const char *>(*arg) : nullptr;
    // A missing argument is looked up as an empty word.
    switch (Bridge().getMappedValue(word ? word : "")) {
    case Bridge::LOC:
        postLocal(result->intf);
        return 0;
    case Bridge::REM:
        // Only after a lockout is remote enable dropped first, waiting for its handler, which ends
        // the lockout before remote is entered again.
        if (zo4882::s_rlst.localLockout.load())
            postLocal(result->intf);
        // The wait is for GO_REMOTE, so the next query already reads the remote state.
        postControls(result->intf, { zo4882::CTL488_REN_ON, zo4882::CTL488_GO_REMOTE });
        return 0;
    case Bridge::RWL:
        postRemoteWithLockout(result->intf);
        return 0;
    default:
        return ScpiError::IllegalParameter;
    }
}

short IFMAIN_SystCommRlst::OnQuery(
    const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    using Bridge = KeywordBridge_LocRemRwl;
    int state = Bridge::LOC;
    if (zo4882::s_rlst.remote.load())
        state = zo4882::s_rlst.localLockout.load() ? Bridge::RWL : Bridge::REM;
    *answer =
        new zo4882::ZOCmdArg(Bridge().getMappedKeyword(state).c_str(), zo4882::ZOCmdArg::KIND_CHAR);
    return 0;
}

short IFMAIN_SystRemX::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    const QByteArray header(result->header);
    // RWL is tested first because the upper-case long form RWLOCK also contains "LOC".
    if (header.contains("RWL")) {
        postRemoteWithLockout(result->intf);
    } else if (header.contains("REM")) {
        // Unlike RLSTate REM, this drops remote enable every time, not only after a lockout.
        postLocal(result->intf);
        postControls(result->intf, { zo4882::CTL488_REN_ON, zo4882::CTL488_GO_REMOTE });
    } else if (header.contains("LOC")) {
        postLocal(result->intf);
    } else {
        return ScpiError::UndefinedHeader;
    }
    return 0;
}
