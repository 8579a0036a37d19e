#include "platform/text/LastError.h"

namespace kernel {
namespace {

// NOTE: per thread, as the system keeps it; the only state of this layer.
thread_local DWORD tLastError = 0;

struct MessageEntry {
    DWORD code;
    const char* text;
};

// The layer's own message table: the codes its calls report, and a few common ones.
constexpr MessageEntry kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {8, "Not enough memory is available to process this command.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {E_OUTOFMEMORY, "Not enough memory is available to complete this operation.\r\n"},
    {E_INVALIDARG, "One or more arguments are not valid.\r\n"},
    {CRYPT_E_NOT_FOUND, "The object or property could not be found.\r\n"},
    {CRYPT_E_SELF_SIGNED, "The certificate is self-signed.\r\n"},
    {CRYPT_E_ASN1_BADTAG, "ASN1 bad tag value met.\r\n"},
    {CRYPT_E_OSS_ERROR, "ASN1 decoding failed.\r\n"},
};

}  // namespace

DWORD GetLastError()
{
    return tLastError;
}

void SetLastError(DWORD dwErrCode)
{
    tLastError = dwErrCode;
}

std::string SystemMessage(DWORD code)
{
    for (const MessageEntry& entry : kMessages) {
        if (entry.code == code)
            return entry.text;
    }
    return {};
}

}  // namespace kernel

namespace vcl {

std::string SysErrorMessage(std::uint32_t ErrorCode)
{
    std::string text = kernel::SystemMessage(ErrorCode);
    while (!text.empty()) {
        unsigned char last = static_cast<unsigned char>(text.back());
        if (last > ' ' && last != '.')
            break;
        text.pop_back();
    }
    return text;
}

}  // namespace vcl
