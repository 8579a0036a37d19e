#pragma once
// The standard message dialog as data: the form's components in their order
// (an icon, the message label, then one TButton per button of the set, in the
// order of the button type). A front end shows it through the interaction seam.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcl {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

// A set of TMsgDlgBtn as bits: [mbYes, mbNo, mbHelp] is 0x403.
using TMsgDlgButtons = std::uint32_t;
constexpr TMsgDlgButtons Buttons(std::initializer_list<TMsgDlgBtn> set)
{
    TMsgDlgButtons bits = 0;
    for (TMsgDlgBtn b : set)
        bits |= TMsgDlgButtons{1} << b;
    return bits;
}

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
              mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// A method pointer taking the sender; it counts as set when it holds a target.
using TNotifyEvent = std::function<void(void* Sender)>;

class TComponent {
public:
    virtual ~TComponent() = default;
    std::string Name;
};

class TImage : public TComponent {};

class TLabel : public TComponent {
public:
    std::string Caption;
};

class TButton : public TComponent {
public:
    std::string Caption;
    int ModalResult = mrNone;  // 0: a click runs OnClick and the dialog stays open
    bool Default = false;      // Enter
    bool Cancel = false;       // Escape
    TNotifyEvent OnClick;
};

class TMessageForm {
public:
    std::string Caption;  // "Warning", "Error", "Information", "Confirm"
    TMsgDlgType DlgType = mtCustom;
    std::string Message;
    std::vector<std::unique_ptr<TComponent>> Components;
    int ModalResult = mrNone;
};

[[nodiscard]] std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                                TMsgDlgButtons Buttons);

// Shows the dialog through the installed interaction and returns its modal result.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);

// A plain modal box with an OK button.
void ShowMessage(const std::string& Msg);

// The application's default exception display: nothing for the silent abort,
// an error box with the message for anything else.
void ShowException(const std::exception& e);

}  // namespace vcl
