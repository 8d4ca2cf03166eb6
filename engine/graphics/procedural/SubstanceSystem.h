#pragma once
// SubstanceSystem: the one process-wide coordinator of procedural-material work. It owns the
// kit's runtime context and the worker thread "QuarnSubstanceThread" on which every link and
// computation runs; the main thread queues work, answers the worker's texture-input requests
// and integrates finished outputs into textures. The threads talk through command queues.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/procedural/ProceduralTypes.h"

class Image;

// What a link produces, shared by every material of that link.
struct SubstanceLinkedData
{
    void* blob = nullptr;
    SubstanceHandle* handle = nullptr;
    std::atomic<int32_t> referenceCount{1};
    bool blobBelongsToPackage = false;
    int32_t retryCount = 0;
    int32_t idleIndex = 4;

    static SubstanceLinkedData* Create();
    void AddReference() { referenceCount.fetch_add(1, std::memory_order_seq_cst); }
    // At 0: the handle's users are forgotten, the runtime handle released, the blob freed
    // unless the package owns it, and the record freed; on the main thread (a release that
    // ends on the worker hands the record over as a reply). The memory-budget holder keeps a
    // reference of its own: a release on the main thread that leaves only that one takes it
    // back, so the record goes with its last material.
    void Release();
    // The part of Release at 0, on the main thread.
    void Destroy();
};

class ProceduralMaterial;
// The worker's link pass over every waiting record (SubstanceLinking.cpp).
void PackSubstances(dynamic_array<ProceduralMaterialData*>& list);
// Re-creates each output as a channel shuffle in the format it needs; the kit's code.
int32_t ShuffleOutputs(SubstanceLinkerHandle* linker, dynamic_array<ProceduralTextureDesc>& outputs,
                       dynamic_array<SubstanceInput>& inputs);
// The kit's image-input callback on the current job (SubstanceGeneration.cpp).
void ApplyTextureInput(ProceduralMaterialData& record, uint32_t inputIndex, SubstanceKitImageRequest* request);

// Command kinds.
enum SubstanceCommandKind : int32_t
{
    kSubstanceCommandRegister = 0,
    kSubstanceCommandReleaseData = 1,
    kSubstanceCommandError = 2,
    kSubstanceCommandLink = 3,
    kSubstanceCommandGenerate = 6,
    kSubstanceCommandRequeueReleased = 7,
    kSubstanceCommandAddToPackList = 8,
    kSubstanceCommandReturnAndQueue = 9,
    kSubstanceCommandReleaseHandle = 10,
    kSubstanceCommandReturn = 11,
    kSubstanceCommandOutput = 12,
    kSubstanceCommandFence = 13,
    kSubstanceCommandNoOutput = 14,
    // Worker to main: a linked-data record whose last reference the worker gave up.
    kSubstanceCommandDestroyLinked = 15,
};

// A command: its kind and a payload of one pointer, or two int32 values and an image (an
// error's message travels in the image's pixel pointer).
struct SubstanceCommand
{
    int32_t kind = 0;
    void* pointer = nullptr;
    int32_t first = 0;
    int32_t second = 0;
    SubstanceOutputImage image{};
};

// A growable array of commands: capacity doubles from 1; storage is kept between batches of up
// to 32 commands.
struct SubstanceCommandQueue
{
    SubstanceCommand* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    MemLabelId label = kMemSubstance;
    void Push(const SubstanceCommand& command);
    void Clear();
    void Free();
    void Swap(SubstanceCommandQueue& other);
};

struct SubstanceTextureOutput
{
    int32_t textureID;
    SubstanceOutputImage image;
};

class SubstanceSystem
{
public:
    SubstanceSystem();
    ~SubstanceSystem();

    // Main thread: the per-frame step (see the source for its seven steps).
    void Update(bool blocking);
    bool IsProcessing() const;
    void WaitForAll();
    void PostToWorker(const SubstanceCommand& command);
    // Worker: takes the reply lock, appends and releases it.
    void PostReply(const SubstanceCommand& command);
    // Worker: appends while the caller holds the reply lock.
    void PostReplyLocked(const SubstanceCommand& command);
    void LockReplies();
    void UnlockReplies();
    void ExecuteCommands(SubstanceCommandQueue& queue);

    // Worker: asks the main thread for a texture's pixels and waits until they are there.
    void RequestTextureInput(int32_t materialID, int32_t textureID, Image* destination);
    // Main: serves a pending request (step 4 of Update).
    void ServeTextureInput();

    void SetMemoryBudget(SubstanceLinkedData& linked, bool computing, bool retry);
    void SwitchBudget(SubstanceLinkedData& linked);
    void ReleaseHandle(SubstanceHandle* handle);
    void ReleaseTextureInputs(SubstanceHandle* handle);
    void ForgetHandle(SubstanceHandle* handle) { m_HandleUsers.erase(handle); }
    // Clears the budget holder when it is the given record; true when it was (the caller then
    // owns the holder's reference).
    bool ClearBudgetHolder(SubstanceLinkedData* linked);
    const SubstanceLinkedData* GetBudgetHolder() const { return m_BudgetHolder.load(); }

