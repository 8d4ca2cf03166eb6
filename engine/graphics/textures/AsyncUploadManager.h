#pragma once
// The asynchronous texture upload manager. Textures whose pixels live in a stream file queue a
// request; the manager reads the bytes through the asynchronous read service into one shared
// ring buffer (at most 32 reads in flight, issued and completed in order), prepares device-ready
// images on a worker job where the texture asks for it (resampling, decoding, padding), and
// creates the device textures within a per-frame time slice. One manager exists while graphics
// run (CreateAsyncUploadManager / DestroyAsyncUploadManager); GetAsyncUploadManager answers it.
//
// Sizes and offsets of requests come from serialized files: a request whose byte range does not
// lie inside its stream file, or that could never fit a ring buffer, fails as a read failure
// before any buffer is sized, and still completes.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/threads/AtomicNode.h"
#include "engine/core/threads/Mutex.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/player/jobs/JobTypes.h"

class AtomicQueue;
class AtomicStack;
class GfxDevice;
class Object;
class Texture;
struct AsyncTextureUploadRequest;

// One shared buffer handed out front to back and released in the same order. The capacity is a
// power of two; a wrap point records where the writer last jumped back to offset 0.
class AsyncUploadRingBuffer
{
public:
    // Null when the memory cannot be had or the capacity is not a power of two.
    static AsyncUploadRingBuffer* Create(uint64_t capacity);
    static void Destroy(AsyncUploadRingBuffer* buffer);

    // Null when the bytes do not fit now.
    uint8_t* Allocate(uint32_t bytes);
    // Releases the oldest `bytes` (always from the read position).
    void Release(uint32_t bytes);

    uint64_t GetCapacity() const { return m_Capacity; }
    uint32_t GetReadPosition() const { return m_Read.load(std::memory_order_acquire); }
    uint32_t GetWritePosition() const { return m_Write.load(std::memory_order_acquire); }
    int32_t GetWrapCount() const { return m_WrapCount.load(std::memory_order_acquire); }
    uint32_t GetWrapPoint() const { return m_WrapPoint.load(std::memory_order_acquire); }
    uint8_t* GetMemory() const { return m_Memory; }

private:
    AsyncUploadRingBuffer() = default;
    uint8_t* m_Memory = nullptr;
    bool m_OwnsMemory = true;
    uint64_t m_Capacity = 0;
    std::atomic<uint32_t> m_Read{0};
    std::atomic<uint32_t> m_Write{0};
    std::atomic<int32_t> m_WrapCount{0};
    std::atomic<uint32_t> m_WrapPoint{0};
};

// An image the preparation job writes for the device (padded in the source format, or
// converted into the format the texture chose).
struct AsyncUploadPreparedImage
{
    uint8_t* data = nullptr;
    uint64_t bytesPerImage = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t imageCount = 0;
    int32_t format = 0;
    int32_t mipCount = 0;
};

enum AsyncUploadRequestFlags : uint8_t
{
    kAsyncUploadColorSpaceMask = 0x3,
    kAsyncUploadNeedsPreparation = 0x4,
    kAsyncUploadHasSecondary = 0x8,
    kAsyncUploadHasMipMaps = 0x10,
};

// One texture upload. Records are recycled; the completion counter moves on by one each time a
// request completes, so a ticket {request, counter at queueing} reads done for good afterwards.
struct AsyncUploadRequest
{
    AtomicNode link; // free-list link
    uint32_t textureID = 0;
    uint32_t secondaryTextureID = 0;
    uint64_t imageDataSize = 0;
    uint64_t faceDataSize = 0;
    uint64_t layerDataSize = 0;
    int32_t imageCount = 1;
    int32_t cubeCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    int32_t dataWidth = 0;
    int32_t dataHeight = 0;
    uint32_t uploadFlags = 0;
    float mipBias = 0.0f;
    uint32_t format = 0;
    uint32_t packedSettings = 0;
    uint8_t flags = 0;
    uint8_t* data = nullptr;
    AsyncUploadPreparedImage padded;
    AsyncUploadPreparedImage converted;
    Texture* texture = nullptr;
    uint64_t fileOffset = 0;
    // The stream's stated size: a read larger than it is refused (0: not stated).
    uint64_t streamSize = 0;
    std::atomic<uint32_t> completionCounter{1};
    uint32_t ringBytes = 0;
    int32_t skippedMipLevels = 0;
    JobFence preparationFence;
    core::string filePath;
    core::string textureName;
    bool preparationScheduled = false;
    // The read failed: the request completes without a device texture when it leaves the ready
    // queue, where its ring bytes are released in order with the others.
    bool failed = false;

