#pragma once
// Text from outside (a directory entry, a certificate) made safe to show as one
// line: every control, format or line-breaking character becomes a visible escape,
// so a value can neither start a line of its own nor drive the terminal.
//   "\\" for a backslash (so no escape can be forged), "\n" "\r" "\t", "\e" for ESC,
//   "\xNN" for other C0/C1 controls, DEL and bytes that are not UTF-8,
//   "\u{XXXX}" for format characters (bidi controls, zero-width, soft hyphen, BOM...)
//   and the line and paragraph separators.
// Everything else passes unchanged.
#include <string>
#include <string_view>

namespace kernel {

// The escapes above on UTF-8 text. Pure.
[[nodiscard]] std::string VisibleUtf8(std::string_view utf8);

// The same on text in the ANSI code page; the result is in the code page too.
[[nodiscard]] std::string VisibleAnsi(std::string_view ansi);

}  // namespace kernel