    // Main: hands a record to the worker's pack list and counts a link request.
    void QueueForLinking(ProceduralMaterialData* record);
    // Main: queues a generation pass of the record on the worker.
    void QueueGeneration(ProceduralMaterialData* record);
    // Main: a generation of the material (with release: the handle's budget drops to idle);
    // at most one queued generation per material, refreshed by later requests.
    void QueueSubstance(ProceduralMaterial& material, bool release);
    // Main: true when the material already waits for linking.
    bool QueueForLinking(ProceduralMaterial& material);
    // A copy of the material's record whose output descriptions are valid when their textures
    // exist.
    ProceduralMaterialData* MakeWorkerCopy(const ProceduralMaterial& material);
    // Tests and the queue scans.
    const SubstanceCommandQueue& GetToWorkerQueue() const { return m_ToWorker; }
    int32_t GetLinkRequests() const { return m_LinkRequests.load(); }
    void ForgetHandleUser(SubstanceHandle* handle, int32_t materialID);
    // Load operations count the loads they start (the preload manager's hook).
    void CountStartedLoad() { m_StartedLoads.fetch_add(1, std::memory_order_seq_cst); }
    int32_t GetStartedLoads() const { return m_StartedLoads.load(); }
    void RegisterAnimated(int32_t materialID);
    void UnregisterAnimated(int32_t materialID);

    // Worker: commands 6 and 3.
    void GenerateMaterial(ProceduralMaterialData* record);
    void LinkPending();

    SubstanceContext* GetContext() const { return m_Context; }
    ProceduralMaterialData* GetCurrentJob() const { return m_CurrentJob; }
    std::map<uint32_t, ProceduralTextureDesc>& GetOutputMap() { return m_OutputMap; }
    std::map<int32_t, SubstanceOutputImage>& GetJobOutputs() { return m_JobOutputs; }
    const std::map<SubstanceHandle*, std::set<int32_t>>& GetHandleUsers() const { return m_HandleUsers; }
    size_t GetResultMaterialCount() const { return m_Results.size(); }
    int32_t GetOutputsWaiting() const { return m_OutputsWaiting.load(); }
    int32_t GetFencesWaiting() const { return m_FencesWaiting.load(); }
    int32_t GetPendingCommands() const { return m_PendingCommands.load(); }
    bool IsWorkerBusy() const { return m_WorkerBusy.load() != 0; }
    const dynamic_array<int32_t>& GetAnimated() const { return m_Animated; }
    Thread& GetWorkerThread() { return m_Thread; }

    // Kit callbacks.
    static void* OnMalloc(size_t bytes, size_t alignment);
    static void OnFree(void* pointer);
    static void OnOutput(SubstanceHandle* handle, uint32_t outputIndex, size_t userData);
    static void OnInputImage(SubstanceHandle* handle, uint32_t inputIndex, SubstanceKitImageRequest* request);
    static void OnBudget(SubstanceHandle* handle);

    // Tests: the worker runs each batch only after the gate opens (null: no gate).
    void SetWorkerGateForTests(Semaphore* gate) { m_WorkerGate.store(gate); }
    // Tests: a budget switch that has taken the previous holder signals `entered` and waits
    // for `gate` before it sets that holder's budget (null: no seam).
    void SetBudgetSwitchSeamForTests(Semaphore* entered, Semaphore* gate)
    {
        m_BudgetSwitchGate.store(gate);
        m_BudgetSwitchEntered.store(entered);
    }

private:
    static void* WorkerMain(void* self);
    void IntegrateResults();
    void RunCommand(SubstanceCommand& command);

    SubstanceContext* m_Context = nullptr;
    std::map<uint32_t, ProceduralTextureDesc> m_OutputMap;
    Semaphore m_WorkSemaphore;
    Semaphore m_ReplySemaphore;
    std::atomic<int32_t> m_PendingCommands{0};
    std::atomic<int32_t> m_WorkerBusy{0};
    SubstanceCommandQueue m_ToWorker;
    SubstanceCommandQueue m_WorkerBatch;
    SubstanceCommandQueue m_Replies;
    std::atomic<int32_t> m_ReplyLock{0};
    std::atomic<int32_t> m_ReplyWaiter{0};
    std::atomic<int32_t> m_LinkRequests{0};
    dynamic_array<ProceduralMaterialData*> m_PackList;
    ProceduralMaterialData* m_CurrentJob = nullptr;
    std::map<int32_t, SubstanceOutputImage> m_JobOutputs;
    std::map<int32_t, dynamic_array<SubstanceTextureOutput>> m_Results;
    std::atomic<int32_t> m_OutputsWaiting{0};
    std::atomic<int32_t> m_FencesWaiting{0};
    int32_t m_RequestMaterial = 0;
    int32_t m_RequestTexture = 0;
    Image* m_RequestDestination = nullptr;
    std::atomic<int32_t> m_RequestFlag{0};
    dynamic_array<int32_t> m_Animated;
    std::atomic<SubstanceLinkedData*> m_BudgetHolder{nullptr};
    Thread m_Thread;
    int32_t m_ProcessorUsage = 1;
    bool m_WaitingForAll = false;
    std::map<SubstanceHandle*, std::set<int32_t>> m_HandleUsers;
    std::atomic<int32_t> m_WorkerExited{0};
    std::atomic<int32_t> m_StartedLoads{0};
    std::atomic<Semaphore*> m_WorkerGate{nullptr};
    std::atomic<Semaphore*> m_BudgetSwitchEntered{nullptr};
    std::atomic<Semaphore*> m_BudgetSwitchGate{nullptr};
};

SubstanceSystem* GetSubstanceSystem();
// The class hooks of ProceduralMaterial: construction and destruction of the one system.
void CreateSubstanceSystem();
void DestroySubstanceSystem();
