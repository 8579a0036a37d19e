// Does the directory accept this password for this DN?
//   BINDCHECK_PASSWORD=... verify-password <server> <port> <user DN>
// Prints "accepted" (status 0), "refused: <reason>" (status 1) or the error (status 2).
#include <bindcheck/bindcheck.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const char* password = std::getenv("BINDCHECK_PASSWORD");
    if (argc != 4 || password == nullptr) {
        std::cerr << "usage: BINDCHECK_PASSWORD=... verify-password <server> <port> <user DN>\n";
        return 2;
    }
    TLDAPSession session;
    session.SetServer(argv[1]);
    session.SetPort(std::stoi(argv[2]));
    session.SetUser(argv[3]);
    session.SetPassword(password);
    try {
        session.Connect();
    } catch (const ErrLDAP& e) {
        if (e.Code() == wldap::LDAP_INVALID_CREDENTIALS) {
            std::cout << "refused: " << e.what() << "\n";
            return 1;
        }
        std::cerr << e.what() << "\n";
        return 2;
    }
    std::cout << (session.Connected() ? "accepted" : "not connected") << "\n";
    return session.Connected() ? 0 : 2;
}
