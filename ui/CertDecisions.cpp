/*
 * Keeps a thread's answers in a list searched from the front. An entry matches only when the
 * server name is equal, letter case included, and the encoded certificate is the same byte for
 * byte. A repeated answer overwrites its entry, so each pair occurs once.
 */
#include "ui/CertDecisions.h"

#include <algorithm>

using namespace crypt32;

thread_local TCertDecisions CertDecisions;

namespace {

bool SameDer(const std::vector<BYTE>& der, PCCERT_CONTEXT cert)
{
    return der.size() == cert->cbCertEncoded && std::equal(der.begin(), der.end(), cert->pbCertEncoded);
}

}  // namespace

std::optional<bool> TCertDecisions::Find(PCCERT_CONTEXT Cert, const std::string& ServerName) const
{
    for (const Decision& d : fDecisions)
        if (d.ServerName == ServerName && SameDer(d.Der, Cert))
            return d.Accepted;
    return std::nullopt;
}

void TCertDecisions::Remember(PCCERT_CONTEXT Cert, const std::string& ServerName, bool Accepted)
{
    for (Decision& d : fDecisions) {
        if (d.ServerName == ServerName && SameDer(d.Der, Cert)) {
            d.Accepted = Accepted;
            return;
        }
    }
    // The encoded bytes are copied, so the entry does not depend on how long Cert lives.
    fDecisions.push_back(Decision{{Cert->pbCertEncoded, Cert->pbCertEncoded + Cert->cbCertEncoded}, ServerName, Accepted});
}
