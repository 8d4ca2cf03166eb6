#include "lua/runtime/ResourcesScriptLoader.h"
#include "engine/scripting/api/TextAsset.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/ScriptAssetManager.h"

namespace VelmoraLua
{
const char16_t ResourcesScriptLoader::kResourcesPrefix[] = u"Lua/";
const char16_t ResourcesScriptLoader::kResourcesLineOpening[] = u"\n\tno resource 'Lua/";
const char16_t ResourcesScriptLoader::kLineClosing[] = u".lua'";
const char ResourcesScriptLoader::kLoadCall[] = "QuarnEngine.Resources::Load(System.String,System.Type)";

namespace resourcesscriptloader_detail
{
managed::Ref<managed::String> Text16(const char16_t* s)
{
    int32_t n = 0;
    while (s[n] != 0)
        ++n;
    return managed::String::NewUTF16(s, n);
}

managed::Ref<managed::String> WithSuffix(const managed::String* name)
{
    if (ScriptLoader::EndsWith(name, ScriptLoader::kExtension))
        return managed::Ref<managed::String>(const_cast<managed::String*>(name));
    std::u16string s(name->GetChars(), size_t(name->GetLength()));
    s.append(ScriptLoader::kExtension);
    return managed::String::NewUTF16(s.data(), int32_t(s.size()));
}

// The extension of a path: from the last dot after the last separator.
bool HasScriptExtension(const managed::String* name)
{
    const char16_t* c = name->GetChars();
    int32_t dot = -1;
    for (int32_t i = name->GetLength() - 1; i >= 0; --i)
    {
        if (c[i] == u'/' || c[i] == u'\\')
            break;
        if (c[i] == u'.')
        {
            dot = i;
            break;
        }
    }
    if (dot < 0)
        return false;
    managed::Ref<managed::String> ext = managed::String::NewUTF16(c + dot, name->GetLength() - dot);
    return ext->Equals(Text16(ScriptLoader::kExtension).Get());
}
} // namespace resourcesscriptloader_detail

ResourcesScriptLoader::ResourcesScriptLoader()
{
    ScriptLoader::SetCurrent(this);
    m_ReadsFromPackages = false;
}

bool ResourcesScriptLoader::SearchesPersistentFolder()
{
    return LuaState::s_AddPersistentScriptFolder && LuaState::get_PersistentScriptFolder() != nullptr;
}

managed::Ref<managed::Array> ResourcesScriptLoader::ReadFile(const managed::String* name)
{
    if (name == nullptr)
        managed::ThrowNullReference();
    // A NUL would cut the native path short and name another file: the platform refuses it.
    for (int32_t i = 0; i < name->GetLength(); ++i)
        if (name->GetChars()[i] == u'\0')
            managed::RaiseException("System", "ArgumentException", "Illegal characters in path.");
    if (SearchesPersistentFolder())
    {
        managed::Ref<managed::Array> bytes = ReadFromFolder(name);
        if (bytes)
            return bytes;
    }
    managed::Ref<managed::Array> bytes = ReadFromResources(name);
    if (bytes)
        return bytes;
    return ScriptLoader::ReadFile(name);
}

managed::Ref<managed::Array> ResourcesScriptLoader::ReadFromFolder(const managed::String* name)
{
    namespace d = resourcesscriptloader_detail;
    if (name == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::String> path = d::WithSuffix(name);
    if (!IsRooted(path.Get()))
    {
        managed::String* folder = LuaState::get_PersistentScriptFolder();
        if (folder == nullptr)
            return nullptr;
        std::u16string s(folder->GetChars(), size_t(folder->GetLength()));
        s.push_back(u'/');
        s.append(path->GetChars(), size_t(path->GetLength()));
        path = managed::String::NewUTF16(s.data(), int32_t(s.size()));
    }
    if (!FileExists(path.Get()))
        return nullptr;
    return ReadAllBytes(path.Get());
}

managed::Ref<managed::Array> ResourcesScriptLoader::ReadFromResources(const managed::String* name)
{
    namespace d = resourcesscriptloader_detail;
    if (name == nullptr)
        managed::ThrowNullReference();
    // Without the engine's resources there is nothing to find there.
    if (managed::FindInternalCall(kLoadCall) == nullptr)
        return nullptr;
    managed::Ref<managed::String> withSuffix = d::WithSuffix(name);
    std::u16string s(kResourcesPrefix);
    s.append(withSuffix->GetChars(), size_t(withSuffix->GetLength()));
    managed::Ref<managed::String> path = managed::String::NewUTF16(s.data(), int32_t(s.size()));
    static managed::InternalCall<QuarnEngine::Object* (*)(managed::String*, managed::TypeObject*)> load(kLoadCall);
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(ScriptTextAssets::TextAssetClass());
    ScriptTextAssets::LoadWatch watch;
    managed::Ref<QuarnEngine::Object> asset(load(path.Get(), type.Get()));
    if (dynamic_cast<QuarnEngine::TextAsset*>(asset.Get()) == nullptr || !ScriptTextAssets::IsAlive(asset.Get()))
        return nullptr;
    managed::Ref<managed::Array> bytes = ScriptTextAssets::GetBytes(asset.Get());
    ScriptTextAssets::UnloadIfBroughtIn(asset.Get(), watch);
    return bytes;
}

managed::Ref<managed::String> ResourcesScriptLoader::DescribeMissingFile(const managed::String* name)
{
    namespace d = resourcesscriptloader_detail;
    if (name == nullptr)
        managed::ThrowNullReference();
    if (IsRooted(name))
        return managed::Ref<managed::String>(const_cast<managed::String*>(name));
    managed::Ref<managed::String> bare(const_cast<managed::String*>(name));
    if (d::HasScriptExtension(name))
        bare = managed::String::NewUTF16(name->GetChars(), name->GetLength() - 4);
    CStringBlockScope block;
    managed::Ref<CString> b = CString::Alloc(512);
    managed::Ref<managed::String> line = d::Text16(kMissingLine);
    managed::Ref<managed::String> closing = d::Text16(kLineClosing);
    for (int32_t i = 0; i < GetSearchPathCount(); ++i)
        b->Append(line.Get())->Append(GetSearchPath(i))->Append(u'\'');
    b->Append(d::Text16(kResourcesLineOpening).Get())->Append(bare.Get())->Append(closing.Get());
    // The persistent folder is listed only where it was searched.
    if (SearchesPersistentFolder())
    {
        b->Append(line.Get())->Append(LuaState::get_PersistentScriptFolder())->Append(u'/');
        b->Append(bare.Get())->Append(closing.Get());
    }
    b = b->Replace(d::Text16(kPlaceholder).Get(), bare.Get());
    return b->ToString();
}
} // namespace VelmoraLua
