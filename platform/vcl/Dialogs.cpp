/*
 * Builds message dialogs as forms holding an optional image, a label and the requested buttons,
 * and shows them modally through the application's interaction object. A table indexed by button
 * type supplies names, captions and results, so its order must match the enumeration.
 */
#include "platform/vcl/Dialogs.h"

#include "platform/vcl/Interaction.h"

namespace vcl {
namespace {

struct ButtonKind {
    const char* name;
    const char* caption;
    int modalResult;
};

// In the order of the button type; the dialog's buttons stand in this order.
constexpr ButtonKind kButtonKinds[] = {
    {"Yes", "&Yes", mrYes},           {"No", "&No", mrNo},
    {"OK", "OK", mrOk},               {"Cancel", "Cancel", mrCancel},
    {"Abort", "&Abort", mrAbort},     {"Retry", "&Retry", mrRetry},
    {"Ignore", "&Ignore", mrIgnore},  {"All", "&All", mrAll},
    {"NoToAll", "N&o to All", mrNoToAll}, {"YesToAll", "Yes to &All", mrYesToAll},
    {"Help", "&Help", mrNone},
};

// A custom dialog has no caption of its own and falls through to the program's name.
const char* CaptionOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
    }
    return "bindcheck";
}

// Bit b stands for button b: in 0x403, shifting by mbHelp (10) leaves 1.
bool Has(TMsgDlgButtons set, TMsgDlgBtn b)
{
    return (set >> b) & 1U;
}

}  // namespace

std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)
{
    auto form = std::make_unique<TMessageForm>();
    form->Caption = CaptionOf(DlgType);
    form->DlgType = DlgType;
    form->Message = Msg;

    if (DlgType != mtCustom) {
        auto image = std::make_unique<TImage>();
        image->Name = "Image";
        form->Components.push_back(std::move(image));
    }
    auto label = std::make_unique<TLabel>();
    label->Name = "Message";
    label->Caption = Msg;
    form->Components.push_back(std::move(label));

    // Each choice falls back in turn: Yes, No and Cancel together make Yes the default and Cancel
    // the cancel button, while OK alone is both. A last fallback absent from the set marks no
    // button.
    TMsgDlgBtn defaultButton = Has(Buttons, mbOK) ? mbOK : Has(Buttons, mbYes) ? mbYes : mbRetry;
    TMsgDlgBtn cancelButton = Has(Buttons, mbCancel) ? mbCancel : Has(Buttons, mbNo) ? mbNo : mbOK;
    for (int b = mbYes; b <= mbHelp; ++b) {
        if (!Has(Buttons, static_cast<TMsgDlgBtn>(b)))
            continue;
        auto button = std::make_unique<TButton>();
        button->Name = kButtonKinds[b].name;
        button->Caption = kButtonKinds[b].caption;
        button->ModalResult = kButtonKinds[b].modalResult;
        button->Default = b == defaultButton;
        button->Cancel = b == cancelButton;
        form->Components.push_back(std::move(button));
    }
    return form;
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int /*HelpCtx*/)
{
    auto form = CreateMessageDialog(Msg, DlgType, Buttons);
    // The form is only lent to ShowModal and is destroyed when this function returns.
    return App().ShowModal(*form);
}

void ShowMessage(const std::string& Msg)
{
    MessageDlg(Msg, mtCustom, vcl::Buttons({mbOK}), 0);
}

}  // namespace vcl
