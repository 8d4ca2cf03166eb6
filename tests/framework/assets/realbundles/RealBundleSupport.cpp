#include "tests/framework/assets/realbundles/RealBundleSupport.h"

#include <stdlib.h>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include "engine/core/utility/Compression.h"
#include "engine/core/utility/Hash128.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveFormat.h"
#include "engine/files/archive/ArchiveStorageWriter.h"
#include "engine/files/bundles/AssetBundleBindings.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/api/Hash128.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"

namespace realbundlesupport
{
namespace realbundlesupport_detail
{
// The folders the registered calls read (set once, with the calls).
Folders* g_Folders = nullptr;

managed::String* PersistentPath()
{
    return KeepText(g_Folders->persistent);
}
managed::String* StreamingPath()
{
    return KeepText(g_Folders->streaming);
}
float GameTime()
{
    return g_Folders->time;
}
managed::String* HashText(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    core::string text = Hash128ToStringFromWords(w0, w1, w2, w3);
    return KeepText(std::string(text.c_str(), text.size()));
}
} // namespace realbundlesupport_detail

managed::String* KeepText(const std::string& text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text.c_str());
    return static_cast<managed::String*>(managed::KeepLocal(s.Get()));
}

float DeltaTime()
{
    return 0.02f;
}

void RegisterFolderCalls(Folders* folders)
{
    realbundlesupport_detail::g_Folders = folders;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Application::get_persistentDataPath", &realbundlesupport_detail::PersistentPath);
    RegisterTypedInternalCall("QuarnEngine.Application::get_streamingAssetsPath", &realbundlesupport_detail::StreamingPath);
    RegisterTypedInternalCall("QuarnEngine.Time::get_time", &realbundlesupport_detail::GameTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &realbundlesupport_detail::GameTime);
    if (managed::FindInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString") == nullptr)
        RegisterTypedInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString", &realbundlesupport_detail::HashText);
    VelmoraRuntime::BundleRequest::SetDeltaTimeSource(&DeltaTime);
}

bool MakeFolders(Folders& folders, const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    folders.root = pattern;
    folders.persistent = pattern + "/persistent";
    folders.streaming = pattern + "/streaming";
    std::filesystem::create_directories(folders.persistent);
    std::filesystem::create_directories(folders.streaming);
    return true;
}

void RemoveFolders(const Folders& folders)
{
    std::error_code ec;
    if (!folders.root.empty())
        std::filesystem::remove_all(folders.root, ec);
}

bool WritePackageList(const Folders& folders, const std::string& text)
{
    FILE* file = fopen((folders.streaming + "/packages.txt").c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && written;
}

void StartBundleManagers()
{
    CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    CreateAssetBundleManager();
    RegisterAsyncOperationBindings();
    RegisterAssetBundleBindings();
    QuarnEngine::RegisterAssetBundleScriptingClasses();
    SetScriptingClassForRuntimeType(TypeStorage::AssetBundle.GetRuntimeTypeIndex(), QuarnEngine::AssetBundle::StaticClass());
    SetScriptingClassForRuntimeType(TypeStorage::AssetBundleManifest.GetRuntimeTypeIndex(),
                                    QuarnEngine::AssetBundleManifest::StaticClass());
}

void StepRoutines(std::vector<managed::Enumerator>& routines)
{
    std::vector<managed::Enumerator> running;
    running.swap(routines);
    for (managed::Enumerator& routine : running)
    {
        managed::Ref<managed::Object> current = routine->get_Current();
        auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
        if ((wait != nullptr && wait->KeepWaiting()) || routine->MoveNext())
            routines.push_back(routine);
    }
}

WrittenObjects::WrittenObjects(std::string stream) : m_Stream(std::move(stream)) {}

WrittenObjects::~WrittenObjects()
{
    for (int32_t id : m_IDs)
        if (Object* o = FindObjectInInstanceIDMap(id); o != nullptr && o->IsDerivedFrom(&TypeStorage::GameObject))
            DestroyObjectImmediate(o, true);
    for (auto it = m_IDs.rbegin(); it != m_IDs.rend(); ++it)
        if (Object* o = FindObjectInInstanceIDMap(*it))
            DeleteObject(o);
    GetPersistentManager().UnloadStream(m_Stream.c_str());
}

Object* WrittenObjects::Produce(const Type* type, long long localID, bool reset)
{
    const int32_t id = IdOf(localID);
    Object* object = Object::Produce(type, id, kMemBaseObject, kCreateObjectDefault);
    if (object != nullptr)
    {
        if (reset)
            object->Reset();
        m_IDs.push_back(id);
    }
    return object;
}

int32_t WrittenObjects::IdOf(long long localID) const
{
    return GetPersistentManager().GetInstanceIDFromPathAndLocalID(m_Stream.c_str(), localID);
}

std::string NodeName(const std::string& bundleName)
{
    return std::string("CAB-") + Hash128ToString(ComputeHash128(bundleName.data(), bundleName.size())).c_str();
}

std::string StreamOf(const std::string& bundleName)
{
    const std::string node = NodeName(bundleName);
    return "archive:/" + node + "/" + node;
}

AssetBundle* MakeBundleObject(WrittenObjects& objects, const std::string& bundleName)
{
    AssetBundle* bundle = static_cast<AssetBundle*>(objects.Produce(&TypeStorage::AssetBundle, 1, true));
    if (bundle != nullptr)
    {
        bundle->SetName(bundleName.c_str());
        bundle->m_AssetBundleName.assign(bundleName.c_str(), kMemString);
    }
    return bundle;
}

void AddContainerEntry(AssetBundle& bundle, const std::string& path, int32_t asset)
{
    AssetInfo info;
    info.preloadIndex = int32_t(bundle.m_PreloadTable.size());
    info.preloadSize = 1;
    info.asset.SetInstanceID(asset);
    bundle.m_PreloadTable.push_back(PPtr<Object>(asset));
    bundle.m_Container.insert(AssetBundle::AssetMap::value_type(core::string(path.c_str()), info));
}

bool WriteArchive(const std::string& path, const std::string& node, SerializedFileWriter& writer)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!writer.Write(bytes))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    ArchiveStorageWriter archive;
    if (!archive.Open(path.c_str(), true))
        return false;
    if (!archive.BeginBlock(false, kCompressionLZ4, 1, 128 * 1024) || !archive.AddData(bytes.data(), bytes.size()) ||
        !archive.EndBlock(true))
        return false;
    if (!archive.AddNode(node.c_str(), kArchiveNodeSerializedFile, 0, bytes.size()))
        return false;
    uint32_t crc = 0;
    return archive.Finalize(&crc);
}

