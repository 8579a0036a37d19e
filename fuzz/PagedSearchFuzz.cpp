// The server's answer to a paged search, through the whole session: the library's
// reading of the messages, the paged-results control and the entries' conversion.
// The input is what the server sends after the bind, as the search's reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FakeServer.h"
#include "ldap/LDAPClasses.h"
#include "platform/vcl/Exceptions.h"

// NOTE: when a reply breaks off mid-search, libldap 2.5 loses the BER of its pending page
// request (allocated in ldap_send_server_request, never ours to free), even after the unbind.
// Matching that frame needs full stacks: libldap is built without frame pointers.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ldap_send_server_request\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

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
