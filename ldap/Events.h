#pragma once
// Notification lists: handlers are added with a token and removed by it;
// Fire calls them from the last to the first.
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/vcl/Events.h"

template <class Handler>
class TCustomEvents {
public:
    using Token = unsigned long;

    TCustomEvents() = default;
    TCustomEvents(const TCustomEvents&) = delete;
    TCustomEvents& operator=(const TCustomEvents&) = delete;
    TCustomEvents(TCustomEvents&&) noexcept = default;
    TCustomEvents& operator=(TCustomEvents&&) noexcept = default;

    Token Add(Handler handler)
    {
        fHandlers.push_back({fNextToken, std::move(handler)});
        return fNextToken++;
    }

    bool Remove(Token token)
    {
        for (auto it = fHandlers.begin(); it != fHandlers.end(); ++it) {
            if (it->token == token) {
                fHandlers.erase(it);
                return true;
            }
        }
        return false;
    }

    int Count() const { return static_cast<int>(fHandlers.size()); }

protected:
    struct Slot {
        Token token;
        Handler handler;
    };
    std::vector<Slot> fHandlers;

private:
    Token fNextToken = 1;
};

class TNotifyEvents : public TCustomEvents<vcl::TNotifyEvent> {
public:
    void Fire(void* Sender) const
    {
        for (int i = Count() - 1; i >= 0; --i) {
            // NOTE: a handler may remove others, itself included: look the slot up again each
            // time, and call a copy, since removing its slot would destroy the running handler.
            if (static_cast<std::size_t>(i) >= fHandlers.size())
                continue;
            const vcl::TNotifyEvent handler = fHandlers[static_cast<std::size_t>(i)].handler;
            if (handler)
                handler(Sender);
        }
    }
};
