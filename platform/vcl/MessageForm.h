#pragma once
// A message form as data: its components in their order (an icon, the message
// label, then its buttons). The interaction seam shows it; Dialogs builds it.
#include "bindcheck/Export.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Events.h"

namespace vcl BINDCHECK_EXPORT {

/// The kind of a message, which gives its icon and caption.
enum TMsgDlgType {
    mtWarning,       ///< "Warning"
    mtError,         ///< "Error"
    mtInformation,   ///< "Information"
    mtConfirmation,  ///< "Confirm"
    mtCustom,        ///< no icon; the caption "bindcheck"
};

/// A dialog's modal results: which button closed it (mrNone: none yet).
/// @{
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
              mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;
/// @}

/// A part of a message form.
class TComponent {
public:
    virtual ~TComponent() = default;
    std::string Name;  ///< the component's name ("Image", "Message", or the button's: "OK", "Yes", ...)
};

/// The message's icon (by the form's DlgType).
class TImage : public TComponent {};

/// The message's text.
class TLabel : public TComponent {
public:
    std::string Caption;  ///< the text shown
};

/// A button of the form.
class TButton : public TComponent {
public:
    std::string Caption;  ///< its text; a "&" marks the access key, where there is one
    int ModalResult = mrNone;  // 0: a click runs OnClick and the dialog stays open
    bool Default = false;      // Enter
    bool Cancel = false;       // Escape
    TNotifyEvent OnClick;      ///< called on a click, with the button as sender
};

/// A message dialog as data, for the interaction seam to show.
class TMessageForm {
public:
    std::string Caption;  // "Warning", "Error", "Information", "Confirm"
    TMsgDlgType DlgType = mtCustom;  ///< the kind of message
    std::string Message;             ///< the message text
    std::vector<std::unique_ptr<TComponent>> Components;  ///< the icon (not for mtCustom), the label, then the buttons; owned
    int ModalResult = mrNone;        ///< the result once shown: the clicked button's ModalResult
    // Not empty: a window may offer, in these words, to remember a Yes; a Yes so remembered
    // comes back as mrYesToAll. Where nothing offers it, Yes stays mrYes.
    std::string RememberOffer;
};

}  // namespace vcl
