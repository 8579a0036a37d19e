#pragma once
// The certificate viewer of the console program: prints the details to stderr.
#include <memory>

#include "platform/vcl/Interaction.h"

namespace terminal {

// A viewer module whose entry point prints the certificate's details.
[[nodiscard]] std::unique_ptr<vcl::ViewerModule> TerminalViewerModule();

}  // namespace terminal
