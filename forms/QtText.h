#pragma once
// Texts between the program (ANSI code page) and Qt (UTF-16), always through
// the text layer's converter, never through Qt's idea of the local charset.
#include <QString>
#include <string>

#include "platform/text/Text.h"

namespace forms {

inline QString ToQString(const std::string& ansi)
{
    return QString::fromStdU16String(kernel::AnsiToWide(ansi));
}

inline std::string ToAnsi(const QString& text)
{
    return kernel::WideToAnsi(text.toStdU16String());
}

}  // namespace forms
