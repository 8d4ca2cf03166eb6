// Translation catalogue: Lookup over a 10,000-entry catalogue against an unordered_map of
// UTF-16 strings found with the same keys, and CatalogFileReader::Read of that catalogue against
// a plain loop splitting the same MO bytes into std::string pairs.
#include "bench/BenchPrograms.h"
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "framework/CatalogFileReader.h"
#include "framework/TranslationCatalog.h"
#include "platform/managed/CultureInfo.h"
#include "platform/managed/Runtime.h"

namespace benchtranslation
{
const int kEntries = 10000;

std::string Source(int i)
{
    return "Source message number " + std::to_string(i) + " of the game";
}

std::string Translation(int i)
{
    return "Translated message " + std::to_string(i) + " du jeu";
}

std::vector<uint8_t> BuildMo()
{
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    };
    const uint32_t n = kEntries, sources = 28, translations = sources + 8 * n;
    const uint32_t data = translations + 8 * n;
    word(0x950412de);
    word(0);
    word(n);
    word(sources);
    word(translations);
    word(0);
    word(0);
    std::string blob;
    for (int table = 0; table < 2; ++table)
        for (int i = 0; i < kEntries; ++i)
        {
            const std::string s = table == 0 ? Source(i) : Translation(i);
            word(uint32_t(s.size()));
            word(data + uint32_t(blob.size()));
            blob += s;
            blob.push_back('\0');
        }
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

std::u16string Widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

struct Fixture
{
    Fixture()
    {
        managed::Initialize("BenchDomain");
        mo = BuildMo();
        culture = managed::New<managed::CultureInfo>(std::string("fr-FR"));
        catalog = managed::New<VelmoraRuntime::TranslationCatalog>(mo.data(), mo.size(), culture.Get());
        for (int i = 0; i < kEntries; ++i)
        {
            keys.push_back(managed::String::NewUTF8(Source(i).c_str()));
            plain[Widen(Source(i))] = Widen(Translation(i));
            wideKeys.push_back(Widen(Source(i)));
        }
    }
    std::vector<uint8_t> mo;
    managed::Ref<managed::CultureInfo> culture;
    managed::Ref<VelmoraRuntime::TranslationCatalog> catalog;
    std::vector<managed::Ref<managed::String>> keys;
    std::unordered_map<std::u16string, std::u16string> plain;
    std::vector<std::u16string> wideKeys;
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}
} // namespace benchtranslation

static void BM_CatalogLookup(benchmark::State& state)
{
    benchtranslation::Fixture& f = benchtranslation::Shared();
    size_t i = 0;
    for (auto _ : state)
    {
        managed::Ref<managed::String> r = f.catalog->Lookup(f.keys[i].Get());
        benchmark::DoNotOptimize(r.Get());
        i = (i + 1) % f.keys.size();
    }
}
BENCHMARK(BM_CatalogLookup);

// The baseline: the same keys, as ready-made std::u16string, found in an unordered_map.
static void BM_UnorderedMapFind(benchmark::State& state)
{
    benchtranslation::Fixture& f = benchtranslation::Shared();
    size_t i = 0;
    for (auto _ : state)
    {
        auto it = f.plain.find(f.wideKeys[i]);
        benchmark::DoNotOptimize(&it->second);
        i = (i + 1) % f.keys.size();
    }
}
BENCHMARK(BM_UnorderedMapFind);

static void BM_CatalogRead(benchmark::State& state)
{
    benchtranslation::Fixture& f = benchtranslation::Shared();
    for (auto _ : state)
    {
        VelmoraRuntime::CatalogTable map;
        VelmoraRuntime::CatalogFileReader::Read(f.mo.data(), f.mo.size(), map);
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_CatalogRead)->Unit(benchmark::kMillisecond);

// The baseline: split the same bytes into std::string pairs, no checks, no decoding.
static void BM_HandSplit(benchmark::State& state)
{
    benchtranslation::Fixture& f = benchtranslation::Shared();
    const uint8_t* d = f.mo.data();
    auto word = [d](size_t at)
    {
        uint32_t w;
        std::memcpy(&w, d + at, 4);
        return w;
    };
    for (auto _ : state)
    {
        const uint32_t n = word(8), s = word(12), t = word(16);
        std::vector<std::pair<std::string, std::string>> pairs;
        pairs.reserve(n);
        for (uint32_t k = 0; k < n; ++k)
            pairs.emplace_back(std::string(reinterpret_cast<const char*>(d + word(s + 8 * k + 4)), word(s + 8 * k)),
                               std::string(reinterpret_cast<const char*>(d + word(t + 8 * k + 4)), word(t + 8 * k)));
        benchmark::DoNotOptimize(pairs.data());
    }
}
BENCHMARK(BM_HandSplit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
