#include "engine/navigation/carving/NavMeshCarving.h"
#include <algorithm>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/carving/CarveTile.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/player/jobs/JobQueue.h"

namespace navmeshcarving_detail
{
NavMeshCarving* Create()
{
    return new (kMemAI, 16, __FILE__, __LINE__) NavMeshCarving();
}
void Destroy(NavMeshCarving* carving)
{
    QUARN_DELETE(carving, kMemAI);
}
void Apply(NavMeshCarving& c)
{
    c.ApplyResults();
}
void Collect(NavMeshCarving& c)
{
    c.CollectTileJobs();
}
void Schedule(NavMeshCarving& c)
{
    c.ScheduleJobs();
}
void AddSurface(NavMeshCarving& c, int32_t id)
{
    c.MarkSurfaceDirty(id);
}
int32_t AddObstacle(NavMeshCarving& c, NavMeshObstacle& o)
{
    return c.AddObstacle(o);
}
void RemoveObstacle(NavMeshCarving& c, int32_t handle)
{
    c.RemoveObstacle(handle);
}
} // namespace navmeshcarving_detail

bool CompareCarveShapes(const CarveShape& a, const CarveShape& b)
{
    if (a.center.x != b.center.x)
        return a.center.x < b.center.x;
    if (a.center.z != b.center.z)
        return a.center.z < b.center.z;
    if (a.center.y != b.center.y)
        return a.center.y < b.center.y;
    return SqrMagnitude(a.extents) > SqrMagnitude(b.extents);
}

void UpdateCarveShape(const NavMeshObstacle& obstacle, CarveShape& shape)
{
    ObstacleCarveRecord r;
    obstacle.FillCarveRecord(r);
    shape.kind = r.shape;
    shape.center = r.centre;
    shape.extents = r.extents;
    shape.xAxis = r.axisX;
    shape.yAxis = r.axisY;
    shape.zAxis = r.axisZ;
    shape.bounds = MinMaxAABB(r.boundsMin, r.boundsMax);
}

void CarveTileJob(void* userData, uint32_t index)
{
    TileCarveBatch& batch = *static_cast<TileCarveBatch*>(userData);
    TileCarveJob& job = batch.jobs[index];
    TileCarveResult& result = batch.results[index];
    result = TileCarveResult{nullptr, 0, kCarveTileBadInput};
    NavMeshManager* manager = GetNavMeshManagerPtr();
    const NavMeshTileData* tile = manager != nullptr ? manager->GetTileData(job.surfaceID, job.tileIndex) : nullptr;
    if (tile == nullptr)
        return;
    const NavMeshBuildSettings& settings = manager->GetSurfaceBuildSettings(job.surfaceID);
    std::sort(job.shapes.begin(), job.shapes.end(), &CompareCarveShapes);
    unsigned char* data = nullptr;
    int size = 0;
    result.status = CarveNavMeshTile(&data, &size, tile->m_MeshData.data(), int(tile->m_MeshData.size()),
                                     job.shapes.data(), int(job.shapes.size()), job.position, job.rotation,
                                     settings.agentHeight, settings.agentRadius, settings.cellSize * 0.015625f);
    result.data = data;
    result.size = size;
}

NavMeshCarving::NavMeshCarving() : m_Shapes(kMemAI), m_FreeSlots(kMemAI), m_DirtyBounds(kMemAI), m_Results(kMemAI) {}

NavMeshCarving::~NavMeshCarving()
{
    if (!m_Fence.IsNull())
        SyncFence(m_Fence);
    // Finished results never applied still own their blobs.
    for (TileCarveResult& r : m_Results)
        if (r.data != nullptr)
            QUARN_FREE(kMemAI, r.data);
    m_Results.clear();
    m_Jobs.clear();
}

int32_t NavMeshCarving::AddObstacle(NavMeshObstacle& obstacle)
{
    CarveShapeRecord record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.obstacle = &obstacle;
    record.version = -1;
    // No previous bounds: an empty box far outside every tile.
    record.lastBounds = MinMaxAABB(Vector3f(INFINITY, INFINITY, INFINITY), Vector3f(-INFINITY, -INFINITY, -INFINITY));
    if (!m_FreeSlots.empty())
    {
        const int32_t slot = m_FreeSlots.back();
        m_FreeSlots.pop_back();
        m_Shapes[size_t(slot)] = record;
        return slot;
    }
    m_Shapes.push_back(record);
    return int32_t(m_Shapes.size()) - 1;
}

void NavMeshCarving::RemoveObstacle(int32_t& handle)
{
    if (handle < 0 || size_t(handle) >= m_Shapes.size() || m_Shapes[size_t(handle)].obstacle == nullptr)
    {
        handle = -1;
        return;
    }
    CarveShapeRecord& record = m_Shapes[size_t(handle)];
    record.obstacle = nullptr;
    m_DirtyBounds.push_back(record.lastBounds);
    m_FreeSlots.push_back(handle);
    handle = -1;
}

void NavMeshCarving::MarkSurfaceDirty(int32_t surfaceID)
{
    auto it = std::lower_bound(m_DirtySurfaces.begin(), m_DirtySurfaces.end(), surfaceID);
    if (it == m_DirtySurfaces.end() || *it != surfaceID)
        m_DirtySurfaces.insert(it, surfaceID);
}

void NavMeshCarving::CollectShapes(TileCarveJob& job, const MinMaxAABB& world) const
{
    for (const CarveShapeRecord& r : m_Shapes)
        if (r.obstacle != nullptr && AABBsOverlap(r.lastBounds, world))
            job.shapes.push_back(r.shape);
}

