#pragma once
// The graphics worker: owns the real device and replays the client's command stream on it,
// on its own thread ("QuarnGfxDeviceWorker") or, without a thread, when the client asks.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/graphics/device/GfxDeviceStats.h"

class AtomicQueue;
class GfxThreadableDevice;
class Thread;
class ThreadedStreamBuffer;
class ThreadedDisplayList;

// A GPU program creation handed to the worker by a thread other than the render thread.
struct GpuProgramJob
{
    int32_t programType;
    dynamic_array<char> source; // zero-terminated copy
    void* output;
    class GpuProgram** result;
    Semaphore done;
};

class GfxDeviceWorker
{
public:
    GfxDeviceWorker(int maxDepth, ThreadedStreamBuffer* mainStream);
    virtual ~GfxDeviceWorker();
    GfxDeviceWorker(const GfxDeviceWorker&) = delete;
    GfxDeviceWorker& operator=(const GfxDeviceWorker&) = delete;

    virtual void ReportUnhandledCommand(int lastCommand, int command, ThreadedStreamBuffer* stream);
    virtual int GetThreadProcessor() const { return -1; }
    virtual int GetThreadPriority() const { return 2; }
    virtual void Run();

    // Reads and performs one command of the stream; false once quit was replayed.
    bool RunCommand(ThreadedStreamBuffer& stream);
    // Without a thread: replays every command published so far, on the calling thread.
    void RunPending();
    // Wall time RunPending has spent replaying since the worker was made: the device work a
    // caller's frames issued, apart from its own (the whole-frame benchmark reads it).
    uint64_t GetPendingReplayNanoseconds() const { return m_PendingReplayNanoseconds; }
    // The unthreaded call of a display list: plays it (and the lists it calls) at once.
    void CallDisplayListImmediate(ThreadedDisplayList* list);

    // The thread: the real device changes owner, Run, and 0 when Run returns.
    static void* WorkerThreadEntry(void* worker);
    void StartThread();
    // Waits for the thread to end (after its quit command): nothing of the client's streams is
    // read once this returns. Idempotent.
    void JoinThread();

    void SetRealDevice(GfxThreadableDevice* device) { m_Device = device; }
    // A device this worker replays on but does not destroy (a player for immediate calls on a
    // thread other than the worker's).
    void SetBorrowedDevice(GfxThreadableDevice* device)
    {
        m_Device = device;
        m_DestroysDevice = false;
    }
    GfxThreadableDevice* GetRealDevice() const { return m_Device; }
    Thread* GetThread() const { return m_Thread; }
    bool IsQuitting() const { return m_Quit; }
    bool OwnsDevice() const { return m_OwnsDevice; }
    int GetLastCommand() const { return m_LastCommand; }
    int GetDisplayListDepth() const { return m_Depth; }

    // What the client waits on and reads.
    Semaphore& GetPresentSemaphore() { return m_PresentSemaphore; }
    Semaphore& GetFenceSemaphore() { return m_FenceSemaphore; }
    Semaphore& GetReplySemaphore() { return m_ReplySemaphore; }
    uint32_t GetCompletedFence() const { return m_FenceCounter.load(std::memory_order_acquire); }
    Mutex& GetStatsMutex() { return m_StatsMutex; }
    const GfxDeviceStats& GetStatsCopy() const { return m_StatsCopy; }
    void PushGpuProgramJob(GpuProgramJob* job);

    // Tests: the scratch buffer's capacity (0 after texture uploads release it).
    size_t GetScratchCapacity() const { return m_Scratch.capacity(); }

private:
    // Reader helpers, the mirror of the client's writer.
    uint32_t ReadU32(ThreadedStreamBuffer& s);
    uint64_t ReadU64(ThreadedStreamBuffer& s);
    uint64_t ReadA64(ThreadedStreamBuffer& s);
    template <typename T> T* ReadPointer(ThreadedStreamBuffer& s) { return reinterpret_cast<T*>(ReadA64(s)); }
    const uint8_t* ReadRecord(ThreadedStreamBuffer& s, uint32_t size, bool align8);
    const uint8_t* ReadDataBlock(ThreadedStreamBuffer& s, uint64_t size, bool byReference);
    const uint8_t* ReadInlineOrStreamed(ThreadedStreamBuffer& s, uint64_t size);
    const uint8_t* ReadStreamed(ThreadedStreamBuffer& s, uint64_t size);
    const char* ReadText(ThreadedStreamBuffer& s, uint32_t length);
    void ReleaseScratch();
    void RunGpuProgramJobs();
    void InsertFence();
    bool ReplayCommand(uint32_t id, ThreadedStreamBuffer& s, bool& publish);
    // Puts a list on the display-list stack and makes its data the current stream; false (an
    // error logged) past the maximum depth.
    bool PushDisplayList(ThreadedDisplayList* list);
    void ReplayCallDisplayList(ThreadedStreamBuffer& s);
    void ReplayEndDisplayList();
    // Drops the lists above `depth` on the stack (a replay that stopped inside them).
    void ReleaseDisplayListsAbove(int depth);

    dynamic_array<uint8_t> m_Scratch;
    Semaphore m_PresentSemaphore;
    Semaphore m_FenceSemaphore;
    Semaphore m_ReplySemaphore;
    Mutex m_StatsMutex;
    GfxDeviceStats m_StatsCopy;
    int m_LastCommand;
    GfxThreadableDevice* m_Device;
    Thread* m_Thread;
    ThreadedStreamBuffer* m_CurrentStream;
    ThreadedStreamBuffer* m_MainStream;
    ThreadedStreamBuffer** m_DisplayListStreams;
    ThreadedDisplayList** m_DisplayListStack;
    int m_Depth;
    int m_MaxDepth;
    std::atomic<uint32_t> m_FenceCounter; // written by the worker, read by the threads that wait
    DynamicVBOChunkHandle m_DynamicChunk; // the real stream's chunk of the last upload
    bool m_DynamicChunkUploaded;
    // Geometry-job batches: the chunk the client reserved (its id and frame) and the real
    // stream's chunk the jobs write, for the draws that name the reserved one. Every batch of
    // the current frame is kept (a frame may schedule any number); older frames' are dropped.
    struct JobChunkPair
    {
        DynamicVBOChunkHandle reserved;
        DynamicVBOChunkHandle written;
    };
    dynamic_array<JobChunkPair> m_JobChunks;
    bool m_OwnsDevice;
    bool m_DestroysDevice;
    bool m_Quit;
    AtomicQueue* m_JobQueue;
    uint64_t m_PendingReplayNanoseconds;
};

