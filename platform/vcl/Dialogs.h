#pragma once
// The standard message dialog: a message form with an icon, the message label
// and one TButton per button of the set, in the order of the button type,
// shown through the interaction seam.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/vcl/MessageForm.h"

namespace vcl {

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

[[nodiscard]] std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                                TMsgDlgButtons Buttons);

// Shows the dialog through the installed interaction and returns its modal result.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);

// A plain modal box with an OK button.
void ShowMessage(const std::string& Msg);

}  // namespace vcl
