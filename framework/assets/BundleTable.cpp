#include "framework/assets/BundleTable.h"

#include <algorithm>
#include "engine/scripting/api/EngineRecords.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "framework/logging/LogChannel.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class AssetBundleManifest;
}

namespace VelmoraRuntime
{
const char* const BundleTable::kChannelName = "BundleTable";

namespace bundletable_detail
{
QuarnEngine::Hash128 EngineHash(managed::Object* manifest, const std::string& name)
{
    static managed::InternalCall<void (*)(QuarnEngine::AssetBundleManifest*, managed::String*, QuarnEngine::Hash128*)>
        call("QuarnEngine.AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash(QuarnEngine.AssetBundleManifest,"
             "System.String,QuarnEngine.Hash128&)");
    QuarnEngine::Hash128 result(0, 0, 0, 0);
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str(), name.size());
    call(reinterpret_cast<QuarnEngine::AssetBundleManifest*>(static_cast<QuarnEngine::Object*>(manifest)), text.Get(),
         &result);
    return result;
}

std::vector<std::string> EngineDependencies(managed::Object* manifest, const std::string& name)
{
    static managed::InternalCall<managed::Array* (*)(QuarnEngine::AssetBundleManifest*, managed::String*)> call(
        "QuarnEngine.AssetBundleManifest::GetAllDependencies(System.String)");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str(), name.size());
    managed::Ref<managed::Array> names(
        call(reinterpret_cast<QuarnEngine::AssetBundleManifest*>(static_cast<QuarnEngine::Object*>(manifest)),
             text.Get()));
    std::vector<std::string> out;
    if (names)
        for (uint64_t i = 0; i < names->GetLength(); ++i)
        {
            managed::String* entry = names->Data<managed::String*>()[i];
            out.push_back(entry != nullptr ? managed::Utf8Of(managed::ViewOf(entry)) : std::string());
        }
    return out;
}

std::vector<std::string> EngineAllBundles(managed::Object* manifest, bool withVariant)
{
    static managed::InternalCall<managed::Array* (*)(QuarnEngine::AssetBundleManifest*)> plain(
        "QuarnEngine.AssetBundleManifest::GetAllAssetBundles()");
    static managed::InternalCall<managed::Array* (*)(QuarnEngine::AssetBundleManifest*)> variants(
        "QuarnEngine.AssetBundleManifest::GetAllAssetBundlesWithVariant()");
    auto* self = reinterpret_cast<QuarnEngine::AssetBundleManifest*>(static_cast<QuarnEngine::Object*>(manifest));
    managed::Ref<managed::Array> names(withVariant ? variants(self) : plain(self));
    std::vector<std::string> out;
    if (names)
        for (uint64_t i = 0; i < names->GetLength(); ++i)
        {
            managed::String* entry = names->Data<managed::String*>()[i];
            out.push_back(entry != nullptr ? managed::Utf8Of(managed::ViewOf(entry)) : std::string());
        }
    return out;
}

const BundleTable::ManifestCalls kEngineCalls = {&EngineHash, &EngineDependencies, &EngineAllBundles};
const BundleTable::ManifestCalls* g_Calls = &kEngineCalls;

void UnloadBundle(QuarnEngine::Object* bundle, bool unloadAllObjects)
{
    static_cast<QuarnEngine::AssetBundle*>(bundle)->Unload(unloadAllObjects);
}

void DropDependencyReferences(BundleRecord& record)
{
    float now = EngineCalls::Time();
    for (const managed::Ref<BundleRecord>& dependency : record.Dependencies)
        if (dependency && dependency->RefCount > 0 && --dependency->RefCount == 0)
            dependency->ReleaseTime = now;
}
} // namespace bundletable_detail

void BundleTable::SetManifestCalls(const ManifestCalls* calls)
{
    bundletable_detail::g_Calls = calls != nullptr ? calls : &bundletable_detail::kEngineCalls;
}

const BundleTable::ManifestCalls& BundleTable::GetManifestCalls()
{
    return *bundletable_detail::g_Calls;
}

