// What a support request needs first: the libraries actually loaded, which may
// differ from those the program was built against.
#include "app/LibraryVersions.h"

#include "platform/crypt/CryptVersion.h"
#include "platform/text/TextVersion.h"
#include "platform/wldap/WldapVersion.h"

std::string LibraryVersions()
{
    return "libldap: " + wldap::LibraryVersion() + "\n" + "OpenSSL: " + crypt32::LibraryVersion() + "\n" +
           "ICU: " + kernel::TextLibraryVersion() + "\n";
}
