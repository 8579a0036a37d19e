// The version of the libcrypto that is loaded, not the one compiled against.
#include "platform/crypt/CryptVersion.h"

#include <openssl/crypto.h>

namespace crypt32 {

std::string LibraryVersion()
{
    return OpenSSL_version(OPENSSL_VERSION_STRING);
}

}  // namespace crypt32
