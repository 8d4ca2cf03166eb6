// The scene helpers against plain baselines on the real object model and mesh calls:
// - the shadow batch's rebuild of 500 moving shadows against a minimal hand loop that reads
//   the same transforms, fills the same quads, texture coordinates and indices and hands the
//   same arrays to the mesh;
// - SkinnedMeshCombiner.Combine of 8 parts of 2,000 vertices against Mesh.CombineMeshes of the
//   same 8 meshes alone.
// Both sides run interleaved in the same loop; the counters give each side's mean time and
// their ratio (measured / baseline).
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>
#include "BenchPair.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.cpp"
#include "tests/engine/scripting/bindings/BindingsTestSupport.cpp"
#include "tests/framework/scene/world/SceneWorldSupport.cpp"
#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "framework/scene/SkinnedMeshCombiner.h"

namespace benchscene_detail
{
using QuarnEngine::BoneWeight;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
typedef std::chrono::steady_clock Clock;
typedef managed::Object MObj;

sceneworld::SceneWorld& World()
{
    static sceneworld::SceneWorld* w = new sceneworld::SceneWorld();
    return *w;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

QuarnEngine::Material* NewMaterial(bool withMainTexture)
{
    Material* m = Material::CreateMaterial(nullptr, 0);
    if (withMainTexture)
    {
        managed::Ref<managed::String> mainTex = managed::String::NewUTF8("_MainTex");
        m->GetSavedProperties().InsertTexEnv(QuarnEngine::ShaderMembers::PropertyToID(mainTex.Get()), QuarnTexEnv());
    }
    return static_cast<QuarnEngine::Material*>(sceneworld::SceneWorld::Wrap(m));
}
} // namespace benchscene_detail

// The shadow batch of 500 shadows, all visible and moved every cycle, against the hand loop; also
// 2,000 and 8,000 (32,000 vertices: a 4x more would pass the batch mesh's 16-bit indices).
static void BM_ShadowBatchRebuildVersusHandLoop(benchmark::State& state)
{
    namespace d = benchscene_detail;
    using QuarnEngine::Vector2;
    using QuarnEngine::Vector3;
    typedef d::Clock Clock;
    sceneworld::SceneWorld& w = d::World();
    sceneworld::Ground().push_back({0, 0.0f, -1000, 1000, -1000, 1000});
    w.AddCamera(w.Make("camera", Vector3f(0, 30, -60)), true);
    QuarnEngine::Material* material = d::NewMaterial(false);
    const int kShadows = int(state.range(0));
    std::vector<VelmoraRuntime::SimpleShadow*> shadows;
    std::vector<GameObject*> objects;
    for (int i = 0; i < kShadows; ++i)
    {
        GameObject* go = w.Make("shadowed", Vector3f(float(i % 25) - 12.0f, 1.0f + float(i % 3), float(i / 25)));
        VelmoraRuntime::SimpleShadow* s = w.Add<VelmoraRuntime::SimpleShadow>(go, false);
        s->SetMaterialField(material);
        s->checkRealtimeShadow = false;
        static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(s))->SetEnabled(true);
        shadows.push_back(s);
        objects.push_back(go);
    }
    w.Frame();
    VelmoraRuntime::ShadowBatch* batch = VelmoraRuntime::ShadowRegistry::Instance()->Find(material);
    if (batch == nullptr || int(batch->GetTriangles()->GetLength()) != kShadows * 6)
    {
        state.SkipWithError("the shadows did not all reach the batch");
        return;
    }
    // The hand loop's own arrays and mesh.
    managed::Ref<QuarnEngine::Mesh> handMesh = QuarnEngine::Mesh::Construct();
    managed::Ref<managed::Array> hv = managed::Array::New(managed::ClassOf<Vector3>(), size_t(kShadows) * 4);
    managed::Ref<managed::Array> huv = managed::Array::New(managed::ClassOf<Vector2>(), size_t(kShadows) * 4);
    managed::Ref<managed::Array> ht = managed::Array::New(managed::ClassOf<int32_t>(), size_t(kShadows) * 6);
    std::vector<managed::Ref<QuarnEngine::Transform>> transforms;
    for (VelmoraRuntime::SimpleShadow* s : shadows)
        transforms.push_back(VelmoraRuntime::SceneCalls::TransformOf(s));

