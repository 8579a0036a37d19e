#pragma once
// Why a bind failed, said in one plain line: from the result code, the server's
// own text (Active Directory's "data" code in it) and the password-policy answer.
// Pure: the facts come in, the reason goes out.
#include <optional>
#include <string>

#include "platform/wldap/Wldap.h"

// The result of a check as scripts see it (exit status, the JSON "result").
enum class TCheckResult { Yes, Refused, NoEntry, Unreachable, Error, Cancelled, Usage };

enum class TBindFailureKind {
    Directory,            // the bind came back with a result code
    CertificateDeclined,  // the user said no to the server's certificate
    Cancelled,            // the password prompt was cancelled
    MissingPassword,      // no password, and nowhere to ask for one
    NoBindName,           // the entry gave no bind name (or one that cannot be sent)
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
    std::optional<int> PolicyError;  // from the password-policy response, when one came
    std::string BindName;            // the name the bind was tried with
    bool NameFromCn = false;         // formed from cn and UserSuffix: a hint to --bind-name helps
    wldap::KerberosAnswer Kerberos;  // what the KDC said, when the bind was a Kerberos one
};

struct TReason {
    TCheckResult Result = TCheckResult::Error;
    std::string Code;  // stable, for scripts: "wrong-password", "locked-out", ...
    std::string Text;  // one line, directory text escaped
};

[[nodiscard]] TReason RefusalReason(const TBindFailure& failure);

// Active Directory's "data" code in a refused bind's text ("... data 52e, v4563"), in lower case; empty if none.
[[nodiscard]] std::string DirectoryDataCode(std::string_view serverText);

// What to do about a server that will not take credentials over a plain connection.
[[nodiscard]] std::string EncryptionAdvice();

// The directory's text made safe and short enough for one line of ours.
[[nodiscard]] std::string ShownServerText(std::string_view text);

// The names of check results and the exit status each gives.
[[nodiscard]] const char* ResultName(TCheckResult result);
[[nodiscard]] int ExitStatusOf(TCheckResult result);
