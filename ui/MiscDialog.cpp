#include "platform/vcl/Interaction.h"
#include "ui/Misc.h"

int CustomButtonDialog(const std::string& Msg, vcl::TMsgDlgType DlgType, vcl::TMsgDlgButtons Buttons,
                       const std::vector<std::string>& Captions, const std::vector<vcl::TNotifyEvent>& Handlers)
{
    // NOTE: the dialog is freed on every way out, exceptions included.
    std::unique_ptr<vcl::TMessageForm> dialog = vcl::CreateMessageDialog(Msg, DlgType, Buttons);
    std::size_t c = 0;
    std::size_t h = 0;
    for (const auto& component : dialog->Components) {
        auto* button = dynamic_cast<vcl::TButton*>(component.get());
        if (button == nullptr)
            continue;
        if (c < Captions.size()) {
            if (!Captions[c].empty())
                button->Caption = Captions[c];
            ++c;
        }
        if (h < Handlers.size()) {
            if (Handlers[h])
                button->OnClick = Handlers[h];
            ++h;
        }
    }
    return vcl::App().ShowModal(*dialog);
}
