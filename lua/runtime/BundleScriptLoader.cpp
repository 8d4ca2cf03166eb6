#include "lua/runtime/BundleScriptLoader.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/ScriptAssetManager.h"
#include <unordered_set>

namespace VelmoraLua
{
namespace bundlescriptloader_detail
{
const char kIndexCountFormat[] = "BundleScriptLoader: {0} scripts indexed";
const char kNoManifestMessage[] = "BundleScriptLoader: no bundle manifest, no script can be read";
const char kBundleLoadFormat[] = "BundleScriptLoader: bundle {0} cannot be loaded";
const char kDuplicateFormat[] = "BundleScriptLoader: script {0} is listed twice, {1} ignored";
const char kMissingScriptFormat[] = "BundleScriptLoader: no script {0} in the index";
const char kMissingAssetFormat[] = "BundleScriptLoader: script {0} is not in its bundle";

managed::Ref<managed::String> Text(const char* s)
{
    return managed::String::NewUTF8(s);
}

bool StartsWithAscii(const managed::String* s, const char* prefix)
{
    int32_t i = 0;
    for (; prefix[i] != 0; ++i)
        if (i >= s->GetLength() || s->GetChars()[i] != char16_t(uint8_t(prefix[i])))
            return false;
    return true;
}

managed::String* StringAt(managed::Array* names, uint64_t i)
{
    return static_cast<managed::String*>(names->GetRef(int64_t(i)));
}
} // namespace bundlescriptloader_detail

const char BundleScriptLoader::kIndexBundle[] = "luascripts_index";
const char BundleScriptLoader::kIndexAsset[] = "assets/luascripts/index.txt";
const char BundleScriptLoader::kManifestPrefix[] = "luascripts";
const char16_t BundleScriptLoader::kFolderPrefix[] = u"assets/luascripts/";
const char16_t BundleScriptLoader::kScriptSuffix[] = u".lua";
const char16_t BundleScriptLoader::kAssetSuffix[] = u".bytes";

size_t BundleScriptLoader::StringHash::operator()(const managed::String* s) const
{
    // FNV-1a over the code units: ordinal.
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < s->GetLength(); ++i)
    {
        h ^= uint64_t(s->GetChars()[i]);
        h *= 1099511628211ull;
    }
    return size_t(h);
}

bool BundleScriptLoader::StringHash::operator()(const managed::String* a, const managed::String* b) const
{
    return a->GetLength() == b->GetLength() &&
           std::char_traits<char16_t>::compare(a->GetChars(), b->GetChars(), size_t(a->GetLength())) == 0;
}

BundleScriptLoader::BundleScriptLoader(ScriptAssetManager* assets) : m_Assets(assets)
{
    SetCurrent(this);
    m_ReadsFromPackages = false;
}

managed::String* BundleScriptLoader::FindBundle(const managed::String* assetPath) const
{
    auto it = m_Index.find(assetPath);
    return it == m_Index.end() ? nullptr : it->second.Get();
}

bool BundleScriptLoader::AddEntry(managed::String* asset, managed::String* bundle)
{
    namespace d = bundlescriptloader_detail;
    if (m_Index.find(asset) != m_Index.end())
    {
        // One repeated name must not end the indexing and leave every later script missing.
        Debugger::LogError(d::Text(d::kDuplicateFormat).Get(), asset, bundle);
        return false;
    }
    m_Order.push_back(managed::Ref<managed::String>(asset));
    m_Index.emplace(asset, managed::Ref<managed::String>(bundle));
    return true;
}

int32_t BundleScriptLoader::ParseIndexText(const char16_t* text, int32_t length, EntryFunc entry, void* user)
{
    int32_t added = 0;
    int32_t lineStart = 0;
    while (lineStart <= length)
    {
        int32_t lineEnd = lineStart;
        while (lineEnd < length && text[lineEnd] != u'\n')
            ++lineEnd;
        int32_t end = lineEnd;
        if (end > lineStart && text[end - 1] == u'\r')
            --end;
        // Exactly one space: two pieces (either may be empty).
        int32_t space = -1;
        int32_t spaces = 0;
        for (int32_t i = lineStart; i < end; ++i)
        {
            if (text[i] == u' ')
            {
                ++spaces;
                space = i;
            }
        }
        if (spaces == 1)
        {
            entry(user, text + lineStart, space - lineStart, text + space + 1, end - space - 1);
            ++added;
        }
        lineStart = lineEnd + 1;
    }
    return added;
}

