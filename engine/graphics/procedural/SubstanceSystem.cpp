#include "engine/graphics/procedural/SubstanceSystem.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/UnpackNormalMap.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"

namespace substancesystem_detail
{
SubstanceSystem* g_System = nullptr;
const uint64_t kBudgetSteps[4] = {0x4000000ull, 0x8000000ull, 0x10000000ull, 0ull};

// Flags change by compare-and-swap, retried until the expected value is there.
void SetFlag(std::atomic<int32_t>& flag, int32_t from, int32_t to)
{
    int32_t expected = from;
    while (!flag.compare_exchange_strong(expected, to, std::memory_order_seq_cst))
        expected = from;
}

bool ChangeFlag(std::atomic<int32_t>& flag, int32_t from, int32_t to)
{
    int32_t expected = from;
    return flag.compare_exchange_strong(expected, to, std::memory_order_seq_cst);
}

template <class T>
T* LoadedObject(int32_t instanceID)
{
    Object* o = FindObjectInInstanceIDMap(instanceID);
    return o != nullptr && o->Is<T>() ? static_cast<T*>(o) : nullptr;
}

void FreeImage(SubstanceOutputImage& image)
{
    if (image.buffer != nullptr)
        QUARN_FREE(kMemSubstance, image.buffer);
    image.buffer = nullptr;
}

void DestroyRecord(ProceduralMaterialData* record)
{
    if (record == nullptr)
        return;
    if (GetProceduralMaterialHooks().destroyData != nullptr)
        GetProceduralMaterialHooks().destroyData(record);
    else
        QUARN_DELETE(record, kMemSubstance);
}

// Without the material behaviours the returned record is freed and no material is live.
ProceduralMaterial* ReturnData(ProceduralMaterialData* record)
{
    if (GetProceduralMaterialHooks().returnData != nullptr)
        return GetProceduralMaterialHooks().returnData(record);
    DestroyRecord(record);
    return nullptr;
}

// A command dropped without running (the system's destruction): what it owns goes with it.
// The worker copies of records (generation, release, linking and their return), an output's
// image, a handle to free, a linked-data record the worker gave up; the rest carry nothing of
// their own (an error's message is a literal).
void FreeWhatACommandCarries(SubstanceCommand& c)
{
    switch (c.kind)
    {
    case kSubstanceCommandGenerate:
    case kSubstanceCommandReleaseData:
    case kSubstanceCommandAddToPackList:
    case kSubstanceCommandReturn:
    case kSubstanceCommandReturnAndQueue:
        DestroyRecord(static_cast<ProceduralMaterialData*>(c.pointer));
        break;
    case kSubstanceCommandOutput:
        FreeImage(c.image);
        break;
    case kSubstanceCommandReleaseHandle:
        substanceHandleFree(static_cast<SubstanceHandle*>(c.pointer));
        break;
    case kSubstanceCommandDestroyLinked:
        static_cast<SubstanceLinkedData*>(c.pointer)->Destroy();
        break;
    default:
        break;
    }
    c.kind = kSubstanceCommandNoOutput;
    c.pointer = nullptr;
}

void RedImage(Image* destination)
{
    if (destination != nullptr)
        destination->ClearImage(ColorRGBA32(255, 0, 0, 255));
}
} // namespace substancesystem_detail

void SubstanceCommandQueue::Push(const SubstanceCommand& command)
{
    if (size == capacity)
    {
        const uint32_t grown = capacity == 0 ? 1 : capacity * 2;
        SubstanceCommand* bigger =
            static_cast<SubstanceCommand*>(QUARN_MALLOC_ALIGNED(label, sizeof(SubstanceCommand) * grown, 16));
        if (size != 0)
            std::memcpy(static_cast<void*>(bigger), data, sizeof(SubstanceCommand) * size);
        if (data != nullptr)
            QUARN_FREE(label, data);
        data = bigger;
        capacity = grown;
    }
    data[size++] = command;
}

void SubstanceCommandQueue::Clear()
{
    if (size > 32)
        Free();
    size = 0;
}

void SubstanceCommandQueue::Free()
{
    if (data != nullptr)
        QUARN_FREE(label, data);
    data = nullptr;
    size = capacity = 0;
}

void SubstanceCommandQueue::Swap(SubstanceCommandQueue& other)
{
    std::swap(data, other.data);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
    std::swap(label, other.label);
}

