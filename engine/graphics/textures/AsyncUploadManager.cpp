#include "engine/graphics/textures/AsyncUploadManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/AtomicQueue.h"
#include "engine/core/threads/AtomicStack.h"
#include "engine/core/threads/JobQueueAccess.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"

namespace asyncupload_detail
{
AsyncUploadManager* g_Manager = nullptr;
const int32_t kInitialFreeEntries = 32;

bool IsPow2(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

uint64_t NextPowerOfTwo(uint64_t v)
{
    uint64_t p = 1;
    while (p < v && p != 0)
        p <<= 1;
    return p;
}

// Bytes per pixel counted into a request's reservation: 0 for block-compressed formats.
uint64_t ReserveBytesPerPixel(int32_t format)
{
    if (IsCompressedFormat(format))
        return 0;
    return uint64_t(std::max(GetBytesFromTextureFormat(format), 0));
}

AtomicNode* NewNode()
{
    AtomicNode* node = static_cast<AtomicNode*>(QUARN_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
    std::memset(static_cast<void*>(node), 0, sizeof(AtomicNode));
    return node;
}

AsyncUploadRequest* RequestFromNode(AtomicNode* node)
{
    return reinterpret_cast<AsyncUploadRequest*>(node);
}

// Builds a view of request memory as texture image data (not owning: the pixels are handed back
// before the record goes away).
void ViewAsImageData(TextureImageData& view, uint8_t* pixels, uint64_t bytesPerImage, int32_t width, int32_t height,
                     int32_t format, int32_t imageCount, int32_t mipCount)
{
    view.pixels = pixels;
    view.imageSize = int32_t(std::min<uint64_t>(bytesPerImage, INT32_MAX));
    view.imageCount = imageCount;
    view.pixelBytes = bytesPerImage * uint64_t(std::max(imageCount, 0));
    view.width = width;
    view.height = height;
    view.format = format;
    view.mipCount = std::max(mipCount, 1);
}

// The preparation job: every level of every image into the converted image (scaled, unless the
// texture is a usage-6 texture) and into the padded image (a raw copy).
void PrepareUploadImagesJob(void* userData)
{
    AsyncUploadRequest& request = *static_cast<AsyncUploadRequest*>(userData);
    TextureImageData source, converted, padded;
    ViewAsImageData(source, request.data, request.imageDataSize, request.width, request.height,
                    int32_t(request.format), request.imageCount, request.GetMipCount());
    const AsyncUploadPreparedImage& c = request.converted;
    const AsyncUploadPreparedImage& p = request.padded;
    ViewAsImageData(converted, c.data, c.bytesPerImage, c.width, c.height, c.format, c.imageCount, c.mipCount);
    ViewAsImageData(padded, p.data, p.bytesPerImage, p.width, p.height, p.format, p.imageCount, p.mipCount);
    const bool convert = request.GetUsageMode() != 6 && c.data != nullptr;
    const int32_t levels = std::max(std::max(c.mipCount, p.mipCount), 1);
    for (int32_t i = 0; i < request.imageCount; ++i)
        for (int32_t j = 0; j < levels; ++j)
        {
            if (convert && j < c.mipCount)
                CopyTextureDataMip(source, converted, i, j, false, true);
            if (p.data != nullptr && j < p.mipCount)
                CopyTextureDataMip(source, padded, i, j, true, false);
        }
    source.pixels = converted.pixels = padded.pixels = nullptr;
}

// The texture module's 2D upload of streamed data: levels under the global texture mip limit
// skipped (never below 8 texels a side).
void UploadTexture2DData(GfxDevice& device, uint32_t id, const uint8_t* data, uint64_t size, int32_t width,
                         int32_t height, int32_t mipCount, int32_t format, uint32_t uploadFlags, int32_t colorSpace,
                         int32_t mipLimit)
{
    mipCount = std::max(mipCount, 1);
    int32_t skip = std::min(mipLimit, mipCount - 1);
    while (skip > 0 && (std::max(1, width >> skip) < 8 || std::max(1, height >> skip) < 8))
        --skip;
    skip = std::max(skip, 0);
    const uint64_t offset = ComputeMipChainSize(width, height, format, skip);
    if (offset >= size)
        return;
    device.UploadTexture2D(id, kTextureDimension2D, data + offset, int(std::min<uint64_t>(size - offset, INT32_MAX)),
                           std::max(1, width >> skip), std::max(1, height >> skip), format, mipCount - skip,
                           uploadFlags, colorSpace);
}

GLTextureSettings SettingsFromPacked(uint32_t packed, float mipBias, int32_t format)
{
    GLTextureSettings s;
    s.m_Aniso = int32_t((packed >> 8) & 0x3F);
    s.m_FilterMode = int32_t((packed >> 22) & 0x7);
    s.m_WrapU = int32_t((packed >> 25) & 0x3);
    s.m_WrapV = int32_t((packed >> 27) & 0x3);
    s.m_WrapW = int32_t((packed >> 29) & 0x3);
    s.m_MipBias = mipBias;
    ForceFilteringForFormat(s, format);
    return s;
}

double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int32_t CurrentBufferSizeMB()
{
    QualitySettings* q = GetQualitySettingsPtr();
    return q != nullptr ? q->GetCurrent().asyncUploadBufferSize : 4;
}

int32_t CurrentTimeSliceMs()
{
    QualitySettings* q = GetQualitySettingsPtr();
    return q != nullptr ? q->GetCurrent().asyncUploadTimeSlice : 2;
}

// ---- The hooks ---------------------------------------------------------------------------------

bool QueueTextureRequest(const AsyncTextureUploadRequest& r, void** handle, int32_t* version)
{
    AsyncUploadManager* manager = g_Manager;
    if (manager == nullptr)
        return false;
    AsyncUploadRequest* q = manager->AcquireRequest();
    q->textureID = r.textureID;
    q->textureName = r.label;
    q->uploadFlags = r.uploadFlags;
    q->mipBias = r.mipBias;
    q->packedSettings = (r.samplerWord & ~0xFFu) | uint32_t(std::clamp(r.mipCount, 1, 255));
    q->flags = uint8_t(r.colorSpace & kAsyncUploadColorSpaceMask);
    q->texture = r.texture;
    q->data = nullptr;
    q->preparationFence.Clear();
    q->preparationScheduled = false;
    q->failed = false;
    q->ringBytes = 0;
    q->filePath = r.path;
    q->fileOffset = r.offset;
    q->imageDataSize = r.readBytes;
    q->faceDataSize = r.faceBytes;
    q->layerDataSize = r.layerBytes;
    q->imageCount = r.imageCount;
    q->cubeCount = r.cubeCount;
    q->width = r.uploadWidth;
    q->height = r.uploadHeight;
    q->depth = r.depth;
    q->dataWidth = r.width;
    q->dataHeight = r.height;
    q->format = uint32_t(r.sourceFormat);
    q->skippedMipLevels = r.extra;
    q->converted = AsyncUploadPreparedImage();
    q->padded = AsyncUploadPreparedImage();
    q->secondaryTextureID = 0;
    if (r.process)
    {
        q->flags |= kAsyncUploadNeedsPreparation;
        const int32_t levels = r.hasMips ? int32_t(ComputeMipLevelCount(uint32_t(std::max(r.resampledWidth, 1)),
                                                                        uint32_t(std::max(r.resampledHeight, 1)), 1))
                                         : 1;
        q->converted.format = r.resampleFormat;
        q->converted.width = r.resampledWidth;
        q->converted.height = r.resampledHeight;
        q->converted.bytesPerImage = r.resampledBytes;
        q->converted.imageCount = r.imageCount;
        q->converted.mipCount = levels;
        q->padded.format = r.sourceFormat;
        q->padded.width = r.paddedWidth;
        q->padded.height = r.paddedHeight;
        q->padded.bytesPerImage = r.paddedBytes;
        q->padded.imageCount = r.imageCount;
        q->padded.mipCount = levels;
    }
    if (r.unscaled)
    {
        q->flags |= kAsyncUploadHasSecondary;
        q->secondaryTextureID = r.unscaledID;
    }
    if (r.hasMips)
        q->flags |= kAsyncUploadHasMipMaps;
    q->streamSize = r.size;
    const AsyncUploadTicket ticket = manager->QueueRequest(q);
    *handle = ticket.request;
    *version = int32_t(ticket.value);
    return true;
}

bool HasTicketMovedOn(void* handle, int32_t version)
{
    return AsyncUploadManager::IsUploadDone(static_cast<AsyncUploadRequest*>(handle), uint32_t(version));
}

void FinishTextureUpload(uint32_t textureID, void* handle, int32_t version)
{
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
        device->WaitForAsyncUpload(textureID, handle, version, CurrentBufferSizeMB());
    else if (g_Manager != nullptr)
        g_Manager->SyncAsyncResourceUpload(nullptr, textureID, static_cast<AsyncUploadRequest*>(handle),
                                           uint32_t(version), CurrentBufferSizeMB());
}

// GfxDevice::ExecuteAsyncUpload carries (time slice, buffer size, wait texture id).
void ExecuteAsyncUploadHook(GfxDevice* device, int timeSlice, int bufferSize, uint32_t waitTextureID)
{
    if (g_Manager != nullptr)
        g_Manager->AsyncResourceUpload(device, timeSlice, bufferSize, waitTextureID);
}

// GfxDevice::WaitForAsyncUpload carries (texture id, request, ticket value, buffer size).
void WaitForAsyncUploadHook(GfxDevice* device, uint32_t textureID, const void* request, int ticket, int bufferSize)
{
    if (g_Manager != nullptr)
        g_Manager->SyncAsyncResourceUpload(device, textureID,
                                           const_cast<AsyncUploadRequest*>(static_cast<const AsyncUploadRequest*>(request)),
                                           uint32_t(ticket), bufferSize);
}

bool PendingTextureUpload(Object& object, uint64_t upload[2])
{
    const AsyncUploadTicket ticket = GetTextureUploadTicket(&object);
    if (ticket.request == nullptr)
        return false;
    upload[0] = uint64_t(reinterpret_cast<uintptr_t>(ticket.request));
    upload[1] = ticket.value;
    return true;
}

bool TextureUploadFinished(const uint64_t upload[2])
{
    return AsyncUploadManager::IsUploadDone(reinterpret_cast<AsyncUploadRequest*>(uintptr_t(upload[0])),
                                            uint32_t(upload[1]));
}

void ForgetTextureUploads(const char* path)
{
    if (g_Manager != nullptr && path != nullptr)
        g_Manager->CloseFile(core::string(path, kMemString));
}
} // namespace asyncupload_detail

// ---- Ring buffer ----------------------------------------------------------------------------------

AsyncUploadRingBuffer* AsyncUploadRingBuffer::Create(uint64_t capacity)
{
    if (capacity == 0 || (capacity & (capacity - 1)) != 0 || capacity > AsyncUploadManager::kMaxRingCapacity)
        return nullptr;
    uint8_t* memory = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemGfxDevice, size_t(capacity), 16));
    if (memory == nullptr)
        return nullptr;
    AsyncUploadRingBuffer* buffer = QUARN_NEW(AsyncUploadRingBuffer, kMemGfxDevice)();
    buffer->m_Memory = memory;
    buffer->m_OwnsMemory = true;
    buffer->m_Capacity = capacity;
    return buffer;
}

