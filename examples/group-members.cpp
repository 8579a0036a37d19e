// The members of a group, from a paged search.
//   BINDCHECK_PASSWORD=... group-members <server> <port> <bind DN> <search base> <group cn>
#include <bindcheck/bindcheck.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A filter value from outside input must not change the filter (RFC 4515).
std::string FilterValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // The backslash is escaped too: otherwise a typed \2a would reach the server as an escape
        // for an asterisk instead of as three literal characters.
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            static const char hex[] = "0123456789abcdef";
            out += '\\';
            // High four bits first, then the low four: '*' is 0x2a, so it goes out as \2a.
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xf];
            out += hex[static_cast<unsigned char>(c) & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* password = std::getenv("BINDCHECK_PASSWORD");
    if (argc != 6 || password == nullptr) {
        std::cerr << "usage: BINDCHECK_PASSWORD=... group-members <server> <port> <bind DN> <base> <group cn>\n";
        return 2;
    }
    // std::stoi throws on a port that is not a number, so that too ends in the handler below with
    // status 2.
    try {
        TLDAPSession session;
        session.SetServer(argv[1]);
        session.SetPort(std::stoi(argv[2]));
        session.SetUser(argv[3]);
        session.SetPassword(password);
        session.SetPagedSearch(true);
        session.SetPageSize(50);
        session.Connect();

        TLdapEntryList groups;
        int pages = 0;
        session.Search("(&(objectClass=groupOfNames)(cn=" + FilterValue(argv[5]) + "))", argv[4],
                       wldap::LDAP_SCOPE_SUBTREE, std::vector<std::string>{"member"}, 0, groups,
                       [&pages](TLdapEntryList&, bool&) { ++pages; });
        // The subtree search can match several groups; their members are printed in one run, so a
        // member of two groups appears twice.
        for (int g = 0; g < groups.Count(); ++g) {
            TLdapAttribute* members = groups.Items(g)->AttributeByName("member");
            for (int m = 0; m < members->ValueCount(); ++m)
                std::cout << members->Values(m)->AsString() << "\n";
        }
        // The summary goes to stderr, which leaves stdout with nothing but member values for a
        // pipe.
        std::cerr << groups.Count() << " group(s) in " << pages << " page(s)\n";
        // A group found without members still counts as success; 1 means that no group matched.
        return groups.Count() > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
