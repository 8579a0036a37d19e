#pragma once
// The directory session and the directory data model.
//
// Threads: sessions are independent of each other, and each may live on its own thread. One
// session (with its entries and lists) is used by one thread at a time. The certificate
// routine's state (CertServerName, CertServerPort, CertRejected, the run's certificate
// answers), a check's connect bound and CA file belong to the calling thread, never to the
// process; the trust files are read once per process, under a lock. libldap starts at the
// first session opened: open it before other threads change the environment.
#include "ldap/Model.h"
#include "ldap/Session.h"