    int32_t GetMipCount() const { return int32_t(packedSettings & 0xFF); }
    int32_t GetDimension() const { return int32_t((packedSettings >> 14) & 0xF); }
    int32_t GetUsageMode() const { return int32_t((packedSettings >> 18) & 0xF); }
};

struct AsyncUploadTicket
{
    AsyncUploadRequest* request = nullptr;
    uint32_t value = 0;
};

class AsyncUploadManager
{
public:
    static constexpr int kSlotCount = 32;
    enum
    {
        kSlotFree = 3
    };

    AsyncUploadManager();
    ~AsyncUploadManager();
    AsyncUploadManager(const AsyncUploadManager&) = delete;
    AsyncUploadManager& operator=(const AsyncUploadManager&) = delete;

    AsyncUploadRequest* AcquireRequest();
    // Any thread.
    AsyncUploadTicket QueueRequest(AsyncUploadRequest* request);
    static bool IsUploadDone(const AsyncUploadRequest* request, uint32_t ticketValue)
    {
        return request == nullptr || request->completionCounter.load(std::memory_order_acquire) != ticketValue;
    }
    // The upload step: read results, uploads within `timeSliceMs`, the buffer size (MiB), reads.
    // Stops after uploading the texture `waitTextureID` (0: never).
    void AsyncResourceUpload(GfxDevice* device, int32_t timeSliceMs, int32_t bufferSizeMB, uint32_t waitTextureID);
    // Runs upload steps until the ticket reads done.
    void SyncAsyncResourceUpload(GfxDevice* device, uint32_t textureID, AsyncUploadRequest* request,
                                 uint32_t ticketValue, int32_t bufferSizeMB);
    void WaitForOldestRead();
    // Refused (logged) while a read of that file is in flight; else the read service closes it.
    void CloseFile(const core::string& path);

    // Counts and buffer state (tests and diagnostics).
    uint32_t GetIssuedCount() const { return m_IssuedCount; }
    uint32_t GetCompletedCount() const { return m_CompletedCount; }
    uint32_t GetQueuedCount() const { return m_QueuedCount.load(std::memory_order_acquire); }
    uint64_t GetBufferSize() const { return m_BufferSize; }
    uint64_t GetRequestedBufferSize() const { return m_RequestedBufferSize; }
    const AsyncUploadRingBuffer* GetRingBuffer() const { return m_RingBuffer; }
    bool HasDeferredRequest() const { return m_Deferred != nullptr; }
    int32_t GetSlotStatus(int32_t slot) const;

    // The largest ring a request may ask for; larger requests fail.
    static constexpr uint64_t kMaxRingCapacity = 1ull << 31;

private:
    void ProcessReadResults();
    void ScheduleReads();
    void UpdateBufferSize(int32_t bufferSizeMB);
    bool UploadRequest(GfxDevice& device, AsyncUploadRequest& request);
    void CompleteRequest(AsyncUploadRequest& request);
    void ReleaseRequestRecord(AsyncUploadRequest* request);
    void FailRead(AsyncUploadRequest& request);
    AtomicNode* TakeNode(AtomicStack* freeList);
    void FreeSlot(int32_t slot);

    uint32_t m_IssuedCount = 0;
    uint32_t m_CompletedCount = 0;
    std::atomic<uint32_t> m_QueuedCount{0};
    uint64_t m_BufferSize = 0;
    uint64_t m_RequestedBufferSize = 0;
    int32_t m_OldestSlot = 0;
    int32_t m_NextSlot = 0;
    AtomicQueue* m_Pending = nullptr;
    AtomicQueue* m_Ready = nullptr;
    AtomicNode* m_Deferred = nullptr;
    Mutex m_SlotMutex;
    AsyncReadCommand m_Slots[kSlotCount];
    AsyncUploadRingBuffer* m_RingBuffer = nullptr;
    AtomicStack* m_FreePendingNodes = nullptr;
    AtomicStack* m_FreeReadyNodes = nullptr;
    AtomicStack* m_FreeRequests = nullptr;
};

// The manager while graphics run; null otherwise.
AsyncUploadManager* GetAsyncUploadManager();
// Creates the manager and routes the textures' streamed uploads to it (and the per-frame upload
// step into the player loop); destroying removes both again.
void CreateAsyncUploadManager();
void DestroyAsyncUploadManager();

// The ticket a texture kept when it queued its upload; {null, 0} for anything else.
AsyncUploadTicket GetTextureUploadTicket(Object* object);
// The per-frame step on the current device with the current quality level's time slice and
// buffer size.
void UploadPendingAsyncTextures();

// Fills the device layer's upload hooks, the loader's and the bundle unloading's entries. Run by
// the texture classes' registration.
void InstallAsyncUploadManagerHooks();