void BundleScriptLoader::AddParsedEntry(void* user, const char16_t* asset, int32_t assetLength, const char16_t* bundle,
                                        int32_t bundleLength)
{
    auto* self = static_cast<BundleScriptLoader*>(user);
    managed::Ref<managed::String> a = managed::String::NewUTF16(asset, assetLength);
    managed::Ref<managed::String> b = managed::String::NewUTF16(bundle, bundleLength);
    if (a && b)
        self->AddEntry(a.Get(), b.Get());
}

bool BundleScriptLoader::IndexFromTextAsset()
{
    namespace d = bundlescriptloader_detail;
    managed::Ref<managed::String> bundle = d::Text(kIndexBundle);
    managed::Ref<managed::String> assetName = d::Text(kIndexAsset);
    managed::Ref<managed::Object> asset = m_Assets->LoadAsset(bundle.Get(), assetName.Get(), ScriptTextAssets::TextAssetClass());
    m_Assets->UnloadAssetBundle(bundle.Get());
    if (!ScriptTextAssets::IsAlive(asset.Get()))
        return false;
    ClearIndex();
    managed::Ref<managed::String> text = ScriptTextAssets::GetText(asset.Get());
    if (text)
        ParseIndexText(text->GetChars(), text->GetLength(), &BundleScriptLoader::AddParsedEntry, this);
    managed::Ref<managed::BoxedValue> count = managed::Box<int32_t>(int32_t(m_Index.size()));
    Debugger::Log(d::Text(d::kIndexCountFormat).Get(), count.Get());
    return !m_Index.empty();
}

void BundleScriptLoader::IndexFromManifest()
{
    namespace d = bundlescriptloader_detail;
    managed::Ref<ScriptBundleManifest> manifest = m_Assets->get_Manifest();
    if (!manifest)
    {
        Debugger::LogError(d::Text(d::kNoManifestMessage).Get());
        return;
    }
    ClearIndex();
    managed::Ref<managed::Array> names = manifest->GetAllAssetBundles();
    if (!names)
        return;
    for (uint64_t i = 0; i < names->GetLength(); ++i)
    {
        managed::Ref<managed::String> name(d::StringAt(names.Get(), i));
        if (!name || !d::StartsWithAscii(name.Get(), kManifestPrefix))
            continue;
        managed::Ref<ScriptAssetBundle> bundle = m_Assets->LoadBundle(name.Get());
        if (!bundle)
        {
            Debugger::LogError(d::Text(d::kBundleLoadFormat).Get(), name.Get());
            continue;
        }
        // The bundle stays loaded (its use count held) until ReleaseBundles.
        managed::Ref<managed::Array> assets = bundle->GetAllAssetNames();
        if (!assets)
            continue;
        for (uint64_t j = 0; j < assets->GetLength(); ++j)
        {
            managed::String* asset = d::StringAt(assets.Get(), j);
            if (asset != nullptr)
                AddEntry(asset, name.Get());
        }
    }
}

bool BundleScriptLoader::BuildIndex()
{
    if (!m_Assets)
        managed::ThrowNullReference();
    if (IndexFromTextAsset())
        return true;
    IndexFromManifest();
    return !m_Index.empty();
}

