// Static batching: StaticBatchCombiner::CombineGameObjects over 400 objects of 150 vertices
// (one material, so one batch of 60000 vertices) against a minimal hand loop that transforms
// the same positions, concatenates the same indices with memcpy and keeps the boxes the combined
// mesh must carry (each object's sub-mesh box and the whole box) in the same pass. Restoring the
// objects between runs is not timed. Target: at most 3x.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/StaticBatchCombiner.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "platform/managed/Runtime.h"

namespace benchstaticbatch
{
const int kObjects = 400;
const int kVertices = 150;

struct Scene
{
    Mesh* mesh = nullptr;
    std::vector<GameObject*> objects;
    std::vector<Vector3f> positions;
    std::vector<uint16_t> indices;
    std::vector<Matrix4x4f> matrices;
};

Scene& GetScene()
{
    static Scene scene = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterMeshClass();
        RegisterShaderClasses();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        RegisterMeshScriptingCalls();

        Scene s;
        for (int v = 0; v < kVertices; ++v)
            s.positions.push_back(Vector3f(float(v % 10), float(v / 10), 0.0f));
        std::vector<int32_t> tris;
        for (int t = 1; t + 1 < kVertices; ++t)
        {
            tris.push_back(0);
            tris.push_back(t);
            tris.push_back(t + 1);
        }
        for (int32_t i : tris)
            s.indices.push_back(uint16_t(i));
        s.mesh = static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), 0, kMemBaseObject, kCreateObjectDefault));
        s.mesh->Reset();
        s.mesh->SetVertices(s.positions.data(), s.positions.size());
        s.mesh->SetIndicesFrom32(tris.data(), uint32_t(tris.size()), 0, kMeshTopologyTriangles, true);
        Material* material = static_cast<Material*>(
            Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
        const int32_t materialID = material->GetInstanceID();
        for (int i = 0; i < kObjects; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("prop", "Transform", nullptr);
            MeshFilter* filter = static_cast<MeshFilter*>(
                Object::Produce(TypeOf<MeshFilter>(), 0, kMemBaseObject, kCreateObjectDefault));
            filter->Reset();
            go->AddComponentInternal(filter);
            // Every object starts on the source mesh (the first timed run combined nothing without it).
            filter->SetSharedMesh(s.mesh->GetInstanceID());
            MeshRenderer* renderer = static_cast<MeshRenderer*>(
                Object::Produce(TypeOf<MeshRenderer>(), 0, kMemBaseObject, kCreateObjectDefault));
            renderer->Reset();
            go->AddComponentInternal(renderer);
            go->Activate();
            go->QueryComponent<Transform>()->SetPosition(Vector3f(float(i % 20) * 12.0f, float(i / 20) * 16.0f, 0.0f));
            renderer->SetSharedMaterials(&materialID, 1);
            s.objects.push_back(go);
            s.matrices.push_back(go->QueryComponent<Transform>()->GetLocalToWorldMatrix());
        }
        return s;
    }();
    return scene;
}

// Puts every object back on the source mesh, out of any batch, and drops the combined mesh.
void Restore(Scene& s)
{
    Mesh* combined = nullptr;
    for (GameObject* go : s.objects)
    {
        MeshFilter* filter = go->QueryComponent<MeshFilter>();
        if (filter->GetSharedMeshPtr() != s.mesh)
            combined = filter->GetSharedMeshPtr();
        filter->SetSharedMesh(s.mesh->GetInstanceID());
        go->QueryComponent<Renderer>()->ClearStaticBatchInfo();
    }
    if (combined != nullptr)
        DestroyObjectImmediate(combined, true);
}

