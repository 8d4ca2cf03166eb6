#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include <chrono>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/AtomicQueue.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/threaded/GfxCommandIds.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "engine/graphics/device/threaded/ThreadedDisplayList.h"
#include "engine/graphics/device/threaded/ThreadedProxies.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

GfxDeviceWorker::GfxDeviceWorker(int maxDepth, ThreadedStreamBuffer* mainStream)
    : m_Scratch(kMemDynamicArray)
    , m_LastCommand(0)
    , m_Device(nullptr)
    , m_Thread(nullptr)
    , m_CurrentStream(mainStream)
    , m_MainStream(mainStream)
    , m_DisplayListStreams(nullptr)
    , m_DisplayListStack(nullptr)
    , m_Depth(0)
    , m_MaxDepth(maxDepth > 0 ? maxDepth : 0)
    , m_FenceCounter(0)
    , m_DynamicChunk{nullptr, nullptr, 0xFFFFFFFFu, 0}
    , m_DynamicChunkUploaded(false)
    , m_JobChunks(kMemGfxThread)
    , m_OwnsDevice(true)
    , m_DestroysDevice(true)
    , m_Quit(false)
    , m_JobQueue(nullptr)
    , m_PendingReplayNanoseconds(0)
{
    if (m_MaxDepth > 0)
    {
        m_DisplayListStreams = static_cast<ThreadedStreamBuffer**>(
            QUARN_MALLOC(kMemGfxThread, sizeof(ThreadedStreamBuffer*) * size_t(m_MaxDepth)));
        m_DisplayListStack = static_cast<ThreadedDisplayList**>(
            QUARN_MALLOC(kMemGfxThread, sizeof(ThreadedDisplayList*) * size_t(m_MaxDepth)));
        for (int i = 0; i < m_MaxDepth; ++i)
        {
            m_DisplayListStreams[i] = QUARN_NEW_ALIGNED(ThreadedStreamBuffer, kMemGfxThread, 64)();
            m_DisplayListStack[i] = nullptr;
        }
    }
    m_JobQueue = CreateAtomicQueue(kMemThread);
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    JoinThread();
    // Lists the replay stopped inside (quit met before their end command) hold references.
    ReleaseDisplayListsAbove(0);
    if (m_Device != nullptr && m_DestroysDevice)
    {
        SetRealGfxDeviceThreadOwnership();
        DestroyRealGfxDevice();
        m_Device = nullptr;
    }
    for (int i = 0; i < m_MaxDepth; ++i)
        QuarnDeleteObject(m_DisplayListStreams[i], kMemGfxThread);
    if (m_DisplayListStreams != nullptr)
        QUARN_FREE(kMemGfxThread, m_DisplayListStreams);
    if (m_DisplayListStack != nullptr)
        QUARN_FREE(kMemGfxThread, m_DisplayListStack);
    // Jobs nobody ran (the worker quit first) are answered empty so their requesters return.
    while (AtomicNode* node = m_JobQueue->Dequeue())
    {
        GpuProgramJob* job = static_cast<GpuProgramJob*>(node->GetData(0));
        QUARN_FREE(kMemThread, node);
        if (job != nullptr)
        {
            *job->result = nullptr;
            job->done.Signal();
        }
    }
    DestroyAtomicQueue(m_JobQueue, kMemThread);
}

void GfxDeviceWorker::ReportUnhandledCommand(int lastCommand, int command, ThreadedStreamBuffer*)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Gfx command not handled: %d (Last command: %d)",
                        command, lastCommand);
}

void* GfxDeviceWorker::WorkerThreadEntry(void* userData)
{
    GfxDeviceWorker* worker = static_cast<GfxDeviceWorker*>(userData);
    if (worker->m_Device != nullptr)
    {
        worker->m_Device->AcquireThreadOwnership();
        SetRealGfxDeviceThreadOwnership();
        worker->m_Device->OnClientAttached(true);
    }
    worker->Run();
    // A context left current on a thread that has ended stays bound to it: every later attempt
    // to make it current elsewhere (the device's and the display's clean-up on the main thread)
    // would fail. The thread lets go of what it holds before it ends.
    if (worker->m_Device != nullptr && worker->m_OwnsDevice)
    {
        worker->m_Device->ReleaseThreadOwnership();
        worker->m_OwnsDevice = false;
    }
    return nullptr;
}

void GfxDeviceWorker::JoinThread()
{
    if (m_Thread == nullptr)
        return;
    m_Thread->WaitForExit(true);
    QuarnDeleteObject(m_Thread, kMemGfxThread);
    m_Thread = nullptr;
}

void GfxDeviceWorker::StartThread()
{
    if (m_Thread != nullptr)
        return;
    m_Thread = QUARN_NEW_ALIGNED(Thread, kMemGfxThread, 16)();
    m_Thread->SetName("QuarnGfxDeviceWorker");
    m_Thread->Run(&GfxDeviceWorker::WorkerThreadEntry, this, 0x40000, GetThreadProcessor());
    m_Thread->SetPriority(ThreadPriority(GetThreadPriority()));
}