void AsyncUploadRingBuffer::Destroy(AsyncUploadRingBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (buffer->m_OwnsMemory && buffer->m_Memory != nullptr)
        QUARN_FREE(kMemGfxDevice, buffer->m_Memory);
    QUARN_DELETE(buffer, kMemGfxDevice);
}

uint8_t* AsyncUploadRingBuffer::Allocate(uint32_t n)
{
    // The capacity is at most 2^31, so every position and sum below fits 32 bits.
    const uint32_t capacity = uint32_t(m_Capacity);
    const uint32_t r = m_Read.load(std::memory_order_acquire);
    const uint32_t w = m_Write.load(std::memory_order_acquire);
    uint32_t offset = w;
    uint32_t space = 0;
    bool wrap = false;
    if (m_WrapCount.load(std::memory_order_acquire) == 1)
        space = r > w ? r - w - 1 : 0;
    else if (r > w)
        return nullptr;
    else
    {
        const uint32_t end = capacity - w;
        const uint32_t front = r == w ? capacity : r;
        if (end >= n || front < n)
            space = end;
        else
        {
            wrap = true;
            offset = 0;
            space = front;
        }
    }
    if (space < n)
        return nullptr;
    if (wrap && w != 0)
    {
        m_WrapPoint.store(w, std::memory_order_release);
        m_Write.store(0, std::memory_order_release);
        m_WrapCount.fetch_add(1, std::memory_order_acq_rel);
    }
    m_Write.fetch_add(n, std::memory_order_acq_rel);
    return m_Memory + offset;
}

