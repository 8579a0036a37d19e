/*
 * Turns the settings table into the fields of a dialog, turns the dialog's answers back into
 * settings, and reads and writes the text file that keeps them. Both directions walk the same rows
 * and skip those without a group or field label, so a row's name is the key that ties a shown
 * value to its setter. Answers are applied to a copy of the current settings, and the caller's
 * result changes only after the checks have passed. The file writer makes the folders first, then
 * fills a temporary file and renames it over the old one.
 */
#include "app/SettingsFields.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/RequiredSettings.h"
#include "app/SettingsTable.h"
#include "app/UserFilter.h"
#include "app/WindowWords.h"
#include "platform/vcl/Format.h"

namespace {

// Both the label that the UseSSL and UseStartTLS rows carry in the table and the key of the
// combined choice in the dialog's values; the label there and this text must stay equal.
constexpr const char* kEncryption = "Encryption";

const char* GroupName(TSettingGroup group)
{
    switch (group) {
    case TSettingGroup::Directory: return "Directory";
    case TSettingGroup::Search: return "Search";
    case TSettingGroup::Bind: return "Bind";
    case TSettingGroup::None: break;
    }
    return "";
}

// Only the shown text changes; the word itself stays the stored value. A word without a longer
// form, such as kerberos, is shown as it is.
std::string ShownChoice(std::string_view word)
{
    if (word == "cn")
        return "cn + User suffix";
    if (word == "dn")
        return "DN of the entry";
    if (word == "upn")
        return "userPrincipalName";
    return std::string(word);
}

// Kinds without an editor of their own, such as Host, become plain text. The flags that have a
// field are the two encryption rows, which SettingsFields handles before it gets here.
TSettingsField::TKind KindOf(TValueKind kind)
{
    switch (kind) {
    case TValueKind::Number: return TSettingsField::TKind::Number;
    case TValueKind::File: return TSettingsField::TKind::File;
    case TValueKind::Choice: return TSettingsField::TKind::Choice;
    default: return TSettingsField::TKind::Text;
    }
}

bool IsEncryption(const TSettingRow& row)
{
    return row.Field != nullptr && std::string_view(row.Field) == kEncryption;
}

}  // namespace

