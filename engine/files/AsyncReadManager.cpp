#include "engine/files/AsyncReadManager.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAccessor.h"

static AsyncReadManager* g_AsyncReadManager = nullptr;

void CreateAsyncReadManager()
{
    if (g_AsyncReadManager == nullptr)
        g_AsyncReadManager = QUARN_NEW(AsyncReadManager, kMemFile)();
}

void DestroyAsyncReadManager()
{
    if (g_AsyncReadManager != nullptr)
    {
        AsyncReadManager* manager = g_AsyncReadManager;
        g_AsyncReadManager = nullptr;
        QUARN_DELETE(manager, kMemFile);
    }
}

AsyncReadManager* GetAsyncReadManager()
{
    return g_AsyncReadManager;
}

AsyncReadManager::AsyncReadManager() : m_Pending(kMemFile), m_UseCounter(0)
{
    m_Pending.reserve(16);
    for (int i = 0; i < kCachedFileCount; ++i)
    {
        m_Files[i] = QUARN_NEW(File, kMemFile)();
        m_Paths[i] = core::string(kMemString);
        m_Stamps[i] = 0;
    }
    m_Thread.SetName("AsyncReadManager");
    m_Thread.Run(&AsyncReadManager::ThreadEntry, this);
}

AsyncReadManager::~AsyncReadManager()
{
    m_Thread.SignalQuit();
    m_WorkSemaphore.Signal();
    m_Thread.WaitForExit(true);

    // Nobody serves the queue any more: fail what is left so that no waiter hangs.
    dynamic_array<AsyncReadCommand*> left(kMemFile);
    {
        Mutex::AutoLock lock(m_CommandMutex);
        left.swap(m_Pending);
    }
    for (size_t i = 0; i < left.size(); ++i)
        Complete(*left[i], kAsyncReadFailed);

    Mutex::AutoLock lock(m_CacheMutex);
    for (int i = 0; i < kCachedFileCount; ++i)
    {
        m_Files[i]->Close();
        QUARN_DELETE(m_Files[i], kMemFile);
        m_Files[i] = nullptr;
        m_Paths[i].clear();
        m_Stamps[i] = 0;
    }
}

void* AsyncReadManager::ThreadEntry(void* self)
{
    static_cast<AsyncReadManager*>(self)->Run();
    return nullptr;
}

void AsyncReadManager::Run()
{
    dynamic_array<AsyncReadCommand*> batch(kMemFile);
    batch.reserve(16);
    while (!m_Thread.IsQuitSignaled())
    {
        m_WorkSemaphore.WaitForSignal();
        {
            Mutex::AutoLock lock(m_CommandMutex);
            batch.assign(m_Pending.begin(), m_Pending.end());
            m_Pending.resize_uninitialized(0);
        }
        for (size_t i = 0; i < batch.size(); ++i)
            Execute(*batch[i]);
        batch.resize_uninitialized(0);
    }
}

void AsyncReadManager::Execute(AsyncReadCommand& command)
{
    if (command.skip.load(std::memory_order_acquire) != 0)
    {
        Complete(command, kAsyncReadFailed);
        return;
    }
    int32_t status = kAsyncReadFailed;
    {
        Mutex::AutoLock lock(m_CacheMutex);
        File* file = GetCachedFile(command.path);
        if (file != nullptr)
        {
            uint64_t got = command.size ? file->Read(command.offset, command.buffer, command.size) : 0;
            status = got == command.size ? kAsyncReadDone : kAsyncReadFailed;
        }
    }
    Complete(command, status);
}

void AsyncReadManager::Complete(AsyncReadCommand& command, int32_t status)
{
    Mutex::AutoLock lock(m_CommandMutex);
    // Once the final status is visible a caller that polls may free the command: read the
    // waiting flag first. A waiter cannot return before this mutex is released.
    bool wake = command.waiting;
    command.status.store(status, std::memory_order_release);
    if (wake)
        command.semaphore.Signal();
}

void AsyncReadManager::Request(AsyncReadCommand& command)
{
    {
        Mutex::AutoLock lock(m_CommandMutex);
        command.status.store(kAsyncReadInProgress, std::memory_order_release);
        m_Pending.push_back(&command);
    }
    m_WorkSemaphore.Signal();
}

void AsyncReadManager::WaitDone(AsyncReadCommand& command)
{
    if (command.status.load(std::memory_order_acquire) != kAsyncReadInProgress)
        return;
    {
        Mutex::AutoLock lock(m_CommandMutex);
        if (command.status.load(std::memory_order_acquire) != kAsyncReadInProgress)
            return;
        command.waiting = true;
    }
    command.semaphore.WaitForSignal();
    Mutex::AutoLock lock(m_CommandMutex);
    command.waiting = false;
}

void AsyncReadManager::ReadSynchronously(AsyncReadCommand& command)
{
    int32_t status = kAsyncReadFailed;
    {
        Mutex::AutoLock lock(m_CacheMutex);
        File* file = GetCachedFile(command.path);
        if (file != nullptr)
        {
            uint64_t got = command.size ? file->Read(command.offset, command.buffer, command.size) : 0;
            status = got == command.size ? kAsyncReadDone : kAsyncReadFailed;
        }
    }
    command.status.store(status, std::memory_order_release);
}

void AsyncReadManager::CloseCachedFile(const char* path)
{
    Mutex::AutoLock lock(m_CacheMutex);
    for (int i = 0; i < kCachedFileCount; ++i)
    {
        if (m_Stamps[i] != 0 && m_Paths[i] == path)
        {
            m_Files[i]->Close();
            m_Paths[i].clear();
            m_Stamps[i] = 0;
        }
    }
}

dynamic_array<core::string> AsyncReadManager::GetCachedPaths()
{
    dynamic_array<core::string> paths(kMemTempAlloc);
    Mutex::AutoLock lock(m_CacheMutex);
    for (int i = 0; i < kCachedFileCount; ++i)
        if (m_Stamps[i] != 0)
            paths.push_back(m_Paths[i]);
    return paths;
}

File* AsyncReadManager::GetCachedFile(const core::string& path)
{
    ++m_UseCounter;
    for (int i = 0; i < kCachedFileCount; ++i)
    {
        if (m_Stamps[i] != 0 && m_Paths[i] == path)
        {
            m_Stamps[i] = m_UseCounter;
            return m_Files[i];
        }
    }
    int victim = 0;
    for (int i = 1; i < kCachedFileCount; ++i)
        if (m_Stamps[i] < m_Stamps[victim])
            victim = i;
    if (m_Files[victim]->IsOpen())
        m_Files[victim]->Close();
    if (m_Files[victim]->Open(path.c_str(), kFileOpenRead, 0))
    {
        m_Stamps[victim] = m_UseCounter;
        m_Paths[victim] = path;
        return m_Files[victim];
    }
    ErrorStringMsg("Could not open file %s for read", path.c_str());
    m_Stamps[victim] = 0;
    m_Paths[victim].clear();
    return nullptr;
}
