// The version of the ICU that is loaded, not the one compiled against.
#include "platform/text/TextVersion.h"

#include <unicode/uversion.h>

namespace kernel {

std::string TextLibraryVersion()
{
    UVersionInfo version{};
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH] = {};
    u_versionToString(version, text);
    return text;
}

}  // namespace kernel
