// The settings file: one "Name=value" a line with the settings' own names
// (any letter case), "#" starts a comment line, blank lines are skipped.
#include "app/SettingValues.h"
#include "app/Settings.h"
#include "app/SettingsTable.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/vcl/Format.h"
#include "platform/text/Text.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Secret.h"

namespace settings {
namespace {

// The whole text must be the number. from_chars takes no leading blank or plus sign, "389x" stops
// before the end, and a number too big for int sets ec; "-5" parses but falls below low.
std::optional<int> ParseNumber(std::string_view text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> ParsePort(std::string_view text)
{
    return ParseNumber(text, 1, 65535);
}

// 0 is refused although a Timeout of 0 means the defaults: those are chosen by leaving the setting
// out. The upper bound is one day.
std::optional<int> ParseTimeout(std::string_view text)
{
    return ParseNumber(text, 1, 86400);
}

// An unknown word gives nothing rather than false, so the setter can refuse it instead of
// switching something off.
std::optional<bool> ParseBool(std::string_view text)
{
    for (const char* yes : {"true", "yes", "on", "1"}) {
        if (kernel::CompareText(text, yes) == 0)
            return true;
    }
    for (const char* no : {"false", "no", "off", "0"}) {
        if (kernel::CompareText(text, no) == 0)
            return false;
    }
    return std::nullopt;
}

// Letter case counts here, as it does for the authentication method: "CN" is refused.
std::optional<TBindNameSource> ParseBindName(std::string_view text)
{
    if (text == "cn")
        return TBindNameSource::Cn;
    if (text == "dn")
        return TBindNameSource::Dn;
    if (text == "upn")
        return TBindNameSource::Upn;
    return std::nullopt;
}

std::optional<TAuthMethod> ParseAuthMethod(std::string_view text)
{
    if (text == "simple")
        return TAuthMethod::Simple;
    if (text == "kerberos")
        return TAuthMethod::Kerberos;
    return std::nullopt;
}

// Gives the words that ParseAuthMethod reads, so a written method can be read back.
const char* AuthMethodName(TAuthMethod method)
{
    return method == TAuthMethod::Kerberos ? "kerberos" : "simple";
}

}  // namespace settings

namespace {

std::string_view Trim(std::string_view text)
{
    // The carriage return counts as a blank, so files with CRLF line ends read the same. The
    // result is a view into the argument.
    const char* blanks = " \t\r";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Editors that write UTF-16 put a byte-order mark first; without one the text cannot be told from bytes.
std::optional<std::string> FromUtf16(std::string_view bytes)
{
    const bool little = bytes.starts_with("\xFF\xFE");
    if (!little && !bytes.starts_with("\xFE\xFF"))
        return std::nullopt;
    std::u16string wide;
    // Starts after the two bytes of the mark and joins each pair: 41 00 in little-endian order and
    // 00 41 in big-endian order both give 0x41, "A". An odd last byte is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        wide += static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
    }
    std::string text = kernel::WideToAnsi(wide);
    std::fill(wide.begin(), wide.end(), u'\0');
    return text;
}

// A value in double quotes, as other tools write them: the quotes are not part of it.
std::string_view Unquoted(std::string_view value)
{
    // The size test keeps a single quote character from counting as both ends. One pair is
    // removed, and blanks inside it stay, since the trimming came before.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string ReadSettingsFile(const std::string& path, const std::string& raw, TCheckSettings& settings,
                             bool& portGiven)
{
    bool sslGiven = false;
    return ReadSettingsFile(path, raw, settings, portGiven, sslGiven);
}

// Works on a copy and hands it over only when every line was good, so a file with a bad line
// changes neither the settings nor the flags. The flags come in with what earlier sources set and
// stay true once true.
std::string ReadSettingsFile(const std::string& path, const std::string& raw, TCheckSettings& settings,
                             bool& portGiven, bool& sslGiven)
{
    std::optional<std::string> converted = FromUtf16(raw);
    std::string_view rest = converted ? std::string_view(*converted) : std::string_view(raw);
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    TSettingsTarget target;
    target.Settings = CopySettings(settings);
    target.PortGiven = portGiven;
    target.SslGiven = sslGiven;
    std::string error;
    int lineNo = 0;
    while (!rest.empty() && error.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, end));
        // The last line may lack its newline; a newline at the very end does not produce another,
        // empty line.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Counted before comments and blanks are skipped, so the number in an error is the line's
        // place in the file.
        ++lineNo;
        if (line.empty() || line.front() == '#')
            continue;

