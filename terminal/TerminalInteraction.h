#pragma once
// The interaction of the console program. Prompts and questions go to the
// controlling terminal (a password without echo); message boxes and the
// exception display go to standard error. End of input, or no terminal at
// all, is Cancel. Texts pass unchanged: the terminal's charset is the
// locale's, which is the ANSI code page.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/vcl/Interaction.h"

class TerminalInteraction final : public vcl::Interaction {
public:
    using ViewerFactory = std::function<std::unique_ptr<vcl::ViewerModule>()>;

    // ttyPath: the terminal to ask on; errors: where boxes go; viewer: the certificate viewer, if any.
    TerminalInteraction(std::string ttyPath, std::ostream& errors, ViewerFactory viewer = {});

    bool InputQuery(const vcl::InputRequest& request, std::string& Value) override;
    int ShowModal(vcl::TMessageForm& form) override;
    std::unique_ptr<vcl::ViewerModule> LoadViewerModule() override;

private:
    std::string fTtyPath;
    std::ostream& fErrors;
    ViewerFactory fViewer;
};
