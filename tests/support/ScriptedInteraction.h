#pragma once
// An interaction for tests: answers come from a queue, and every form shown
// and every input asked for is recorded. Installed with ScopedApp.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Interaction.h"

namespace bctest {

struct ShownForm {
    std::string Caption;
    vcl::TMsgDlgType DlgType = vcl::mtCustom;
    std::string Message;
    std::vector<std::string> ButtonCaptions;  // in the form's order
    int Result = vcl::mrNone;                 // what the script answered
};

class ScriptedInteraction final : public vcl::Interaction {
public:
    // Drives a shown form (e.g. clicks a button whose OnClick runs) and returns its modal result.
    using FormScript = std::function<int(vcl::TMessageForm&)>;

    // Input answers, in order: a text confirms; nullopt cancels. With none queued, the input is cancelled.
    void QueueInput(std::optional<std::string> answer) { fInputs.push_back(std::move(answer)); }
    // Modal answers, in order. With none queued, a form is closed (mrCancel).
    void QueueModal(int modalResult);
    void QueueModal(FormScript script) { fModals.push_back(std::move(script)); }
    // The viewer module handed out by LoadViewerModule (none by default).
    void SetViewerModule(std::function<std::unique_ptr<vcl::ViewerModule>()> factory) { fViewer = std::move(factory); }

    [[nodiscard]] const std::vector<ShownForm>& Forms() const { return fForms; }
    [[nodiscard]] const std::vector<vcl::InputRequest>& Inputs() const { return fInputRequests; }
    [[nodiscard]] bool AllAnswersUsed() const { return fInputs.empty() && fModals.empty(); }

    bool InputQuery(const vcl::InputRequest& request, std::string& Value) override;
    int ShowModal(vcl::TMessageForm& form) override;
    std::unique_ptr<vcl::ViewerModule> LoadViewerModule() override;

    // Runs the OnClick of the form's button with this caption (a button with ModalResult 0 keeps the form open).
    static void Click(vcl::TMessageForm& form, const std::string& caption);

private:
    std::deque<std::optional<std::string>> fInputs;
    std::deque<FormScript> fModals;
    std::function<std::unique_ptr<vcl::ViewerModule>()> fViewer;
    std::vector<ShownForm> fForms;
    std::vector<vcl::InputRequest> fInputRequests;
};

// Installs an interaction for a scope and restores the default at its end.
class ScopedApp {
public:
    explicit ScopedApp(vcl::Interaction& interaction) { vcl::SetApp(&interaction); }
    ~ScopedApp() { vcl::SetApp(nullptr); }
    ScopedApp(const ScopedApp&) = delete;
    ScopedApp& operator=(const ScopedApp&) = delete;
};

}  // namespace bctest
