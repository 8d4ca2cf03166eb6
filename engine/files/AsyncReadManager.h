#pragma once
// Reads byte ranges of files on its own thread ("AsyncReadManager"), keeping the last ten
// files it used open.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/Thread.h"

class File;

enum AsyncReadStatus : int32_t
{
    kAsyncReadDone = 0,
    kAsyncReadInProgress = 1,
    kAsyncReadFailed = 2,
};

struct AsyncReadCommand
{
    AsyncReadCommand() : buffer(nullptr), size(0), offset(0), status(kAsyncReadDone), skip(0), userData(nullptr), waiting(false) {}
    AsyncReadCommand(const AsyncReadCommand&) = delete;
    AsyncReadCommand& operator=(const AsyncReadCommand&) = delete;

    core::string path;
    void* buffer;
    uint64_t size;
    uint64_t offset;
    // Written under the manager's command mutex; callers poll it (0 and 2 are final).
    std::atomic<int32_t> status;
    // Set before queueing: the command completes as failed without reading.
    std::atomic<int32_t> skip;
    void* userData;
    bool waiting;
    Semaphore semaphore;
};

// The serialized reference to a range of a file that audio and video clips carry.
struct StreamedResource
{
    core::string source;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool operator==(const StreamedResource& other) const
    {
        return offset == other.offset && size == other.size && source == other.source;
    }
    bool operator!=(const StreamedResource& other) const { return !(*this == other); }

    static const char* GetTypeString() { return "StreamedResource"; }
    // The string aligns after its characters; the two values follow without padding.
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(source, "m_Source", 1);
        transfer.Transfer(offset, "m_Offset", 1);
        transfer.Transfer(size, "m_Size", 1);
    }
};

class AsyncReadManager
{
public:
    static const int kCachedFileCount = 10;

    AsyncReadManager();
    ~AsyncReadManager();
    AsyncReadManager(const AsyncReadManager&) = delete;
    AsyncReadManager& operator=(const AsyncReadManager&) = delete;

    void Request(AsyncReadCommand& command);
    void WaitDone(AsyncReadCommand& command);
    void ReadSynchronously(AsyncReadCommand& command);
    void CloseCachedFile(const char* path);

    // Paths of the files held open, for diagnostics and tests (empty slots skipped).
    dynamic_array<core::string> GetCachedPaths();

private:
    static void* ThreadEntry(void* self);
    void Run();
    void Execute(AsyncReadCommand& command);
    void Complete(AsyncReadCommand& command, int32_t status);
    File* GetCachedFile(const core::string& path);

    dynamic_array<AsyncReadCommand*> m_Pending;
    Mutex m_CommandMutex;
    Thread m_Thread;
    Semaphore m_WorkSemaphore;

    File* m_Files[kCachedFileCount];
    core::string m_Paths[kCachedFileCount];
    uint32_t m_Stamps[kCachedFileCount];
    uint32_t m_UseCounter;
    Mutex m_CacheMutex;
};

void CreateAsyncReadManager();
void DestroyAsyncReadManager();
AsyncReadManager* GetAsyncReadManager();