SubstanceSystem* GetSubstanceSystem()
{
    return substancesystem_detail::g_System;
}

void CreateSubstanceSystem()
{
    namespace d = substancesystem_detail;
    if (d::g_System == nullptr)
        d::g_System = QUARN_NEW(SubstanceSystem, kMemSubstance)();
}

void DestroySubstanceSystem()
{
    SubstanceSystem* system = substancesystem_detail::g_System;
    // Callbacks that still run during destruction find the system.
    if (system != nullptr)
        QUARN_DELETE(system, kMemSubstance);
    substancesystem_detail::g_System = nullptr;
}

SubstanceSystem::SubstanceSystem()
{
    substanceRuntimeContextCreate(&m_Context, this, kSubstanceRuntimeVersion, 0);
    if (m_Context != nullptr)
    {
        substanceRuntimeSetCallback(m_Context, kSubstanceCallbackMalloc, reinterpret_cast<SubstanceKitCallback>(&OnMalloc));
        substanceRuntimeSetCallback(m_Context, kSubstanceCallbackFree, reinterpret_cast<SubstanceKitCallback>(&OnFree));
        substanceRuntimeSetCallback(m_Context, kSubstanceCallbackInputImage,
                                    reinterpret_cast<SubstanceKitCallback>(&OnInputImage));
        substanceRuntimeSetCallback(m_Context, kSubstanceCallbackProgress,
                                    reinterpret_cast<SubstanceKitCallback>(+[](SubstanceHandle*) {}));
        substanceRuntimeSetCallback(m_Context, kSubstanceCallbackBudget, reinterpret_cast<SubstanceKitCallback>(&OnBudget));
        substanceRuntimeSetCallback(m_Context, kSubstanceCallbackOutput, reinterpret_cast<SubstanceKitCallback>(&OnOutput));
    }
    m_Thread.SetName("QuarnSubstanceThread");
    m_Thread.Run(&WorkerMain, this, 0, -1);
    m_ProcessorUsage = 1;
    m_Thread.SetPriority(kLowPriority);
}

SubstanceSystem::~SubstanceSystem()
{
    namespace d = substancesystem_detail;
    m_Thread.SignalQuit();
    m_WorkSemaphore.Signal();
    if (Semaphore* gate = m_WorkerGate.load())
        gate->Signal();
    // A computation waiting for a texture input would never end: it is answered with opaque
    // red until the worker has left its loop, then the thread is joined.
    while (m_WorkerExited.load() == 0)
    {
        if (d::ChangeFlag(m_RequestFlag, 1, 0))
        {
            d::RedImage(m_RequestDestination);
            m_ReplySemaphore.Signal();
        }
        Thread::Sleep(0.001);
    }
    m_Thread.WaitForExit(false);
    // What the commands still queued carry (the worker copies of records, the images of
    // outputs, the linked data the worker gave up) and the records the worker's pack list holds
    // are freed without running, and the budget holder's reference is released, before the
    // context the handles of their linked data belong to.
    for (SubstanceCommandQueue* queue : {&m_ToWorker, &m_WorkerBatch, &m_Replies})
    {
        for (uint32_t i = 0; i < queue->size; ++i)
            d::FreeWhatACommandCarries(queue->data[i]);
        queue->Clear();
    }
    for (ProceduralMaterialData* record : m_PackList)
        d::DestroyRecord(record);
    m_PackList.clear();
    if (SubstanceLinkedData* held = m_BudgetHolder.exchange(nullptr))
        held->Release();
    m_HandleUsers.clear();
    if (m_Context != nullptr)
        substanceRuntimeContextRelease(m_Context);
    m_Context = nullptr;
    // Images waiting in results are freed.
    for (std::pair<const int32_t, dynamic_array<SubstanceTextureOutput>>& entry : m_Results)
        for (SubstanceTextureOutput& o : entry.second)
            d::FreeImage(o.image);
    m_Results.clear();
    m_ToWorker.Free();
    m_WorkerBatch.Free();
    m_Replies.Free();
}