void BM_StaticBatchCombine(benchmark::State& state)
{
    Scene& s = GetScene();
    std::vector<GameObject*> order(s.objects);
    for (auto _ : state)
    {
        StaticBatchCombiner::CombineGameObjects(order.data(), int(order.size()), nullptr, false);
        state.PauseTiming();
        Restore(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StaticBatchCombine)->Unit(benchmark::kMicrosecond);

// The hand loop's output beside the engine's: the combined positions and indices, each object's
// box (its sub-mesh's bounds in the combined mesh) and the whole box (the mesh's bounds).
struct HandOutput
{
    std::vector<Vector3f> vertices;
    std::vector<uint16_t> indices;
    std::vector<MinMaxAABB> objectBoxes;
    MinMaxAABB box;
};

// The first `count` objects (all by default).
void HandCombine(const Scene& s, HandOutput& out, int count = kObjects)
{
    Vector3f* v = out.vertices.data();
    uint16_t* indices = out.indices.data();
    MinMaxAABB whole;
    for (int i = 0; i < count; ++i)
    {
        // The matrix product written out (as MultiplyPoint3 computes it, term for term): the
        // out-of-line call would make every box register go through memory.
        const float* m = s.matrices[size_t(i)].m_Data;
        const float inf = std::numeric_limits<float>::infinity();
        float mnx = inf, mny = inf, mnz = inf, mxx = -inf, mxy = -inf, mxz = -inf;
        for (int k = 0; k < kVertices; ++k)
        {
            const Vector3f& q = s.positions[size_t(k)];
            const Vector3f p(m[0] * q.x + m[4] * q.y + m[8] * q.z + m[12], m[1] * q.x + m[5] * q.y + m[9] * q.z + m[13],
                             m[2] * q.x + m[6] * q.y + m[10] * q.z + m[14]);
            mnx = std::min(mnx, p.x);
            mny = std::min(mny, p.y);
            mnz = std::min(mnz, p.z);
            mxx = std::max(mxx, p.x);
            mxy = std::max(mxy, p.y);
            mxz = std::max(mxz, p.z);
            std::memcpy(v++, &p, sizeof(p));
        }
        const MinMaxAABB box(Vector3f(mnx, mny, mnz), Vector3f(mxx, mxy, mxz));
        out.objectBoxes[size_t(i)] = box;
        whole.Encapsulate(box.min);
        whole.Encapsulate(box.max);
        std::memcpy(indices, s.indices.data(), s.indices.size() * sizeof(uint16_t));
        const uint16_t offset = uint16_t(i * kVertices);
        for (size_t k = 0; k < s.indices.size(); ++k)
            indices[k] = uint16_t(indices[k] + offset);
        indices += s.indices.size();
    }
    out.box = whole;
}

bool Near(const Vector3f& a, const Vector3f& b)
{
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

void BM_HandTransformAndConcatenate(benchmark::State& state)
{
    Scene& s = GetScene();
    HandOutput out;
    out.vertices.resize(size_t(kObjects) * kVertices);
    out.indices.resize(size_t(kObjects) * s.indices.size());
    out.objectBoxes.resize(size_t(kObjects));
    // Same output as the engine: its combined mesh's bounds are the hand loop's whole box.
    {
        std::vector<GameObject*> order(s.objects);
        StaticBatchCombiner::CombineGameObjects(order.data(), int(order.size()), nullptr, false);
        const Mesh* combined = s.objects[0]->QueryComponent<MeshFilter>()->GetSharedMeshPtr();
        HandCombine(s, out);
        const AABB bounds = combined != nullptr ? combined->GetLocalAABB() : AABB();
        const bool same = combined != nullptr && combined != s.mesh && Near(bounds.GetMin(), out.box.min) &&
                          Near(bounds.GetMax(), out.box.max) && int(combined->GetVertexCount()) == kObjects * kVertices;
        Restore(s);
        if (!same)
            state.SkipWithError("the hand loop's output differs from the engine's combined mesh");
    }
    for (auto _ : state)
    {
        HandCombine(s, out);
        benchmark::DoNotOptimize(out.vertices.data());
        benchmark::DoNotOptimize(out.indices.data());
        benchmark::DoNotOptimize(out.objectBoxes.data());
        benchmark::DoNotOptimize(&out.box);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HandTransformAndConcatenate)->Unit(benchmark::kMicrosecond);

// Both alternating in one run (the scene restored untimed after each combine): "ratio" is the
// combiner's time over the hand loop's, for the first 400, 25 and 100 objects (400 of 150
// vertices nearly fill one combined mesh's 16-bit indices: the sizes go down from there).
void BM_CombineOverHandLoop(benchmark::State& state)
{
    Scene& s = GetScene();
    const int count = int(state.range(0));
    std::vector<GameObject*> order(s.objects.begin(), s.objects.begin() + count);
    HandOutput out;
    out.vertices.resize(size_t(kObjects) * kVertices);
    out.indices.resize(size_t(kObjects) * s.indices.size());
    out.objectBoxes.resize(size_t(kObjects));
    bool combined = false;
    BenchPair(
        state, 3.0,
        [&] {
            if (combined)
                Restore(s);
            combined = false;
        },
        [&] {
            StaticBatchCombiner::CombineGameObjects(order.data(), int(order.size()), nullptr, false);
            combined = true;
        },
        [&] {
            HandCombine(s, out, count);
            benchmark::DoNotOptimize(out.vertices.data());
            benchmark::DoNotOptimize(out.indices.data());
            benchmark::DoNotOptimize(out.objectBoxes.data());
            benchmark::DoNotOptimize(&out.box);
            benchmark::ClobberMemory();
        });
    if (combined)
        Restore(s);
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_CombineOverHandLoop)
    ->Arg(kObjects)
    ->Arg(kObjects / 16)
    ->Arg(kObjects / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace benchstaticbatch

BENCHMARK_MAIN();
