#pragma once
// NavMeshBuildManager: the asynchronous rebuilds of NavMeshData assets in flight. Each operation
// rebuilds some tiles of one data on job workers; once it reports done the manager folds the
// result into the data and into every surface that shows it, then frees it. Main thread only;
// the build jobs write only into their result and watch its cancel flag.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/navigation/mesh/NavMeshBuildSettings.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/player/jobs/JobTypes.h"
#include "engine/player/services/AsyncOperation.h"

class JobQueue;

// A per-tile input that the build jobs share (geometry, tile coordinates); freed with its own
// label by the last release.
struct NavMeshBuildTilePayload
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    dynamic_array<float> vertices;
    dynamic_array<int32_t> indices;
    int32_t tileX = 0;
    int32_t tileY = 0;

    explicit NavMeshBuildTilePayload(MemLabelId l) : label(l), refCount(1), vertices(l), indices(l) {}
    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys and frees the payload when this was the last reference.
    void Release();
};

struct NavMeshBuildResult
{
    NavMeshBuildSettings settings;
    dynamic_array<NavMeshBuildTilePayload*> tileWork;
    dynamic_array<NavMeshTileData> rebuiltTiles;
    JobFence fence;
    dynamic_array<int32_t> removeIndices;
    std::atomic<uint8_t> cancel;

    NavMeshBuildResult() : tileWork(kMemAI), rebuiltTiles(kMemAI), removeIndices(kMemAI), cancel(0) {}
    bool IsCancelled() const { return cancel.load(std::memory_order_acquire) != 0; }
};

// One rebuild in flight. The build side sets it done (SetDone) once its jobs have finished.
class NavMeshBuildOperation : public AsyncOperation
{
public:
    explicit NavMeshBuildOperation(MemLabelId label) : AsyncOperation(label) {}
    ~NavMeshBuildOperation() override;
    bool IsDone() override { return m_Done.load(std::memory_order_acquire); }
    float GetProgress() override { return IsDone() ? 1.0f : 0.0f; }
    void SetDone() { m_Done.store(true, std::memory_order_release); }

    NavMeshData* target = nullptr;
    NavMeshBuildResult* result = nullptr;
    AABB sourceBounds;

private:
    std::atomic<bool> m_Done{false};
};

class NavMeshBuildManager
{
public:
    NavMeshBuildManager();
    virtual ~NavMeshBuildManager();
    NavMeshBuildManager(const NavMeshBuildManager&) = delete;
    NavMeshBuildManager& operator=(const NavMeshBuildManager&) = delete;

    // Takes the caller's reference of the operation; it stays pending until it reports done.
    void AddOperation(NavMeshBuildOperation* operation);
    void PollOperations();
    void CancelOperationsFor(NavMeshData& data);
    void IntegrateOperation(NavMeshBuildOperation& operation);
    static void ApplyBuildResult(NavMeshData& data, NavMeshBuildResult& result, const AABB& bounds);
    static void FreeBuildResult(NavMeshBuildResult* result);

    // The queue for build work, made on first use.
    JobQueue& GetBuildJobQueue();
    bool HasJobQueue() const { return m_JobQueue != nullptr; }
    const dynamic_array<NavMeshBuildOperation*>& GetOperations() const { return m_Operations; }

private:
    JobQueue* m_JobQueue;
    dynamic_array<NavMeshBuildOperation*> m_Operations;
};

// Fills the navigation manager's build-manager entries and the data's cancel hook.
void InstallNavMeshBuildManagerServices();
