// The build manager: operations whose jobs rebuild tiles with the baking tool are polled,
// integrated into the data and its surfaces, cancelled when their data goes, and released.
#include <gtest/gtest.h>
#include <atomic>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/manager/NavMeshBuildManager.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"
#include "tools/navbake/NavBake.h"

namespace navmeshbuildmanagertests
{
using namespace navruntimetestsupport;

int g_Finished = 0;
void CountFinished(void*)
{
    ++g_Finished;
}
void NoHook(ManagedBehaviour*, void*) {}

NavMeshBuildOperation* MakeOperation(NavMeshData* target)
{
    NavMeshBuildOperation* op = new (kMemAI, 16, __FILE__, __LINE__) NavMeshBuildOperation(kMemAI);
    op->target = target;
    op->result = new (kMemAI, 16, __FILE__, __LINE__) NavMeshBuildResult();
    if (target != nullptr)
        op->result->settings = target->m_NavMeshBuildSettings;
    op->sourceBounds = AABB(Vector3f(12, 0, 4), Vector3f(4, 1, 4));
    op->SetCompletionHook(&NoHook, nullptr, nullptr, &CountFinished);
    return op;
}

// The job of an operation that rebuilds the floor's second tile column with a ledge.
struct RebuildJob
{
    NavMeshBuildOperation* op;
    std::atomic<bool> sawCancel{false};
};
void RebuildTiles(void* userData)
{
    RebuildJob& job = *static_cast<RebuildJob*>(userData);
    NavMeshBuildResult& result = *job.op->result;
    navbake::Geometry geometry;
    geometry.AddFloor(8, 0, 16, 8, 1.0f);
    const navbake::Config config = navmeshtestsupport::BakeConfig();
    if (!result.IsCancelled())
        for (const navbake::Tile& tile : navbake::BakeTiles(geometry, config, 1, 0, 1, 0))
        {
            NavMeshTileData d;
            d.m_MeshData.assign(tile.blob.data(), tile.blob.data() + tile.blob.size());
            result.rebuiltTiles.push_back(d);
        }
    result.removeIndices.push_back(1);
    job.op->SetDone();
}
// A job that runs until its data is cancelled.
void WaitForCancel(void* userData)
{
    RebuildJob& job = *static_cast<RebuildJob*>(userData);
    while (!job.op->result->IsCancelled())
    {
    }
    job.sawCancel = true;
    job.op->SetDone();
}

struct BuildTest : ::testing::Test
{
    NavMeshManager& m = GetNavMeshManager();
    NavMeshBuildManager& b = *GetNavMeshManager().GetBuildManager();
    void SetUp() override
    {
        g_Finished = 0;
        ClearLogged();
        SetPlayMode(true);
    }
    void TearDown() override
    {
        // Tests that read the log without clearing it first run after these.
        ClearLogged();
        EXPECT_TRUE(b.GetOperations().empty());
        EXPECT_EQ(nullptr, m.GetNavMesh());
    }
};
} // namespace navmeshbuildmanagertests

using navmeshbuildmanagertests::BuildTest;

TEST_F(BuildTest, AFinishedOperationIsFoldedInAndReleasedWhileAnUnfinishedOneKeepsItsPlace)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshbuildmanagertests;
    b.PollOperations();
    NavMeshData* data = s::MakeFloorData(0, 0, 16, 8);
    ASSERT_EQ(2u, data->m_NavMeshTiles.size());
    m.AddDataInstance(1, data);
    NavMesh& mesh = *m.GetNavMesh();
    const uint64_t kept = m.GetSurfaces()[0].tileRefs[0];

    NavMeshBuildOperation* waiting = t::MakeOperation(data);
    NavMeshBuildOperation* rebuild = t::MakeOperation(data);
    rebuild->result->settings.agentClimb = 0.55f;
    NavMeshBuildTilePayload* payload = new (kMemAI, 16, __FILE__, __LINE__) NavMeshBuildTilePayload(kMemAI);
    payload->Retain();
    rebuild->result->tileWork.push_back(payload);
    rebuild->Retain();
    b.AddOperation(waiting);
    b.AddOperation(rebuild);
    t::RebuildJob job{rebuild};
    ScheduleJob(rebuild->result->fence, &t::RebuildTiles, &job);
    SyncFenceKeep(rebuild->result->fence);
    ASSERT_TRUE(rebuild->IsDone());

    b.PollOperations();
    ASSERT_EQ(1u, b.GetOperations().size());
    EXPECT_EQ(waiting, b.GetOperations()[0]);
    EXPECT_EQ(1, t::g_Finished);
    EXPECT_EQ(1, rebuild->GetRefCount());
    EXPECT_EQ(nullptr, rebuild->result);
    EXPECT_EQ(1, payload->refCount.load());
    // Tile 1 went; the baked ledge tile came in after the kept one.
    ASSERT_EQ(2u, data->m_NavMeshTiles.size());
    EXPECT_EQ(kept, m.GetSurfaces()[0].tileRefs[0]);
    const uint64_t added = m.GetSurfaces()[0].tileRefs[1];
    ASSERT_NE(0u, added);
    EXPECT_EQ(data->m_NavMeshTiles[1].m_MeshData.data(), mesh.TileFromRef(added)->data);
    EXPECT_FLOAT_EQ(0.55f, data->m_NavMeshBuildSettings.agentClimb);
    EXPECT_EQ(Vector3f(12, 0, 4), data->m_SourceBounds.center);
    Vector3f nearest;
    ASSERT_NE(0u, mesh.FindNearestPoly(0, Vector3f(12, 1, 4), Vector3f(0.5f, 0.5f, 0.5f), &nearest));
    EXPECT_NEAR(1.0f, nearest.y, 0.2f);
    rebuild->Release();
    payload->Release();

    waiting->SetDone();
    b.PollOperations();
    EXPECT_EQ(2, t::g_Finished);
    m.RemoveDataInstance(1);
    s::DestroyData(data);
}

