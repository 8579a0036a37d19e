#include "ui/Input.h"

#include "platform/text/VisibleText.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Format.h"
#include "platform/vcl/Interaction.h"
#include "platform/vcl/Secret.h"

bool AskInput(const std::string& Caption, const std::string& Prompt, std::string& Value, char PasswordChar,
              bool AllowEmpty)
{
    vcl::InputRequest request{Caption, Prompt, PasswordChar, AllowEmpty};
    std::string text = Value;
    const bool given = vcl::App().InputQuery(request, text);
    // NOTE: the answer may be a password: the Secret takes it and wipes the local.
    vcl::Secret answer(std::move(text));
    if (!given)
        return false;
    // A NUL would cut the answer short where it is sent as a C string, or empty it.
    if (answer.Reveal().find('\0') != std::string::npos) {
        vcl::ShowMessage("The answer holds a NUL character, which cannot be sent: it was refused.");
        return false;
    }
    answer.CopyTo(Value);
    return true;
}

std::string PasswordPrompt(const std::string& User)
{
    // The name is built from the directory's cn: shown escaped, never as markup or extra lines.
    return vcl::Format("Password for : %s", kernel::VisibleAnsi(User));
}

bool AskPassword(const std::string& User, std::string& Typed)
{
    return AskInput("Enter password", PasswordPrompt(User), Typed, '*', false);
}
