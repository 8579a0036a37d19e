#include "app/ClearTextNote.h"

std::string ClearTextNote(const TCheckSettings& settings)
{
    if (settings.UseSSL || settings.UseStartTLS || settings.Quiet)
        return {};
    return "Note: the connection is not encrypted (neither UseSSL nor UseStartTLS, --ssl or --starttls): "
           "the passwords cross the network in clear text.";
}
