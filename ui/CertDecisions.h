#pragma once
// What the person answered about a doubtful certificate during one run, so that the
// other connections of the run (the user's bind after the service account's) do not
// ask again. Kept per certificate and server name: the same certificate for another
// name is a new question.
#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"

class TCertDecisions {
public:
    // True when accepted, false when declined; nullopt when not asked yet.
    [[nodiscard]] std::optional<bool> Find(crypt32::PCCERT_CONTEXT Cert, const std::string& ServerName) const;
    void Remember(crypt32::PCCERT_CONTEXT Cert, const std::string& ServerName, bool Accepted);
    void Clear() { fDecisions.clear(); }

private:
    struct Decision {
        std::vector<crypt32::BYTE> Der;
        std::string ServerName;
        bool Accepted = false;
    };
    std::vector<Decision> fDecisions;
};

// The run's answers, asked by the certificate routine; a new run (a new check) clears them.
extern TCertDecisions CertDecisions;