void AsyncUploadRingBuffer::Release(uint32_t n)
{
    const uint32_t r = m_Read.load(std::memory_order_acquire);
    const uint32_t w = m_Write.load(std::memory_order_acquire);
    if (m_WrapCount.load(std::memory_order_acquire) == 1)
    {
        const uint32_t p = m_WrapPoint.load(std::memory_order_acquire);
        const uint32_t used = p >= r ? p - r : 0;
        if (w != 0 && used == 0)
        {
            // The reader has reached the wrap point: it continues at offset 0.
            if (r != 0)
            {
                m_Read.store(0, std::memory_order_release);
                m_WrapCount.fetch_sub(1, std::memory_order_acq_rel);
            }
            m_Read.fetch_add(std::min(n, w), std::memory_order_acq_rel);
            return;
        }
        m_Read.fetch_add(std::min(n, used), std::memory_order_acq_rel);
        return;
    }
    const uint32_t used = w > r ? w - r : 0;
    m_Read.fetch_add(std::min(n, used), std::memory_order_acq_rel);
}

// ---- Manager ----------------------------------------------------------------------------------------

AsyncUploadManager::AsyncUploadManager()
{
    using namespace asyncupload_detail;
    m_Pending = CreateAtomicQueue(kMemThread);
    m_Ready = CreateAtomicQueue(kMemThread);
    m_FreePendingNodes = CreateAtomicStack();
    m_FreeReadyNodes = CreateAtomicStack();
    m_FreeRequests = CreateAtomicStack();
    for (int32_t i = 0; i < kInitialFreeEntries; ++i)
    {
        m_FreePendingNodes->Push(NewNode());
        m_FreeReadyNodes->Push(NewNode());
        AsyncUploadRequest* request = QUARN_NEW(AsyncUploadRequest, kMemGfxDevice)();
        m_FreeRequests->Push(&request->link);
    }
    for (AsyncReadCommand& slot : m_Slots)
        slot.status.store(kSlotFree, std::memory_order_release);
}

