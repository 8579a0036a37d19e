#pragma once
// Keeps the pages that hold secrets out of swap. Pages shared by several secrets stay locked
// until the last one lets go. Best effort: where the system refuses, nothing changes.
#include <cstddef>

#include "bindcheck/Export.h"

namespace vcl {

/// Locks the pages of these bytes out of swap (counted per page).
BINDCHECK_EXPORT void LockSecretPages(const void* data, std::size_t size) noexcept;
/// Lets go of the pages LockSecretPages locked for these bytes.
BINDCHECK_EXPORT void UnlockSecretPages(const void* data, std::size_t size) noexcept;

}  // namespace vcl