void* SubstanceSystem::WorkerMain(void* self)
{
    namespace d = substancesystem_detail;
    SubstanceSystem& s = *static_cast<SubstanceSystem*>(self);
    while (!s.m_Thread.IsQuitSignaled())
    {
        s.m_WorkSemaphore.WaitForSignal();
        if (Semaphore* gate = s.m_WorkerGate.load())
            gate->WaitForSignal();
        s.ExecuteCommands(s.m_WorkerBatch);
        // Back to 0 whatever it held: the wake of destruction comes without a hand-over.
        s.m_WorkerBusy.store(0, std::memory_order_seq_cst);
        if (s.m_Thread.IsQuitSignaled())
            break;
    }
    s.m_WorkerExited.store(1);
    return nullptr;
}

void SubstanceSystem::PostToWorker(const SubstanceCommand& command)
{
    m_PendingCommands.fetch_add(1, std::memory_order_seq_cst);
    m_ToWorker.Push(command);
}

void SubstanceSystem::PostReply(const SubstanceCommand& command)
{
    LockReplies();
    PostReplyLocked(command);
    UnlockReplies();
}

void SubstanceSystem::PostReplyLocked(const SubstanceCommand& command)
{
    m_PendingCommands.fetch_add(1, std::memory_order_seq_cst);
    m_Replies.Push(command);
}

void SubstanceSystem::LockReplies()
{
    namespace d = substancesystem_detail;
    while (!d::ChangeFlag(m_ReplyLock, 0, 1))
    {
        d::SetFlag(m_ReplyWaiter, 0, 1);
        // The lock may have been released between the failed try and the waiter flag: then no
        // one will signal, so the flag is taken back and the lock tried again.
        if (m_ReplyLock.load() == 0 && d::ChangeFlag(m_ReplyWaiter, 1, 0))
            continue;
        m_ReplySemaphore.WaitForSignal();
    }
}

void SubstanceSystem::UnlockReplies()
{
    substancesystem_detail::SetFlag(m_ReplyLock, 1, 0);
}

bool SubstanceSystem::IsProcessing() const
{
    return m_PendingCommands.load() > 0 || m_OutputsWaiting.load() > 0 || m_FencesWaiting.load() > 0;
}

void SubstanceSystem::ExecuteCommands(SubstanceCommandQueue& queue)
{
    for (uint32_t i = 0; i < queue.size; ++i)
    {
        RunCommand(queue.data[i]);
        m_PendingCommands.fetch_sub(1, std::memory_order_seq_cst);
    }
    queue.Clear();
}

void SubstanceSystem::RunCommand(SubstanceCommand& c)
{
    namespace d = substancesystem_detail;
    switch (c.kind)
    {
    case kSubstanceCommandRegister:
        m_HandleUsers[static_cast<SubstanceHandle*>(c.pointer)].insert(c.first);
        break;
    case kSubstanceCommandReleaseData:
    {
        ProceduralMaterialData* record = static_cast<ProceduralMaterialData*>(c.pointer);
        if (record != nullptr && record->linkedData != nullptr)
            SetMemoryBudget(*record->linkedData, false, false);
        d::DestroyRecord(record);
        break;
    }
    case kSubstanceCommandError:
    {
        const ProceduralMaterial* material = d::LoadedObject<ProceduralMaterial>(c.first);
        const char* message = static_cast<const char*>(c.image.buffer);
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, material != nullptr ? c.first : 0,
                            "%s Material(%s) Error Code (%u)", message != nullptr ? message : "",
                            material != nullptr ? material->GetName() : "INVALID", uint32_t(c.second));
        break;
    }
    case kSubstanceCommandLink:
        LinkPending();
        break;
    case kSubstanceCommandGenerate:
        GenerateMaterial(static_cast<ProceduralMaterialData*>(c.pointer));
        break;
    case kSubstanceCommandRequeueReleased:
        if (ProceduralMaterial* material = d::LoadedObject<ProceduralMaterial>(c.first))
            if (GetProceduralMaterialHooks().queueSubstance != nullptr)
                GetProceduralMaterialHooks().queueSubstance(*material, true);
        break;
    case kSubstanceCommandAddToPackList:
        m_PackList.push_back(static_cast<ProceduralMaterialData*>(c.pointer));
        break;
    case kSubstanceCommandReturnAndQueue:
        if (ProceduralMaterial* material = d::ReturnData(static_cast<ProceduralMaterialData*>(c.pointer)))
            if (GetProceduralMaterialHooks().queueSubstance != nullptr)
                GetProceduralMaterialHooks().queueSubstance(*material, false);
        break;
    case kSubstanceCommandReleaseHandle:
        substanceHandleFree(static_cast<SubstanceHandle*>(c.pointer));
        break;
    case kSubstanceCommandReturn:
        d::ReturnData(static_cast<ProceduralMaterialData*>(c.pointer));
        break;
    case kSubstanceCommandOutput:
    {
        SubstanceTextureOutput o;
        o.textureID = c.second;
        o.image = c.image;
        m_Results[c.first].push_back(o);
        m_OutputsWaiting.fetch_add(1, std::memory_order_seq_cst);
        break;
    }
    case kSubstanceCommandFence:
        if (GfxDevice* device = GetGfxDevice())
            device->WaitOnCPUFence(uint32_t(c.first));
        m_FencesWaiting.fetch_sub(1, std::memory_order_seq_cst);
        break;
    case kSubstanceCommandDestroyLinked:
        static_cast<SubstanceLinkedData*>(c.pointer)->Destroy();
        break;
    case kSubstanceCommandNoOutput:
    default:
        break;
    }
}