AsyncUploadManager::~AsyncUploadManager()
{
    // Reads still in flight write into the ring: let them end first.
    if (AsyncReadManager* reads = GetAsyncReadManager())
        for (AsyncReadCommand& slot : m_Slots)
            if (slot.status.load(std::memory_order_acquire) == kAsyncReadInProgress)
                reads->WaitDone(slot);
    auto drainNodes = [](AtomicStack* stack) {
        while (AtomicNode* node = stack->Pop())
            QUARN_FREE(kMemThread, node);
        DestroyAtomicStack(stack);
    };
    // Requests still queued, deferred, reading or ready go back to the record list and their
    // nodes to the node lists, so every record and node is freed once.
    auto reclaim = [this](AtomicNode* node, AtomicStack* nodes) {
        if (AsyncUploadRequest* request = static_cast<AsyncUploadRequest*>(node->GetData(0)))
            m_FreeRequests->Push(&request->link);
        nodes->Push(node);
    };
    while (AtomicNode* node = m_Pending->Dequeue())
        reclaim(node, m_FreePendingNodes);
    while (AtomicNode* node = m_Ready->Dequeue())
        reclaim(node, m_FreeReadyNodes);
    if (m_Deferred != nullptr)
        reclaim(m_Deferred, m_FreePendingNodes);
    m_Deferred = nullptr;
    for (AsyncReadCommand& slot : m_Slots)
        if (slot.status.load(std::memory_order_acquire) != kSlotFree && slot.userData != nullptr)
            m_FreeRequests->Push(&static_cast<AsyncUploadRequest*>(slot.userData)->link);
    drainNodes(m_FreePendingNodes);
    drainNodes(m_FreeReadyNodes);
    while (AtomicNode* node = m_FreeRequests->Pop())
    {
        AsyncUploadRequest* request = asyncupload_detail::RequestFromNode(node);
        QUARN_DELETE(request, kMemGfxDevice);
    }
    DestroyAtomicStack(m_FreeRequests);
    DestroyAtomicQueue(m_Pending, kMemThread);
    DestroyAtomicQueue(m_Ready, kMemThread);
    AsyncUploadRingBuffer::Destroy(m_RingBuffer);
}

AtomicNode* AsyncUploadManager::TakeNode(AtomicStack* freeList)
{
    AtomicNode* node = freeList->Pop();
    return node != nullptr ? node : asyncupload_detail::NewNode();
}

AsyncUploadRequest* AsyncUploadManager::AcquireRequest()
{
    AtomicNode* node = m_FreeRequests->Pop();
    AsyncUploadRequest* request = node != nullptr ? asyncupload_detail::RequestFromNode(node)
                                                  : QUARN_NEW(AsyncUploadRequest, kMemGfxDevice)();
    // Ticket values are never 0, so {null, 0} can stand for "no upload".
    uint32_t expected = 0;
    request->completionCounter.compare_exchange_strong(expected, 1u, std::memory_order_acq_rel);
    return request;
}

AsyncUploadTicket AsyncUploadManager::QueueRequest(AsyncUploadRequest* request)
{
    AsyncUploadTicket ticket;
    ticket.request = request;
    ticket.value = request->completionCounter.load(std::memory_order_acquire);
    AtomicNode* node = TakeNode(m_FreePendingNodes);
    node->SetData(0, request);
    m_Pending->Enqueue(node);
    m_QueuedCount.fetch_add(1, std::memory_order_acq_rel);
    return ticket;
}

void AsyncUploadManager::ReleaseRequestRecord(AsyncUploadRequest* request)
{
    // Everything but the completion counter starts afresh, so a reused record carries nothing
    // of its previous upload.
    AsyncUploadRequest& r = *request;
    r.textureID = r.secondaryTextureID = 0;
    r.imageDataSize = r.faceDataSize = r.layerDataSize = 0;
    r.imageCount = 1;
    r.cubeCount = 0;
    r.width = r.height = r.dataWidth = r.dataHeight = 0;
    r.depth = 1;
    r.uploadFlags = 0;
    r.mipBias = 0.0f;
    r.format = r.packedSettings = 0;
    r.flags = 0;
    r.data = nullptr;
    r.padded = r.converted = AsyncUploadPreparedImage();
    r.texture = nullptr;
    r.fileOffset = r.streamSize = 0;
    r.ringBytes = 0;
    r.skippedMipLevels = 0;
    r.preparationFence.Clear();
    r.filePath.clear();
    r.textureName.clear();
    r.preparationScheduled = r.failed = false;
    m_FreeRequests->Push(&r.link);
}

