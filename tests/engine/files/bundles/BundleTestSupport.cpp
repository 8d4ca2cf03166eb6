#include "tests/engine/files/bundles/BundleTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/object/TestClassImplementation.h"

namespace bundletest
{
class ManagedMesh : public QuarnEngine::Object
{
    MANAGED_OBJECT(ManagedMesh)
};
class ManagedTexture : public QuarnEngine::Object
{
    MANAGED_OBJECT(ManagedTexture)
};
class ManagedMaterial : public QuarnEngine::Object
{
    MANAGED_OBJECT(ManagedMaterial)
};

namespace
{
void RegisterTestClasses(managed::Image& image)
{
    managed::Class* object = QuarnEngine::RegisterObjectClass();
    managed::ClassBuilder<ManagedMesh>(image, "Tests", "Mesh").Parent(object);
    managed::ClassBuilder<ManagedTexture>(image, "Tests", "Texture2D").Parent(object);
    managed::ClassBuilder<ManagedMaterial>(image, "Tests", "Material").Parent(object);
}
} // namespace

void EnsureStarted()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        // As the player does at start-up: the allocators exist before the read thread below
        // starts, so no thread reads them while they are being set up.
        GetMemoryManager().InitializeMainThread();
        InitializeObjectModelRuntime();
        SetTestImplementation<BundleTestMesh>(TypeStorage::Mesh);
        SetTestImplementation<BundleTestTexture>(TypeStorage::Texture2D);
        SetTestImplementation<BundleTestMaterial>(TypeStorage::Material);
        SetTestImplementation<BundleTestBehaviour>(TypeStorage::ManagedBehaviour);
        RegisterScriptingNativeClasses();
        RegisterAssetBundleClasses();
        RegisterAndNumberNativeClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterTestClasses);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), ObjectClass());
        SetScriptingClassForRuntimeType(TypeStorage::Mesh.GetRuntimeTypeIndex(), MeshClass());
        SetScriptingClassForRuntimeType(TypeStorage::Texture2D.GetRuntimeTypeIndex(), TextureClass());
        SetScriptingClassForRuntimeType(TypeStorage::Material.GetRuntimeTypeIndex(), MaterialClass());
        SetScriptingClassForRuntimeType(TypeStorage::TextAsset.GetRuntimeTypeIndex(), TextAssetClass());
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        CreateAssetBundleManager();
        return true;
    }();
    (void)started;
}

ScriptingClassPtr ObjectClass()
{
    return QuarnEngine::RegisterObjectClass();
}
ScriptingClassPtr MeshClass()
{
    return ManagedMesh::StaticClass();
}
ScriptingClassPtr TextureClass()
{
    return ManagedTexture::StaticClass();
}
ScriptingClassPtr MaterialClass()
{
    return ManagedMaterial::StaticClass();
}
ScriptingClassPtr TextAssetClass()
{
    return QuarnEngine::RegisterTextAssetClass();
}

std::string CaptureLog(void (*body)(void*), void* context)
{
    ::testing::internal::CaptureStdout();
    body(context);
    return ::testing::internal::GetCapturedStdout();
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

Watchdog::Watchdog(int seconds, std::function<void()> rescue)
    : m_Thread(
          [this, seconds, rescue]
          {
              std::unique_lock<std::mutex> lock(m_Mutex);
              if (!m_Changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Done; }))
              {
                  m_Fired = true;
                  rescue();
              }
          })
{
}

Watchdog::~Watchdog()
{
    if (m_Thread.joinable())
        Finish();
}

bool Watchdog::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Done = true;
        m_Changed.notify_all();
    }
    m_Thread.join();
    return m_Fired;
}

