// Time bounds: libldap waits forever by default.
#include <sys/time.h>

#include "platform/wldap/WldapImpl.h"

namespace wldap {
namespace {

std::atomic<int>& ConnectSeconds()
{
    static std::atomic<int> seconds{15};
    return seconds;
}

// The calling thread's bound while a ScopedConnectTimeout lasts; 0: the process's.
thread_local int tThreadSeconds = 0;

timeval Tv(std::chrono::seconds s)
{
    return timeval{static_cast<time_t>(s.count()), 0};
}

}  // namespace

void SetConnectTimeout(int seconds)
{
    ConnectSeconds() = seconds > 0 ? seconds : 1;
}

int ConnectTimeout()
{
    return tThreadSeconds > 0 ? tThreadSeconds : ConnectSeconds().load();
}

ScopedConnectTimeout::ScopedConnectTimeout(int seconds) : fPrevious(tThreadSeconds)
{
    if (seconds > 0)
        tThreadSeconds = seconds;
}

ScopedConnectTimeout::~ScopedConnectTimeout()
{
    tThreadSeconds = fPrevious;
}

std::chrono::seconds ConnectBound()
{
    return std::chrono::seconds(ConnectTimeout());
}

void SetCallTimeout(::LDAP* ld, std::chrono::seconds bound)
{
    // NOTE: a timeout given to ldap_search_ext_s itself would also go to the server as its
    // time limit, overriding LDAP_OPT_TIMELIMIT; the handle's LDAP_OPT_TIMEOUT only bounds the wait.
    const timeval call = Tv(bound);
    const timeval network = Tv(ConnectBound());
    ::ldap_set_option(ld, LDAP_OPT_TIMEOUT, &call);
    ::ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network);
}

}  // namespace wldap
