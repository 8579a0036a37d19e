#pragma once
// Notification lists: handlers are added with a token and removed by it;
// Fire calls them from the last to the first.
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/vcl/Events.h"

/// A list of handlers of one type. Not for use from several threads at once.
template <class Handler>
class TCustomEvents {
public:
    using Token = unsigned long;  ///< names an added handler; never 0

    TCustomEvents() = default;
    TCustomEvents(const TCustomEvents&) = delete;
    TCustomEvents& operator=(const TCustomEvents&) = delete;
    TCustomEvents(TCustomEvents&&) noexcept = default;             ///< Takes the handlers and their tokens.
    TCustomEvents& operator=(TCustomEvents&&) noexcept = default;  ///< Takes the handlers and their tokens.

    /// Adds a handler; the token removes it again.
    Token Add(Handler handler)
    {
        fHandlers.push_back({fNextToken, std::move(handler)});
        return fNextToken++;
    }

    /// Removes the handler of that token; false when there is none.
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

    int Count() const { return static_cast<int>(fHandlers.size()); }  ///< The number of handlers.

protected:
    /// @cond internal
    struct Slot {
        Token token;
        Handler handler;
    };
    std::vector<Slot> fHandlers;
    /// @endcond

private:
    Token fNextToken = 1;
};

/// Notification handlers, each called with the sender.
class TNotifyEvents : public TCustomEvents<vcl::TNotifyEvent> {
public:
    /// Calls every handler with Sender, the last added first; a handler may remove handlers.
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
