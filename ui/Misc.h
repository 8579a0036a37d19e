#pragma once
// Text conversions of values, and a message dialog whose buttons take captions
// and click handlers from the caller.
#include <string>
#include <vector>

#include "platform/vcl/Dialogs.h"

// UTF-8 bytes to UTF-16 text; malformed bytes are replaced, never a crash.
std::u16string Utf8ToWide(const void* bytes, int length);

// A text in the system ANSI code page, up to its first zero character, to its UTF-8 bytes.
std::string AnsiToUtf8Text(const char* text, int length);

// Shows the standard message dialog with the buttons' captions and handlers
// replaced in order (empty captions and unset handlers keep the button's own);
// returns the modal result.
int CustomButtonDialog(const std::string& Msg, vcl::TMsgDlgType DlgType, vcl::TMsgDlgButtons Buttons,
                       const std::vector<std::string>& Captions, const std::vector<vcl::TNotifyEvent>& Handlers);
// The same with Enter on the button whose modal result is DefaultResult (mrNone keeps the type's own default).
int CustomButtonDialog(const std::string& Msg, vcl::TMsgDlgType DlgType, vcl::TMsgDlgButtons Buttons,
                       const std::vector<std::string>& Captions, const std::vector<vcl::TNotifyEvent>& Handlers,
                       int DefaultResult);
// The same with an offer to remember a Yes (TMessageForm::RememberOffer).
int CustomButtonDialog(const std::string& Msg, vcl::TMsgDlgType DlgType, vcl::TMsgDlgButtons Buttons,
                       const std::vector<std::string>& Captions, const std::vector<vcl::TNotifyEvent>& Handlers,
                       int DefaultResult, const std::string& RememberOffer);
