// The mesh script layer: Mesh.vertices of 60,000 vertices read and written through the managed
// members (readability check, channel test, internal call, array allocation and copy) against
// memcpy of the same bytes (target: at most 1.5x); WeldVertexPositions on 60,000 vertices of
// which a third repeat earlier ones against a minimal loop over std::unordered_map keyed by the
// position bits (target: at least as fast). Both sides run in one benchmark; the ratio is
// reported. Both pairs also at 3,750 and 15,000 vertices (the weld's 16-bit indices hold no 4x).
#include "bench/BenchPrograms.h"
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "BenchPair.h"
#include "bench/BenchMeshScripting.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/VertexWelding.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace benchmeshscript
{
const int kVertices = 60000;

void Start()
{
    benchmeshscripting::StartMeshScriptingWorld(&RegisterMeshScriptingCalls);
}
using benchmeshscripting::Seconds;

void BM_MeshVerticesGetSet(benchmark::State& state)
{
    Start();
    const int vertices = int(state.range(0));
    managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
    managed::Ref<managed::Array> input = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), vertices);
    for (int i = 0; i < vertices; ++i)
        input->Data<QuarnEngine::Vector3>()[i] = QuarnEngine::Vector3(float(i % 97), float(i / 97), float(i & 7));
    mesh->set_vertices(input.Get());
    const size_t bytes = size_t(vertices) * sizeof(QuarnEngine::Vector3);
    std::vector<uint8_t> source(bytes), target(bytes);
    std::memcpy(source.data(), input->GetData(), bytes);
    {
        // The members hand back what was set: the bytes both sides copy.
        managed::LocalScope scope;
        managed::Ref<managed::Array> back = mesh->get_vertices();
        if (back->GetLength() != uint64_t(vertices) || std::memcmp(back->GetData(), source.data(), bytes) != 0)
        {
            state.SkipWithError("the mesh does not hand back the vertices set");
            return;
        }
    }
    double managedSeconds = 0, copySeconds = 0, getSeconds = 0;
    for (auto _ : state)
    {
        // The arrays handed out are the caller's locals: released when its scope ends (as the
        // collector frees what nothing sees), not kept for the whole run.
        managed::LocalScope scope;
        managed::Ref<managed::Array> read;
        getSeconds += Seconds([&] { read = mesh->get_vertices(); });
        managedSeconds += Seconds([&] {
            managed::Ref<managed::Array> again = mesh->get_vertices();
            benchmark::DoNotOptimize(again->GetData());
            mesh->set_vertices(read.Get());
        });
        copySeconds += Seconds([&] {
            // The bytes out of the mesh into a new array, and back.
            std::vector<uint8_t> fresh(bytes);
            std::memcpy(fresh.data(), source.data(), bytes);
            benchmark::DoNotOptimize(fresh.data());
            std::memcpy(target.data(), fresh.data(), bytes);
            benchmark::ClobberMemory();
        });
    }
    state.counters["managed_us"] = managedSeconds * 1e6 / double(state.iterations());
    state.counters["get_us"] = getSeconds * 1e6 / double(state.iterations());
    state.counters["memcpy_us"] = copySeconds * 1e6 / double(state.iterations());
    BenchRatio(state, "ratio", managedSeconds / copySeconds, 1.5);
    BenchWorkSize(state, double(vertices));
    DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(mesh.Get())), true);
}
BENCHMARK(BM_MeshVerticesGetSet)
    ->Arg(kVertices)
    ->Arg(kVertices / 16)
    ->Arg(kVertices / 4)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// Two thirds distinct positions (40,000 of 60,000), then a third repeats of earlier ones, in a
// scrambled order.
void MakeWeldInput(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices, int vertices = kVertices)
{
    const int distinct = vertices / 3 * 2;
    positions.clear();
    for (int i = 0; i < distinct; ++i)
        positions.push_back(Vector3f(float(i % 211) * 0.25f, float(i / 211) * 0.5f, float((i * 7) % 13)));
    for (int i = distinct; i < vertices; ++i)
    {
        const Vector3f repeat = positions[size_t((int64_t(i - distinct) * 7919) % distinct)]; // a copy: the array may grow
        positions.push_back(repeat);
    }
    indices.clear();
    for (int i = 0; i < vertices; ++i)
        indices.push_back(uint16_t((int64_t(i) * 48271) % vertices));
}

struct BitsHash
{
    size_t operator()(const Vector3f& p) const
    {
        uint32_t b[3];
        std::memcpy(b, &p, sizeof(b));
        return size_t(b[0]) * 73856093u ^ size_t(b[1]) * 19349663u ^ size_t(b[2]) * 83492791u;
    }
};
struct BitsEqual
{
    bool operator()(const Vector3f& a, const Vector3f& b) const { return std::memcmp(&a, &b, sizeof(a)) == 0; }
};

void BM_WeldVertices(benchmark::State& state)
{
    dynamic_array<Vector3f> positions(kMemDefault);
    dynamic_array<uint16_t> indices(kMemDefault), remap(kMemDefault);
    dynamic_array<Vector3f> handPositions(kMemDefault);
    dynamic_array<uint16_t> handIndices(kMemDefault);
    const int vertices = int(state.range(0));
    double weldSeconds = 0, handSeconds = 0;
    for (auto _ : state)
    {
        MakeWeldInput(positions, indices, vertices);
        MakeWeldInput(handPositions, handIndices, vertices);
        weldSeconds += Seconds([&] { benchmark::DoNotOptimize(WeldVertexPositions(positions, indices, remap)); });
        handSeconds += Seconds([&] {
            std::unordered_map<Vector3f, uint16_t, BitsHash, BitsEqual> seen;
            std::vector<uint16_t> handRemap(handPositions.size());
            uint16_t written = 0;
            for (size_t i = 0; i < handPositions.size(); ++i)
            {
                auto found = seen.emplace(handPositions[i], written);
                if (found.second)
                    handPositions[written++] = handPositions[i];
                handRemap[i] = found.first->second;
            }
            handPositions.resize_uninitialized(written);
            for (uint16_t& index : handIndices)
                index = handRemap[index];
            benchmark::DoNotOptimize(handIndices.data());
        });
        // The same number of positions left, and every index naming the same position.
        bool same = positions.size() == handPositions.size() && indices.size() == handIndices.size();
        for (size_t k = 0; same && k < indices.size(); ++k)
            same = indices[k] < positions.size() && handIndices[k] < handPositions.size() &&
                   BitsEqual()(positions[indices[k]], handPositions[handIndices[k]]);
        if (!same)
        {
            state.SkipWithError("the two welds disagree");
            break;
        }
    }
    state.counters["weld_us"] = weldSeconds * 1e6 / double(state.iterations());
    state.counters["unordered_map_us"] = handSeconds * 1e6 / double(state.iterations());
    BenchRatio(state, "ratio", weldSeconds / handSeconds, 1.0);
    BenchWorkSize(state, double(vertices));
}
BENCHMARK(BM_WeldVertices)
    ->Arg(kVertices)
    ->Arg(kVertices / 16)
    ->Arg(kVertices / 4)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
} // namespace benchmeshscript

BENCHMARK_MAIN();