void SubstanceSystem::Update(bool blocking)
{
    namespace d = substancesystem_detail;
    // 1. Link requests become one link command.
    if (m_LinkRequests.exchange(0) >= 1)
    {
        SubstanceCommand link;
        link.kind = kSubstanceCommandLink;
        PostToWorker(link);
    }
    // 2. Replies, when the worker does not hold their lock.
    if (d::ChangeFlag(m_ReplyLock, 0, 1))
    {
        ExecuteCommands(m_Replies);
        d::SetFlag(m_ReplyLock, 1, 0);
        if (d::ChangeFlag(m_ReplyWaiter, 1, 0))
            m_ReplySemaphore.Signal();
    }
    // 3. Hand-over, only to an idle worker.
    if (m_ToWorker.size != 0 && d::ChangeFlag(m_WorkerBusy, 0, 1))
    {
        m_ToWorker.Swap(m_WorkerBatch);
        m_WorkSemaphore.Signal();
    }
    // 4.
    ServeTextureInput();
    // 5. Animated materials follow the game clock.
    if (!m_WaitingForAll && !blocking && IsWorldPlayingThisFrame())
    {
        const TimeManager* time = GetTimeManagerPtr();
        const float now = time != nullptr ? float(time->GetCurTime()) : 0.0f;
        for (size_t i = 0; i < m_Animated.size();)
        {
            Object* o = FindObjectInInstanceIDMap(m_Animated[i]);
            if (o == nullptr)
            {
                m_Animated.erase(m_Animated.begin() + i);
                continue;
            }
            if (o->Is<ProceduralMaterial>() && GetProceduralMaterialHooks().updateAnimation != nullptr)
                GetProceduralMaterialHooks().updateAnimation(*static_cast<ProceduralMaterial*>(o), now);
            ++i;
        }
    }
    // 6 and 7.
    IntegrateResults();
}

void SubstanceSystem::IntegrateResults()
{
    namespace d = substancesystem_detail;
    const size_t n = std::min<size_t>(m_Results.size(), 40);
    for (size_t k = 0; k < n; ++k)
    {
        auto entry = m_Results.begin();
        dynamic_array<SubstanceTextureOutput>& outputs = entry->second;
        if (d::LoadedObject<ProceduralMaterial>(entry->first) != nullptr)
        {
            for (SubstanceTextureOutput& o : outputs)
            {
                if (ProceduralTexture* texture = d::LoadedObject<ProceduralTexture>(o.textureID))
                    texture->ApplyOutput(o.image);
                else
                    d::FreeImage(o.image);
                m_OutputsWaiting.fetch_sub(1, std::memory_order_seq_cst);
            }
            for (SubstanceTextureOutput& o : outputs)
                d::FreeImage(o.image);
        }
        else
        {
            for (SubstanceTextureOutput& o : outputs)
                d::FreeImage(o.image);
            m_OutputsWaiting.fetch_sub(int32_t(outputs.size()), std::memory_order_seq_cst);
        }
        m_Results.erase(entry);
    }
    if (n >= 1 && m_OutputsWaiting.load() == 0)
    {
        m_FencesWaiting.fetch_add(1, std::memory_order_seq_cst);
        GfxDevice* device = GetGfxDevice();
        SubstanceCommand fence;
        fence.kind = kSubstanceCommandFence;
        fence.first = device != nullptr ? int32_t(device->InsertCPUFence()) : 0;
        PostToWorker(fence);
    }
}