managed::Ref<managed::Array> BundleScriptLoader::ReadFile(const managed::String* name)
{
    namespace d = bundlescriptloader_detail;
    if (name == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::String> normalised;
    managed::Ref<managed::String> path;
    {
        CStringBlockScope block;
        managed::Ref<CString> n = CString::Alloc(name->GetLength() + 16);
        n->Append(name);
        managed::Ref<managed::String> suffix1 = managed::String::NewUTF16(kScriptSuffix, 4);
        managed::Ref<managed::String> suffix2 = managed::String::NewUTF16(kAssetSuffix, 6);
        if (!EndsWith(name, kScriptSuffix))
            n->Append(suffix1.Get());
        normalised = n->ToString();
        if (!EndsWith(normalised.Get(), kAssetSuffix))
        {
            n->Append(suffix2.Get());
            normalised = n->ToString();
        }
        // Invariant-culture lower case: the device's language must not change which asset
        // a name finds.
        managed::Ref<CString> p = CString::Alloc(normalised->GetLength() + 24);
        p->Append(managed::String::NewUTF16(kFolderPrefix, 18).Get())->Append(normalised.Get());
        p->ToLower();
        path = p->ToString();
    }
    managed::String* bundle = FindBundle(path.Get());
    if (bundle == nullptr)
    {
        Debugger::LogError(d::Text(d::kMissingScriptFormat).Get(), normalised.Get());
        return nullptr;
    }
    auto kept = m_Preloaded.find(path.Get());
    if (kept != m_Preloaded.end())
    {
        managed::Ref<managed::Array> bytes = kept->second;
        m_Preloaded.erase(kept);
        return bytes;
    }
    managed::Ref<managed::String> bundleName(bundle);
    return LoadScript(bundleName.Get(), path.Get(), normalised.Get());
}

managed::Ref<managed::Array> BundleScriptLoader::LoadScript(managed::String* bundle, const managed::String* assetPath,
                                                            managed::String* reported)
{
    namespace d = bundlescriptloader_detail;
    ScriptTextAssets::LoadWatch watch;
    managed::Ref<managed::Object> asset = m_Assets->LoadAsset(bundle, assetPath, ScriptTextAssets::TextAssetClass());
    m_Assets->UnloadAssetBundle(bundle);
    if (!ScriptTextAssets::IsAlive(asset.Get()))
    {
        Debugger::LogError(d::Text(d::kMissingAssetFormat).Get(), reported);
        return nullptr;
    }
    managed::Ref<managed::Array> bytes = ScriptTextAssets::GetBytes(asset.Get());
    ScriptTextAssets::UnloadIfBroughtIn(asset.Get(), watch);
    return bytes;
}

int32_t BundleScriptLoader::PreloadAll()
{
    if (!m_Assets)
        managed::ThrowNullReference();
    int32_t read = 0;
    // A copy of the keys: nothing below changes the index, but the list stays valid anyway.
    managed::Vector<managed::Ref<managed::String>> keys = m_Order;
    for (const managed::Ref<managed::String>& key : keys)
    {
        if (m_Preloaded.find(key.Get()) != m_Preloaded.end())
            continue;
        managed::String* bundle = FindBundle(key.Get());
        if (bundle == nullptr)
            continue;
        managed::Ref<managed::String> bundleName(bundle);
        managed::Ref<managed::Array> bytes = LoadScript(bundleName.Get(), key.Get(), key.Get());
        if (!bytes)
            continue;
        m_Preloaded.emplace(key.Get(), bytes);
        ++read;
    }
    return read;
}

void BundleScriptLoader::ReleaseBundles()
{
    if (!m_Assets)
        return;
    // Distinct bundle names, in the index's order; each is released once.
    std::unordered_set<const managed::String*, StringHash, StringHash, stl_allocator<const managed::String*, kMemManaged>> seen;
    managed::Vector<managed::Ref<managed::String>> distinct;
    for (const auto& key : m_Order)
    {
        managed::String* bundle = FindBundle(key.Get());
        if (bundle != nullptr && seen.insert(bundle).second)
            distinct.push_back(managed::Ref<managed::String>(bundle));
    }
    for (const auto& b : distinct)
        m_Assets->UnloadAssetBundle(b.Get());
}

void BundleScriptLoader::ReleaseResources()
{
    m_Preloaded.clear();
    Dispose();
}
} // namespace VelmoraLua
