#pragma once
// The range option a directory adds to an attribute's name when it sends only part of
// its values ("member;range=0-1499"): which values came, and what to ask for next.
#include <cstdint>
#include <string>
#include <string_view>

struct TValueRange {
    enum Kind : std::uint8_t { NotRanged, Ranged, Malformed };
    Kind kind = NotRanged;
    std::string name;  // the attribute's name without the range option (other options kept)
    std::uint32_t low = 0;
    std::uint32_t high = 0;  // meaningless when toEnd
    bool toEnd = false;      // "*": the last values

    // The name that asks for the values after this range, up to the last.
    [[nodiscard]] std::string NextRequest() const;
};

// Strict: both bounds plain decimal digits below 2^31, low <= high, or "*" for high.
// Anything else after "range=" is Malformed: a server's name is never trusted.
TValueRange ParseValueRange(std::string_view attributeName);
