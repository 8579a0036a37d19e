#pragma once
// The run-time library's exception classes: a base class carrying a message,
// the silent abort derived from it, the list index error, and the default
// exception display.
#include "bindcheck/Export.h"
#include <exception>
#include <string>

/// The run-time library: exceptions, secrets, events, message forms and the interaction seam.
namespace vcl BINDCHECK_EXPORT {

/// The base of the library's exceptions: an error with a message for a person.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : fMessage(std::move(message)) {}  ///< An error with this message.
    const char* what() const noexcept override { return fMessage.c_str(); }   ///< The message.
    const std::string& Message() const noexcept { return fMessage; }          ///< The message.

private:
    std::string fMessage;
};

// NOTE: ends an operation without any message; the default exception display shows nothing for it.
/// A person's refusal (a cancelled prompt, a declined certificate): the silent abort.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

/// A list index outside the list.
class EListError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void Abort();  ///< Throws EAbort.

// Raises EListError "List index out of bounds (%d)" unless 0 <= index < count.
void CheckListIndex(long long index, std::size_t count);

// The application's default exception display: nothing for the silent abort,
// an error box with the message for anything else.
void ShowException(const std::exception& e);

}  // namespace vcl