void SubstanceSystem::WaitForAll()
{
    m_WaitingForAll = true;
    const bool main = CurrentThreadIsMainThread();
    while (IsProcessing())
    {
        if (main)
        {
            Update(false);
            // The worker may be waiting on a device fence: a device that replays its commands
            // on this thread (a client without a render thread) passes fences only when this
            // thread lets it, and would otherwise keep the worker, and this loop, waiting.
            if (m_FencesWaiting.load() > 0)
                if (GfxDevice* device = GetGfxDevice())
                    device->KickRenderThread();
        }
        Thread::Sleep(0.001);
    }
    m_WaitingForAll = false;
}

void SubstanceSystem::RequestTextureInput(int32_t materialID, int32_t textureID, Image* destination)
{
    m_RequestMaterial = materialID;
    m_RequestTexture = textureID;
    m_RequestDestination = destination;
    substancesystem_detail::SetFlag(m_RequestFlag, 0, 1);
    m_ReplySemaphore.WaitForSignal();
}

void SubstanceSystem::ServeTextureInput()
{
    namespace d = substancesystem_detail;
    if (!d::ChangeFlag(m_RequestFlag, 1, 0))
        return;
    Image* destination = m_RequestDestination;
    Object* object = PPtrDereference(m_RequestTexture);
    Texture* texture = object != nullptr && object->Is<Texture>() ? static_cast<Texture*>(object) : nullptr;
    if (texture != nullptr && destination != nullptr && destination->GetImageData() != nullptr)
    {
        const bool packed = texture->GetUsageMode() == 3;
        bool extracted = false;
        if (packed && destination->GetFormat() != kTexFormatRGBA32)
        {
            // The unpack reads four bytes a texel: through an RGBA32 copy, then converted.
            Image copy(destination->GetWidth(), destination->GetHeight(), kTexFormatRGBA32);
            extracted = texture->ExtractImage(copy, 2, true, 0);
            if (extracted)
            {
                UnpackNormalMap(copy);
                destination->BlitImage(copy, 0);
            }
        }
        else
        {
            extracted = texture->ExtractImage(*destination, 2, true, 0);
            if (extracted && packed)
                UnpackNormalMap(*destination);
        }
        if (extracted)
        {
            destination->FlipImageY();
            m_ReplySemaphore.Signal();
            return;
        }
    }
    if (texture != nullptr)
    {
        const ProceduralMaterial* material = d::LoadedObject<ProceduralMaterial>(m_RequestMaterial);
        const char* name = material != nullptr ? material->GetName() : "INVALID";
        const bool noData = texture->Is<Texture2D>() && static_cast<Texture2D*>(texture)->GetImageData() == nullptr;
        if (noData)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, texture->GetInstanceID(),
                                "ProceduralMaterial(%s): Unexpected error (Texture input is not in RAM), try a reimport",
                                name);
        else
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, texture->GetInstanceID(),
                                "ProceduralMaterial(%s): Texture input is compressed in undecompressable format, you "
                                "should switch it to RAW, then reimport the material",
                                name);
    }
    d::RedImage(destination);
    m_ReplySemaphore.Signal();
}

void SubstanceSystem::SetMemoryBudget(SubstanceLinkedData& linked, bool computing, bool retry)
{
    namespace d = substancesystem_detail;
    uint8_t record[112];
    std::memset(record, 0, sizeof(record));
    record[4] = 9;
    for (int core = 1; core < 32; ++core)
        record[4 + core] = 1;
    if (retry)
        ++linked.retryCount;
    uint64_t budget;
    if (computing)
        budget = linked.retryCount > 3 ? d::kBudgetSteps[0] : d::kBudgetSteps[linked.retryCount < 0 ? 0 : linked.retryCount];
    else
        budget = linked.idleIndex >= 0 && linked.idleIndex < 4 ? d::kBudgetSteps[linked.idleIndex] : 1;
    std::memcpy(record + 72, &budget, 8);
    if (linked.handle == nullptr || substanceHandleSetMemoryBudget(linked.handle, 0, record, nullptr, 0) != 0)
    {
        ErrorString("Failed to set substance memory budget");
        return;
    }
    if (!retry && substanceHandleCompute(linked.handle, 0) != 0)
        ErrorString("Failed to update substance memory budget");
}

