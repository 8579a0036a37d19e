/*
 * Splits an attribute name such as "member;range=0-1499" into the name without its range option
 * and the bounds of that range, and builds the name that asks for the values after it. Parsing
 * finds the first range option, cuts it out, then checks each bound strictly. Bad bounds give a
 * Malformed result instead of an exception, so callers must look at the kind before using the
 * bounds.
 */
#include "ldap/ValueRange.h"

#include <optional>

#include "platform/text/Text.h"

namespace {

constexpr std::string_view kOption = "range=";
constexpr std::uint32_t kMaxBound = 0x7fffffff;

// A bound: 1 to 10 decimal digits, nothing else, at most kMaxBound.
std::optional<std::uint32_t> Bound(std::string_view digits)
{
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    // Ten digits can reach 9999999999, which overflows 32 bits but not 64, so the limit can wait
    // until after the loop.
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > kMaxBound)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Where the first range option of the name starts (at its ';'), or npos.
std::size_t RangeOptionAt(std::string_view attributeName)
{
    // Options follow the type, each after a ';'; the range is one of them.
    for (std::size_t start = attributeName.find(';'); start != std::string_view::npos;
         start = attributeName.find(';', start + 1)) {
        const std::string_view option = attributeName.substr(start + 1, kOption.size());
        if (option.size() == kOption.size() && kernel::SameTextIgnoringCase(option, kOption))
            return start;
    }
    return std::string_view::npos;
}

}  // namespace

// Needs a numeric upper bound: after "member;range=0-1499" it gives "member;range=1500-*". A range
// that ended in "*" leaves high unparsed.
std::string TValueRange::NextRequest() const
{
    return name + ";range=" + std::to_string(static_cast<std::uint64_t>(high) + 1) + "-*";
}

TValueRange ParseValueRange(std::string_view attributeName)
{
    TValueRange range;
    const std::size_t start = RangeOptionAt(attributeName);
    if (start == std::string_view::npos)
        return range;
    const std::size_t end = attributeName.find(';', start + 1);
    const std::size_t length = end == std::string_view::npos ? end : end - start - 1;
    const std::string_view option = attributeName.substr(start + 1, length);
    range.name = std::string(attributeName.substr(0, start));
    // Options behind the range stay in the name: "member;range=0-9;binary" becomes
    // "member;binary".
    if (end != std::string_view::npos)
        range.name += attributeName.substr(end);
    // Set before the bounds are read, so each early return below reports Malformed, with the name
    // already filled in.
    range.kind = TValueRange::Malformed;
    const std::string_view bounds = option.substr(kOption.size());
    const std::size_t dash = bounds.find('-');
    if (dash == std::string_view::npos)
        return range;
    const std::optional<std::uint32_t> low = Bound(bounds.substr(0, dash));
    const std::string_view high = bounds.substr(dash + 1);
    if (!low)
        return range;
    range.low = *low;
    if (high == "*") {
        range.toEnd = true;
    } else {
        const std::optional<std::uint32_t> bound = Bound(high);
        // Equal bounds pass, as "5-5" is a range of one value.
        if (!bound || *bound < *low)
            return range;
        range.high = *bound;
    }
    // A second range option would leave the presented name ranged.
    if (RangeOptionAt(range.name) == std::string_view::npos)
        range.kind = TValueRange::Ranged;
    return range;
}
