#pragma once
// NavMeshCarving: the world's carving obstacles and the tiles they cut. Each frame it finds the
// tiles whose carving must change (an obstacle's old or new bounds, or a whole re-examined
// surface), carves them on the job system, one job per tile, and swaps the results into the
// NavMesh through the navigation manager. Main thread only; the jobs read copies of the shapes,
// the baked blobs and the surface settings, and write only their own result.
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/navigation/carving/ShapeGeometry.h"
#include "engine/player/jobs/JobTypes.h"

class NavMeshObstacle;

struct CarveShapeRecord
{
    CarveShape shape;
    MinMaxAABB lastBounds;
    NavMeshObstacle* obstacle;
    int32_t version;
};

struct TileCarveJob
{
    int32_t surfaceID = 0;
    int32_t tileIndex = 0;
    Vector3f position;
    Quaternionf rotation;
    dynamic_array<CarveShape> shapes{kMemAI};
};

struct TileCarveResult
{
    unsigned char* data;
    int32_t size;
    int32_t status;
};

// What the jobs of one batch read: per instance, so two carving services never share one.
struct TileCarveBatch
{
    uint32_t count = 0;
    TileCarveJob* jobs = nullptr;
    TileCarveResult* results = nullptr;
};

// The order of shapes within a job: by centre x, z, y, then the larger first.
bool CompareCarveShapes(const CarveShape& a, const CarveShape& b);
void CarveTileJob(void* batch, uint32_t index);
// The obstacle's shape as carving reads it (world space, bounds included).
void UpdateCarveShape(const NavMeshObstacle& obstacle, CarveShape& shape);

class NavMeshCarving
{
public:
    NavMeshCarving();
    ~NavMeshCarving();
    NavMeshCarving(const NavMeshCarving&) = delete;
    NavMeshCarving& operator=(const NavMeshCarving&) = delete;

    int32_t AddObstacle(NavMeshObstacle& obstacle);
    void RemoveObstacle(int32_t& handle);
    void MarkSurfaceDirty(int32_t surfaceID);
    void CollectTileJobs();
    void ScheduleJobs();
    void ApplyResults();

    const std::vector<TileCarveJob, stl_allocator<TileCarveJob, kMemAI>>& GetJobs() const { return m_Jobs; }
    const dynamic_array<CarveShapeRecord>& GetShapes() const { return m_Shapes; }
    bool HasBatchInFlight() const { return !m_Fence.IsNull(); }

private:
    void CollectShapes(TileCarveJob& job, const MinMaxAABB& world) const;

    JobFence m_Fence;
    std::vector<int32_t, stl_allocator<int32_t, kMemAI>> m_DirtySurfaces;
    std::vector<TileCarveJob, stl_allocator<TileCarveJob, kMemAI>> m_Jobs;
    dynamic_array<CarveShapeRecord> m_Shapes;
    dynamic_array<int32_t> m_FreeSlots;
    dynamic_array<MinMaxAABB> m_DirtyBounds;
    dynamic_array<TileCarveResult> m_Results;
    TileCarveBatch m_Batch;
};

// Fills the navigation manager's carving entries.
void InstallNavMeshCarvingServices();