void GfxDeviceWorker::Run()
{
    const GfxDeviceThreadingHooks& hooks = GetGfxDeviceThreadingHooks();
    const bool ring = m_CurrentStream->GetMode() == kModeThreaded;
    int count = 0;
    while (!m_Quit)
    {
        void* pool = hooks.autoreleasePoolPush ? hooks.autoreleasePoolPush() : nullptr;
        ThreadedStreamBuffer* stream = m_CurrentStream;
        RunCommand(*stream);
        if (hooks.autoreleasePoolPop)
            hooks.autoreleasePoolPop(pool);
        if (ring && ++count >= 128)
        {
            m_CurrentStream->PublishReadPosition();
            count = 0;
        }
    }
}

void GfxDeviceWorker::RunPending()
{
    ThreadedStreamBuffer& s = *m_MainStream;
    const GfxDeviceThreadingHooks& hooks = GetGfxDeviceThreadingHooks();
    const auto start = std::chrono::steady_clock::now();
    // A display list called from the main stream plays to its end before the next main command.
    while (!m_Quit && (m_Depth > 0 || s.GetReaderPublishedPosition() != s.GetWriterPublishedPosition()))
    {
        void* pool = hooks.autoreleasePoolPush ? hooks.autoreleasePoolPush() : nullptr;
        RunCommand(*m_CurrentStream);
        if (hooks.autoreleasePoolPop)
            hooks.autoreleasePoolPop(pool);
        s.PublishReadPosition();
    }
    m_PendingReplayNanoseconds +=
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

void GfxDeviceWorker::PushGpuProgramJob(GpuProgramJob* job)
{
    AtomicNode* node = static_cast<AtomicNode*>(QUARN_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
    node->SetNext(nullptr);
    node->SetData(0, job);
    node->SetData(1, nullptr);
    node->SetData(2, nullptr);
    m_JobQueue->Enqueue(node);
}

void GfxDeviceWorker::RunGpuProgramJobs()
{
    while (AtomicNode* node = m_JobQueue->Dequeue())
    {
        GpuProgramJob* job = static_cast<GpuProgramJob*>(node->GetData(0));
        QUARN_FREE(kMemThread, node);
        if (job == nullptr)
            continue;
        *job->result = m_Device != nullptr ? m_Device->CreateGpuProgram(job->programType, job->source.data(), job->output)
                                           : nullptr;
        job->done.Signal();
    }
}

void GfxDeviceWorker::InsertFence()
{
    if (m_CurrentStream != nullptr)
        m_CurrentStream->PublishReadPosition();
    uint32_t next = m_FenceCounter.load(std::memory_order_relaxed) + 1;
    if (next == 0)
        next = 1;
    m_FenceCounter.store(next, std::memory_order_release);
    m_FenceSemaphore.Signal();
}

// --- Reader helpers -----------------------------------------------------------------------------

uint32_t GfxDeviceWorker::ReadU32(ThreadedStreamBuffer& s)
{
    uint32_t v = 0;
    if (const void* p = s.GetReadDataPointer(4, 4))
        std::memcpy(&v, p, 4);
    return v;
}

uint64_t GfxDeviceWorker::ReadU64(ThreadedStreamBuffer& s)
{
    uint64_t v = 0;
    if (const void* p = s.GetReadDataPointer(8, 4))
        std::memcpy(&v, p, 8);
    return v;
}

uint64_t GfxDeviceWorker::ReadA64(ThreadedStreamBuffer& s)
{
    uint64_t v = 0;
    if (const void* p = s.GetReadDataPointer(8, 8))
        std::memcpy(&v, p, 8);
    return v;
}

const uint8_t* GfxDeviceWorker::ReadRecord(ThreadedStreamBuffer& s, uint32_t size, bool align8)
{
    return static_cast<const uint8_t*>(s.GetReadDataPointer(ThreadedStreamBuffer::AlignUp(size, 4), align8 ? 8 : 4));
}

const uint8_t* GfxDeviceWorker::ReadStreamed(ThreadedStreamBuffer& s, uint64_t size)
{
    m_Scratch.resize_uninitialized(size_t(size));
    s.ReadStreamingData(m_Scratch.data(), uint32_t(size), 4, kStreamPieceSize);
    return m_Scratch.data();
}

const uint8_t* GfxDeviceWorker::ReadDataBlock(ThreadedStreamBuffer& s, uint64_t size, bool byReference)
{
    if (byReference)
    {
        const uint8_t* p = ReadPointer<const uint8_t>(s);
        s.PublishReadPosition();
        return p;
    }
    if (size > s.GetStreamingThreshold() && m_Depth == 0)
        return ReadStreamed(s, size);
    s.PublishReadPosition();
    if (size == 0)
        return nullptr;
    return ReadRecord(s, uint32_t(size), false);
}

const uint8_t* GfxDeviceWorker::ReadInlineOrStreamed(ThreadedStreamBuffer& s, uint64_t size)
{
    if (s.GetMode() == kModeThreaded && size > s.GetBufferSize() / 2)
        return ReadStreamed(s, size);
    if (size == 0)
        return nullptr;
    return ReadRecord(s, uint32_t(size), false);
}

const char* GfxDeviceWorker::ReadText(ThreadedStreamBuffer& s, uint32_t length)
{
    const char* text = reinterpret_cast<const char*>(ReadRecord(s, length, false));
    if (text == nullptr || length == 0 || text[length - 1] != 0)
        return "";
    return text;
}

void GfxDeviceWorker::ReleaseScratch()
{
    dynamic_array<uint8_t> empty(kMemDynamicArray);
    m_Scratch.swap(empty);
}

// --- Replay -------------------------------------------------------------------------------------

bool GfxDeviceWorker::RunCommand(ThreadedStreamBuffer& stream)
{
    const uint32_t id = ReadU32(stream);
    const uint32_t index = id - kGfxCommandFirst;
    bool publish = false;
    if (index >= kGfxCommandCount || IsReservedGfxCommand(id) || !ReplayCommand(id, stream, publish))
        ReportUnhandledCommand(m_LastCommand, int(id), &stream);
    else if (publish && m_CurrentStream != nullptr)
        m_CurrentStream->PublishReadPosition();
    m_LastCommand = int(id);
    return !m_Quit;
}

// --- Display lists ------------------------------------------------------------------------------

bool GfxDeviceWorker::PushDisplayList(ThreadedDisplayList* list)
{
    if (m_Depth >= m_MaxDepth)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Display list call refused: nesting deeper than %d lists", m_MaxDepth);
        return false;
    }
    m_DisplayListStack[m_Depth] = list;
    ThreadedStreamBuffer* stream = m_DisplayListStreams[m_Depth];
    stream->CreateReadOnly(list->GetData(), list->GetSize());
    m_CurrentStream = stream;
    ++m_Depth;
    return true;
}

void GfxDeviceWorker::ReplayCallDisplayList(ThreadedStreamBuffer& s)
{
    // From the main stream the call carries the reference its caller took; a call recorded
    // inside a list belongs to that list, so each replay takes its own.
    const bool carriesReference = m_Depth == 0;
    ThreadedDisplayList* list = ReadPointer<ThreadedDisplayList>(s);
    if (list == nullptr)
        return;
    const uint8_t* blocks[kDisplayListPatchKindCount];
    for (int kind = 0; kind < kDisplayListPatchKindCount; ++kind)
        blocks[kind] = ReadRecord(s, list->GetPatches().GetBlockSize(kind), false);
    if (m_Depth >= m_MaxDepth)
    {
        // The patch values were read: the stream stays in step.
        PushDisplayList(list);
        if (carriesReference)
            list->Release();
        return;
    }
    for (int kind = 0; kind < kDisplayListPatchKindCount; ++kind)
        list->ApplyPatchBlock(kind, blocks[kind]);
    if (!carriesReference)
        list->Retain();
    PushDisplayList(list);
}

void GfxDeviceWorker::ReplayEndDisplayList()
{
    if (m_Depth <= 0)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Display list end outside a display list");
        return;
    }
    --m_Depth;
    ThreadedDisplayList* list = m_DisplayListStack[m_Depth];
    m_DisplayListStack[m_Depth] = nullptr;
    m_CurrentStream = m_Depth > 0 ? m_DisplayListStreams[m_Depth - 1] : m_MainStream;
    if (list != nullptr)
        list->Release();
}

void GfxDeviceWorker::CallDisplayListImmediate(ThreadedDisplayList* list)
{
    if (list == nullptr)
        return;
    const int baseDepth = m_Depth;
    list->Retain();
    if (!PushDisplayList(list))
    {
        list->Release();
        return;
    }
    while (!m_Quit && m_Depth > baseDepth)
        RunCommand(*m_CurrentStream);
    // Quit inside the list: nothing will reach its end command.
    ReleaseDisplayListsAbove(baseDepth);
}

void GfxDeviceWorker::ReleaseDisplayListsAbove(int depth)
{
    if (m_Depth <= depth)
        return;
    while (m_Depth > depth && m_Depth > 0)
    {
        --m_Depth;
        ThreadedDisplayList* list = m_DisplayListStack[m_Depth];
        m_DisplayListStack[m_Depth] = nullptr;
        if (list != nullptr)
            list->Release();
    }
    m_CurrentStream = m_Depth > 0 ? m_DisplayListStreams[m_Depth - 1] : m_MainStream;
}
