// A read that fills one attribute with many values (a large group), and the
// memory such an attribute holds per value.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"

namespace {

// Value number i: 20 to 40 bytes, distinct for every i.
std::string MemberValue(int i)
{
    char text[64];
    const int length = std::snprintf(text, sizeof text, "cn=member%08d,ou=people,dc=example,dc=org", i);
    const int wanted = 20 + static_cast<int>((static_cast<long long>(i) * 7919) % 21);
    return std::string(text, static_cast<std::size_t>(wanted < length ? wanted : length));
}

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

std::unique_ptr<TLdapEntry> ReadGroup(const std::vector<std::string>& values)
{
    auto entry = std::make_unique<TLdapEntry>(nullptr, "cn=group,dc=example,dc=org");
    entry->SetState(esReading);
    TLdapAttribute* member = entry->Attributes().Add("member");
    for (const std::string& v : values)
        member->AddValue(v.data(), static_cast<std::uint32_t>(v.size()));
    entry->SetState(esRead);
    return entry;
}

void BM_AddValuesDuringRead(benchmark::State& state)
{
    std::vector<std::string> values;
    for (int i = 0; i < state.range(0); ++i)
        values.push_back(MemberValue(i));
    for (auto _ : state) {
        std::unique_ptr<TLdapEntry> entry = ReadGroup(values);
        benchmark::DoNotOptimize(entry.get());
        state.PauseTiming();
        entry.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddValuesDuringRead)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Values added by text to one attribute, as an editor would: each looked up by its text first.
void BM_AddValuesByText(benchmark::State& state)
{
    std::vector<std::string> values;
    for (int i = 0; i < state.range(0); ++i)
        values.push_back(MemberValue(i));
    for (auto _ : state) {
        auto entry = std::make_unique<TLdapEntry>(nullptr, "cn=group,dc=example,dc=org");
        TLdapAttribute* member = entry->Attributes().Add("member");
        for (const std::string& v : values)
            member->AddValue(v);
        benchmark::DoNotOptimize(member);
        state.PauseTiming();
        entry.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddValuesByText)->Arg(10000)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Resident memory after the read less before it, per value, the values' own bytes included.
void BM_BytesPerValue(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        malloc_trim(0);
        const long rssBefore = ResidentBytes();
        const long heapBefore = HeapBytes();
        auto entry = std::make_unique<TLdapEntry>(nullptr, "cn=group,dc=example,dc=org");
        entry->SetState(esReading);
        TLdapAttribute* member = entry->Attributes().Add("member");
        for (int i = 0; i < n; ++i) {
            const std::string v = MemberValue(i);
            member->AddValue(v.data(), static_cast<std::uint32_t>(v.size()));
        }
        entry->SetState(esRead);
        state.counters["rss_bytes_per_value"] = static_cast<double>(ResidentBytes() - rssBefore) / n;
        state.counters["heap_bytes_per_value"] = static_cast<double>(HeapBytes() - heapBefore) / n;
        state.PauseTiming();
        entry.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BytesPerValue)->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // NOTE: by default glibc hands large blocks back to the kernel between
    // iterations (trimming, and mmap for blocks over its threshold), so that
    // repeated reads of 100 000 values page-fault all their memory in again
    // while reads of 50 000 do not. Keep the heap, so every size is measured
    // in the same steady state: the model's own work.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
