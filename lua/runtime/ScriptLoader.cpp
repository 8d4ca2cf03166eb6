#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/ScriptAssetManager.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "engine/core/memory/MemoryMacros.h"
#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmoraLua
{
namespace scriptloader_detail
{
// The current loader's slot, never destroyed: a loader still current at exit must not be
// released after the memory manager is gone.
managed::Ref<ScriptLoader>& Current()
{
    static managed::Ref<ScriptLoader>* slot = new (AllocateMemory(sizeof(managed::Ref<ScriptLoader>),
                                                                  alignof(managed::Ref<ScriptLoader>), kMemManaged, 0,
                                                                  __FILE__, __LINE__)) managed::Ref<ScriptLoader>();
    return *slot;
}

int32_t Length16(const char16_t* s)
{
    int32_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

managed::Ref<managed::String> Text16(const char16_t* s)
{
    return managed::String::NewUTF16(s, Length16(s));
}

// The name without the script extension when it ends with it.
managed::Ref<managed::String> StripExtension(const managed::String* name)
{
    if (!ScriptLoader::EndsWith(name, ScriptLoader::kExtension))
        return managed::Ref<managed::String>(const_cast<managed::String*>(name));
    return managed::String::NewUTF16(name->GetChars(), name->GetLength() - 4);
}

int32_t LastSlash(const managed::String* s)
{
    for (int32_t i = s->GetLength() - 1; i >= 0; --i)
        if (s->GetChars()[i] == u'/')
            return i;
    return -1;
}
// A NUL would end the native path early and name another file.
bool HoldsNul(const managed::String* text)
{
    for (int32_t i = 0; text != nullptr && i < text->GetLength(); ++i)
        if (text->GetChars()[i] == u'\0')
            return true;
    return false;
}
} // namespace scriptloader_detail

const char16_t ScriptLoader::kExtension[] = u".lua";
const char16_t ScriptLoader::kPlaceholder[] = u"?";
const char16_t ScriptLoader::kPackedSuffix[] = u".bytes";
const char16_t ScriptLoader::kPackagePrefix[] = u"lua";
const char16_t ScriptLoader::kPackageSeparator[] = u"_";
const char16_t ScriptLoader::kMissingLine[] = u"\n\tno file '";
const char16_t ScriptLoader::kMissingInPackage[] = u".lua' in package 'lua";
const char16_t ScriptLoader::kMissingNoFolder[] = u"'";
const char16_t ScriptLoader::kMissingAssetPart[] = u"_";
const char16_t ScriptLoader::kMissingFolderPart[] = u"'";

ScriptLoader::ScriptLoader()
{
    m_SearchPaths.reserve(8);
    scriptloader_detail::Current() = this;
}

ScriptLoader::~ScriptLoader() {}

ScriptLoader* ScriptLoader::get_Instance()
{
    if (!scriptloader_detail::Current())
        managed::New<ScriptLoader>(); // becomes current
    return scriptloader_detail::Current().Get();
}

ScriptLoader* ScriptLoader::PeekInstance()
{
    return scriptloader_detail::Current().Get();
}

void ScriptLoader::SetCurrent(ScriptLoader* loader)
{
    scriptloader_detail::Current() = loader;
}

void ScriptLoader::Dispose()
{
    if (!scriptloader_detail::Current())
        return;
    // The slot is cleared last: it may hold the only reference to this loader.
    managed::Ref<ScriptLoader> current = std::move(scriptloader_detail::Current());
    scriptloader_detail::Current() = nullptr;
    m_SearchPaths.clear();
    managed::Vector<Package> packages;
    packages.swap(m_Packages);
    for (Package& p : packages)
        if (p.bundle)
            p.bundle->Unload(true);
}

bool ScriptLoader::AddSearchPath(const managed::String* pattern, bool atFront)
{
    if (pattern == nullptr)
        managed::ThrowNullReference();
    for (const auto& p : m_SearchPaths)
        if (p->Equals(pattern))
            return false;
    managed::Ref<managed::String> keep(const_cast<managed::String*>(pattern));
    if (atFront)
        m_SearchPaths.insert(m_SearchPaths.begin(), keep);
    else
        m_SearchPaths.push_back(keep);
    return true;
}

bool ScriptLoader::RemoveSearchPath(const managed::String* pattern)
{
    for (size_t i = 0; i < m_SearchPaths.size(); ++i)
    {
        if (m_SearchPaths[i]->Equals(pattern))
        {
            m_SearchPaths.erase(m_SearchPaths.begin() + ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

void ScriptLoader::AddPackage(const managed::String* name, ScriptAssetBundle* bundle)
{
    for (Package& p : m_Packages)
    {
        if (p.name->Equals(name))
        {
            p.bundle = bundle;
            return;
        }
    }
    m_Packages.push_back(Package{managed::Ref<managed::String>(const_cast<managed::String*>(name)),
                                 managed::Ref<ScriptAssetBundle>(bundle)});
}

bool ScriptLoader::IsRooted(const managed::String* path)
{
    return path != nullptr && path->GetLength() > 0 && (path->GetChars()[0] == u'/' || path->GetChars()[0] == u'\\');
}

bool ScriptLoader::EndsWith(const managed::String* text, const char16_t* suffix)
{
    int32_t n = scriptloader_detail::Length16(suffix);
    int32_t len = text->GetLength();
    if (len < n)
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (text->GetChars()[len - n + i] != suffix[i])
            return false;
    return true;
}

bool ScriptLoader::FileExists(const managed::String* path)
{
    if (scriptloader_detail::HoldsNul(path))
        return false;
    Utf8Arg p(path);
    struct stat st;
    return p.c_str() != nullptr && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

managed::Ref<managed::Array> ScriptLoader::ReadAllBytes(const managed::String* path)
{
    if (scriptloader_detail::HoldsNul(path))
        managed::RaiseException("System", "ArgumentException", "Illegal characters in path.");
    Utf8Arg p(path);
    if (p.c_str() == nullptr)
        return nullptr;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        managed::RaiseException("System.IO", "IOException", "The file could not be opened.");
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, uint64_t(st.st_size));
    if (!bytes)
    {
        ::close(fd);
        managed::RaiseException("System", "OutOfMemoryException", "The file is too large to read.");
    }
    size_t done = 0;
    size_t total = size_t(st.st_size);
    while (done < total)
    {
        ssize_t n = ::read(fd, static_cast<char*>(bytes->GetData()) + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ::close(fd);
            managed::RaiseException("System.IO", "IOException", "The file could not be read.");
        }
        done += size_t(n);
    }
    ::close(fd);
    return bytes;
}

managed::Ref<managed::String> ScriptLoader::FindFile(const managed::String* name)
{
    namespace d = scriptloader_detail;
    if (name == nullptr)
        managed::ThrowNullReference();
    if (name->GetLength() == 0)
        return managed::String::NewUTF16(u"", 0);
    if (IsRooted(name))
    {
        if (EndsWith(name, kExtension))
            return managed::Ref<managed::String>(const_cast<managed::String*>(name));
        CStringBlockScope block;
        managed::Ref<CString> s = CString::Alloc(name->GetLength() + 4);
        s->Append(name)->Append(d::Text16(kExtension).Get());
        return s->ToString();
    }
    managed::Ref<managed::String> bare = d::StripExtension(name);
    managed::Ref<managed::String> placeholder = d::Text16(kPlaceholder);
    CStringBlockScope block;
    for (const auto& pattern : m_SearchPaths)
    {
        managed::Ref<CString> s = CString::Alloc(pattern->GetLength() + bare->GetLength());
        s->Append(pattern.Get());
        managed::Ref<managed::String> candidate = s->Replace(placeholder.Get(), bare.Get())->ToString();
        if (FileExists(candidate.Get()))
            return candidate;
    }
    return nullptr;
}

managed::Ref<managed::Array> ScriptLoader::ReadFile(const managed::String* name)
{
    if (m_ReadsFromPackages)
        return ReadFromPackage(name);
    managed::Ref<managed::String> path = FindFile(name);
    if (!path || path->GetLength() == 0)
        return nullptr;
    return ReadAllBytes(path.Get());
}

managed::Ref<managed::Array> ScriptLoader::ReadFromPackage(const managed::String* name)
{
    namespace d = scriptloader_detail;
    if (name == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::String> packageName;
    managed::Ref<managed::String> assetName;
    {
        // The builder goes back to the pool on every path, also when a step raises.
        CStringBlockScope block;
        managed::Ref<CString> b = CString::Alloc(256);
        b->Append(d::Text16(kPackagePrefix).Get());
        managed::Ref<managed::String> rest(const_cast<managed::String*>(name));
        int32_t p = d::LastSlash(name);
        if (p > 0)
        {
            b->Append(d::Text16(kPackageSeparator).Get());
            b->Append(name, 0, p);
            b->ToLower();
            b->Replace(u'/', u'_');
            rest = managed::String::NewUTF16(name->GetChars() + p + 1, name->GetLength() - p - 1);
        }
        managed::Ref<CString> a = CString::Alloc(rest->GetLength() + 12);
        a->Append(rest.Get());
        if (!EndsWith(rest.Get(), kExtension))
            a->Append(d::Text16(kExtension).Get());
        a->Append(d::Text16(kPackedSuffix).Get());
        packageName = b->ToString();
        assetName = a->ToString();
    }
    ScriptAssetBundle* bundle = nullptr;
    for (Package& pk : m_Packages)
        if (pk.name->Equals(packageName.Get()))
            bundle = pk.bundle.Get();
    if (bundle == nullptr)
        return nullptr;
    ScriptTextAssets::LoadWatch watch;
    managed::Ref<managed::Object> asset = bundle->LoadAsset(assetName.Get(), ScriptTextAssets::TextAssetClass());
    if (!ScriptTextAssets::IsAlive(asset.Get()))
        return nullptr;
    managed::Ref<managed::Array> bytes = ScriptTextAssets::GetBytes(asset.Get());
    ScriptTextAssets::UnloadIfBroughtIn(asset.Get(), watch);
    return bytes;
}

managed::Ref<managed::String> ScriptLoader::DescribeMissingFile(const managed::String* name)
{
    namespace d = scriptloader_detail;
    if (name == nullptr)
        managed::ThrowNullReference();
    if (IsRooted(name))
        return managed::Ref<managed::String>(const_cast<managed::String*>(name));
    managed::Ref<managed::String> bare = d::StripExtension(name);
    CStringBlockScope block;
    managed::Ref<CString> b = CString::Alloc(512);
    managed::Ref<managed::String> line = d::Text16(kMissingLine);
    for (const auto& pattern : m_SearchPaths)
        b->Append(line.Get())->Append(pattern.Get())->Append(u'\'');
    b = b->Replace(d::Text16(kPlaceholder).Get(), bare.Get());
    if (m_ReadsFromPackages)
    {
        int32_t p = d::LastSlash(bare.Get());
        if (p <= 0)
        {
            b->Append(line.Get())->Append(bare.Get())->Append(d::Text16(kMissingInPackage).Get());
            b->Append(d::Text16(kMissingNoFolder).Get());
        }
        else
        {
            b->Append(line.Get())->Append(bare.Get(), p + 1, bare->GetLength() - p - 1);
            b->Append(d::Text16(kMissingInPackage).Get())->Append(d::Text16(kMissingAssetPart).Get());
            int32_t start = b->Length();
            b->Append(bare.Get(), 0, p);
            b->Replace(u'/', u'_', start, p);
            b->Append(d::Text16(kMissingFolderPart).Get());
        }
    }
    return b->ToString();
}

// ---- text assets through the engine's internal calls ----

const char ScriptTextAssets::kGetTextCall[] = "QuarnEngine.TextAsset::get_text()";
const char ScriptTextAssets::kGetBytesCall[] = "QuarnEngine.TextAsset::get_bytes()";
const char ScriptTextAssets::kUnloadAssetCall[] = "QuarnEngine.Resources::UnloadAsset(QuarnEngine.Object)";

managed::Class* ScriptTextAssets::TextAssetClass()
{
    return QuarnEngine::RegisterTextAssetClass();
}

bool ScriptTextAssets::IsAlive(managed::Object* asset)
{
    auto* o = dynamic_cast<QuarnEngine::Object*>(asset);
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(o);
}

managed::Ref<managed::String> ScriptTextAssets::GetText(managed::Object* asset)
{
    static managed::InternalCall<managed::Ref<managed::String> (*)(QuarnEngine::Object*)> call(kGetTextCall);
    return call(dynamic_cast<QuarnEngine::Object*>(asset));
}

managed::Ref<managed::Array> ScriptTextAssets::GetBytes(managed::Object* asset)
{
    static managed::InternalCall<managed::Ref<managed::Array> (*)(QuarnEngine::Object*)> call(kGetBytesCall);
    return call(dynamic_cast<QuarnEngine::Object*>(asset));
}

void ScriptTextAssets::Unload(managed::Object* asset)
{
    static managed::InternalCall<void (*)(QuarnEngine::Object*)> call(kUnloadAssetCall);
    call(dynamic_cast<QuarnEngine::Object*>(asset));
}

void ScriptTextAssets::UnloadIfBroughtIn(managed::Object* asset, LoadWatch& watch)
{
    if (dynamic_cast<QuarnEngine::Object*>(asset) == nullptr)
    {
        watch.BroughtIn(nullptr);
        return;
    }
    if (watch.BroughtIn(asset))
        Unload(asset);
}
} // namespace VelmoraLua