void SubstanceSystem::SwitchBudget(SubstanceLinkedData& linked)
{
    // The holder's reference comes with it: the main thread may drop the material's own
    // meanwhile, and the record must outlive this use.
    SubstanceLinkedData* previous = m_BudgetHolder.exchange(nullptr);
    if (previous != nullptr)
    {
        if (Semaphore* entered = m_BudgetSwitchEntered.load())
        {
            entered->Signal();
            if (Semaphore* gate = m_BudgetSwitchGate.load())
                gate->WaitForSignal();
        }
        if (previous->handle != linked.handle)
            SetMemoryBudget(*previous, false, false);
        previous->Release();
    }
    SetMemoryBudget(linked, true, false);
    linked.AddReference();
    if (SubstanceLinkedData* displaced = m_BudgetHolder.exchange(&linked))
        displaced->Release(); // only the worker stores a holder: not expected
}

bool SubstanceSystem::ClearBudgetHolder(SubstanceLinkedData* linked)
{
    SubstanceLinkedData* expected = linked;
    return linked != nullptr && m_BudgetHolder.compare_exchange_strong(expected, nullptr);
}

void SubstanceSystem::ReleaseHandle(SubstanceHandle* handle)
{
    if (CurrentThreadIsMainThread() && m_WorkerBusy.load() > 0)
    {
        SubstanceCommand c;
        c.kind = kSubstanceCommandReleaseHandle;
        c.pointer = handle;
        PostToWorker(c);
        return;
    }
    substanceHandleFree(handle);
}

void SubstanceSystem::ReleaseTextureInputs(SubstanceHandle* handle)
{
    namespace d = substancesystem_detail;
    for (int32_t id : m_HandleUsers[handle])
        if (ProceduralMaterial* material = d::LoadedObject<ProceduralMaterial>(id))
            if (GetProceduralMaterialHooks().releaseTextureInputs != nullptr)
                GetProceduralMaterialHooks().releaseTextureInputs(*material);
}

void SubstanceSystem::QueueForLinking(ProceduralMaterialData* record)
{
    m_LinkRequests.fetch_add(1, std::memory_order_seq_cst);
    SubstanceCommand c;
    c.kind = kSubstanceCommandAddToPackList;
    c.pointer = record;
    PostToWorker(c);
}

void SubstanceSystem::QueueGeneration(ProceduralMaterialData* record)
{
    SubstanceCommand c;
    c.kind = kSubstanceCommandGenerate;
    c.pointer = record;
    PostToWorker(c);
}

void SubstanceSystem::RegisterAnimated(int32_t materialID)
{
    for (int32_t id : m_Animated)
        if (id == materialID)
            return;
    m_Animated.push_back(materialID);
}

void SubstanceSystem::UnregisterAnimated(int32_t materialID)
{
    for (size_t i = 0; i < m_Animated.size(); ++i)
        if (m_Animated[i] == materialID)
        {
            m_Animated.erase(m_Animated.begin() + i);
            return;
        }
}

void SubstanceSystem::GenerateMaterial(ProceduralMaterialData* record)
{
    m_CurrentJob = record;
    m_JobOutputs.clear();
    const bool result = record != nullptr && GetProceduralMaterialHooks().generate != nullptr &&
                        GetProceduralMaterialHooks().generate(*record);
    const int32_t materialID = record != nullptr ? record->materialID : 0;
    LockReplies();
    SubstanceCommand back;
    back.kind = kSubstanceCommandReturn;
    back.pointer = record;
    PostReplyLocked(back);
    if (result)
    {
        for (std::pair<const int32_t, SubstanceOutputImage>& o : m_JobOutputs)
        {
            SubstanceCommand c;
            c.kind = kSubstanceCommandOutput;
            c.first = materialID;
            c.second = o.first;
            c.image = o.second;
            PostReplyLocked(c);
        }
    }
    else
    {
        for (std::pair<const int32_t, SubstanceOutputImage>& o : m_JobOutputs)
            substancesystem_detail::FreeImage(o.second);
        SubstanceCommand c;
        c.kind = kSubstanceCommandNoOutput;
        c.first = materialID;
        PostReplyLocked(c);
    }
    m_JobOutputs.clear();
    UnlockReplies();
    m_CurrentJob = nullptr;
}