        // NOTE: errors never quote the line or a value: a misplaced password must not reach the terminal.
        auto fail = [&](const std::string& why) { error = vcl::Format("%s:%d: %s", path, lineNo, why); };
        // A NUL would cut the value short where it is sent as a C string (an empty bind name binds unauthenticated).
        if (line.find('\0') != std::string_view::npos) {
            fail("a NUL byte cannot be part of a setting (a file in UTF-16 needs its byte-order mark; "
                 "or save it as UTF-8)");
            continue;
        }
        // The first equals sign divides the line, so UserFilter=uid=%s gives the value uid=%s.
        std::size_t eq = line.find('=');
        std::string_view name = eq == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, eq));
        // Catches a line without an equals sign as well as one that starts with it; past this
        // point eq is a real position.
        if (name.empty()) {
            fail("expected Name=value");
            continue;
        }
        std::string value(Unquoted(Trim(line.substr(eq + 1))));
        const TSettingRow* row = SettingByName(name);
        if (row == nullptr) {
            fail(vcl::Format("unknown setting \"%s\"", kernel::VisibleAnsi(name)));
        } else if (row->Kind == TValueKind::Password) {
            // This branch has to come before the call of Apply, because password rows have no
            // setter.
            fail("passwords are not read from the settings file; use the environment, a password file "
                 "or the prompt");
        } else if (std::string rule = row->Apply(target, value); !rule.empty()) {
            fail(RefusedValue(row->Name, rule));
        }
        // Reached by accepted and refused lines alike, since a value may be a password put in the
        // wrong place.
        vcl::Wipe(value);
    }
    if (converted)
        vcl::Wipe(*converted);
    if (!error.empty())
        return error;
    settings = std::move(target.Settings);
    portGiven = target.PortGiven;
    sslGiven = target.SslGiven;
    return {};
}

std::string SettingsFileText(const TCheckSettings& settings)
{
    // MergedSettingsText recognises this exact line and drops the older copy. With other words
    // here, files written before would keep their old heading as a comment.
    std::string text = "# bindcheck settings, written by its settings dialog\n";
    for (const TSettingRow& row : SettingRows()) {
        if (row.Name == nullptr || row.Group == TSettingGroup::None)
            continue;
        // A getter gives empty text for an unset or default value, so no line is written for it:
        // port 636 with SSL leaves only UseSSL=true.
        if (std::string value = row.Get(settings); !value.empty())
            text += std::string(row.Name) + "=" + value + "\n";
    }
    return text;
}

namespace {

// The setting a line sets, or null for a comment, a blank or a line of no known setting.
const TSettingRow* RowOfLine(std::string_view line)
{
    line = Trim(line);
    const std::size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos)
        return nullptr;
    return SettingByName(Trim(line.substr(0, eq)));
}

// The views point into the given text, which must outlive them. "a\nb\n" gives two lines, and a
// carriage return stays part of its line.
std::vector<std::string_view> LinesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

}  // namespace

std::string MergedSettingsText(const std::string& existing, const TCheckSettings& settings)
{
    const std::string fresh = SettingsFileText(settings);
    std::string kept;
    for (std::string_view line : LinesOf(existing)) {
        const TSettingRow* row = RowOfLine(line);
        // Lines of settings in a group are dropped because the new text speaks for them, even
        // where it now has no line. The old heading goes too, or each save would add another. The
        // new text is never empty, so front() has a line to return.
        if ((row != nullptr && row->Group != TSettingGroup::None) || line == LinesOf(fresh).front())
            continue;
        kept += std::string(line) + "\n";
    }
    return fresh + kept;
}

std::string WithSettingLine(const std::string& existing, const std::string& name, const std::string& value)
{
    std::string text;
    bool set = false;
    // Lines are matched by table row rather than by spelling, so a line with the name in other
    // letter case is found. A name the table does not know matches nothing and is added at the
    // end.
    const TSettingRow* named = SettingByName(name);
    for (std::string_view line : LinesOf(existing)) {
        if (named != nullptr && RowOfLine(line) == named) {
            // The new line takes the place of the first match, and later duplicates are dropped.
            // The value is written as it is, so it must hold no newline.
            if (!set)
                text += name + "=" + value + "\n";
            set = true;
            continue;
        }
        text += std::string(line) + "\n";
    }
    if (!set)
        text += name + "=" + value + "\n";
    return text;
}
