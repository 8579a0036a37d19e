/*
 * Builds a standard message dialog, adjusts its buttons and shows it modally. The shorter
 * overloads only fill in defaults and pass on to the longest one, which creates and owns the
 * dialog, so a change to the behaviour belongs there or in the shared helper.
 */
#include "platform/vcl/Interaction.h"
#include "ui/Misc.h"

namespace {

int ShowCustomized(vcl::TMessageForm& dialog, const std::vector<std::string>& Captions,
                   const std::vector<vcl::TNotifyEvent>& Handlers, int DefaultResult)
{
    // These count buttons, not components: other controls in between do not use up a position.
    // Captions of {"", "View"} leave the first button as it is and rename the second.
    std::size_t c = 0;
    std::size_t h = 0;
    for (const auto& component : dialog.Components) {
        auto* button = dynamic_cast<vcl::TButton*>(component.get());
        if (button == nullptr)
            continue;
        // Assigned to every button, so the type's own default is cleared as well. If no button has
        // this modal result, none stays the default.
        if (DefaultResult != vcl::mrNone)
            button->Default = button->ModalResult == DefaultResult;
        if (c < Captions.size()) {
            if (!Captions[c].empty())
                button->Caption = Captions[c];
            ++c;
        }
        // Captions and handlers advance separately, so the lists may differ in length; buttons
        // beyond the end of a list keep their own values.
        if (h < Handlers.size()) {
            if (Handlers[h])
                button->OnClick = Handlers[h];
            ++h;
        }
    }
    return vcl::App().ShowModal(dialog);
}

}  // namespace

int CustomButtonDialog(const std::string& Msg, vcl::TMsgDlgType DlgType, vcl::TMsgDlgButtons Buttons,
                       const std::vector<std::string>& Captions, const std::vector<vcl::TNotifyEvent>& Handlers)
{
    return CustomButtonDialog(Msg, DlgType, Buttons, Captions, Handlers, vcl::mrNone);
}

int CustomButtonDialog(const std::string& Msg, vcl::TMsgDlgType DlgType, vcl::TMsgDlgButtons Buttons,
                       const std::vector<std::string>& Captions, const std::vector<vcl::TNotifyEvent>& Handlers,
                       int DefaultResult)
{
    return CustomButtonDialog(Msg, DlgType, Buttons, Captions, Handlers, DefaultResult, std::string());
}

int CustomButtonDialog(const std::string& Msg, vcl::TMsgDlgType DlgType, vcl::TMsgDlgButtons Buttons,
                       const std::vector<std::string>& Captions, const std::vector<vcl::TNotifyEvent>& Handlers,
                       int DefaultResult, const std::string& RememberOffer)
{
    // NOTE: the dialog is freed on every way out, exceptions included.
    std::unique_ptr<vcl::TMessageForm> dialog = vcl::CreateMessageDialog(Msg, DlgType, Buttons);
    dialog->RememberOffer = RememberOffer;
    return ShowCustomized(*dialog, Captions, Handlers, DefaultResult);
}
