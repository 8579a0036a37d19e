#pragma once
// Why a bind failed, said in one plain line: from the result code, the server's
// own text (Active Directory's "data" code in it) and the password-policy answer.
// Pure: the facts come in, the reason goes out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wldap/Wldap.h"

// The result of a check as scripts see it (exit status, the JSON "result").
enum class TCheckResult { Yes, Refused, NoEntry, Unreachable, Error, Cancelled, Usage };

enum class TBindFailureKind {
    Directory,            // the bind came back with a result code
    CertificateDeclined,  // the user said no to the server's certificate
    Cancelled,            // the password prompt was cancelled
    MissingPassword,      // no password, and nowhere to ask for one
    NoBindName,           // the entry gave no bind name (or one that cannot be sent)
    NoBindNameAttribute,  // the entry lacks the attribute UserBindName takes the name from
};

// The password policy's error numbers in a bind's response control.
enum class TPolicyError {
    PasswordExpired = 0,
    AccountLocked = 1,
    ChangeAfterReset = 2,
};

struct TBindFailure {
    TBindFailureKind Kind = TBindFailureKind::Directory;
    wldap::ULONG Code = 0;
    std::string ServerText;          // as the server sent it: untrusted
    std::vector<std::string> Referrals;  // the URLs of a referral (result 10): untrusted
    std::optional<int> PolicyError;  // from the password-policy response, when one came
    std::string BindName;            // the name the bind was tried with
    bool NameFromCn = false;         // formed from cn and UserSuffix: a hint to --bind-name helps
    std::string Attribute;           // NoBindNameAttribute: the attribute the entry lacks
    int Port = 0;                    // the plain port the bind went to, for the advice (0: not known)
    wldap::KerberosAnswer Kerberos;  // what the KDC said, when the bind was a Kerberos one
};

struct TConnectProblem;

struct TReason {
    TCheckResult Result = TCheckResult::Error;
    std::string Code;  // stable, for scripts: "wrong-password", "locked-out", ...
    std::string Text;  // one line, directory text escaped
};

[[nodiscard]] TReason RefusalReason(const TBindFailure& failure);

// The user's search found no entry, or more than one (then no password may go anywhere).
[[nodiscard]] TReason NoEntryReason(std::string_view filter, std::string_view base, std::string_view scope);
// `count` entries held, `atLeast` when a limit stopped the search before all were seen; the DNs held first.
[[nodiscard]] TReason AmbiguousReason(int count, bool atLeast, const std::vector<std::string>& dns);

// A referral's URLs for one line: escaped, each and all cut to a readable length.
[[nodiscard]] std::string ShownReferrals(const std::vector<std::string>& urls);

// Active Directory's "data" code in a refused bind's text ("... data 52e, v4563"), in lower case; empty if none.
[[nodiscard]] std::string DirectoryDataCode(std::string_view serverText);

// What to do about a server that will not take credentials over a plain connection.
[[nodiscard]] std::string EncryptionAdvice();
// The same for a server on this plain port (0: not known).
[[nodiscard]] std::string EncryptionAdvice(int plainPort);

// Why a connection could not be made or was lost before the server answered, with the host and
// port that were tried; the Result is Unreachable, or Usage where the address itself is no address.
[[nodiscard]] TReason ConnectionReason(const TConnectProblem& problem);

// The directory's text made safe and short enough for one line of ours.
[[nodiscard]] std::string ShownServerText(std::string_view text);

// The names of check results and the exit status each gives.
[[nodiscard]] const char* ResultName(TCheckResult result);
[[nodiscard]] int ExitStatusOf(TCheckResult result);
