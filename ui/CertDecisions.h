#pragma once
// What the person answered about a doubtful certificate during one run, so that the
// other connections of the run (the user's bind after the service account's) do not
// ask again. Kept per certificate and server name: the same certificate for another
// name is a new question.
#include <optional>
#include <string>
#include <utility>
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

// The answers of the calling thread's run, asked by the certificate routine.
extern thread_local TCertDecisions CertDecisions;

// One run's answers: the thread starts the scope with none, and gets its earlier ones back after it.
class TScopedCertDecisions {
public:
    TScopedCertDecisions() : fPrevious(std::move(CertDecisions)) { CertDecisions.Clear(); }
    ~TScopedCertDecisions() { CertDecisions = std::move(fPrevious); }
    TScopedCertDecisions(const TScopedCertDecisions&) = delete;
    TScopedCertDecisions& operator=(const TScopedCertDecisions&) = delete;

private:
    TCertDecisions fPrevious;
};
