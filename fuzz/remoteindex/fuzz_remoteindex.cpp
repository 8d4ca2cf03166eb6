// Feeds bytes to the remote index parser and the bundle alias-file reader. Every value read
// must round-trip as a decimal number; every alias must be a safe relative path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include "framework/assets/RemoteIndex.h"
#include "framework/bundles/BundlePathResolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::unordered_map<std::string, int32_t> map;
    std::string bad;
    bool ok = VelmoraRuntime::RemoteIndex::ParseEntries(text, map, bad);
    if (ok && !bad.empty())
        abort();
    for (const auto& entry : map)
    {
        int32_t again = 0;
        if (entry.first.empty() || !VelmoraRuntime::RemoteIndex::ParseInt32(std::to_string(entry.second), again) ||
            again != entry.second)
            abort();
    }
    VelmoraRuntime::BundlePathResolver::AliasTable aliases = VelmoraRuntime::BundlePathResolver::ParseAliases(text);
    for (const auto& alias : aliases)
        if (!VelmoraRuntime::BundlePathResolver::IsSafeName(alias.first) ||
            !VelmoraRuntime::BundlePathResolver::IsSafeName(alias.second))
            abort();
    return 0;
}
