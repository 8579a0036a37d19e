/*
 * Serialises a check's report as one line of ASCII JSON. JsonReport joins the fields in a fixed
 * order; their texts pass through JsonString, which escapes ASCII itself and hands other bytes to
 * DecodeAt. Malformed UTF-8 does not stop the scan.
 */
#include "app/JsonReport.h"

#include <cstdint>

#include "platform/vcl/Format.h"

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; a byte that starts no valid
// sequence (overlong, a surrogate, beyond U+10FFFF, cut short) gives U+FFFD and length 1.
std::pair<std::uint32_t, std::size_t> DecodeAt(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    // C0 and C1 could only start overlong forms, and F5 upwards only values beyond U+10FFFF, so
    // they fall to the else with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    // Must precede the loop, which reads up to text[i + length - 1] unchecked.
    if (i + length > text.size())
        return {0xFFFD, 1};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {0xFFFD, 1};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // least catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0, below
    // 0x800.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, 1};
    return {cp, length};
}

// The unit must fit 16 bits: %04x sets a minimum width, so a larger value would print more digits.
std::string Escape16(std::uint32_t unit)
{
    return vcl::Format("\\u%04x", unit);
}

// valueJson goes in unescaped, so it must already be JSON.
std::string Field(const char* name, const std::string& valueJson)
{
    return JsonString(name) + ":" + valueJson;
}

}  // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += Escape16(c);
                else
                    out += static_cast<char>(c);
            }
            continue;
        }
        auto [cp, length] = DecodeAt(text, i);
        // length is at least 1, so the loop advances; after a bad byte, decoding resumes at the
        // very next one.
        i += length;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += Escape16(0xD800 + (cp >> 10));
            out += Escape16(0xDC00 + (cp & 0x3FF));
        } else {
            out += Escape16(cp);
        }
    }
    return out + "\"";
}

std::string JsonReport(const TCheckReport& report)
{
    const auto array = [](const std::vector<std::string>& texts) {
        std::string json = "[";
        for (std::size_t i = 0; i < texts.size(); ++i)
            json += (i == 0 ? "" : ",") + JsonString(texts[i]);
        return json + "]";
    };
    const auto orNull = [](const std::string& text) { return text.empty() ? std::string("null") : JsonString(text); };
    // Null keeps a search that did not run apart from one that found 0 entries.
    const std::string matchCount = report.MatchCount < 0 ? "null" : std::to_string(report.MatchCount);
    return "{" + Field("result", JsonString(ResultName(report.Result))) + "," + Field("dn", orNull(report.DN)) +
           "," + Field("bindName", orNull(report.BindName)) + "," + Field("reason", orNull(report.Reason.Code)) +
           "," + Field("reasonText", orNull(report.Reason.Text)) + "," + Field("warnings", array(report.Warnings)) +
           "," + Field("serverText", orNull(report.ServerText)) + "," + Field("matchCount", matchCount) + "," +
           Field("matchCountIsLowerBound", report.MatchCountAtLeast ? "true" : "false") + "," +
           Field("matches", array(report.Matches)) + "," +
           Field("auth", JsonString(report.Auth)) + "}";
}