void AsyncUploadManager::CompleteRequest(AsyncUploadRequest& request)
{
    ++m_CompletedCount;
    request.completionCounter.fetch_add(1, std::memory_order_acq_rel);
}

int32_t AsyncUploadManager::GetSlotStatus(int32_t slot) const
{
    if (slot < 0 || slot >= kSlotCount)
        return kSlotFree;
    return m_Slots[slot].status.load(std::memory_order_acquire);
}

void AsyncUploadManager::FreeSlot(int32_t index)
{
    Mutex::AutoLock lock(m_SlotMutex);
    AsyncReadCommand& slot = m_Slots[index];
    slot.status.store(kSlotFree, std::memory_order_release);
    slot.path = core::string(kMemString);
    slot.buffer = nullptr;
    slot.size = 0;
    slot.skip.store(0, std::memory_order_release);
    slot.waiting = false;
    slot.userData = nullptr;
}

void AsyncUploadManager::FailRead(AsyncUploadRequest& request)
{
    if (!request.preparationFence.IsNull())
        SyncFence(request.preparationFence);
    ConsolePrintf("async texture load: failed to load %s from %s\n", request.textureName.c_str(),
                  request.filePath.c_str());
    // The ticket reads done at once; the record and its ring bytes follow the ready queue so
    // that the ring is released in the order it was handed out.
    request.failed = true;
    request.completionCounter.fetch_add(1, std::memory_order_acq_rel);
}

void AsyncUploadManager::ProcessReadResults()
{
    for (int32_t visited = 0; visited < kSlotCount; ++visited)
    {
        const int32_t index = m_OldestSlot;
        AsyncReadCommand& slot = m_Slots[index];
        const int32_t status = slot.status.load(std::memory_order_acquire);
        if (status == kAsyncReadInProgress || status == kSlotFree)
            return;
        AsyncUploadRequest* request = static_cast<AsyncUploadRequest*>(slot.userData);
        if (status == kAsyncReadDone && request != nullptr)
        {
            if (request->flags & kAsyncUploadNeedsPreparation)
            {
                if (!request->preparationScheduled)
                {
                    request->preparationScheduled = true;
                    if (JobQueueExists())
                        ScheduleJob(request->preparationFence, &asyncupload_detail::PrepareUploadImagesJob, request);
                    else
                        asyncupload_detail::PrepareUploadImagesJob(request);
                }
                if (!request->preparationFence.IsNull() && !IsFenceDone(request->preparationFence))
                    return;
            }
        }
        else if (request != nullptr)
            FailRead(*request);
        if (request != nullptr)
        {
            AtomicNode* node = TakeNode(m_FreeReadyNodes);
            node->SetData(0, request);
            m_Ready->Enqueue(node);
        }
        FreeSlot(index);
        m_OldestSlot = (index + 1) % kSlotCount;
    }
}