void SubstanceSystem::LinkPending()
{
    if (m_PackList.empty())
        return;
    if (GetProceduralMaterialHooks().packSubstances != nullptr)
        GetProceduralMaterialHooks().packSubstances(m_PackList);
    else
        for (ProceduralMaterialData* record : m_PackList)
            record->m_Flags |= kProceduralFlagBroken;
    const bool playing = IsWorldPlayingThisFrame();
    bool noted = false;
    // Read before any reply is posted: the main thread may return (and free) a record as soon as
    // its reply is out.
    const int32_t lastMaterialID = m_PackList.back()->materialID;
    for (ProceduralMaterialData* record : m_PackList)
    {
        const bool lazy = record->m_LoadingBehavior == 0 || record->m_LoadingBehavior == 5;
        SubstanceCommand c;
        c.pointer = record;
        if ((record->m_Flags & kProceduralFlagBroken) != 0 ||
            (playing && (record->m_Flags & kProceduralFlagGenerationRequested) == 0 && lazy))
            c.kind = kSubstanceCommandReturn;
        else
        {
            c.kind = kSubstanceCommandReturnAndQueue;
            noted = noted || !lazy;
        }
        PostReply(c);
    }
    if (noted)
    {
        SubstanceCommand c;
        c.kind = kSubstanceCommandRequeueReleased;
        c.first = lastMaterialID;
        PostReply(c);
    }
    m_PackList.clear();
}

void* SubstanceSystem::OnMalloc(size_t bytes, size_t alignment)
{
    void* p = QUARN_MALLOC_NULL(kMemSubstance, bytes, alignment < 16 ? 16 : alignment);
    if (p == nullptr)
        ErrorStringMsg("Could not allocate %d bytes in OnMalloc (SubstanceSystem)", int(bytes));
    return p;
}

void SubstanceSystem::OnFree(void* pointer)
{
    if (pointer != nullptr)
        QUARN_FREE(kMemSubstance, pointer);
}

void SubstanceSystem::OnOutput(SubstanceHandle* handle, uint32_t outputIndex, size_t /*userData*/)
{
    SubstanceSystem* s = static_cast<SubstanceSystem*>(substanceRuntimeUserData(substanceHandleContext(handle)));
    if (s == nullptr)
        return;
    SubstanceKitOutputDesc desc;
    if (substanceHandleOutputDescription(handle, outputIndex, &desc) != 0)
        return;
    auto it = s->m_OutputMap.find(desc.identifier);
    if (it == s->m_OutputMap.end())
    {
        WarningStringMsg("Received Substance output %08x with no associated texture", desc.identifier);
        return;
    }
    SubstanceOutputImage& slot = s->m_JobOutputs[it->second.textureID];
    SubstanceHandle* jobHandle =
        s->m_CurrentJob != nullptr && s->m_CurrentJob->linkedData != nullptr ? s->m_CurrentJob->linkedData->handle : handle;
    // A slot filled before by the same pass is replaced.
    substancesystem_detail::FreeImage(slot);
    if (substanceHandleTakeOutputs(jobHandle, 2, desc.identifier, 1, &slot) != 0)
    {
        std::memset(&slot, 0, sizeof(slot));
        WriteLogEntry("Failed to retrieve substance texture data", 0, __FILE__, __LINE__, kLogModeError,
                      s->m_CurrentJob != nullptr ? s->m_CurrentJob->materialID : 0);
    }
}

void SubstanceSystem::OnInputImage(SubstanceHandle* handle, uint32_t inputIndex, SubstanceKitImageRequest* request)
{
    SubstanceSystem* s = static_cast<SubstanceSystem*>(substanceRuntimeUserData(substanceHandleContext(handle)));
    if (s == nullptr || s->m_CurrentJob == nullptr || GetProceduralMaterialHooks().applyTextureInput == nullptr)
        return;
    GetProceduralMaterialHooks().applyTextureInput(*s->m_CurrentJob, inputIndex, request);
}

void SubstanceSystem::OnBudget(SubstanceHandle* handle)
{
    SubstanceSystem* s = static_cast<SubstanceSystem*>(substanceRuntimeUserData(substanceHandleContext(handle)));
    if (s == nullptr || s->m_CurrentJob == nullptr || s->m_CurrentJob->linkedData == nullptr)
        return;
    SubstanceLinkedData& linked = *s->m_CurrentJob->linkedData;
    if (linked.retryCount != 3)
        s->SetMemoryBudget(linked, true, true);
}
