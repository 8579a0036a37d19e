#pragma once
// An entry's change event. Almost no entry of a big search has a handler, so an
// empty event costs one pointer instead of a whole std::function.
#include <functional>
#include <memory>
#include <utility>

class TLdapAttributeData;

class TLdapChangeEvent {
public:
    using Handler = std::function<void(TLdapAttributeData*)>;

    TLdapChangeEvent() = default;
    TLdapChangeEvent(const TLdapChangeEvent&) = delete;
    TLdapChangeEvent& operator=(const TLdapChangeEvent&) = delete;
    TLdapChangeEvent(TLdapChangeEvent&&) noexcept = default;
    TLdapChangeEvent& operator=(TLdapChangeEvent&&) noexcept = default;

    // Assigning an empty handler (or nullptr) clears the event.
    TLdapChangeEvent& operator=(Handler handler)
    {
        fHandler = handler ? std::make_unique<Handler>(std::move(handler)) : nullptr;
        return *this;
    }
    explicit operator bool() const { return fHandler != nullptr; }
    void operator()(TLdapAttributeData* value) const { (*fHandler)(value); }

private:
    std::unique_ptr<Handler> fHandler;
};