void AsyncUploadManager::ScheduleReads()
{
    using namespace asyncupload_detail;
    if (m_RingBuffer == nullptr)
        return;
    for (;;)
    {
        AtomicNode* node = m_Deferred;
        m_Deferred = nullptr;
        if (node == nullptr)
            node = m_Pending->Dequeue();
        if (node == nullptr)
            return;
        AsyncUploadRequest& request = *static_cast<AsyncUploadRequest*>(node->GetData(0));
        if (m_Slots[m_NextSlot].status.load(std::memory_order_acquire) != kSlotFree)
        {
            m_Deferred = node;
            return;
        }
        // Sizes come from serialized files: the read must lie inside the stream file (and inside
        // the stream's stated size) and the whole reservation must be able to fit a ring at all.
        const uint64_t imageCount = uint64_t(std::max(request.imageCount, 0));
        const uint64_t readPart = request.imageDataSize * imageCount;
        const bool overflow = request.imageDataSize != 0 && readPart / request.imageDataSize != imageCount;
        uint64_t needed = readPart + ReserveBytesPerPixel(int32_t(request.format));
        if (request.flags & kAsyncUploadNeedsPreparation)
        {
            needed += request.converted.bytesPerImage * uint64_t(std::max(request.converted.imageCount, 0)) +
                      ReserveBytesPerPixel(request.converted.format);
            needed += request.padded.bytesPerImage * uint64_t(std::max(request.padded.imageCount, 0)) +
                      ReserveBytesPerPixel(request.padded.format);
        }
        needed = (needed + 3) & ~uint64_t(3);
        const uint64_t streamSize = request.streamSize;
        bool sound = !overflow && needed <= kMaxRingCapacity && request.imageDataSize <= kMaxRingCapacity &&
                     (streamSize == 0 || readPart <= streamSize || IsCompressedFormat(int32_t(request.format)));
        if (sound)
        {
            const uint64_t fileLength = GetFileSystemPointer() != nullptr ? FileLength(request.filePath) : 0;
            sound = request.fileOffset <= fileLength && readPart <= fileLength - request.fileOffset;
        }
        if (!sound)
        {
            // Counted as issued and completed at once, so the buffer upkeep sees it as finished.
            ++m_IssuedCount;
            FailRead(request);
            ++m_CompletedCount;
            ReleaseRequestRecord(&request);
            m_FreePendingNodes->Push(node);
            continue;
        }
        if (needed >= m_BufferSize)
            m_RequestedBufferSize = std::max(m_RequestedBufferSize, needed);
        uint8_t* memory = m_RingBuffer->Allocate(uint32_t(needed));
        if (memory == nullptr)
        {
            m_Deferred = node;
            return;
        }
        AsyncReadCommand& slot = m_Slots[m_NextSlot];
        {
            Mutex::AutoLock lock(m_SlotMutex);
            request.ringBytes = uint32_t(needed);
            request.data = memory;
            if (request.flags & kAsyncUploadNeedsPreparation)
            {
                request.converted.data = memory + readPart + ReserveBytesPerPixel(int32_t(request.format));
                request.padded.data = request.converted.data +
                                      request.converted.bytesPerImage * uint64_t(std::max(request.converted.imageCount, 0)) +
                                      ReserveBytesPerPixel(request.converted.format);
            }
            slot.buffer = memory;
            slot.size = readPart;
            slot.offset = request.fileOffset;
            slot.path = request.filePath;
            slot.userData = &request;
            slot.skip.store(0, std::memory_order_release);
            slot.waiting = false;
        }
        if (AsyncReadManager* reads = GetAsyncReadManager())
            reads->Request(slot);
        else
            slot.status.store(kAsyncReadFailed, std::memory_order_release);
        ++m_IssuedCount;
        m_FreePendingNodes->Push(node);
        m_NextSlot = (m_NextSlot + 1) % kSlotCount;
    }
}

void AsyncUploadManager::UpdateBufferSize(int32_t bufferSizeMB)
{
    if (m_IssuedCount != m_CompletedCount)
        return;
    uint32_t expected = m_IssuedCount;
    if (m_QueuedCount.compare_exchange_strong(expected, 0u, std::memory_order_acq_rel))
    {
        if (m_BufferSize != 0 || m_RingBuffer != nullptr)
        {
            m_BufferSize = 0;
            m_RequestedBufferSize = 0;
            AsyncUploadRingBuffer::Destroy(m_RingBuffer);
            m_RingBuffer = nullptr;
        }
        m_IssuedCount = 0;
        m_CompletedCount = 0;
        return;
    }
    const uint64_t configured = uint64_t(std::max(bufferSizeMB, 0)) << 20;
    m_RequestedBufferSize = std::max(m_RequestedBufferSize, configured);
    if (m_RequestedBufferSize > m_BufferSize || m_RingBuffer == nullptr)
    {
        // The capacity is worked out in 64 bits; requests beyond the largest ring were failed
        // before they could raise the requested size.
        const uint64_t size = std::min(std::max(m_RequestedBufferSize, uint64_t(1)), kMaxRingCapacity);
        AsyncUploadRingBuffer::Destroy(m_RingBuffer);
        m_RingBuffer = AsyncUploadRingBuffer::Create(asyncupload_detail::NextPowerOfTwo(size));
        m_BufferSize = m_RingBuffer != nullptr ? size : 0;
        if (m_RingBuffer == nullptr)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "AsyncUploadManager: could not allocate a ring buffer of %llu bytes",
                                (unsigned long long)size);
    }
}

