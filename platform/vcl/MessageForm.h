#pragma once
// A message form as data: its components in their order (an icon, the message
// label, then its buttons). The interaction seam shows it; Dialogs builds it.
#include "bindcheck/Export.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Events.h"

namespace vcl BINDCHECK_EXPORT {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
              mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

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
    // Not empty: a window may offer, in these words, to remember a Yes; a Yes so remembered
    // comes back as mrYesToAll. Where nothing offers it, Yes stays mrYes.
    std::string RememberOffer;
};

}  // namespace vcl
