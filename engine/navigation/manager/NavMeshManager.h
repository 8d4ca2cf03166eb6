#pragma once
// NavMeshManager: the one owner of the navigation world at run time. It turns NavMeshData assets
// into surfaces of the NavMesh (with height data, automatic links and a crowd), remembers which
// scene shows which data, keeps the registries of agents, obstacles and link components, and runs
// the navigation pre- and post-update of every frame. Main thread; two steps of the pre-update
// fan out to job workers and wait for them.
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/object/transform/TransformHierarchy.h"

class NavMesh;
class NavMeshQuery;
class HeightMeshQuery;
class CrowdSimulation;
class NavMeshData;
class NavMeshAgent;
class NavMeshObstacle;
class NavMeshCarving;
class NavMeshBuildManager;
class OffMeshLink;
class Object;
struct NavMeshTileData;
struct NavMeshBuildSettings;
struct NavMeshBuildResult;

// The bounds of one loaded tile (its header's box, in the surface's own space) and where it lives.
struct TileCarveBounds
{
    float bmin[3];
    float bmax[3];
    int32_t surfaceID;
    int32_t tileIndex;
};

// What the manager calls of the carving service, the build manager and the link components,
// which are built elsewhere. A null entry is their absent path: no carving service is created,
// nothing is polled, link components are left alone.
struct NavMeshManagerServices
{
    NavMeshCarving* (*createCarving)() = nullptr;
    void (*destroyCarving)(NavMeshCarving* carving) = nullptr;
    void (*carvingApplyResults)(NavMeshCarving& carving) = nullptr;
    void (*carvingPrepare)(NavMeshCarving& carving) = nullptr;
    void (*carvingSchedule)(NavMeshCarving& carving) = nullptr;
    void (*carvingAddSurface)(NavMeshCarving& carving, int32_t surfaceID) = nullptr;
    int32_t (*carvingAddObstacle)(NavMeshCarving& carving, NavMeshObstacle& obstacle) = nullptr;
    void (*carvingRemoveObstacle)(NavMeshCarving& carving, int32_t handle) = nullptr;

    NavMeshBuildManager* (*createBuildManager)() = nullptr;
    void (*destroyBuildManager)(NavMeshBuildManager* manager) = nullptr;
    void (*pollBuildOperations)(NavMeshBuildManager& manager) = nullptr;

    void (*linkHandleNavMeshAdded)(OffMeshLink& link) = nullptr;
    void (*linkHandleNavMeshCleanup)(OffMeshLink& link) = nullptr;
    void (*linkUpdatePlayMode)(OffMeshLink& link) = nullptr;
    void (*linkRebuild)(OffMeshLink& link) = nullptr;
    // The current NavMesh link handle of the object when it is a link component, else 0.
    uint64_t (*linkHandleOfObject)(Object* object) = nullptr;
    // Writes a link component's stored registry index after a swap-removal moved it.
    void (*setLinkRegistryIndex)(OffMeshLink& link, int32_t index) = nullptr;
};
NavMeshManagerServices& GetNavMeshManagerServices();

// The managed pre-update hook (QuarnEngine.AI.NavMesh.Internal_CallOnNavMeshPreUpdate), installed
// by the navigation module; null: there is no managed side.
typedef void (*NavMeshManagedPreUpdateFunc)();
void SetNavMeshManagedPreUpdate(NavMeshManagedPreUpdateFunc func);

struct NavMeshSurfaceRecord
{
    int32_t surfaceID = 0;
    NavMeshData* data = nullptr;
    dynamic_array<uint64_t> tileRefs;
    dynamic_array<uint64_t> linkRefs;
    NavMeshSurfaceRecord();
};

struct NavMeshDataInstance
{
    NavMeshData* data;
    int32_t owner;
    int32_t surfaceID;
};

struct ObstacleRecord
{
    NavMeshObstacle* obstacle;
    int32_t carveHandle;
    uint64_t crowdHandle;
};

// One slice of the write-back, never sharing a hierarchy with another.
struct AgentWriteBackBatch
{
    NavMeshAgent** agents;
    struct TransformAccess* accesses;
    int32_t* results;
    int32_t count;
    float deltaTime;
};

class NavMeshManager
{
public:
    NavMeshManager();
    ~NavMeshManager();
    NavMeshManager(const NavMeshManager&) = delete;
    NavMeshManager& operator=(const NavMeshManager&) = delete;