BundleRecord::BundleRecord() = default;
BundleRecord::~BundleRecord() = default;

bool BundleRecord::Poll()
{
    if (!Loader)
        return false;
    BundleRequest* request = Loader->m_Request.Get();
    if (request == nullptr)
    {
        // A synchronous load: its bundle, or (no file) a failed record instead of a wait that
        // never ends.
        if (Loader->m_Bundle)
            Bundle = Loader->m_Bundle;
        else
            Error = "Bundle " + Name + " could not be loaded";
        return true;
    }
    // Read through the handle: a request kept as a download only ends with no bundle, and the
    // handle names that as an error (else the record would wait for ever).
    if (!Loader->IsDone())
        return false;
    std::string error = Loader->GetError();
    if (!error.empty())
        Error = error;
    else
        Bundle = request->m_Bundle;
    return true;
}

void BundleRecord::Unload(bool unloadAllObjects)
{
    if (Bundle)
        bundletable_detail::UnloadBundle(Bundle.Get(), unloadAllObjects);
    bundletable_detail::DropDependencyReferences(*this);
}

bool BundleRecord::TryTimedUnload()
{
    if (RefCount > 0)
        return false;
    if (EngineCalls::Time() >= ReleaseTime + 1.0f)
    {
        Unload(true);
        return true;
    }
    return false;
}

BundleTable::BundleTable(BundleLoader* loader) : m_Loader(loader) {}

BundleTable::~BundleTable()
{
    for (auto& entry : m_Records)
        entry.second->Dependencies.clear();
}

BundleLoader* BundleTable::GetLoader() const
{
    return m_Loader.Get();
}

void BundleTable::LogError(const std::string& text)
{
    managed::Ref<LogChannel> channel = LogChannel::Get(kChannelName);
    managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str(), text.size());
    if (channel)
        channel->Error(message.Get());
}

QuarnEngine::Hash128 BundleTable::ManifestHash(const std::string& name) const
{
    if (!Manifest)
        managed::ThrowNullReference();
    return bundletable_detail::g_Calls->getHash(Manifest.Get(), name);
}

std::vector<std::string> BundleTable::ManifestDependencies(const std::string& name) const
{
    if (!Manifest)
        managed::ThrowNullReference();
    return bundletable_detail::g_Calls->getAllDependencies(Manifest.Get(), name);
}

BundleRecord* BundleTable::Find(const std::string& name) const
{
    auto it = m_Records.find(name);
    return it != m_Records.end() ? it->second.Get() : nullptr;
}

BundleRecord* BundleTable::Request(const std::string& name, bool immediate)
{
    if (BundleRecord* existing = Find(name))
    {
        ++existing->RefCount;
        return existing;
    }
    if (!Manifest)
    {
        LogError("Cannot request bundle " + name + ": no manifest is installed");
        return nullptr;
    }
    QuarnEngine::Hash128 hash = ManifestHash(name);
    if (!hash.get_isValid())
    {
        LogError("Cannot request bundle " + name + ": the manifest does not list it");
        return nullptr;
    }
    managed::Ref<BundleRecord> record = managed::New<BundleRecord>();
    record->Name = name;
    if (immediate)
    {
        managed::Ref<BundleOperation> handle = m_Loader->LoadOrDownload(name, hash, true);
        if (!handle || !handle->GetError().empty())
        {
            LogError("Cannot load bundle " + name + " with hash " + BundlePathResolver::HashText(hash));
            return nullptr;
        }
        record->Loader = handle;
        m_Records[name] = record;
        m_Loading.push_back(record);
    }
    else
    {
        m_Records[name] = record;
        m_Waiting.push_back(record);
    }
    for (const std::string& dependency : ManifestDependencies(name))
    {
        BundleRecord* entry = Request(dependency, immediate);
        if (entry == nullptr)
            LogError("Cannot request dependency " + dependency + " of bundle " + name);
        record->Dependencies.emplace_back(entry);
    }
    ++record->RefCount;
    return record.Get();
}

