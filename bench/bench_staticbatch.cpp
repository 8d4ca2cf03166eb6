// Static batching: StaticBatchCombiner::CombineGameObjects over 400 objects of 150 vertices
// (one material, so one batch of 60000 vertices) against a minimal hand loop that transforms
// the same positions and concatenates the same indices with memcpy. Restoring the objects
// between runs is not timed. Target: at most 3x.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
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

void BM_HandTransformAndConcatenate(benchmark::State& state)
{
    Scene& s = GetScene();
    std::vector<Vector3f> vertices(size_t(kObjects) * kVertices);
    std::vector<uint16_t> indices(size_t(kObjects) * s.indices.size());
    for (auto _ : state)
    {
        Vector3f* v = vertices.data();
        uint16_t* out = indices.data();
        for (int i = 0; i < kObjects; ++i)
        {
            const Matrix4x4f& m = s.matrices[size_t(i)];
            for (int k = 0; k < kVertices; ++k)
            {
                const Vector3f p = m.MultiplyPoint3(s.positions[size_t(k)]);
                std::memcpy(v++, &p, sizeof(p));
            }
            std::memcpy(out, s.indices.data(), s.indices.size() * sizeof(uint16_t));
            const uint16_t offset = uint16_t(i * kVertices);
            for (size_t k = 0; k < s.indices.size(); ++k)
                out[k] = uint16_t(out[k] + offset);
            out += s.indices.size();
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HandTransformAndConcatenate)->Unit(benchmark::kMicrosecond);
} // namespace benchstaticbatch

BENCHMARK_MAIN();
