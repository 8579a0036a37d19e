#include "ui/Input.h"

#include "platform/vcl/Format.h"
#include "platform/vcl/Interaction.h"

bool AskInput(const std::string& Caption, const std::string& Prompt, std::string& Value, char PasswordChar,
              bool AllowEmpty)
{
    vcl::InputRequest request{Caption, Prompt, PasswordChar, AllowEmpty};
    std::string text = Value;
    if (!vcl::App().InputQuery(request, text))
        return false;
    Value = std::move(text);
    return true;
}

std::string PasswordPrompt(const std::string& User)
{
    return vcl::Format("Password for : %s", User);
}
