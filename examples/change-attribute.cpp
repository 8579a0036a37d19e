// Changes one attribute of one entry to one value and writes it back.
//   BINDCHECK_PASSWORD=... change-attribute <server> <port> <bind DN> <entry DN> <attribute> <value>
#include <bindcheck/bindcheck.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const char* password = std::getenv("BINDCHECK_PASSWORD");
    if (argc != 7 || password == nullptr) {
        std::cerr << "usage: BINDCHECK_PASSWORD=... change-attribute <server> <port> <bind DN> <entry DN> "
                     "<attribute> <value>\n";
        return 2;
    }
    try {
        TLDAPSession session;
        session.SetServer(argv[1]);
        session.SetPort(std::stoi(argv[2]));
        session.SetUser(argv[3]);
        session.SetPassword(password);
        session.Connect();

        TLdapEntry entry(&session, argv[4]);
        entry.Read();
        TLdapAttribute* attribute = entry.AttributeByName(argv[5]);
        // The first value takes the new text; an attribute without values gets it added.
        if (attribute->ValueCount() > 0)
            attribute->Values(0)->SetAsString(argv[6]);
        else
            attribute->AddValue(std::string(argv[6]));
        // Only the changed value goes out: what another client changed meanwhile stays.
        entry.Write();
        std::cout << entry.DN() << ": " << attribute->Name() << " is now " << attribute->AsString() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
