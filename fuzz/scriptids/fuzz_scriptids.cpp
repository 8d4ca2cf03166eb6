// Feeds bytes, as UTF-8 text, to the two parsers of script-given texts: AssetID.Parse (split at
// the first ':') and Hash128.Parse (exactly 32 hex digits). A parse either raises a managed
// exception or gives a value that reads back as the text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "engine/core/utility/Hash128.h"
#include "engine/scripting/api/Hash128.h"
#include "framework/assets/AssetID.h"
#include "lua/bind/Hash128Bind.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        managed::Initialize("FuzzScriptIds");
        return true;
    }();
    (void)once;
    // No clamp: scripts hand texts of any length (libFuzzer's -max_len bounds a run).
    const std::string input(reinterpret_cast<const char*>(data), size);
    managed::Ref<managed::String> text = managed::String::NewUTF8(input.c_str(), input.size());
    const std::u16string units(managed::ViewOf(text.Get()));

    try
    {
        VelmoraRuntime::AssetID id = VelmoraRuntime::AssetID::Parse(text.Get());
        if (!units.empty())
        {
            const size_t colon = units.find(u':');
            if (colon == std::u16string::npos || !id.BundleName || !id.AssetName ||
                std::u16string(managed::ViewOf(id.BundleName.Get())) != units.substr(0, colon) ||
                std::u16string(managed::ViewOf(id.AssetName.Get())) != units.substr(colon + 1))
                abort();
        }
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        if (units.empty() || units.find(u':') != std::u16string::npos)
            abort(); // only text without a separator is refused
    }

    try
    {
        QuarnEngine::Hash128 hash = VelmoraLua::Hash128Bind::Parse(text.Get());
        char back[32];
        Hash128ToCharsFromWords(hash.m_u32_0, hash.m_u32_1, hash.m_u32_2, hash.m_u32_3, back);
        if (input.size() != 32)
            abort();
        for (size_t i = 0; i < 32; ++i)
            if (std::tolower(static_cast<unsigned char>(input[i])) != back[i])
                abort();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
    managed::CollectGarbage();
    return 0;
}
