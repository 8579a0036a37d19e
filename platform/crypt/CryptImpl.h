#pragma once
// Inside the certificate layer only: what a context holds. Includes OpenSSL.
#include <openssl/bio.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"
#include "platform/vcl/CFree.h"

namespace crypt32 {

using vcl::CFree;
using X509Ptr = std::unique_ptr<X509, CFree<&X509_free>>;
using BioPtr = std::unique_ptr<BIO, CFree<&BIO_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, CFree<&GENERAL_NAMES_free>>;

using ContextRef = CertContextPtr;

struct CertContextImpl {
    // A new context holding cert, with one reference; null when cert cannot be encoded.
    static CertContextImpl* Adopt(X509Ptr cert);
    PCCERT_CONTEXT Context() const { return &context; }

    X509Ptr x509;
    std::atomic<int> refs{1};
    std::vector<BYTE> encoded;
    std::vector<X509Ptr> sentChain;  // what the peer sent after this certificate
    std::vector<std::string> extensionOids;
    std::vector<std::vector<BYTE>> extensionValues;
    std::vector<CERT_EXTENSION> extensions;
    CERT_INFO info{};
    CERT_CONTEXT context{};
};

inline X509* X509Of(PCCERT_CONTEXT context)
{
    return context->impl->x509.get();
}

// A store: a memory store holds contexts, a collection holds other stores.
struct CertStoreImpl {
    struct Member {
        CertStoreImpl* store;
        DWORD priority;
    };

    ~CertStoreImpl();
    void AddRef() { refs.fetch_add(1); }
    void Release();

    // The contexts of a memory store, or of a collection's stores by priority (higher first).
    std::vector<PCCERT_CONTEXT> Contexts() const;

    bool collection = false;
    std::atomic<int> refs{1};
    std::vector<ContextRef> certificates;  // memory store
    std::vector<Member> members;           // collection, kept in search order
};

// A regular file's bytes when it holds at most `bound` of them; nullopt for anything else
// (missing, a folder, a device, a pipe, longer), so no source can make the reader wait or fill the memory.
std::optional<std::vector<BYTE>> ReadBoundedFile(const std::string& path, std::size_t bound);

}  // namespace crypt32