    // Scenes and data.
    void AddDataInstance(int32_t owner, NavMeshData* data);
    void RemoveDataInstance(int32_t owner);
    void RemoveInstancesOfData(NavMeshData& data);
    void UnloadSurfacesOfData(NavMeshData& data);
    void ReassignOwner(int32_t from, int32_t to);
    int32_t LoadData(NavMeshData& data);
    int32_t LoadDataAt(NavMeshData& data, const Vector3f& position, const Quaternionf& rotation);
    void UnloadSurface(int32_t surfaceID);
    void GetSurfaceIDsOfData(dynamic_array<int32_t>& ids, const NavMeshData* data) const;
    void CleanupIfEmpty();
    void Cleanup();
    bool InitializeNavMesh();
    bool InitializeCrowd();
    void InitializeCarving();
    // Destroys the carving service (the next world makes a new one); for swapping services.
    void DestroyCarving();
    int32_t AddSurface(NavMeshData& data, const Vector3f& position, const Quaternionf& rotation);
    void CarveSurface(int32_t surfaceID);
    void NotifyNavMeshAdded();
    void NotifyNavMeshCleanup();

    // Agent types: the project's settings for the type, else the extents of the last data added
    // (logged unless the id is -1).
    Vector3f GetQueryExtents(int32_t agentTypeID) const;

    // Links of the link components. Each does nothing (0, false) without a NavMesh.
    uint64_t AddOffMeshLink(const Vector3f& start, const Vector3f& end, int32_t userID, bool bidirectional,
                            uint8_t area, int32_t agentTypeID);
    void RemoveOffMeshLink(uint64_t handle);
    void SetOffMeshLinkCostModifier(uint64_t handle, float cost);
    void SetOffMeshLinkActivated(uint64_t handle, bool activated);
    bool GetOffMeshLinkEndPoints(uint64_t handle, Vector3f& start, Vector3f& end) const;

    // Tiles for the carving service. GetTileData and GetSurfaceBuildSettings are also read from
    // carving jobs; they only read records and data.
    void CollectTileBounds(dynamic_array<TileCarveBounds>& bounds) const;
    const NavMeshTileData* GetTileData(int32_t surfaceID, int32_t tileIndex) const;
    const NavMeshBuildSettings& GetSurfaceBuildSettings(int32_t surfaceID) const;
    void RemoveTile(int32_t surfaceID, int32_t tileIndex);
    void RestoreTile(int32_t surfaceID, int32_t tileIndex);
    // Takes the bytes (AI label): the NavMesh frees them with the tile, or they are freed here
    // when the add fails.
    void ReplaceTileWithCarved(int32_t surfaceID, int32_t tileIndex, unsigned char* bytes, int32_t size);

    // Tiles of rebuilt data (the build manager).
    void RemoveTiles(int32_t surfaceID, const dynamic_array<int32_t>& tileIndices);
    void ReloadTiles(int32_t surfaceID, const NavMeshBuildResult& result, const dynamic_array<int32_t>& changed);
    void ReloadTiles(int32_t surfaceID, const NavMeshBuildSettings& settings, const dynamic_array<int32_t>& changed);
    void RemapTileRefs(NavMeshSurfaceRecord& record, int32_t surfaceID);
    NavMeshBuildManager* GetBuildManager() const { return m_BuildManager; }

    // Registries.
    void RegisterAgent(NavMeshAgent& agent, int32_t& index);
    void UnregisterAgent(int32_t& index);
    void RegisterObstacle(NavMeshObstacle& obstacle, int32_t& index);
    void UnregisterObstacle(int32_t& index);
    void RegisterOffMeshLink(OffMeshLink& link, int32_t& index);
    void UnregisterOffMeshLink(int32_t& index);

    // The frame.
    void PreUpdate();
    // The crowd step with the time manager's delta time, or with the given one.
    void UpdateCrowd();
    void UpdateCrowdStep(float dt);
    void SyncAgentTransformChanges();
    void WriteAgentTransforms(float dt);
    void UpdateObstacles();
    void UpdateObstaclesStep(float dt);
    void UpdateCarving();
    void SyncSingleAgentTransform(NavMeshAgent& agent);

    // The batches of the write-back over accesses sorted by hierarchy (at most 16; a hierarchy is
    // never split). Writes the batch sizes to sizes and returns their count.
    static int ComputeWriteBackBatches(const struct TransformAccess* accesses, int n, int* sizes);

