#pragma once
// The one deleter for memory and handles that a C library hands out and frees with
// a function of its own: std::unique_ptr<X509, vcl::CFree<&X509_free>>. The pointer's
// type says it is owned; a borrowed one stays a plain pointer.
namespace vcl {

template <auto Fn>
struct CFree {
    template <class T>
    void operator()(T* p) const noexcept
    {
        Fn(p);
    }
};

}  // namespace vcl