TEST_F(BuildTest, AnEmptyResultChangesNothingButIsStillFreed)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshbuildmanagertests;
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    const float climb = data->m_NavMeshBuildSettings.agentClimb;
    const Vector3f centre = data->m_SourceBounds.center;
    NavMeshBuildOperation* op = t::MakeOperation(data);
    op->result->settings.agentClimb = climb + 1.0f;
    NavMeshBuildTilePayload* payload = new (kMemAI, 16, __FILE__, __LINE__) NavMeshBuildTilePayload(kMemAI);
    payload->Retain();
    op->result->tileWork.push_back(payload);
    op->SetDone();
    b.AddOperation(op);
    b.PollOperations();
    EXPECT_TRUE(b.GetOperations().empty());
    EXPECT_EQ(1, t::g_Finished);
    EXPECT_EQ(1, payload->refCount.load());
    EXPECT_FLOAT_EQ(climb, data->m_NavMeshBuildSettings.agentClimb);
    EXPECT_EQ(centre, data->m_SourceBounds.center);
    payload->Release();
    s::DestroyData(data);
}

TEST_F(BuildTest, DestroyingTheDataCancelsItsRunningBuildAndTheResultIsOnlyFreed)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshbuildmanagertests;
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    NavMeshData* other = s::MakeFloorData(0, 0, 8, 8);
    NavMeshBuildOperation* op = t::MakeOperation(data);
    NavMeshBuildOperation* untouched = t::MakeOperation(other);
    b.AddOperation(op);
    b.AddOperation(untouched);
    t::RebuildJob job{op};
    ScheduleJob(op->result->fence, &t::WaitForCancel, &job);
    // The job ends only once the flag is set, so the wait below it cannot return before.
    s::DestroyData(data);
    EXPECT_TRUE(job.sawCancel.load());
    ASSERT_EQ(2u, b.GetOperations().size());
    EXPECT_EQ(nullptr, op->target);
    EXPECT_EQ(other, untouched->target);
    EXPECT_FALSE(untouched->result->IsCancelled());
    b.PollOperations();
    EXPECT_EQ(1u, b.GetOperations().size());
    EXPECT_EQ(1, t::g_Finished);
    untouched->SetDone();
    b.PollOperations();
    s::DestroyData(other);
}

TEST_F(BuildTest, ADestroyedManagerReleasesItsPendingOperationsWithTheirResults)
{
    namespace t = navmeshbuildmanagertests;
    NavMeshBuildManager* local = new (kMemAI, 16, __FILE__, __LINE__) NavMeshBuildManager();
    EXPECT_FALSE(local->HasJobQueue());
    local->GetBuildJobQueue();
    EXPECT_TRUE(local->HasJobQueue());
    NavMeshBuildOperation* op = t::MakeOperation(nullptr);
    NavMeshBuildTilePayload* payload = new (kMemAI, 16, __FILE__, __LINE__) NavMeshBuildTilePayload(kMemAI);
    payload->Retain();
    op->result->tileWork.push_back(payload);
    op->Retain();
    local->AddOperation(op);
    QUARN_DELETE(local, kMemAI);
    EXPECT_EQ(1, op->GetRefCount());
    // Never integrated: the completion hook did not run.
    EXPECT_EQ(0, t::g_Finished);
    op->Release();
    EXPECT_EQ(1, payload->refCount.load());
    payload->Release();
}
