#pragma once
// What the LDAP library hands out (result messages, texts, walk
// positions, paged searches) goes back through the library's own release call,
// on every way out of a scope.
#include <type_traits>
#include <utility>

#include "platform/wldap/Wldap.h"

template <class T, auto ReleaseCall>
class LibraryHandle {
public:
    explicit LibraryHandle(wldap::Api& lib, T* handle = nullptr) : fLib(lib), fHandle(handle) {}
    // A paged search is released on the connection that opened it.
    LibraryHandle(wldap::Api& lib, wldap::LDAP* connection, T* handle)
        : fLib(lib), fConnection(connection), fHandle(handle)
    {
    }
    // NOTE: released quietly: a report from here could raise while another exception is on its way.
    ~LibraryHandle()
    {
        if (fHandle != nullptr)
            Call(fHandle);
    }
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;

    T** Out() { return &fHandle; }
    T* Get() const { return fHandle; }
    // Hands the handle on; the caller releases it now.
    T* Release() { return std::exchange(fHandle, nullptr); }
    // Releases it now and gives the library's answer (when it has one), for the caller to report.
    decltype(auto) Free() { return Call(Release()); }

private:
    decltype(auto) Call(T* handle)
    {
        if constexpr (std::is_invocable_v<decltype(ReleaseCall), wldap::Api&, T*>)
            return (fLib.*ReleaseCall)(handle);
        else if constexpr (std::is_invocable_v<decltype(ReleaseCall), wldap::Api&, T*, int>)
            return (fLib.*ReleaseCall)(handle, 0);  // the position record only, not its buffer
        else
            return (fLib.*ReleaseCall)(fConnection, handle);
    }

    wldap::Api& fLib;
    wldap::LDAP* fConnection = nullptr;
    T* fHandle;
};

using TResultHandle = LibraryHandle<wldap::LDAPMessage, &wldap::Api::ldap_msgfree>;
using TTextHandle = LibraryHandle<char, &wldap::Api::ldap_memfreeA>;
using TPositionHandle = LibraryHandle<wldap::BerElement, &wldap::Api::ber_free>;
using TPageHandle = LibraryHandle<wldap::LDAPSearch, &wldap::Api::ldap_search_abandon_page>;