bool TurnHolder::Start(const std::string& path)
{
    int held[2], stop[2];
    if (::pipe(held) != 0)
        return false;
    if (::pipe(stop) != 0)
    {
        ::close(held[0]);
        ::close(held[1]);
        return false;
    }
    pid = ::fork();
    if (pid == 0)
    {
        // Only calls that are safe after a fork of a process with threads (no allocation, no
        // engine code): a lock another thread held at the fork stays held in this copy.
        ::close(held[0]);
        ::close(stop[1]);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(3);
        const char h = 'h';
        if (::write(held[1], &h, 1) != 1)
            ::_exit(4);
        // Until the test's end of the pipe closes (or a kill).
        char c = 0;
        while (::read(stop[0], &c, 1) < 0 && errno == EINTR)
        {
        }
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(stop[0]);
    end = stop[1];
    char c = 0;
    ssize_t got;
    do
        got = pid > 0 ? ::read(held[0], &c, 1) : -1;
    while (got < 0 && errno == EINTR);
    ::close(held[0]);
    return got == 1 && c == 'h';
}

void TurnHolder::Kill()
{
    if (pid > 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (end >= 0)
        ::close(end);
    end = -1;
}

TempFolder::TempFolder()
{
    char pattern[] = "/tmp/quarn_bundle_XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        m_Dir = pattern;
}

TempFolder::~TempFolder()
{
    if (DIR* d = opendir(m_Dir.c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                unlink((m_Dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(m_Dir.c_str());
}

BundleFile::BundleFile(const char* name, const TempFolder& folder)
    : m_Name(name), m_StreamPath(std::string("archive:/") + name + "/" + name), m_FilePath(folder.Path(name))
{
    m_Bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
    m_Bundle->SetName(name);
    m_Bundle->m_AssetBundleName.assign(name, kMemString);
    m_Objects.push_back(std::make_pair(int64_t(1), static_cast<Object*>(m_Bundle)));
}

BundleFile::~BundleFile()
{
    if (!m_Finished)
        for (auto& o : m_Objects)
            QUARN_DELETE(o.second, kMemBaseObject);
}

int32_t BundleFile::Id(int64_t localIdentifier) const
{
    return GetPersistentManager().GetInstanceIDFromPathAndLocalID(m_StreamPath.c_str(), localIdentifier);
}

void BundleFile::AddMesh(int64_t localIdentifier, int32_t value)
{
    BundleTestMesh* mesh = QUARN_NEW(BundleTestMesh, kMemBaseObject)(kMemBaseObject);
    mesh->m_Value = value;
    m_Objects.push_back(std::make_pair(localIdentifier, static_cast<Object*>(mesh)));
}

void BundleFile::AddTexture(int64_t localIdentifier, int32_t value)
{
    BundleTestTexture* texture = QUARN_NEW(BundleTestTexture, kMemBaseObject)(kMemBaseObject);
    texture->m_Value = value;
    m_Objects.push_back(std::make_pair(localIdentifier, static_cast<Object*>(texture)));
}

void BundleFile::AddText(int64_t localIdentifier, const char* text)
{
    TextAsset* asset = QUARN_NEW(TextAsset, kMemBaseObject)(kMemBaseObject);
    asset->SetScript(core::string(text));
    m_Objects.push_back(std::make_pair(localIdentifier, static_cast<Object*>(asset)));
}

void BundleFile::AddBehaviour(int64_t localIdentifier)
{
    BundleTestBehaviour* behaviour = QUARN_NEW(BundleTestBehaviour, kMemBaseObject)(kMemBaseObject);
    m_Objects.push_back(std::make_pair(localIdentifier, static_cast<Object*>(behaviour)));
}

void BundleFile::AddScript(int64_t localIdentifier)
{
    ManagedScript* script = QUARN_NEW(ManagedScript, kMemBaseObject)(kMemBaseObject);
    m_Objects.push_back(std::make_pair(localIdentifier, static_cast<Object*>(script)));
}

void AddContainerEntry(AssetBundle& bundle, const char* path, int32_t asset, const std::vector<int32_t>& extra)
{
    AssetInfo info;
    info.preloadIndex = int32_t(bundle.m_PreloadTable.size());
    info.asset.SetInstanceID(asset);
    bundle.m_PreloadTable.push_back(PPtr<Object>(asset));
    for (int32_t id : extra)
        bundle.m_PreloadTable.push_back(PPtr<Object>(id));
    info.preloadSize = int32_t(1 + extra.size());
    bundle.m_Container.insert(AssetBundle::AssetMap::value_type(core::string(path), info));
}

void BundleFile::AddEntry(const char* path, int32_t asset, std::vector<int32_t> extra)
{
    AddContainerEntry(*m_Bundle, path, asset, extra);
}

bool BundleFile::Finish()
{
    std::sort(m_Objects.begin(), m_Objects.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& o : m_Objects)
        m_Writer.AddObject(o.first, *o.second);
    m_Writer.SetStreamPathName(m_StreamPath.c_str());
    const bool written = m_Writer.WriteToFile(m_FilePath.c_str());
    for (auto& o : m_Objects)
        QUARN_DELETE(o.second, kMemBaseObject);
    m_Objects.clear();
    m_Bundle = nullptr;
    m_Finished = true;
    if (!written)
        ADD_FAILURE() << "writing " << m_FilePath << " failed";
    if (!written)
        return false;
    if (!GetPersistentManager().LoadStream(m_StreamPath.c_str(), m_FilePath.c_str()))
    {
        ADD_FAILURE() << "loading " << m_FilePath << ": " << GetPersistentManager().GetLoadError(m_StreamPath.c_str()).c_str();
        return false;
    }
    return true;
}

AssetBundle* BundleFile::Load()
{
    Object* o = PPtrDereference(Id(1));
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::AssetBundle) ? static_cast<AssetBundle*>(o) : nullptr;
}

void UnloadBundleStream(const std::string& streamPath)
{
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int32_t> ids;
    pm.GetLoadedInstanceIDsAtPath(streamPath.c_str(), ids);
    for (int32_t id : ids)
        DestroyObjectFromInstanceID(id);
    pm.UnloadStream(streamPath.c_str());
}
} // namespace bundletest
