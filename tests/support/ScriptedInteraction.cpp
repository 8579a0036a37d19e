/*
 * Stands in for the user: input requests and modal forms take their answers from two separate
 * queues and are recorded for the test to inspect. An empty queue means cancel, so a dialog no one
 * planned for does not block the test.
 */
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>

namespace bctest {

void ScriptedInteraction::QueueModal(int modalResult)
{
    fModals.push_back([modalResult](vcl::TMessageForm&) { return modalResult; });
}

bool ScriptedInteraction::InputQuery(const vcl::InputRequest& request, std::string& Value)
{
    // Recorded before the answer is known, so cancelled requests show up too; Value is then left
    // as it was.
    fInputRequests.push_back(request);
    if (fInputs.empty())
        return false;
    std::optional<std::string> answer = std::move(fInputs.front());
    fInputs.pop_front();
    if (!answer.has_value())
        return false;
    Value = std::move(*answer);
    return true;
}

int ScriptedInteraction::ShowModal(vcl::TMessageForm& form)
{
    ShownForm shown{form.Caption, form.DlgType, form.Message, {}, vcl::mrCancel};
    for (const auto& component : form.Components)
        if (const auto* button = dynamic_cast<const vcl::TButton*>(component.get()))
            shown.ButtonCaptions.push_back(button->Caption);
    if (!fModals.empty()) {
        // Taken off the queue before it runs, so a form opened from within the script gets the
        // next answer. That inner form is also recorded first.
        FormScript script = std::move(fModals.front());
        fModals.pop_front();
        shown.Result = script(form);
    }
    form.ModalResult = shown.Result;
    fForms.push_back(std::move(shown));
    return form.ModalResult;
}

std::unique_ptr<vcl::ViewerModule> ScriptedInteraction::LoadViewerModule()
{
    return fViewer ? fViewer() : nullptr;
}

void ScriptedInteraction::Click(vcl::TMessageForm& form, const std::string& caption)
{
    for (const auto& component : form.Components) {
        auto* button = dynamic_cast<vcl::TButton*>(component.get());
        if (button != nullptr && button->Caption == caption) {
            if (button->OnClick)
                button->OnClick(button);
            return;
        }
    }
    // Fails the test without stopping it.
    ADD_FAILURE() << "no button \"" << caption << "\" on the form";
}

}  // namespace bctest
