/*
 * Reads one attribute of a certificate's subject, chosen by its dotted identifier, as ANSI text.
 * AttributeText goes from the X.509 name through UTF-8 and wide text to the code page, and
 * CertGetNameStringA fits the result into the caller's buffer. Whatever goes wrong on the way ends
 * as an empty name, which the caller sees as 0.
 */
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/crypt/Crypt.h"
#include "platform/crypt/CryptImpl.h"
#include "platform/text/LastError.h"
#include "platform/text/Text.h"

namespace crypt32 {
namespace {

using ObjectPtr = std::unique_ptr<ASN1_OBJECT, CFree<&ASN1_OBJECT_free>>;
// OPENSSL_free is a macro and has no address to give to CFree, hence this function.
void FreeOpenSsl(unsigned char* p)
{
    OPENSSL_free(p);
}
using Utf8Ptr = std::unique_ptr<unsigned char, CFree<&FreeOpenSsl>>;

// The attribute's value in the ANSI code page; empty when missing, or when it
// holds a zero character that would cut it short.
std::string AttributeText(X509* cert, const char* oid)
{
    ObjectPtr object(OBJ_txt2obj(oid, 1));
    if (!object)
        return {};
    const X509_NAME* subject = X509_get_subject_name(cert);
    // Starting from -1 finds the first such attribute; later ones with the same identifier are
    // ignored.
    int index = X509_NAME_get_index_by_OBJ(subject, object.get(), -1);
    if (index < 0)
        return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* raw = nullptr;
    int length = ASN1_STRING_to_UTF8(&raw, value);
    // Takes ownership before the length is tested, so every return below frees the buffer. After a
    // failed conversion raw is still null.
    Utf8Ptr utf8(raw);
    if (length <= 0)
        return {};
    std::string text(reinterpret_cast<const char*>(utf8.get()), static_cast<std::size_t>(length));
    if (text.find('\0') != std::string::npos)
        return {};
    return kernel::WideToAnsi(kernel::Utf8ToWide(text));
}

}  // namespace

DWORD CertGetNameStringA(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD /*dwFlags*/, const void* pvTypePara,
                         char* pszNameString, DWORD cchNameString)
{
    std::string name;
    if (pCertContext != nullptr && dwType == CERT_NAME_ATTR_TYPE && pvTypePara != nullptr)
        name = AttributeText(X509Of(pCertContext), static_cast<const char*>(pvTypePara));
    // The buffer is emptied before the name is tested, so a caller who ignores a 0 result still
    // reads a terminated text.
    if (pszNameString != nullptr && cchNameString > 0)
        pszNameString[0] = '\0';
    if (name.empty())
        return 0;
    if (pszNameString == nullptr || cchNameString == 0)
        return static_cast<DWORD>(name.size() + 1);
    // One place is kept for the terminator, and the returned count includes it. For "Test", a null
    // buffer returns 5, while a buffer of 3 receives "Te" and returns 3.
    std::size_t copied = std::min<std::size_t>(name.size(), cchNameString - 1);
    std::memcpy(pszNameString, name.data(), copied);
    pszNameString[copied] = '\0';
    return static_cast<DWORD>(copied + 1);
}

}  // namespace crypt32
