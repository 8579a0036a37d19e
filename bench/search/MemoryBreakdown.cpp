#include "bench/search/MemoryBreakdown.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <fstream>

#include "ldap/LDAPClasses.h"
#include "ldap/storage/ValueBlocks.h"

namespace {

// What malloc takes for a block of n bytes (its header, 16-byte steps, 32 at least).
double Chunk(std::size_t n)
{
    return static_cast<double>(std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15}));
}

// The heap header of an attribute of two values or more, as malloc takes it.
double ValueHeader(int count)
{
    const std::size_t bytes = TValueBlocks<TLdapAttributeData>::HeaderBytes(static_cast<std::size_t>(count));
    return bytes == 0 ? 0 : Chunk(bytes);
}

}  // namespace

long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void MemoryBreakdown::Count(const TLdapEntryList& found)
{
    for (int e = 0; e < found.Count(); ++e) {
        const TLdapEntry* entry = found.Items(e);
        const TLdapAttributeList& list = entry->Attributes();
        // Its slot in the list; a search makes the attributes of an entry side by side, with no slot each.
        entries += sizeof(TLdapEntry) + sizeof(void*);
        if (entry->DN().capacity() > 15)
            dns += Chunk(entry->DN().capacity() + 1);
        for (int a = 0; a < list.Count(); ++a) {
            const TLdapAttribute* attribute = list.Items(a);
            const int count = attribute->ValueCount();
            // The first value lives in the attribute: it counts as a value record.
            attributes += sizeof(TLdapAttribute) - sizeof(TLdapAttributeData);
            attributes += ValueHeader(count);
            valueRecords += static_cast<double>(count) * sizeof(TLdapAttributeData);
            values += count;
            for (int v = 0; v < count; ++v)
                valueBytes += attribute->Values(v)->DataSize();
        }
    }
}

void MemoryBreakdown::Print(std::FILE* out, long peakKb, long residentKb) const
{
    const double perValue = values > 0 ? 1.0 / static_cast<double>(values) : 0;
    const double model = valueBytes + valueRecords + attributes + entries + dns;
    const double baseline = static_cast<double>(baselineKb) * 1024;
    const double peak = static_cast<double>(peakKb) * 1024;
    const double transient = static_cast<double>(peakKb - residentKb) * 1024;
    const double rest = peak - baseline - model - std::max(0.0, transient);
    std::fprintf(out, "memory at the peak, %ld values: %.1f bytes a value all in\n", values, peak * perValue);
    const auto line = [&](const char* what, double bytes) {
        std::fprintf(out, "  %-44s %8.1f MB %7.1f B/value\n", what, bytes / (1 << 20), bytes * perValue);
    };
    line("value bytes", valueBytes);
    line("value records", valueRecords);
    line("attributes (less their first value)", attributes);
    line("entries", entries);
    line("DNs", dns);
    line("process before the search", baseline);
    line("gone after the search (libldap's page...)", std::max(0.0, transient));
    line("rest (arena spare, allocator, indexes)", rest);
}
