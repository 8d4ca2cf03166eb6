// LOD selection: CalculateLODMasks over 100,000 groups of three levels against a hand loop that
// computes each group's camera distance and compares it with the switch distances; both also
// alternate in one run (that pair also over 6,250 and 25,000 groups).
#include "bench/BenchPrograms.h"
#include "BenchPair.h"

#include <cmath>
#include <map>
#include <vector>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/lod/LODGroupManager.h"

namespace bench_lod
{
const uint32_t kGroups = 100000;

struct Scene
{
    LODGroup* group = nullptr;
    LODGroupManager* manager = nullptr;
    std::vector<uint8_t> masks;
    std::vector<float> fades;
    uint32_t count;
    explicit Scene(uint32_t groups = kGroups) : count(groups)
    {
        group = QUARN_NEW(LODGroup, kMemBaseObject)(kMemBaseObject);
        LOD levels[3];
        levels[0].screenRelativeHeight = 0.6f;
        levels[1].screenRelativeHeight = 0.3f;
        levels[2].screenRelativeHeight = 0.1f;
        group->GetLODs().assign(levels, levels + 3);
        manager = QUARN_NEW(LODGroupManager, kMemRenderer)(kMemRenderer);
        manager->Reserve(count + 1);
        for (uint32_t i = 0; i < count; ++i)
        {
            const Vector3f p(float(i % 1000), 0.0f, float(i / 1000));
            manager->AddLODGroup(*group, p, false, 2.0f);
        }
        masks.assign(count + 1, 0);
        fades.assign(count + 1, 0.0f);
    }
};

Scene& GetScene(uint32_t groups = kGroups)
{
    static std::map<uint32_t, Scene> scenes;
    return scenes.try_emplace(groups, groups).first->second;
}

void BM_CalculateLODMasks(benchmark::State& state)
{
    Scene& s = GetScene();
    CameraLODParameters parameters;
    parameters.fieldOfView = 60.0f;
    parameters.cameraPosition = Vector3f(500.0f, 10.0f, 50.0f);
    for (auto _ : state)
    {
        s.manager->CalculateLODMasks(parameters, s.masks.data(), s.fades.data(), 0.016f);
        benchmark::DoNotOptimize(s.masks.data());
    }
}
BENCHMARK(BM_CalculateLODMasks)->Unit(benchmark::kMicrosecond);

void HandLoopSelection(Scene& s, const Vector3f& camera, float k)
{
    for (uint32_t i = 1; i <= s.count; ++i)
    {
        const LODGroupEntry& e = s.manager->GetEntry(i);
        const Vector3f d = e.worldReferencePoint - camera;
        const float c = k * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        uint8_t mask = 0;
        for (int j = 0; j < e.lodCount; ++j)
            if (c < e.switchDistances[j])
            {
                mask = uint8_t(1u << j);
                break;
            }
        s.masks[i] = mask;
    }
    benchmark::DoNotOptimize(s.masks.data());
}

void BM_HandLoopSelection(benchmark::State& state)
{
    Scene& s = GetScene();
    const Vector3f camera(500.0f, 10.0f, 50.0f);
    const float k = 2.0f * std::tan(60.0f / 360.0f * 3.1415927f);
    for (auto _ : state)
        HandLoopSelection(s, camera, k);
}
BENCHMARK(BM_HandLoopSelection)->Unit(benchmark::kMicrosecond);

// Both alternating in one run, checked first to select the same levels: "ratio" is the manager's
// time over the hand loop's. The argument is the groups (the first rows of the same grid).
void BM_LODMasksOverHandLoop(benchmark::State& state)
{
    Scene& s = GetScene(uint32_t(state.range(0)));
    CameraLODParameters parameters;
    parameters.fieldOfView = 60.0f;
    parameters.cameraPosition = Vector3f(500.0f, 10.0f, 50.0f);
    const float k = 2.0f * std::tan(60.0f / 360.0f * 3.1415927f);
    s.manager->CalculateLODMasks(parameters, s.masks.data(), s.fades.data(), 0.016f);
    const auto engine = s.masks;
    HandLoopSelection(s, parameters.cameraPosition, k);
    if (engine != s.masks)
    {
        state.SkipWithError("the manager and the hand loop select different levels");
        return;
    }
    BenchPair(
        state, 1.3, [] {},
        [&] {
            s.manager->CalculateLODMasks(parameters, s.masks.data(), s.fades.data(), 0.016f);
            benchmark::DoNotOptimize(s.masks.data());
        },
        [&] { HandLoopSelection(s, parameters.cameraPosition, k); });
    BenchWorkSize(state, double(s.count));
}
BENCHMARK(BM_LODMasksOverHandLoop)
    ->Arg(kGroups)
    ->Arg(kGroups / 16)
    ->Arg(kGroups / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bench_lod

BENCHMARK_MAIN();
