#pragma once
// Inside the certificate layer only: what a context holds. Includes OpenSSL.
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/Crypt.h"

namespace crypt32 {

template <auto Fn>
struct CFree {
    template <class T>
    void operator()(T* p) const noexcept { Fn(p); }
};
using X509Ptr = std::unique_ptr<X509, CFree<&X509_free>>;

struct CertContextImpl {
    // A new context holding cert, with one reference.
    static CertContextImpl* Adopt(X509Ptr cert);
    PCCERT_CONTEXT Context() const { return &context; }

    X509Ptr x509;
    std::atomic<int> refs{1};
    std::vector<BYTE> encoded;
    std::vector<std::string> extensionOids;
    std::vector<std::vector<BYTE>> extensionValues;
    std::vector<CERT_EXTENSION> extensions;
    CERT_INFO info{};
    CERT_CONTEXT context{};
};

}  // namespace crypt32
