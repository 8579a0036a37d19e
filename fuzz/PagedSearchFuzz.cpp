// The server's answer to a paged search, through the whole session: the library's
// reading of the messages, the paged-results control and the entries' conversion.
// The input is what the server sends after the bind, as the search's reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FakeServer.h"
#include "ldap/LDAPClasses.h"
#include "platform/vcl/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bcfuzz::FakeServer server;
    server.Start(std::string(reinterpret_cast<const char*>(data), size));
    {
        TLDAPSession session;
        session.SetServer("127.0.0.1");
        session.SetPort(server.Port());
        try {
            session.Connect();
            TLdapEntryList entries;
            session.Search("(objectClass=*)", "dc=fuzz,dc=test", wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries);
        } catch (const vcl::Exception&) {
            // A refused or broken reply is an error for the caller: that is the expected way out.
        }
    }
    server.Finish();
    return 0;
}
