#pragma once
// Every setting of both programs, declared once: its name in the settings file,
// its option, the kind of its value, its help line, which programs take it and
// where the settings dialog shows it. Option parsing, the settings file, --help,
// the manual pages, the completion and the dialog all follow this table.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/Settings.h"

enum class TValueKind {
    Text,
    Host,
    Number,
    Flag,    // an option without a value; true/false in a file
    Choice,  // one word of Choices
    File,
    Password,  // never read from a file or the command line; never saved
};

enum TPrograms : unsigned { kCliProgram = 1, kWindowProgram = 2, kBothPrograms = 3 };

enum class TSettingGroup { None, Directory, Search, Bind };

// What reading options and files fills in besides the check's own settings.
struct TSettingsTarget {
    TCheckSettings Settings;
    bool PortGiven = false;
    bool SslGiven = false;
    bool Json = false;
    std::optional<std::string> Config, ServicePasswordFile, UserPasswordFile;
};

struct TSettingRow {
    const char* Name;       // key in the settings file; null: the command line only
    const char* Option;     // null: the settings file only
    const char* ValueName;  // in --help after the option; null for a flag
    TValueKind Kind;
    const char* Choices;  // Choice: the words, blank-separated
    const char* Help;     // the --help text; "\n" starts a continuation line
    unsigned Programs;
    TSettingGroup Group;  // None: not in the settings dialog
    const char* Field;    // the dialog's label for it, which the window's messages use
    // Stores a value; returns what a value must be ("a number from 1 to 65535") when it is refused.
    std::string (*Apply)(TSettingsTarget& target, std::string_view value);
    // The value as the settings file writes it; empty: nothing to write.
    std::string (*Get)(const TCheckSettings& settings);
};

[[nodiscard]] std::span<const TSettingRow> SettingRows();

// The row of an option ("--port"), or null.
[[nodiscard]] const TSettingRow* SettingByOption(std::string_view option);
// The row of a settings-file name, in any letter case, or null.
[[nodiscard]] const TSettingRow* SettingByName(std::string_view name);

// "--port must be a number from 1 to 65535": what a refused value is told, naming it as given.
[[nodiscard]] std::string RefusedValue(std::string_view label, const std::string& rule);