bool AsyncUploadManager::UploadRequest(GfxDevice& device, AsyncUploadRequest& request)
{
    using namespace asyncupload_detail;
    const int32_t format = int32_t(request.format);
    const int32_t mips = std::max(request.GetMipCount(), 1);
    const int32_t colorSpace = request.flags & kAsyncUploadColorSpaceMask;
    const bool hasMips = (request.flags & kAsyncUploadHasMipMaps) != 0;
    const int32_t dimension = request.GetDimension();
    const GLTextureSettings settings = SettingsFromPacked(request.packedSettings, request.mipBias, format);
    const int32_t mipLimit = Texture::GetMasterTextureLimit();
    switch (dimension)
    {
    case kTextureDimension2D:
    {
        const uint64_t size = request.imageDataSize;
        if ((request.flags & kAsyncUploadNeedsPreparation) == 0)
        {
            const bool npot = !(IsPow2(request.width) && IsPow2(request.height));
            device.DeleteTexture(request.textureID);
            UploadTexture2DData(device, request.textureID, request.data, size, request.width, request.height, mips,
                                format, request.uploadFlags, colorSpace, mipLimit);
            ApplyTextureSettings(settings, request.textureID, dimension, hasMips, colorSpace, 2, npot);
            if (request.flags & kAsyncUploadHasSecondary)
            {
                device.DeleteTexture(request.secondaryTextureID);
                UploadTexture2DData(device, request.secondaryTextureID, request.data, size, request.width,
                                    request.height, mips, format, request.uploadFlags, colorSpace, mipLimit);
                ApplyTextureSettings(settings, request.secondaryTextureID, dimension, hasMips, colorSpace, 2, npot);
            }
            return true;
        }
        auto send = [&](uint32_t id, const AsyncUploadPreparedImage& image) {
            device.DeleteTexture(id);
            UploadTexture2DData(device, id, image.data, image.bytesPerImage, image.width, image.height, image.mipCount,
                                image.format, request.uploadFlags, colorSpace, mipLimit);
            ApplyTextureSettings(SettingsFromPacked(request.packedSettings, request.mipBias, image.format), id,
                                 dimension, hasMips, colorSpace, 2, !(IsPow2(image.width) && IsPow2(image.height)));
        };
        if (request.GetUsageMode() == 6)
            send(request.textureID, request.padded);
        else
        {
            send(request.textureID, request.converted);
            if (request.flags & kAsyncUploadHasSecondary)
                send(request.secondaryTextureID, request.padded);
        }
        return true;
    }
    case kTextureDimensionCube:
        if (request.imageDataSize > uint64_t(INT32_MAX))
            return false;
        device.DeleteTexture(request.textureID);
        device.UploadTextureCube(request.textureID, request.data, int(request.imageDataSize),
                                 int(std::min<uint64_t>(request.faceDataSize, INT32_MAX)), request.width, format, mips,
                                 request.uploadFlags, colorSpace);
        break;
    case kTextureDimension3D:
        if (!DeviceSupports3DTextures())
            return true;
        if (request.imageDataSize > uint64_t(INT32_MAX))
            return false;
        device.UploadTexture3D(request.textureID, request.data, int(request.imageDataSize), request.width,
                               request.height, request.depth, format, mips, request.uploadFlags, colorSpace);
        break;
    case kTextureDimension2DArray:
        if (!DeviceSupports2DArrayTextures())
            return true;
        // The device reads a slice per layer: never more than the bytes that were loaded.
        if (request.layerDataSize == 0 || uint64_t(request.layerDataSize) * uint64_t(request.depth) > request.imageDataSize)
            return false;
        device.UploadTexture2DArray(request.textureID, request.data, request.layerDataSize, request.width,
                                    request.height, request.depth, format, mips, request.uploadFlags, colorSpace);
        break;
    case kTextureDimensionCubeArray:
        if (!DeviceSupportsCubeArrayTextures())
            return true;
        // Six faces per cube, each one face's bytes: never more than the bytes that were loaded.
        if (request.layerDataSize == 0 ||
            uint64_t(request.layerDataSize) * 6u * uint64_t(request.cubeCount) > request.imageDataSize)
            return false;
        device.UploadTextureCubeArray(request.textureID, request.data, request.layerDataSize, request.width,
                                      request.cubeCount, format, mips, request.uploadFlags, colorSpace);
        break;
    default:
        return false;
    }
    ApplyTextureSettings(settings, request.textureID, dimension, hasMips, colorSpace, 2, false);
    return true;
}

void AsyncUploadManager::AsyncResourceUpload(GfxDevice* device, int32_t timeSliceMs, int32_t bufferSizeMB,
                                             uint32_t waitTextureID)
{
    using namespace asyncupload_detail;
    const double start = NowSeconds();
    const double budget = double(timeSliceMs) / 1000.0;
    ProcessReadResults();
    for (;;)
    {
        if (NowSeconds() - start >= budget)
            break;
        AtomicNode* node = m_Ready->Dequeue();
        if (node == nullptr)
            break;
        AsyncUploadRequest& request = *static_cast<AsyncUploadRequest*>(node->GetData(0));
        if (!request.preparationFence.IsNull())
            SyncFence(request.preparationFence);
        const uint32_t id = request.textureID;
        if (request.failed)
            ++m_CompletedCount; // its ticket moved on when the read failed
        else
        {
            const bool uploaded = device != nullptr && UploadRequest(*device, request);
            if (device != nullptr && !uploaded)
                WriteLogEntry("AsyncResourceUpload failed.", 0, __FILE__, __LINE__, kLogModeError, 0);
            if (device != nullptr && !request.textureName.empty())
                device->SetTextureName(id, request.textureName.c_str());
            CompleteRequest(request);
        }
        if (m_RingBuffer != nullptr)
            m_RingBuffer->Release(request.ringBytes);
        ReleaseRequestRecord(&request);
        m_FreeReadyNodes->Push(node);
        if (waitTextureID != 0 && id == waitTextureID)
            break;
    }
    UpdateBufferSize(bufferSizeMB);
    ScheduleReads();
}

