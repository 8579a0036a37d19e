// The measured side of the search benchmark: a program as a library user would write it,
// linking the library alone. It connects, then reads one entry or runs one paged search
// into a list, and exits 0 when it got what was expected.
//
//   bench_search_client HOST PORT USER PASSWORD_FILE --read DN ATTRIBUTE VALUES [--breakdown]
//   bench_search_client HOST PORT USER PASSWORD_FILE --search BASE ENTRIES [--breakdown]
//
// With --breakdown, where a search's memory went goes to stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "bench/search/MemoryBreakdown.h"
#include "ldap/LDAPClasses.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: bench_search_client HOST PORT USER PASSWORD_FILE "
                         "(--read DN ATTRIBUTE VALUES | --search BASE ENTRIES) [--breakdown]\n");
    return 64;
}

int ReadOne(TLDAPSession& session, const std::string& dn, const std::string& attribute, int expected)
{
    TLdapEntry entry(&session, dn);
    entry.Read();
    const TLdapAttribute* read = entry.AttributeByName(attribute);
    return read != nullptr && read->ValueCount() == expected ? 0 : 2;
}

int SearchAll(TLDAPSession& session, const std::string& base, int expected, bool breakdown)
{
    MemoryBreakdown memory;
    memory.baselineKb = ResidentKb();
    TLdapEntryList entries;
    session.Search("(objectClass=inetOrgPerson)", base, wldap::LDAP_SCOPE_ONELEVEL, std::vector<std::string>{}, 0,
                   entries);
    if (breakdown) {
        const long residentKb = ResidentKb();
        memory.Count(entries);
        memory.Print(stderr, PeakKb(), residentKb);
    }
    return entries.Count() == expected ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 8)
        return Usage();
    const bool read = std::strcmp(argv[5], "--read") == 0;
    if (!read && std::strcmp(argv[5], "--search") != 0)
        return Usage();
    const int last = read ? 8 : 7;
    if (argc <= last)
        return Usage();
    const bool breakdown = argc > last + 1 && std::strcmp(argv[last + 1], "--breakdown") == 0;
    // The password comes in a file, never on a command line.
    std::string password;
    std::getline(std::ifstream(argv[4]), password);
    setenv("LDAPNOINIT", "1", 1);

    TLDAPSession session;
    session.SetServer(argv[1]);
    session.SetPort(std::atoi(argv[2]));
    session.SetUser(argv[3]);
    session.SetPassword(password);
    session.SetPageSize(1000);
    try {
        session.Connect();
        if (read)
            return ReadOne(session, argv[6], argv[7], std::atoi(argv[8]));
        return SearchAll(session, argv[6], std::atoi(argv[7]), breakdown);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search_client: %s\n", e.what());
        return 3;
    }
}