bool WriteTextBundle(const std::string& path, const std::string& bundleName, const std::vector<TextEntry>& entries)
{
    WrittenObjects objects(StreamOf(bundleName));
    AssetBundle* bundle = MakeBundleObject(objects, bundleName);
    if (bundle == nullptr)
        return false;
    SerializedFileWriter writer;
    writer.SetStreamPathName(StreamOf(bundleName).c_str());
    writer.AddObject(1, *bundle);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        TextAsset* text = static_cast<TextAsset*>(objects.Produce(&TypeStorage::TextAsset, 2 + (long long)i, true));
        if (text == nullptr)
            return false;
        text->SetName(entries[i].name.c_str());
        core::string bytes;
        bytes.assign(entries[i].text.data(), entries[i].text.size());
        text->SetScript(bytes);
        AddContainerEntry(*bundle, entries[i].path, text->GetInstanceID());
        writer.AddObject(2 + (long long)i, *text);
    }
    return WriteArchive(path, NodeName(bundleName), writer);
}

bool WriteManifestBundle(const std::string& path, const std::string& bundleName, const std::vector<ManifestEntry>& entries)
{
    WrittenObjects objects(StreamOf(bundleName));
    AssetBundle* bundle = MakeBundleObject(objects, bundleName);
    AssetBundleManifest* manifest =
        bundle != nullptr ? static_cast<AssetBundleManifest*>(objects.Produce(&TypeStorage::AssetBundleManifest, 2, true))
                          : nullptr;
    if (manifest == nullptr)
        return false;
    manifest->SetName("AssetBundleManifest");
    for (size_t i = 0; i < entries.size(); ++i)
    {
        manifest->m_AssetBundleNames.push_back(
            std::make_pair(int32_t(i), InternedString(entries[i].name.c_str(), kMemString)));
        AssetBundleInfo info;
        info.AssetBundleHash = ComputeHash128(entries[i].name.data(), entries[i].name.size());
        for (int32_t d : entries[i].dependencies)
            info.AssetBundleDependencies.push_back(d);
        manifest->m_AssetBundleInfos.push_back(std::make_pair(int32_t(i), info));
    }
    AddContainerEntry(*bundle, VelmoraRuntime::AssetManager::kManifestAssetName, manifest->GetInstanceID());
    SerializedFileWriter writer;
    writer.SetStreamPathName(StreamOf(bundleName).c_str());
    writer.AddObject(1, *bundle);
    writer.AddObject(2, *manifest);
    return WriteArchive(path, NodeName(bundleName), writer);
}

std::string LocalPath(const std::string& name)
{
    using VelmoraRuntime::AssetManager;
    QuarnEngine::Hash128 hash = VelmoraRuntime::BundleTable::GetManifestCalls().getHash(AssetManager::Manifest().Get(), name);
    return AssetManager::Resolver()->GetLocalPath(name, hash);
}

std::string HashedLocalPath(const std::string& name)
{
    ::Hash128 h = ComputeHash128(name.data(), name.size());
    QuarnEngine::Hash128 hash(h.hashData.u32[0], h.hashData.u32[1], h.hashData.u32[2], h.hashData.u32[3]);
    return VelmoraRuntime::AssetManager::Resolver()->GetLocalPath(name, hash);
}

std::string TextOf(managed::Object* asset)
{
    Object* native = asset != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(asset)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::TextAsset))
        return std::string();
    const core::string& text = static_cast<TextAsset*>(native)->GetScript();
    return std::string(text.c_str(), text.size());
}
} // namespace realbundlesupport
