// 200 agents' destinations served through CrowdSimulation::ServePathQueue (100 iterations per
// update, until the queue is empty) against the same searches made directly (the nearest
// polygons of both ends, the sliced search run to the end, the corridor copied), in the same
// run, on an 8 x 8 tile floor with pillars. Each round alternates between two sets of goals so
// that every destination needs a new search.
#include "bench/BenchPrograms.h"
#include <random>
#include <vector>
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "tools/navbake/NavBake.h"
#include "bench/BenchNavGrid.h"

namespace
{
const int kGrid = 8;
const int kAgents = 200;

struct QueueWorld
{
    navbake::Config config;
    std::vector<navbake::Tile> tiles;
    NavMesh mesh;
    CrowdSimulation crowd;
    std::vector<CrowdHandle> agents;
    std::vector<Vector3f> starts;
    std::vector<Vector3f> goals[2];
    NavMeshQuery* direct = nullptr;
};

QueueWorld& GetQueueWorld()
{
    static QueueWorld* world = [] {
        QueueWorld* w = new QueueWorld;
        const float size = benchnav::BakeObstacleGrid(kGrid, w->config, w->tiles, w->mesh, nullptr);
        w->crowd.Init(kAgents);
        w->crowd.InitQueries(&w->mesh, nullptr, 4096);
        w->direct = new NavMeshQuery(&w->mesh, 4096);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> coordinate(1.0f, size - 1.0f);
        MemberSettings params;
        params.radius = 0.5f;
        while (int(w->agents.size()) < kAgents)
        {
            const Vector3f p(coordinate(random), 0, coordinate(random));
            const CrowdHandle h = w->crowd.CreateAgent(p, 0xFFFFFFFFu, 0, params);
            if (h == 0)
                continue;
            w->agents.push_back(h);
            w->starts.push_back(w->crowd.AgentFromHandle(h)->simulatedPosition);
            for (std::vector<Vector3f>& set : w->goals)
                set.push_back(Vector3f(coordinate(random), 0, coordinate(random)));
        }
        return w;
    }();
    return *world;
}

void BM_ServePathQueue(benchmark::State& state)
{
    QueueWorld& w = GetQueueWorld();
    int round = 0;
    size_t polygons = 0;
    for (auto _ : state)
    {
        const std::vector<Vector3f>& goals = w.goals[round++ & 1];
        for (size_t k = 0; k < w.agents.size(); ++k)
            w.crowd.SetAgentDestination(w.agents[k], goals[k]);
        while (!w.crowd.GetPathQueue().empty())
            w.crowd.ServePathQueue();
        polygons += w.crowd.AgentFromHandle(w.agents[0])->corridor.path.size();
    }
    benchmark::DoNotOptimize(polygons);
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_ServePathQueue)->Unit(benchmark::kMillisecond);

void BM_DirectSearches(benchmark::State& state)
{
    QueueWorld& w = GetQueueWorld();
    NavMeshQuery& q = *w.direct;
    QueryFilter filter;
    filter.agentTypeID = 0;
    const Vector3f extents(10.0f, 7.5f, 10.0f);
    std::vector<PolygonRef> path(4096);
    int round = 0;
    size_t polygons = 0;
    for (auto _ : state)
    {
        const std::vector<Vector3f>& goals = w.goals[round++ & 1];
        for (size_t k = 0; k < w.agents.size(); ++k)
        {
            PolygonRef start = 0, end = 0;
            Vector3f from, to;
            q.FindNearestPoly(w.starts[k], extents, filter, &start, &from);
            q.FindNearestPoly(goals[k], extents, filter, &end, &to);
            if (start == 0 || end == 0)
                continue;
            NavStatus status = q.BeginPathSearch(start, end, from, to, filter);
            while ((status & kNavInProgress) != 0)
                status = q.StepPathSearch(100, nullptr);
            int count = 0;
            if (NavStatusSucceeded(q.FinishPathSearch(&count)))
            {
                q.CopyPathSearchResult(path.data(), &count, int(path.size()));
                polygons += size_t(count);
            }
        }
    }
    benchmark::DoNotOptimize(polygons);
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_DirectSearches)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
