// 200 agents at avoidance quality 4 walking between random points on an 8 x 8 tile floor with
// pillars, 300 updates at dt 1/30: CrowdSimulation::Update on one worker against dtCrowd::update
// on the packaged navmesh built from the same Recast output, with adaptive sampling of 7
// divisions, 3 rings and depth 3. Each iteration builds a fresh crowd outside the timing.
// The argument is the processors the case runs on, the job system made for them (one worker
// fewer, at least one): the update plans its ranges from the queue as in the player (the calling
// thread helps while it waits on each phase), so 1 against 4 is the update's scaling; the job
// system is made outside the timing. Time is
// wall time and CPU is every thread's, so the workers' share counts on one core too.
#include "bench/BenchPrograms.h"
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <memory>
#include <vector>
#include "bench/BenchNavGrid.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/player/jobs/JobQueue.h"
#include "BenchJobCores.h"
#include "tools/navbake/NavBake.h"

namespace
{
const int kGrid = 8;
const int kAgents = 200;
const int kUpdates = 300;

struct CrowdWorld
{
    navbake::Config config;
    std::vector<navbake::Tile> tiles;
    NavMesh mesh;
    dtNavMesh* dmesh = nullptr;
    std::vector<Vector3f> starts, goals;
};

CrowdWorld& GetCrowdWorld()
{
    static CrowdWorld* world = [] {
        CrowdWorld* w = new CrowdWorld;
        w->config.detourData = true;
        const float size = benchnav::BakeObstacleGrid(kGrid, w->config, w->tiles, w->mesh, &w->dmesh);
        NavMeshQuery query(&w->mesh, 1024);
        QueryFilter filter;
        unsigned seed = 4242;
        auto next = [&seed, size] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % 10000 / 10000.0f * size;
        };
        while (int(w->starts.size()) < kAgents)
        {
            const Vector3f a(next(), 0.2f, next()), b(next(), 0.2f, next());
            PolygonRef ra = 0, rb = 0;
            Vector3f pa, pb;
            query.FindNearestPoly(a, Vector3f(1, 2, 1), filter, &ra, &pa);
            query.FindNearestPoly(b, Vector3f(1, 2, 1), filter, &rb, &pb);
            if (ra == 0 || rb == 0)
                continue;
            w->starts.push_back(pa);
            w->goals.push_back(pb);
        }
        return w;
    }();
    return *world;
}

void BM_CrowdUpdate(benchmark::State& state)
{
    CrowdWorld& w = GetCrowdWorld();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), false);
    if (!jobs.Ok())
        return;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<CrowdSimulation> crowd(new CrowdSimulation());
        crowd->Init(kAgents);
        crowd->InitQueries(&w.mesh, nullptr, 2048);
        crowd->m_JobWorkerCount = -1;
        for (int q = 0; q < kAvoidanceQualityLevels; ++q)
            crowd->SetAvoidanceParams(q, AvoidanceQualityParams{0.7f, 0.2f, 0.1f, 2.0f, 7, 3, 3});
        MemberSettings s;
        s.radius = 0.5f;
        s.maxSpeed = 3.5f;
        s.avoidanceQuality = 4;
        s.updateFlags = kMemberObstacleAvoidance | kMemberAutoBraking | kMemberAutoRepath;
        for (int i = 0; i < kAgents; ++i)
        {
            const CrowdHandle h = crowd->CreateAgent(w.starts[size_t(i)], 0xFFFFFFFFu, 0, s);
            crowd->SetAgentDestination(h, w.goals[size_t(i)]);
        }
        state.ResumeTiming();
        for (int u = 0; u < kUpdates; ++u)
            crowd->Update(1.0f / 30.0f);
        state.PauseTiming();
        crowd.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CrowdUpdate)->ArgName("processors")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

void BM_PackagedCrowdBaseline(benchmark::State& state)
{
    CrowdWorld& w = GetCrowdWorld();
    for (auto _ : state)
    {
        state.PauseTiming();
        dtCrowd* crowd = dtAllocCrowd();
        crowd->init(kAgents, 0.5f, w.dmesh);
        dtObstacleAvoidanceParams p{};
        p.velBias = 0.7f;
        p.weightDesVel = 0.2f;
        p.weightCurVel = 0.1f;
        p.weightSide = 0.0f;
        p.weightToi = 2.0f;
        p.horizTime = 2.0f;
        p.gridSize = 33;
        p.adaptiveDivs = 7;
        p.adaptiveRings = 3;
        p.adaptiveDepth = 3;
        for (int i = 0; i < 8; ++i)
            crowd->setObstacleAvoidanceParams(i, &p);
        dtCrowdAgentParams ap{};
        ap.radius = 0.5f;
        ap.height = 2.0f;
        ap.maxAcceleration = 8.0f;
        ap.maxSpeed = 3.5f;
        ap.collisionQueryRange = 0.5f * 12.0f;
        ap.pathOptimizationRange = 0.5f * 30.0f;
        ap.separationWeight = 2.0f;
        ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION |
                         DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
        ap.obstacleAvoidanceType = 3;
        const dtNavMeshQuery* nq = crowd->getNavMeshQuery();
        const float ext[3] = {1, 2, 1};
        for (int i = 0; i < kAgents; ++i)
        {
            const int idx = crowd->addAgent(&w.starts[size_t(i)].x, &ap);
            dtPolyRef ref = 0;
            float nearest[3];
            nq->findNearestPoly(&w.goals[size_t(i)].x, ext, crowd->getFilter(0), &ref, nearest);
            if (idx >= 0 && ref != 0)
                crowd->requestMoveTarget(idx, ref, nearest);
        }
        state.ResumeTiming();
        for (int u = 0; u < kUpdates; ++u)
            crowd->update(1.0f / 30.0f, nullptr);
        state.PauseTiming();
        dtFreeCrowd(crowd);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PackagedCrowdBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();
} // namespace

BENCHMARK_MAIN();
