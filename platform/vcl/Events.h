#pragma once
// Event handler types of the run-time library.
#include "bindcheck/Export.h"
#include <functional>

namespace vcl BINDCHECK_EXPORT {

// A method pointer taking the sender; it counts as set when it holds a target.
using TNotifyEvent = std::function<void(void* Sender)>;

}  // namespace vcl
