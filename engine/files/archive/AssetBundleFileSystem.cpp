#include "engine/files/archive/AssetBundleFileSystem.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/FileSystem.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/files/archive/ArchiveFileSystem.h"

static AssetBundleFileSystem* g_AssetBundleFileSystem = nullptr;
static Mutex g_AssetBundleFileSystemMutex;

AssetBundleFileSystem* GetAssetBundleFileSystem()
{
    Mutex::AutoLock lock(g_AssetBundleFileSystemMutex);
    if (g_AssetBundleFileSystem == nullptr)
        g_AssetBundleFileSystem = QUARN_NEW(AssetBundleFileSystem, kMemFile)("archive:/");
    return g_AssetBundleFileSystem;
}

void DestroyAssetBundleFileSystem()
{
    Mutex::AutoLock lock(g_AssetBundleFileSystemMutex);
    if (g_AssetBundleFileSystem != nullptr)
    {
        QUARN_DELETE(g_AssetBundleFileSystem, kMemFile);
        g_AssetBundleFileSystem = nullptr;
    }
}

static void CleanupAssetBundleFileSystem(void*)
{
    DestroyAssetBundleFileSystem();
}

static RegisterRuntimeInitializeAndCleanup s_AssetBundleFileSystemCleanup(nullptr, CleanupAssetBundleFileSystem);

AssetBundleFileSystem::AssetBundleFileSystem(const char* prefix)
    : m_ArchiveFileSystem(nullptr), m_Prefix(prefix, kMemFile), m_Registered(false)
{
}

AssetBundleFileSystem::~AssetBundleFileSystem()
{
    if (m_Registered)
    {
        if (FileSystem* fs = GetFileSystemPointer())
            fs->Unmount(this);
        m_Registered = false;
    }
    if (ArchiveFileSystem* archive = m_ArchiveFileSystem.load())
        QUARN_DELETE(archive, kMemFile);
}

bool AssetBundleFileSystem::MountHandler()
{
    if (m_Registered)
        return true;
    FileSystem* fs = GetFileSystemPointer();
    if (fs == nullptr)
        return false;
    fs->Mount(this);
    m_Registered = true;
    return true;
}

bool AssetBundleFileSystem::MountStorage(ArchiveStorageReader* reader)
{
    MountHandler();
    if (m_ArchiveFileSystem.load() == nullptr)
        m_ArchiveFileSystem.store(QUARN_NEW(ArchiveFileSystem, kMemFile)(m_Prefix.c_str()));
    return m_ArchiveFileSystem.load()->AddStorage(reader);
}

void AssetBundleFileSystem::UnmountStorage(ArchiveStorageReader* reader)
{
    ArchiveFileSystem* archive = m_ArchiveFileSystem.load();
    if (archive == nullptr)
        return;
    archive->RemoveStorage(reader);
    UnmountIfUnused();
}

void AssetBundleFileSystem::UnmountIfUnused()
{
    bool noRedirects;
    {
        Mutex::AutoLock lock(m_RedirectLock);
        noRedirects = m_Redirects.empty();
    }
    if (m_Registered && noRedirects && m_ArchiveFileSystem.load() != nullptr &&
        !m_ArchiveFileSystem.load()->HasStorages())
    {
        if (FileSystem* fs = GetFileSystemPointer())
            fs->Unmount(this);
        m_Registered = false;
    }
}

core::string AssetBundleFileSystem::RedirectKeyOf(const char* path) const
{
    const char* rest = path;
    if (strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0)
        rest += m_Prefix.size();
    while (*rest == '/')
        ++rest;
    return core::string(rest, kMemFile);
}

bool AssetBundleFileSystem::AddRedirect(const char* path, const char* target)
{
    if (target == nullptr || HandlesPath(target))
        return false;
    {
        Mutex::AutoLock lock(m_RedirectLock);
        m_Redirects[RedirectKeyOf(path)] = core::string(target, kMemFile);
    }
    MountHandler();
    return true;
}

void AssetBundleFileSystem::RemoveRedirect(const char* path)
{
    {
        Mutex::AutoLock lock(m_RedirectLock);
        m_Redirects.erase(RedirectKeyOf(path));
    }
    UnmountIfUnused();
}

bool AssetBundleFileSystem::HoldsDownloadedContent(const char* path)
{
    core::string target;
    {
        Mutex::AutoLock lock(m_RedirectLock);
        RedirectMap::const_iterator it = m_Redirects.find(RedirectKeyOf(path));
        if (it != m_Redirects.end())
            target = it->second;
    }
    if (!target.empty())
    {
        FileSystem* fs = GetFileSystemPointer();
        return fs == nullptr || fs->IsDownloadedContent(target.c_str());
    }
    ArchiveFileSystem* archive = m_ArchiveFileSystem.load();
    return archive == nullptr || archive->HoldsDownloadedContent(path);
}

bool AssetBundleFileSystem::HandlesPath(const char* path)
{
    return strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

core::string AssetBundleFileSystem::ToAbsolutePath(const char* path)
{
    if (HandlesPath(path))
        return core::string(path);
    return AppendPathName(m_Prefix, core::string(path));
}

void AssetBundleFileSystem::AttachEntry(FileEntryData& entry)
{
    core::string target;
    bool redirected = false;
    {
        Mutex::AutoLock lock(m_RedirectLock);
        if (!m_Redirects.empty())
        {
            RedirectMap::const_iterator it = m_Redirects.find(RedirectKeyOf(entry.GetPath()));
            if (it != m_Redirects.end())
            {
                target = it->second;
                redirected = true;
            }
        }
    }
    if (redirected)
    {
        // Binds to the handler the registry picks for the target.
        entry.SetPath(target.c_str());
        return;
    }
    if (ArchiveFileSystem* archive = m_ArchiveFileSystem.load())
        archive->AttachEntry(entry);
    else if (FileSystem* fs = GetFileSystemPointer())
        fs->GetLocalFileSystem()->AttachEntry(entry);
}
