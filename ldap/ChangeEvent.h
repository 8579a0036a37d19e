#pragma once
// An entry's change event. Almost no entry of a big search has a handler, so an
// empty event costs one pointer instead of a whole std::function.
#include <functional>
#include <memory>
#include <utility>

class TLdapAttributeData;

/// An entry's change event: at most one handler, called with the value that changed.
class TLdapChangeEvent {
public:
    using Handler = std::function<void(TLdapAttributeData*)>;  ///< called with the changed value

    TLdapChangeEvent() = default;
    TLdapChangeEvent(const TLdapChangeEvent&) = delete;
    TLdapChangeEvent& operator=(const TLdapChangeEvent&) = delete;
    TLdapChangeEvent(TLdapChangeEvent&&) noexcept = default;             ///< Takes the handler.
    TLdapChangeEvent& operator=(TLdapChangeEvent&&) noexcept = default;  ///< Takes the handler.

    // Assigning an empty handler (or nullptr) clears the event.
    TLdapChangeEvent& operator=(Handler handler)
    {
        fHandler = handler ? std::make_unique<Handler>(std::move(handler)) : nullptr;
        return *this;
    }
    explicit operator bool() const { return fHandler != nullptr; }  ///< True when a handler is set.
    /// Calls the handler; only when one is set (see operator bool).
    void operator()(TLdapAttributeData* value) const { (*fHandler)(value); }

private:
    std::unique_ptr<Handler> fHandler;
};