BundleRecord* BundleTable::LoadNow(const std::string& name)
{
    if (BundleRecord* existing = Find(name))
    {
        ++existing->RefCount;
        return existing;
    }
    QuarnEngine::Hash128 hash = ManifestHash(name); // no manifest: null-reference error
    if (!hash.get_isValid())
    {
        LogError("Cannot load bundle " + name + ": the manifest does not list it");
        return nullptr;
    }
    managed::Ref<QuarnEngine::Object> bundle = m_Loader->LoadLocal(name, hash);
    if (!bundle)
        return nullptr;
    managed::Ref<BundleRecord> record = managed::New<BundleRecord>();
    record->Name = name;
    record->Bundle = bundle;
    m_Records[name] = record;
    for (const std::string& dependency : ManifestDependencies(name))
        record->Dependencies.emplace_back(LoadNow(dependency));
    ++record->RefCount;
    return record.Get();
}

BundleRecord* BundleTable::GetReady(const std::string& name)
{
    BundleRecord* record = Find(name);
    if (record == nullptr)
        return nullptr;
    if (!record->Error.empty())
        return record;
    if (!record->Bundle)
        return nullptr;
    for (const managed::Ref<BundleRecord>& dependency : record->Dependencies)
    {
        if (!dependency)
            continue;
        if (!dependency->Error.empty())
        {
            record->Error = dependency->Error;
            return record;
        }
        if (!dependency->Bundle)
            return nullptr;
    }
    return record;
}

bool BundleTable::Release(const std::string& name)
{
    BundleRecord* record = Find(name);
    if (record == nullptr)
        return false;
    // A record still loading keeps its references while it loads; the release is counted and
    // dropped when the load ends (else a caller that gives up before the end, a scene left
    // early, would keep the bundle loaded for good). A failed one whose load is over gives them
    // back like a loaded one: else it would stay for good, holding its dependencies loaded and
    // answering its old error to every later request, also once the file is there.
    if (!record->Bundle && (record->Error.empty() || IsLoading(record)))
    {
        if (record->PendingReleases < record->RefCount)
            ++record->PendingReleases;
        return true;
    }
    if (record->RefCount > 0 && --record->RefCount == 0)
        record->ReleaseTime = EngineCalls::Time();
    return true;
}

void BundleTable::LoadEnded(BundleRecord& record)
{
    for (; record.PendingReleases > 0; --record.PendingReleases)
        if (record.RefCount > 0 && --record.RefCount == 0)
            record.ReleaseTime = EngineCalls::Time();
}

bool BundleTable::IsLoading(const BundleRecord* record) const
{
    for (const managed::Ref<BundleRecord>& loading : m_Loading)
        if (loading.Get() == record)
            return true;
    for (const managed::Ref<BundleRecord>& waiting : m_Waiting)
        if (waiting.Get() == record)
            return true;
    return false;
}

void BundleTable::ForgetRecord(std::map<std::string, managed::Ref<BundleRecord>>::iterator it)
{
    managed::Ref<BundleRecord> record = it->second;
    m_Records.erase(it);
    record->Dependencies.clear();
}

bool BundleTable::Unload(const std::string& name, bool unloadAllObjects)
{
    auto it = m_Records.find(name);
    if (it == m_Records.end())
        return false;
    it->second->Unload(unloadAllObjects);
    ForgetRecord(it);
    return true;
}

void BundleTable::UnloadUnused()
{
    std::vector<std::string> removed;
    for (auto& entry : m_Records)
        if (entry.second->RefCount <= 0 && !IsLoading(entry.second.Get()))
        {
            entry.second->Unload(true);
            removed.push_back(entry.first);
        }
    for (const std::string& name : removed)
    {
        auto it = m_Records.find(name);
        if (it != m_Records.end())
            ForgetRecord(it);
    }
}

void BundleTable::UnloadAll()
{
    for (auto& entry : m_Records)
        if (entry.second->Bundle)
            bundletable_detail::UnloadBundle(entry.second->Bundle.Get(), false);
    m_Loading.clear();
    m_Waiting.clear();
    while (!m_Records.empty())
        ForgetRecord(m_Records.begin());
}