std::vector<TSettingsField> SettingsFields(const TCheckSettings& settings)
{
    std::vector<TSettingsField> fields;
    bool encryptionShown = false;
    for (const TSettingRow& row : SettingRows()) {
        if (row.Group == TSettingGroup::None || row.Field == nullptr)
            continue;
        TSettingsField field;
        field.Label = row.Field;
        field.Group = GroupName(row.Group);
        if (IsEncryption(row)) {
            // UseSSL and UseStartTLS exclude each other: one choice of three.
            if (encryptionShown)
                continue;
            encryptionShown = true;
            field.Key = kEncryption;
            field.Kind = TSettingsField::TKind::Choice;
            field.Choices = {{"none", "None"}, {"starttls", "StartTLS"}, {"ssl", "SSL"}};
            // UseSSL is asked first, so it decides should both flags be set.
            field.Value = settings.UseSSL ? "ssl" : settings.UseStartTLS ? "starttls" : "none";
            fields.push_back(std::move(field));
            continue;
        }
        // ApplySettingsFields looks the answer up under this same name, so a row with a group and
        // a field label needs a Name too.
        field.Key = row.Name;
        field.Kind = KindOf(row.Kind);
        if (row.Kind == TValueKind::Choice) {
            std::string_view words = row.Choices;
            // Cuts the list at its blanks: "cn dn upn" gives cn and leaves "dn upn"; the last word
            // finds no blank, is taken whole and empties the list.
            while (!words.empty()) {
                const std::size_t blank = words.find(' ');
                const std::string_view word = words.substr(0, blank);
                field.Choices.emplace_back(std::string(word), ShownChoice(word));
                words = blank == std::string_view::npos ? std::string_view{} : words.substr(blank + 1);
            }
            field.Value = row.Get(settings);
            // The getters give empty text for a default, so the first word of a row's Choices has
            // to be its default: cn for the bind name, simple for the authentication.
            if (field.Value.empty())
                field.Value = field.Choices.front().first;
        } else {
            field.Value = row.Get(settings);
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

std::string ApplySettingsFields(const TSettingsDlg::TValues& values, const TCheckSettings& current,
                                TCheckSettings& out)
{
    // Starting from a copy keeps the passwords and the settings that have no field.
    TSettingsTarget target;
    target.Settings = CopySettings(current);
    TCheckSettings& s = target.Settings;
    // What the dialog shows starts from nothing: an emptied field is an unset setting.
    s.ServerAddress.clear(), s.SearchBase.clear(), s.ServiceUser.clear(), s.UserFilter.clear();
    s.UserSuffix.clear(), s.CAFile.clear();
    s.Timeout = 0;
    s.UserBindName = TBindNameSource::Cn;
    for (const TSettingRow& row : SettingRows()) {
        if (row.Group == TSettingGroup::None || row.Field == nullptr || IsEncryption(row))
            continue;
        const auto at = values.find(row.Name);
        // An empty answer never reaches the setter, since the number and choice parsers would
        // refuse it.
        if (at == values.end() || at->second.empty())
            continue;
        // Tested here because the text setters take any bytes.
        if (at->second.find('\0') != std::string::npos)
            return vcl::Format("%s holds a NUL byte, which cannot be sent", row.Field);
        // The setter returns only the rule, and the field's label is put before it: "Port must be
        // a number from 1 to 65535".
        if (std::string rule = row.Apply(target, at->second); !rule.empty())
            return RefusedValue(row.Field, rule);
    }
    const auto encryption = values.find(kEncryption);
    const std::string chosen = encryption == values.end() ? "none" : encryption->second;
    s.UseSSL = chosen == "ssl";
    s.UseStartTLS = chosen == "starttls";
    // PortGiven is set only when the port field held a valid number. With the field empty,
    // choosing SSL gives 636 and the other two choices 389, matching GetPort, which shows a
    // default port as empty.
    if (!target.PortGiven)
        s.Port = s.UseSSL ? 636 : 389;
    if (!s.CAFile.empty()) {
        if (TFileText content = SystemSources().ReadFile(s.CAFile, kCaFileBound); !content.Ok)
            return vcl::Format("cannot read CA file %s: %s", s.CAFile, content.Error);
    }
    TCheckSettings probe = CopySettings(s);
    probe.UserName.clear();
    if (std::string problem = UserFilterProblem(probe); !problem.empty())
        return WindowWords(problem);
    if (std::string missing = MissingSettings(s, true); !missing.empty())
        return WindowWords(missing);
    // Earlier returns leave out untouched.
    out = std::move(s);
    return {};
}

// Any failed read gives empty text, also for a file longer than kSettingsFileBound.
std::string ReadUserSettingsFile(const std::string& path)
{
    TFileText content = SystemSources().ReadFile(path, kSettingsFileBound);
    return content.Ok ? content.Text.Reveal() : std::string();
}

std::string WriteUserSettingsFile(const std::string& path, const std::string& text)
{
    if (path.empty())
        return "there is no folder for the settings (neither XDG_CONFIG_HOME nor HOME is set)";
    // The folders on the way: bindcheck's own is the person's alone.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // The search starts after the root slash and stops at the last one: for /home/a/x.conf it
        // makes /home and /home/a, never x.conf.
        const std::string dir = path.substr(0, slash);
        // A folder that exists already is the usual case and keeps its mode.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return vcl::Format("cannot make %s: %s", dir, std::strerror(errno));
    }
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in one step.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL fails if the name exists again after the unlink, even as a symbolic link, and the
    // mode is 0600 from the moment the file is made.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return vcl::Format("cannot write %s: %s", temporary, std::strerror(errno));
    std::size_t done = 0;
    int error = 0;
    // write may take only part of the text or be interrupted by a signal; the loop goes on from
    // the bytes already done.
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            error = errno;
    }
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    // error holds the first failure, because close and unlink may change errno.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return vcl::Format("cannot write %s: %s", path, std::strerror(error));
    }
    return {};
}
