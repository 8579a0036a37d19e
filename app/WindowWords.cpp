/*
 * Turns a console message into the window's wording by replacing text in place, in two passes.
 * Whole phrases go first, because the table's rows would rewrite the option names inside them and
 * the phrases would no longer match. Each row with a dialog field then scans the whole text,
 * including words that earlier rows put in.
 */
#include "app/WindowWords.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "app/SettingsTable.h"

namespace {

// Phrases that name several options at once, said as the dialog offers the choice.
constexpr std::pair<const char*, const char*> kPhrases[] = {
    {"(neither UseSSL nor UseStartTLS, --ssl or --starttls)", "(Encryption is None in Settings)"},
    {"use --starttls (port 389) or --ssl (port 636)",
     "choose StartTLS (port 389) or SSL (port 636) as Encryption in Settings"},
    {"cn + UserSuffix; try --bind-name dn or --bind-name upn",
     "cn + User suffix; try DN or userPrincipalName as Bind name in Settings"},
    {"--ssl (UseSSL) and --starttls (UseStartTLS) cannot be used together", "choose one Encryption"},
    {"service account (ServiceUser)", "service account"},
    {"give the user's name with --user", "the window asks for the user's name at each check"},
    {"the user's name (--user)", "the user's name"},
};

bool WordChar(char c)
{
    // The hyphen counts, so "--port" is not taken out of "--port-file". The cast matters because
    // isalnum is undefined for most negative values, which bytes above 127 can be as plain char.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// Replaces each occurrence of `from` that stands as a word of its own.
void ReplaceWord(std::string& text, std::string_view from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        const std::size_t end = at + from.size();
        const bool alone = (at == 0 || !WordChar(text[at - 1])) && (end == text.size() || !WordChar(text[end]));
        if (!alone) {
            at = end;
            continue;
        }
        text.replace(at, from.size(), to);
        // Moving past the inserted text keeps a replacement that contains `from` from being
        // replaced without end.
        at += to.size();
    }
}

}  // namespace

std::string WindowWords(std::string text)
{
    for (const auto& [console, window] : kPhrases)
        ReplaceWord(text, console, window);
    for (const TSettingRow& row : SettingRows()) {
        if (row.Field == nullptr)
            continue;
        const std::string field = row.Field;
        // The joined form goes first; otherwise "Name (--option)" would end up as "Field (Field in
        // Settings)".
        if (row.Option != nullptr && row.Name != nullptr)
            ReplaceWord(text, std::string(row.Name) + " (" + row.Option + ")", field);
        if (row.Option != nullptr)
            ReplaceWord(text, row.Option, field + " in Settings");
        if (row.Name != nullptr)
            ReplaceWord(text, row.Name, field);
    }
    return text;
}