    // State.
    NavMesh* GetNavMesh() const { return m_NavMesh; }
    NavMeshQuery* GetNavMeshQuery() const { return m_NavMeshQuery; }
    HeightMeshQuery* GetHeightMeshQuery() const { return m_HeightMeshQuery; }
    CrowdSimulation* GetCrowdSystem() const { return m_Crowd; }
    NavMeshCarving* GetCarving() const { return m_Carving; }
    const Vector3f& GetQueryExtents() const { return m_QueryExtents; }
    const std::vector<NavMeshSurfaceRecord, stl_allocator<NavMeshSurfaceRecord, kMemAI>>& GetSurfaces() const
    {
        return m_Surfaces;
    }
    const NavMeshSurfaceRecord* FindSurface(int32_t surfaceID) const;
    const dynamic_array<NavMeshDataInstance>& GetInstances() const { return *m_Instances; }
    const dynamic_array<NavMeshAgent*>& GetAgents() const { return m_Agents; }
    const dynamic_array<ObstacleRecord>& GetObstacles() const { return m_Obstacles; }
    const dynamic_array<OffMeshLink*>& GetOffMeshLinks() const { return m_OffMeshLinks; }
    // How many batches the last write-back ran (for the tests and the benchmark).
    int GetLastWriteBackBatchCount() const { return m_LastBatchCount; }
    // Whether the last write-back ran its batches on the calling thread (one processor).
    bool GetLastWriteBackRanInline() const { return m_LastWriteBackInline; }

    float m_AvoidancePredictionTime;
    int32_t m_PathfindingIterationsPerFrame;

private:
    size_t LowerBound(int32_t surfaceID) const;
    NavMeshSurfaceRecord* FindSurfaceForWrite(int32_t surfaceID);
    void ApplyCarvingResults();
    void SortWriteBackAccesses(int n, uint64_t epoch);

    Vector3f m_QueryExtents;
    dynamic_array<NavMeshAgent*> m_Agents;
    dynamic_array<ObstacleRecord> m_Obstacles;
    dynamic_array<OffMeshLink*> m_OffMeshLinks;
    CrowdSimulation* m_Crowd;
    NavMeshCarving* m_Carving;
    NavMeshBuildManager* m_BuildManager;
    NavMesh* m_NavMesh;
    NavMeshQuery* m_NavMeshQuery;
    HeightMeshQuery* m_HeightMeshQuery;
    std::vector<NavMeshSurfaceRecord, stl_allocator<NavMeshSurfaceRecord, kMemAI>> m_Surfaces;
    dynamic_array<NavMeshDataInstance>* m_Instances;
    int m_LastBatchCount;
    bool m_LastWriteBackInline;
    // The agents' registry positions in the last write-back's sorted order.
    dynamic_array<int32_t> m_WriteBackOrder;
    // The last write-back's sorted accesses, their agents and batch sizes, kept while no agent
    // registered or left and no transform changed its place (GetTransformPlacementEpoch): a
    // frame whose agents only moved takes them as they are.
    dynamic_array<TransformAccess> m_WriteBackAccesses;
    dynamic_array<NavMeshAgent*> m_WriteBackAgents;
    int m_WriteBackSizes[16];
    int m_WriteBackBatchCount;
    uint64_t m_WriteBackEpoch;
};

// The singleton; null before InitializeNavMeshManager and after CleanupNavMeshManager.
NavMeshManager* GetNavMeshManagerPtr();
NavMeshManager& GetNavMeshManager();
void InitializeNavMeshManager();
void CleanupNavMeshManager();

// The module's class start-up and clean-up (the navigation settings class carries them) and the
// two player-loop callbacks.
void OnNavMeshSettingsClassInitialize();
void OnNavMeshSettingsClassCleanup();
void NavMeshPreUpdateCallback();
void NavMeshPostUpdateCallback();
// Puts the two class hooks above into the settings class's hooks and the data's destroy hooks.
void InstallNavMeshManagerHooks();

// The engine callbacks (public for the tests).
void OnSceneLoadedForNavigation(int32_t sceneHandle, class AwakeFromLoadQueue& loaded, int32_t mode);
void OnSceneUnloadedForNavigation(int32_t sceneHandle);
void OnCollectReachableForNavigation(class GenericSlowGarbageCollector* collector);
void OnScenesMergedForNavigation(class Scene* source, class Scene* destination);
