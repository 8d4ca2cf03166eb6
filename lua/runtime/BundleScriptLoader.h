#pragma once
// BundleScriptLoader: the game's script loader. Scripts ship as text assets in asset bundles;
// an index from asset path to bundle name is built once (from the index text asset, else by
// scanning the manifest) and every read loads the asset from its bundle and releases the
// bundle again. Index text and manifest names come from downloaded bundles: any bytes.
#include <cstdint>
#include <unordered_map>
#include "engine/core/memory/STLAllocator.h"
#include "lua/runtime/ScriptLoader.h"

namespace VelmoraLua
{
class ScriptAssetManager;

class BundleScriptLoader : public ScriptLoader
{
public:
    // Texts of the loader (they agree with how the game's build stores the scripts: index
    // names are full asset paths in lower case).
    static const char kIndexBundle[];
    static const char kIndexAsset[];
    static const char kManifestPrefix[];
    static const char16_t kFolderPrefix[];
    static const char16_t kScriptSuffix[];
    static const char16_t kAssetSuffix[];

    explicit BundleScriptLoader(ScriptAssetManager* assets);
    bool IsBaseLoader() const override { return false; }

    // True when the index has at least one entry afterwards.
    bool BuildIndex();
    managed::Ref<managed::Array> ReadFile(const managed::String* name) override;
    // Reads every indexed script now, in index order, and keeps its bytes until the script's
    // first ReadFile (which then touches no bundle); scripts already kept are not read again.
    // A script its bundle does not deliver is reported and skipped. Answers how many were read.
    int32_t PreloadAll();
    int32_t GetPreloadedCount() const { return int32_t(m_Preloaded.size()); }
    // Releases, once each, every bundle the index refers to.
    void ReleaseBundles();
    void ReleaseResources() override;

    // The bundle of an asset path, or null.
    managed::String* FindBundle(const managed::String* assetPath) const;
    int32_t GetIndexCount() const { return int32_t(m_Index.size()); }
    void ClearIndex()
    {
        m_Preloaded.clear();
        m_Index.clear();
        m_Order.clear();
    }

    // Index text: lines split on line feeds, a carriage return ending a line dropped, each
    // line split on single spaces; a line of exactly two pieces is an entry. A repeated
    // asset name keeps its first entry and is reported through `duplicate`. Answers the
    // number of entries added. Reads only within [text, text + length).
    typedef void (*EntryFunc)(void* user, const char16_t* asset, int32_t assetLength, const char16_t* bundle,
                              int32_t bundleLength);
    static int32_t ParseIndexText(const char16_t* text, int32_t length, EntryFunc entry, void* user);

private:
    bool IndexFromTextAsset();
    // The script's bytes from its bundle (the bundle released, the text asset unloaded), or
    // null with an error naming `reported`.
    managed::Ref<managed::Array> LoadScript(managed::String* bundle, const managed::String* assetPath,
                                            managed::String* reported);
    void IndexFromManifest();
    // False (and an error logged) when the asset name is already indexed.
    bool AddEntry(managed::String* asset, managed::String* bundle);
    static void AddParsedEntry(void* user, const char16_t* asset, int32_t assetLength, const char16_t* bundle,
                               int32_t bundleLength);

    struct StringHash
    {
        size_t operator()(const managed::String* s) const;
        bool operator()(const managed::String* a, const managed::String* b) const;
    };
    typedef std::unordered_map<const managed::String*, managed::Ref<managed::String>, StringHash, StringHash,
                               stl_allocator<std::pair<const managed::String* const, managed::Ref<managed::String>>, kMemManaged>>
        Index;
    typedef std::unordered_map<const managed::String*, managed::Ref<managed::Array>, StringHash, StringHash,
                               stl_allocator<std::pair<const managed::String* const, managed::Ref<managed::Array>>, kMemManaged>>
        Preloaded;
    managed::Ref<ScriptAssetManager> m_Assets;
    Index m_Index;
    // Bytes read ahead by PreloadAll, keyed by the index's own key strings.
    Preloaded m_Preloaded;
    // Keys in insertion order (they own the key strings the index points at).
    managed::Vector<managed::Ref<managed::String>> m_Order;
};
} // namespace VelmoraLua
