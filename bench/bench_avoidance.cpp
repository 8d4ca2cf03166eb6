// AvoidanceSolver::ChooseVelocity at quality 4 (7 divisions, 3 rings, depth 3) against
// dtObstacleAvoidanceQuery::sampleVelocityAdaptive with the same pattern and weights (side weight
// 0, which the solver does not have), over 256 scenes of 8 moving circles and 8 wall segments
// around an agent at the origin. Both fill their primitives and sample in the timed loop.
#include "bench/BenchPrograms.h"
#include <recastnavigation/DetourObstacleAvoidance.h>
#include <memory>
#include <random>
#include <vector>
#include "engine/navigation/crowd/AvoidanceSolver.h"

namespace
{
struct AvoidScene
{
    Vector3f circlePos[8], circleVel[8];
    Vector3f wallA[8], wallB[8];
    Vector3f vel, dvel;
};

const std::vector<AvoidScene>& Scenes()
{
    static std::vector<AvoidScene> scenes = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-4.0f, 4.0f), v(-1.5f, 1.5f);
        std::vector<AvoidScene> out(256);
        for (AvoidScene& s : out)
        {
            for (int i = 0; i < 8; ++i)
            {
                s.circlePos[i] = Vector3f(pos(rng), 0, pos(rng));
                s.circleVel[i] = Vector3f(v(rng), 0, v(rng));
                const Vector3f c(pos(rng), 0, pos(rng));
                const Vector3f d(v(rng), 0, v(rng));
                s.wallA[i] = c - d;
                s.wallB[i] = c + d;
            }
            s.dvel = Vector3f(2, 0, 0);
            s.vel = Vector3f(1.5f, 0, 0.3f);
        }
        return out;
    }();
    return scenes;
}

void BM_AvoidanceSolver(benchmark::State& state)
{
    const std::vector<AvoidScene>& scenes = Scenes();
    std::unique_ptr<AvoidanceSolver> solver(new AvoidanceSolver());
    const AvoidanceQualityParams params{0.7f, 0.2f, 0.1f, 2.0f, 7, 3, 3};
    size_t k = 0;
    for (auto _ : state)
    {
        const AvoidScene& s = scenes[k++ & 255];
        solver->Reset(Vector3f(0, 0, 0), Quaternionf::identity(), 0.5f, 2.0f);
        for (int i = 0; i < 8; ++i)
            solver->AddMovingCircle(s.circlePos[i], s.circleVel[i], 0.5f, 0.5f);
        for (int i = 0; i < 8; ++i)
            solver->AddWall(s.wallA[i], s.wallB[i]);
        Vector3f out;
        benchmark::DoNotOptimize(solver->ChooseVelocity(out, s.vel, s.dvel, params, 2.0f, 2.0f));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_AvoidanceSolver);

void BM_AdaptiveSamplerBaseline(benchmark::State& state)
{
    const std::vector<AvoidScene>& scenes = Scenes();
    dtObstacleAvoidanceQuery* query = dtAllocObstacleAvoidanceQuery();
    query->init(8, 8);
    dtObstacleAvoidanceParams params{};
    params.velBias = 0.7f;
    params.weightDesVel = 0.2f;
    params.weightCurVel = 0.1f;
    params.weightSide = 0.0f;
    params.weightToi = 2.0f;
    params.horizTime = 2.0f;
    params.gridSize = 33;
    params.adaptiveDivs = 7;
    params.adaptiveRings = 3;
    params.adaptiveDepth = 3;
    const float origin[3] = {0, 0, 0};
    size_t k = 0;
    for (auto _ : state)
    {
        const AvoidScene& s = scenes[k++ & 255];
        query->reset();
        for (int i = 0; i < 8; ++i)
        {
            // The baseline's circles carry the agent's radius in the sampler, not in the circle.
            query->addCircle(&s.circlePos[i].x, 0.5f, &s.circleVel[i].x, &s.circleVel[i].x);
        }
        for (int i = 0; i < 8; ++i)
            query->addSegment(&s.wallA[i].x, &s.wallB[i].x);
        float nvel[3];
        benchmark::DoNotOptimize(
            query->sampleVelocityAdaptive(origin, 0.5f, 2.0f, &s.vel.x, &s.dvel.x, nvel, &params, nullptr));
        benchmark::DoNotOptimize(nvel[0]);
    }
    dtFreeObstacleAvoidanceQuery(query);
}
BENCHMARK(BM_AdaptiveSamplerBaseline);
} // namespace

BENCHMARK_MAIN();
