// Feeds bytes to the bundle script loader's index parser, once as raw UTF-16 code units and
// once as UTF-8 text through BuildIndex and a read of every indexed name. Every piece the
// parser hands out must lie inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "engine/scripting/api/TextAsset.h"
#include "lua/runtime/BundleScriptLoader.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/ScriptAssetManager.h"

namespace fuzzluaindex
{
struct Span
{
    const char16_t* begin;
    const char16_t* end;
};

void CheckPieces(void* user, const char16_t* asset, int32_t assetLength, const char16_t* bundle, int32_t bundleLength)
{
    const Span* s = static_cast<const Span*>(user);
    if (assetLength < 0 || bundleLength < 0 || asset < s->begin || asset + assetLength > s->end ||
        bundle < s->begin || bundle + bundleLength > s->end)
        abort();
}

class FuzzTextAsset : public QuarnEngine::TextAsset
{
public:
    managed::Ref<managed::String> text;
};

managed::Ref<managed::String> GetText(QuarnEngine::Object* o)
{
    auto* t = dynamic_cast<FuzzTextAsset*>(o);
    return t ? t->text : nullptr;
}
managed::Ref<managed::Array> GetBytes(QuarnEngine::Object*)
{
    return managed::Array::New(managed::Corlib().byte, 0);
}
void UnloadAsset(QuarnEngine::Object*) {}

// Every bundle holds every asset: reads of indexed names go all the way through.
class FuzzAssets : public VelmoraLua::ScriptAssetManager
{
public:
    managed::Ref<managed::String> indexText;
    managed::Ref<managed::Object> LoadAsset(const managed::String*, const managed::String*, managed::Class*) override
    {
        QuarnEngine::RegisterTextAssetClass();
        managed::Ref<FuzzTextAsset> a = managed::New<FuzzTextAsset>();
        a->text = indexText;
        a->m_CachedPtr = a.Get();
        return a;
    }
    void UnloadAssetBundle(const managed::String*) override {}
    managed::Ref<VelmoraLua::ScriptAssetBundle> LoadBundle(const managed::String*) override { return nullptr; }
    managed::Ref<VelmoraLua::ScriptBundleManifest> get_Manifest() override { return nullptr; }
};
} // namespace fuzzluaindex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzzluaindex;
    static bool once = [] {
        managed::Initialize("FuzzLuaIndex");
        managed::RegisterTypedInternalCall("QuarnEngine.TextAsset::get_text", &f::GetText);
        managed::RegisterTypedInternalCall("QuarnEngine.TextAsset::get_bytes", &f::GetBytes);
        managed::RegisterTypedInternalCall("QuarnEngine.Resources::UnloadAsset", &f::UnloadAsset);
        VelmoraLua::Debugger::set_toEngineLog(false);
        return true;
    }();
    (void)once;
    // No clamp: the index is read from a text of any length (libFuzzer's -max_len bounds a run).
    {
        // Raw code units, in a block of exactly their size so a read past it is caught.
        size_t units = size / 2;
        char16_t* text = static_cast<char16_t*>(malloc(units * sizeof(char16_t) + 1));
        if (units > 0)
            memcpy(text, data, units * sizeof(char16_t));
        f::Span span{text, text + units};
        VelmoraLua::BundleScriptLoader::ParseIndexText(text, int32_t(units), &f::CheckPieces, &span);
        free(text);
    }
    {
        managed::Ref<f::FuzzAssets> assets = managed::New<f::FuzzAssets>();
        assets->indexText = managed::String::NewUTF8(reinterpret_cast<const char*>(data), size);
        managed::Ref<VelmoraLua::BundleScriptLoader> loader = managed::New<VelmoraLua::BundleScriptLoader>(assets.Get());
        loader->BuildIndex();
        loader->ReleaseBundles();
        loader->Dispose();
    }
    managed::CollectGarbage();
    return 0;
}
