/*
 * Finds the interaction for a call by looking at the calling thread's own pointer first and the
 * process-wide one second; the latter is never null, as it falls back to a static object that
 * declines everything.
 */
#include "platform/vcl/Interaction.h"

namespace vcl {
namespace {

// Without a person to ask, every question is cancelled and nothing is shown.
class NoInteraction final : public Interaction {
public:
    bool InputQuery(const InputRequest&, std::string&) override { return false; }
    int ShowModal(TMessageForm&) override { return mrCancel; }
    std::unique_ptr<ViewerModule> LoadViewerModule() override { return nullptr; }
};

NoInteraction gNoInteraction;
Interaction* gApp = &gNoInteraction;
thread_local Interaction* tThreadApp = nullptr;

}  // namespace

Interaction& App()
{
    return tThreadApp != nullptr ? *tThreadApp : *gApp;
}

void SetApp(Interaction* interaction)
{
    gApp = interaction != nullptr ? interaction : &gNoInteraction;
}

ScopedThreadApp::ScopedThreadApp(Interaction& interaction) : fPrevious(tThreadApp)
{
    tThreadApp = &interaction;
}

// Nested scopes must end in reverse order on the thread that made them, since each puts back only
// the pointer it saw.
ScopedThreadApp::~ScopedThreadApp()
{
    tThreadApp = fPrevious;
}

}  // namespace vcl