void AsyncUploadManager::WaitForOldestRead()
{
    if (m_QueuedCount.load(std::memory_order_acquire) == 0)
        return;
    AsyncReadCommand& slot = m_Slots[m_OldestSlot];
    if (slot.status.load(std::memory_order_acquire) != kAsyncReadInProgress)
        return;
    if (AsyncReadManager* reads = GetAsyncReadManager())
        reads->WaitDone(slot);
}

void AsyncUploadManager::SyncAsyncResourceUpload(GfxDevice* device, uint32_t textureID, AsyncUploadRequest* request,
                                                 uint32_t ticketValue, int32_t bufferSizeMB)
{
    while (!IsUploadDone(request, ticketValue))
    {
        AsyncResourceUpload(device, 2, bufferSizeMB, textureID);
        WaitForOldestRead();
    }
}

void AsyncUploadManager::CloseFile(const core::string& path)
{
    if (m_QueuedCount.load(std::memory_order_acquire) >= 1)
    {
        Mutex::AutoLock lock(m_SlotMutex);
        for (int32_t i = 0; i < kSlotCount; ++i)
        {
            const AsyncReadCommand& slot = m_Slots[(m_OldestSlot + i) % kSlotCount];
            if (slot.status.load(std::memory_order_acquire) == kSlotFree)
                break;
            if (slot.path == path)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                    "AsyncUploadManager: Failed to close file %s. Ensure all async operations are "
                                    "complete before unloading bundles.",
                                    path.c_str());
                return;
            }
        }
    }
    if (AsyncReadManager* reads = GetAsyncReadManager())
        reads->CloseCachedFile(path.c_str());
}

// ---- Process-wide entry points --------------------------------------------------------------------

AsyncUploadManager* GetAsyncUploadManager()
{
    return asyncupload_detail::g_Manager;
}

void CreateAsyncUploadManager()
{
    namespace d = asyncupload_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Manager = QUARN_NEW(AsyncUploadManager, kMemDefault)();
    TextureAsyncUploadHooks hooks;
    hooks.queueRequest = &d::QueueTextureRequest;
    hooks.hasVersionMovedOn = &d::HasTicketMovedOn;
    hooks.finishUpload = &d::FinishTextureUpload;
    SetTextureAsyncUploadHooks(hooks);
    PlayerLoopCallbacks[kUpdateAsyncUpload] = &UploadPendingAsyncTextures;
}

void DestroyAsyncUploadManager()
{
    namespace d = asyncupload_detail;
    if (d::g_Manager == nullptr)
        return;
    SetTextureAsyncUploadHooks(TextureAsyncUploadHooks());
    if (PlayerLoopCallbacks[kUpdateAsyncUpload] == &UploadPendingAsyncTextures)
        PlayerLoopCallbacks[kUpdateAsyncUpload] = nullptr;
    AsyncUploadManager* manager = d::g_Manager;
    d::g_Manager = nullptr;
    QUARN_DELETE(manager, kMemDefault);
}

AsyncUploadTicket GetTextureUploadTicket(Object* object)
{
    AsyncUploadTicket ticket;
    if (object == nullptr || !object->IsDerivedFrom(&TypeStorage::Texture))
        return ticket;
    const Texture* texture = static_cast<const Texture*>(object);
    ticket.request = static_cast<AsyncUploadRequest*>(texture->GetPendingUpload());
    ticket.value = ticket.request != nullptr ? uint32_t(texture->GetPendingUploadVersion()) : 0;
    return ticket;
}

void UploadPendingAsyncTextures()
{
    if (GfxDevice* device = GetGfxDevice())
        device->ExecuteAsyncUpload(asyncupload_detail::CurrentTimeSliceMs(), asyncupload_detail::CurrentBufferSizeMB(),
                                   0);
}

void InstallAsyncUploadManagerHooks()
{
    namespace d = asyncupload_detail;
    GfxModuleHooks hooks = GetGfxModuleHooks();
    hooks.executeAsyncUpload = &d::ExecuteAsyncUploadHook;
    hooks.waitForAsyncUpload = &d::WaitForAsyncUploadHook;
    SetGfxModuleHooks(hooks);
    PreloadManagerHooks& preload = GetPreloadManagerHooks();
    preload.advanceTextureUploads = &UploadPendingAsyncTextures;
    preload.pendingTextureUpload = &d::PendingTextureUpload;
    preload.textureUploadFinished = &d::TextureUploadFinished;
    GetAssetBundleUnloadHooks().forgetTextureUploads = &d::ForgetTextureUploads;
}