    double batchSeconds = 0, handSeconds = 0;
    int64_t cycles = 0;
    float phase = 0;
    for (auto _ : state)
    {
        phase += 0.01f;
        // The same move for both sides: every object steps along x.
        for (int i = 0; i < kShadows; ++i)
            objects[size_t(i)]->GetTransform().SetPosition(
                Vector3f(float(i % 25) - 12.0f + std::sin(phase), 1.0f + float(i % 3), float(i / 25)));
        // The shadows' frame (ray, frustum) is not what is measured: its result is set directly.
        for (VelmoraRuntime::SimpleShadow* s : shadows)
        {
            const Vector3 p = VelmoraRuntime::SceneCalls::TransformOf(s)->get_position();
            s->groundPoint = Vector3(p.x, 0.01f, p.z);
            s->SetDirty(true);
        }
        Clock::time_point t0 = Clock::now();
        batch->Rebuild();
        Clock::time_point t1 = Clock::now();
        Vector3* v = hv->Data<Vector3>();
        Vector2* uv = huv->Data<Vector2>();
        int32_t* tri = ht->Data<int32_t>();
        for (int i = 0; i < kShadows; ++i)
        {
            QuarnEngine::Transform* t = transforms[size_t(i)].Get();
            const Vector3 p = t->get_position();
            const QuarnEngine::Quaternion q = t->get_rotation();
            const Vector3 f = QuarnEngine::Quaternion::MultiplyVector(q, Vector3(0, 0, 1));
            const Vector3 r = QuarnEngine::Quaternion::MultiplyVector(q, Vector3(1, 0, 0));
            const Vector3 c(p.x, 0.01f, p.z);
            const float k = std::min(1.0f, 1.0f / (std::fabs(p.y - c.y) + 1.0f));
            const float hw = 0.25f * k, hh = 0.25f * k;
            const Vector3 fh(f.x * hh, f.y * hh, f.z * hh), rw(r.x * hw, r.y * hw, r.z * hw);
            Vector3* o = v + size_t(i) * 4;
            o[0] = Vector3(c.x + fh.x - rw.x, c.y + fh.y - rw.y, c.z + fh.z - rw.z);
            o[1] = Vector3(c.x + fh.x + rw.x, c.y + fh.y + rw.y, c.z + fh.z + rw.z);
            o[2] = Vector3(c.x - fh.x - rw.x, c.y - fh.y - rw.y, c.z - fh.z - rw.z);
            o[3] = Vector3(c.x - fh.x + rw.x, c.y - fh.y + rw.y, c.z - fh.z + rw.z);
            Vector2* u = uv + size_t(i) * 4;
            u[0] = Vector2(0, 0);
            u[1] = Vector2(1, 0);
            u[2] = Vector2(0, 1);
            u[3] = Vector2(1, 1);
            const int32_t b = i * 4;
            int32_t* x = tri + size_t(i) * 6;
            x[0] = b;
            x[1] = b + 1;
            x[2] = b + 2;
            x[3] = b + 2;
            x[4] = b + 1;
            x[5] = b + 3;
        }
        handMesh->set_vertices(hv.Get());
        handMesh->set_uv(huv.Get());
        handMesh->SetTriangles(ht.Get(), 0, false);
        VelmoraRuntime::SceneCalls::RecalculateBounds(handMesh.Get());
        Clock::time_point t2 = Clock::now();
        batchSeconds += d::Seconds(t0, t1);
        handSeconds += d::Seconds(t1, t2);
        ++cycles;
    }
    if (cycles > 0 && handSeconds > 0)
    {
        state.counters["batch_us"] = batchSeconds * 1e6 / double(cycles);
        state.counters["hand_us"] = handSeconds * 1e6 / double(cycles);
        BenchRatio(state, "ratio", batchSeconds / handSeconds, 1.5);
    }
    BenchWorkSize(state, double(kShadows));
    for (VelmoraRuntime::SimpleShadow* s : shadows)
        static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(s))->SetEnabled(false);
}
BENCHMARK(BM_ShadowBatchRebuildVersusHandLoop)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// 8 parts of 2,000 vertices each (textured, weighted to the skeleton's bones), combined onto a
// new target every cycle, against Mesh.CombineMeshes of the same meshes with the same matrices;
// also parts of 128 and 500 vertices (the argument), so the combined mesh stays within 16-bit
// indices.
static void BM_SkinnedCombineVersusCombineMeshes(benchmark::State& state)
{
    namespace d = benchscene_detail;
    using QuarnEngine::BoneWeight;
    using QuarnEngine::Vector2;
    using QuarnEngine::Vector3;
    typedef d::Clock Clock;
    sceneworld::SceneWorld& w = d::World();
    const int kParts = 8, kVertices = int(state.range(0));
    GameObject* root = w.Make("rig");
    std::vector<GameObject*> bones{root};
    for (int i = 0; i < 16; ++i)
        bones.push_back(w.Make(("bone" + std::to_string(i)).c_str(), Vector3f(0, float(i) * 0.1f, 0), bones.back()));
    std::vector<managed::Ref<QuarnEngine::Mesh>> meshes;
    std::vector<managed::Ref<QuarnEngine::Texture2D>> textures;
    std::vector<QuarnEngine::Material*> materials;
    for (int p = 0; p < kParts; ++p)
    {
        managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
        managed::Ref<managed::Array> v = managed::Array::New(managed::ClassOf<Vector3>(), kVertices);
        managed::Ref<managed::Array> uv = managed::Array::New(managed::ClassOf<Vector2>(), kVertices);
        managed::Ref<managed::Array> bw = managed::Array::New(managed::ClassOf<BoneWeight>(), kVertices);
        managed::Ref<managed::Array> tri = managed::Array::New(managed::ClassOf<int32_t>(), size_t(kVertices / 4) * 6);
        for (int i = 0; i < kVertices; ++i)
        {
            v->Data<Vector3>()[i] = Vector3(float(i % 40) * 0.05f, float(i / 40) * 0.05f, float(p));
            uv->Data<Vector2>()[i] = Vector2(float(i % 40) / 40.0f, float(i / 40) / 50.0f);
            BoneWeight& b = bw->Data<BoneWeight>()[i];
            b = BoneWeight{};
            b.m_Weight0 = 0.75f;
            b.m_Weight1 = 0.25f;
            b.m_BoneIndex0 = i % 4;
            b.m_BoneIndex1 = (i + 1) % 4;
        }
        for (int q = 0; q < kVertices / 4; ++q)
        {
            const int32_t k = q * 4, t[6] = {k, k + 1, k + 2, k + 2, k + 1, k + 3};
            std::copy(t, t + 6, tri->Data<int32_t>() + size_t(q) * 6);
        }
        mesh->set_vertices(v.Get());
        mesh->set_uv(uv.Get());
        mesh->SetTriangles(tri.Get(), 0, false);
        d::Call<void (*)(d::MObj*, managed::Array*)>("QuarnEngine.Mesh::set_boneWeights")(mesh.Get(), bw.Get());
        // A skinned part carries the bind poses of its four bones.
        managed::Ref<managed::Array> poses = managed::Array::New(managed::ClassOf<QuarnEngine::Matrix4x4>(), 4);
        for (int b = 0; b < 4; ++b)
            poses->Data<QuarnEngine::Matrix4x4>()[b] = QuarnEngine::Matrix4x4::get_identity();
        d::Call<void (*)(d::MObj*, managed::Array*)>("QuarnEngine.Mesh::set_bindposes")(mesh.Get(), poses.Get());
        meshes.push_back(mesh);
        managed::Ref<QuarnEngine::Texture2D> t = QuarnEngine::Texture2D::Construct(32, 32, 4, false);
        VelmoraRuntime::SceneCalls::SetName(t.Get(), "part" + std::to_string(p));
        t->Apply(false, false);
        textures.push_back(t);
        QuarnEngine::Material* m = d::NewMaterial(true);
        VelmoraRuntime::SceneCalls::SetMainTexture(m, t.Get());
        materials.push_back(m);
    }
    auto makeParts = [&](std::vector<QuarnEngine::SkinnedMeshRenderer*>& out) {
        out.clear();
        for (int p = 0; p < kParts; ++p)
        {
            GameObject* go = w.Make("part");
            managed::Ref<QuarnEngine::Object> r = VelmoraRuntime::SceneCalls::AddComponentTo(
                sceneworld::SceneWorld::Wrap(go), QuarnEngine::SkinnedMeshRenderer::StaticClass());
            d::Call<void (*)(d::MObj*, d::MObj*)>("QuarnEngine.SkinnedMeshRenderer::set_sharedMesh")(r.Get(), meshes[size_t(p)].Get());
            managed::Ref<managed::Array> b = managed::Array::New(QuarnEngine::Transform::StaticClass(), 4);
            for (int i = 0; i < 4; ++i)
                b->SetRef(i, sceneworld::SceneWorld::Wrap(&bones[size_t(1 + (p + i) % 16)]->GetTransform()));
            d::Call<void (*)(d::MObj*, managed::Array*)>("QuarnEngine.SkinnedMeshRenderer::set_bones")(r.Get(), b.Get());
            VelmoraRuntime::SceneCalls::SetSharedMaterial(r.Get(), materials[size_t(p)]);
            out.push_back(static_cast<QuarnEngine::SkinnedMeshRenderer*>(r.Get()));
        }
    };
    static managed::InternalCall<void (*)(managed::Object*, managed::Array*, bool, bool, bool)> combine(
        "QuarnEngine.Mesh::CombineMeshes");
    managed::Ref<managed::Array> instances = managed::Array::New(managed::ClassOf<QuarnEngine::CombineInstance>(), kParts);
    double combinerSeconds = 0, meshSeconds = 0;
    int64_t cycles = 0;
    std::vector<QuarnEngine::SkinnedMeshRenderer*> parts;
    for (auto _ : state)
    {
        state.PauseTiming();
        makeParts(parts);
        GameObject* target = w.Make("character");
        VelmoraRuntime::SkinnedMeshCombiner combiner;
        for (QuarnEngine::SkinnedMeshRenderer* r : parts)
            combiner.AddPart(r, nullptr);
        combiner.Rebind(static_cast<QuarnEngine::Transform*>(sceneworld::SceneWorld::Wrap(&root->GetTransform())));
        state.ResumeTiming();
        // The two sides take turns going first, so neither always finds the memory the other
        // just gave back.
        managed::Ref<QuarnEngine::Mesh> plain;
        auto baseline = [&] {
            Clock::time_point a = Clock::now();
            for (int p = 0; p < kParts; ++p)
            {
                QuarnEngine::CombineInstance& ci = instances->Data<QuarnEngine::CombineInstance>()[p];
                ci = QuarnEngine::CombineInstance{};
                ci.set_mesh(meshes[size_t(p)].Get());
                ci.m_Transform = QuarnEngine::Matrix4x4::get_identity();
            }
            plain = QuarnEngine::Mesh::Construct();
            combine(plain.Get(), instances.Get(), true, true, false);
            meshSeconds += d::Seconds(a, Clock::now());
        };
        auto measured = [&] {
            Clock::time_point a = Clock::now();
            combiner.Combine(static_cast<QuarnEngine::Object*>(sceneworld::SceneWorld::Wrap(target)));
            combinerSeconds += d::Seconds(a, Clock::now());
        };
        if (cycles % 2 == 0)
        {
            measured();
            baseline();
        }
        else
        {
            baseline();
            measured();
        }
        ++cycles;
        state.PauseTiming();
        if (VelmoraRuntime::SceneCalls::VertexCount(plain.Get()) != kParts * kVertices)
            state.SkipWithError("CombineMeshes did not merge every part");
        VelmoraRuntime::SceneCalls::DestroyImmediate(plain.Get());
        w.Frame(); // the parts' objects go
        DestroyGameObjectHierarchyNative(target);
        state.ResumeTiming();
    }
    if (cycles > 0 && meshSeconds > 0)
    {
        state.counters["combine_us"] = combinerSeconds * 1e6 / double(cycles);
        state.counters["combinemeshes_us"] = meshSeconds * 1e6 / double(cycles);
        BenchRatio(state, "ratio", combinerSeconds / meshSeconds, 2.0);
    }
    BenchWorkSize(state, double(kVertices));
}
BENCHMARK(BM_SkinnedCombineVersusCombineMeshes)->Arg(2000)->Arg(128)->Arg(500)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
