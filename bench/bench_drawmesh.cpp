// Graphics.DrawMesh of 1,000 quads a frame through the managed member (record filled, internal
// call, record checks, wrapper-to-native lookups, intermediate renderer queued) against queuing
// the same intermediate renderers with DrawMeshIntermediate directly. Both sides run in the same
// benchmark, frame by frame in turn, and clear the frame's renderers alike; before timing, each
// side is checked to queue a renderer. The ratio is reported (target: at most 1.5x). Also at 4,000
// and 16,000 quads a frame (fewer frames an iteration, the same draws).
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <vector>
#include "BenchPair.h"
#include "bench/BenchMeshScripting.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/SpatialApiRegistration.h"

namespace benchdrawmesh
{
void Start()
{
    benchmeshscripting::StartMeshScriptingWorld([] {
        QuarnEngine::RegisterSpatialApiClasses();
        RegisterGraphicsScriptingCalls();
        // The runtime's start-up makes the renderer pools; without them neither side queued
        // anything (both timed a call that gave up at once).
        InitializeIntermediateRenderers();
    });
}
using benchmeshscripting::Seconds;

void BM_DrawMeshManagedVsNative(benchmark::State& state)
{
    Start();
    managed::Ref<QuarnEngine::Mesh> wrapper = QuarnEngine::Mesh::Construct();
    Mesh* native = static_cast<Mesh*>(ScriptingObjectGetCachedPtr(wrapper.Get()));
    const int quads = int(state.range(0));
    const int frames = std::max(1, 50 * 1000 / quads);
    // The same transforms on both sides, made before the clocks run.
    std::vector<QuarnEngine::Matrix4x4> managedMatrices(quads, QuarnEngine::Matrix4x4::IdentityMatrix());
    std::vector<Matrix4x4f> nativeMatrices(quads);
    for (int i = 0; i < quads; ++i)
    {
        managedMatrices[i].m03 = float(i);
        nativeMatrices[i].SetIdentity();
        nativeMatrices[i].m_Data[12] = float(i);
    }
    // Both sides really queue renderers: a frame of each, every draw counted in the frame's list.
    {
        for (int i = 0; i < quads; ++i)
            QuarnEngine::Graphics::DrawMesh(wrapper.Get(), managedMatrices[i], nullptr, 0);
        const uint32_t managedQueued = GetGlobalIntermediateRenderers().GetCount();
        ClearGlobalIntermediateRenderers();
        for (int i = 0; i < quads; ++i)
            DrawMeshIntermediate(nativeMatrices[i], native, 0, 0, 1, true, 0, nullptr, 0, true, nullptr);
        const uint32_t nativeQueued = GetGlobalIntermediateRenderers().GetCount();
        ClearGlobalIntermediateRenderers();
        if (managedQueued != uint32_t(quads) || nativeQueued != uint32_t(quads))
        {
            state.SkipWithError("a side did not queue a renderer for every draw");
            DestroyObjectImmediate(native);
            return;
        }
    }
    double managedSeconds = 0, nativeSeconds = 0;
    for (auto _ : state)
    {
        // Frame by frame, the two sides in turn, so each finds the renderer pool and the frame's
        // list as the other left them (whole runs of 50 frames each made the second side slower).
        for (int f = 0; f < frames; ++f)
        {
            managedSeconds += Seconds([&] {
                for (int i = 0; i < quads; ++i)
                    QuarnEngine::Graphics::DrawMesh(wrapper.Get(), managedMatrices[i], nullptr, 0);
                ClearGlobalIntermediateRenderers();
            });
            nativeSeconds += Seconds([&] {
                for (int i = 0; i < quads; ++i)
                    benchmark::DoNotOptimize(
                        DrawMeshIntermediate(nativeMatrices[i], native, 0, 0, 1, true, 0, nullptr, 0, true, nullptr));
                ClearGlobalIntermediateRenderers();
            });
        }
    }
    const double draws = double(quads) * frames * double(state.iterations());
    state.counters["managed_ns"] = managedSeconds * 1e9 / draws;
    state.counters["native_ns"] = nativeSeconds * 1e9 / draws;
    BenchRatio(state, "ratio", managedSeconds / nativeSeconds, 1.5);
    BenchWorkSize(state, double(quads));
    DestroyObjectImmediate(native);
}
BENCHMARK(BM_DrawMeshManagedVsNative)->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(20)->Unit(benchmark::kMillisecond);
} // namespace benchdrawmesh

BENCHMARK_MAIN();