void NavMeshCarving::CollectTileJobs()
{
    // A batch still in flight reads the job list: it lands first.
    if (!m_Jobs.empty())
        ApplyResults();
    if (m_Shapes.empty() && m_DirtyBounds.empty())
        return;
    dynamic_array<MinMaxAABB> newBounds(kMemTempAlloc);
    for (CarveShapeRecord& r : m_Shapes)
    {
        if (r.obstacle == nullptr || int32_t(r.obstacle->GetVersion()) == r.version)
            continue;
        r.version = int32_t(r.obstacle->GetVersion());
        m_DirtyBounds.push_back(r.lastBounds);
        UpdateCarveShape(*r.obstacle, r.shape);
        r.lastBounds = r.shape.bounds;
        newBounds.push_back(r.lastBounds);
    }
    if ((m_Shapes.empty() || newBounds.empty()) && m_DirtyBounds.empty() && m_DirtySurfaces.empty())
        return;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr || manager->GetNavMesh() == nullptr)
        return;
    dynamic_array<TileCarveBounds> tiles(kMemTempAlloc);
    manager->CollectTileBounds(tiles);
    int32_t lastSurface = 0;
    bool haveSurface = false, surfaceDirty = false;
    Vector3f position(0, 0, 0);
    Quaternionf rotation = Quaternionf::identity();
    Matrix4x4f transform;
    transform.SetTR(position, rotation);
    for (const TileCarveBounds& tile : tiles)
    {
        const NavMeshBuildSettings& settings = manager->GetSurfaceBuildSettings(tile.surfaceID);
        const float r = 1.415f * settings.agentRadius;
        const MinMaxAABB grown(Vector3f(tile.bmin[0] - r, tile.bmin[1], tile.bmin[2] - r),
                               Vector3f(tile.bmax[0] + r, tile.bmax[1] + settings.agentHeight, tile.bmax[2] + r));
        if (!haveSurface || tile.surfaceID != lastSurface)
        {
            haveSurface = true;
            lastSurface = tile.surfaceID;
            position = Vector3f(0, 0, 0);
            rotation = Quaternionf::identity();
            manager->GetNavMesh()->GetSurfaceTransform(tile.surfaceID, position, rotation);
            transform.SetTR(position, rotation);
            surfaceDirty = std::binary_search(m_DirtySurfaces.begin(), m_DirtySurfaces.end(), tile.surfaceID);
        }
        MinMaxAABB world;
        CalculateAABBCornersBounds(grown, transform, world);
        TileCarveJob job;
        job.surfaceID = tile.surfaceID;
        job.tileIndex = tile.tileIndex;
        job.position = position;
        job.rotation = rotation;
        bool queue;
        if (surfaceDirty)
        {
            CollectShapes(job, world);
            queue = !job.shapes.empty();
        }
        else
        {
            bool oldHit = false;
            for (const MinMaxAABB& b : m_DirtyBounds)
                if (AABBsOverlap(b, world))
                {
                    oldHit = true;
                    break;
                }
            bool newHit = false;
            for (const MinMaxAABB& b : newBounds)
                if (AABBsOverlap(b, world))
                {
                    newHit = true;
                    break;
                }
            if (oldHit || newHit)
                CollectShapes(job, world);
            queue = oldHit || !job.shapes.empty();
        }
        if (queue)
            m_Jobs.push_back(job);
    }
    m_Results.resize_initialized(m_Jobs.size(), TileCarveResult{nullptr, 0, 0});
    m_DirtySurfaces.clear();
    m_DirtyBounds.clear();
}

void NavMeshCarving::ScheduleJobs()
{
    if (m_Jobs.empty())
        return;
    if (!m_Fence.IsNull())
        SyncFence(m_Fence);
    m_Batch.count = uint32_t(m_Jobs.size());
    m_Batch.jobs = m_Jobs.data();
    m_Batch.results = m_Results.data();
    ScheduleJobForEach(m_Fence, &CarveTileJob, &m_Batch, m_Batch.count, nullptr, kJobKickImmediately);
}

void NavMeshCarving::ApplyResults()
{
    if (!m_Fence.IsNull())
        SyncFence(m_Fence);
    NavMeshManager* manager = GetNavMeshManagerPtr();
    for (size_t i = 0; i < m_Jobs.size() && i < m_Results.size(); ++i)
    {
        const TileCarveJob& job = m_Jobs[i];
        TileCarveResult& result = m_Results[i];
        if (manager == nullptr)
            break;
        if (result.status == kCarveTileUnchanged)
            manager->RestoreTile(job.surfaceID, job.tileIndex);
        else
        {
            manager->RemoveTile(job.surfaceID, job.tileIndex);
            if (result.status == kCarveTileCarved && result.data != nullptr && result.size > 0)
            {
                manager->ReplaceTileWithCarved(job.surfaceID, job.tileIndex, result.data, result.size);
                result.data = nullptr;
            }
        }
    }
    // A result that was not handed over (no manager, or a blob with status other than carved).
    for (TileCarveResult& r : m_Results)
        if (r.data != nullptr)
            QUARN_FREE(kMemAI, r.data);
    m_Jobs.clear();
    m_Results.clear_dealloc();
    m_Batch = TileCarveBatch();
}

void InstallNavMeshCarvingServices()
{
    namespace d = navmeshcarving_detail;
    NavMeshManagerServices& s = GetNavMeshManagerServices();
    s.createCarving = &d::Create;
    s.destroyCarving = &d::Destroy;
    s.carvingApplyResults = &d::Apply;
    s.carvingPrepare = &d::Collect;
    s.carvingSchedule = &d::Schedule;
    s.carvingAddSurface = &d::AddSurface;
    s.carvingAddObstacle = &d::AddObstacle;
    s.carvingRemoveObstacle = &d::RemoveObstacle;
}