bool BundleTable::AnyLoading()
{
    for (const managed::Ref<BundleRecord>& record : m_Loading)
        if (!record->Poll())
            return true;
    return false;
}

void BundleTable::Update()
{
    for (auto it = m_Loading.begin(); it != m_Loading.end();)
    {
        if ((*it)->Poll())
        {
            LoadEnded(**it);
            it = m_Loading.erase(it);
        }
        else
            ++it;
    }

    float now = EngineCalls::Time();
    if (now - m_LastUnloadCheck >= 0.2f)
    {
        m_LastUnloadCheck = now;
        m_UnloadedThisCheck = 0;
        // A record whose load is queued or running (a dependency whose dependents all went)
        // waits for its load to end: forgotten now, its bundle would arrive into no record,
        // stay loaded for good, and the next request would load the same file again.
        std::vector<std::string> removed;
        for (auto& entry : m_Records)
            if (m_UnloadedThisCheck <= 1 && !IsLoading(entry.second.Get()) && entry.second->TryTimedUnload())
            {
                ++m_UnloadedThisCheck;
                removed.push_back(entry.first);
            }
        for (const std::string& name : removed)
        {
            auto it = m_Records.find(name);
            if (it != m_Records.end())
                ForgetRecord(it);
        }
    }

    int32_t n = MaxLoads + int32_t(m_Waiting.size()) / 10 - int32_t(m_Loading.size());
    for (; n > 0 && !m_Waiting.empty(); --n)
    {
        managed::Ref<BundleRecord> record = m_Waiting.front();
        m_Waiting.pop_front();
        QuarnEngine::Hash128 hash = Manifest ? ManifestHash(record->Name) : QuarnEngine::Hash128(0, 0, 0, 0);
        managed::Ref<BundleOperation> handle =
            hash.get_isValid() ? m_Loader->LoadOrDownload(record->Name, hash, false) : nullptr;
        if (handle && handle->GetError().empty())
        {
            record->Loader = handle;
            m_Loading.push_back(record);
        }
        else
        {
            std::string text = "Cannot load bundle " + record->Name + " with hash " + BundlePathResolver::HashText(hash);
            if (handle)
                text += ": " + handle->GetError();
            LogError(text);
            record->Error = text;
            LoadEnded(*record);
        }
    }
}

bool BundleTable::AddManifestRecord(const std::string& name, managed::Ref<BundleOperation> handle)
{
    if (m_Records.count(name) != 0)
        managed::RaiseException("System", "ArgumentException",
                                "An item with the same key has already been added.");
    if (!handle || !handle->GetError().empty())
        return false;
    managed::Ref<BundleRecord> record = managed::New<BundleRecord>();
    record->Loader = handle;
    record->RefCount = 1;
    m_Records[name] = record;
    m_Loading.push_back(record);
    return true;
}

bool BundleTable::LoadManifestBundle(const std::string& name)
{
    if (m_Records.count(name) != 0)
        return AddManifestRecord(name, nullptr);
    return AddManifestRecord(name, m_Loader->Load(name, true));
}

bool BundleTable::LoadManifestBundleFromServer(const std::string& name)
{
    if (m_Records.count(name) != 0)
        return AddManifestRecord(name, nullptr);
    return AddManifestRecord(name, m_Loader->LoadLatest(name));
}

std::vector<std::string> BundleTable::BundlesToDownload(const std::string& name)
{
    if (!Manifest)
        managed::ThrowNullReference();
    std::vector<std::string> out;
    auto add = [&](const std::string& bundle) {
        if (std::find(out.begin(), out.end(), bundle) == out.end() && !m_Loader->Exists(bundle, ManifestHash(bundle)))
            out.push_back(bundle);
    };
    add(name);
    for (const std::string& dependency : ManifestDependencies(name))
        add(dependency);
    return out;
}
} // namespace VelmoraRuntime
