// 20 000 mesh trees on a 1000 x 1000 m terrain, a camera flying for 300 frames: the per-camera tree
// renderer (spatial walk, whole far leaves from pre-built meshes, loose billboards written and
// sorted, near trees' properties) against a minimal hand loop that classifies the same trees by
// squared distance and frustum over a flat array, sorts and writes the same loose-billboard
// vertices into plain arrays, frame by frame; the two also alternating in one run, checked to find
// the same near trees every frame (that pair also with 1,250 and 5,000 of the trees).
#include "bench/BenchPrograms.h"
#include <map>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "BenchPair.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"
#include "engine/terrain/trees/TreeSpatialTree.h"

namespace bench_terrain_trees
{
constexpr int kTrees = 20000;
constexpr int kFrames = 300;
constexpr float kTreeDistance = 300.0f, kBillboardDistance = 60.0f, kCrossFade = 10.0f;

void Register()
{
    static bool registered = [] {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterCameraClass();
        RegisterShaderClasses();
        RegisterTextureClasses();
        RegisterMeshClass();
        TerrainData::RegisterClassImplementation();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        InitializeIntermediateRenderers();
        return true;
    }();
    (void)registered;
}

struct World
{
    TerrainData* data = nullptr;
    Camera* camera = nullptr;
    explicit World(int trees = kTrees)
    {
        Register();
        data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        Heightmap& h = data->GetHeightmap();
        h.m_Levels = 2;
        h.m_Heights.clear_dealloc();
        h.EnsureResolution();
        h.m_Scale = Vector3f(1000.0f / float(h.m_Width - 1), 50.0f, 1000.0f / float(h.m_Height - 1));
        TreeDatabase& db = data->GetTreeStore();
        TreeDatabase::Prototype p;
        p.kind = TreeDatabase::Prototype::kMeshTree;
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        const Vector3f v[3] = {Vector3f(-1, 0, -1), Vector3f(1, 8, 1), Vector3f(-1, 8, -1)};
        mesh->SetVertices(v, 3);
        p.mesh = PPtr<Mesh>(mesh);
        p.materials.push_back(Material::CreateMaterial(nullptr, 0));
        p.bounds = AABB(Vector3f(0.0f, 4.0f, 0.0f), Vector3f(1.0f, 4.0f, 1.0f));
        p.treeHeight = 8.0f;
        p.treeVisibleHeight = 8.0f;
        p.treeWidth = 3.8f;
        p.treeAspectRatio = 3.8f / 8.0f;
        p.bendFactor = 1.0f;
        db.m_PreparedPrototypes.push_back(std::move(p));
        uint32_t seed = 12345u;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < trees; ++i)
        {
            TreeInstance t;
            t.position = Vector3f(next(), 0.0f, next());
            t.widthScale = 0.8f + 0.4f * next();
            t.heightScale = 0.8f + 0.4f * next();
            t.color = t.lightmapColor = ColorRGBA32(255, 255, 255, 255);
            db.m_TreeInstances.push_back(t);
        }
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        go->AddComponentInternal(camera);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        camera->SetAspect(16.0f / 9.0f);
        camera->SetFar(1000.0f);
    }
    // Frame f of the flight: across the terrain at 10 m, turning slowly.
    void Place(int frame) const
    {
        const float s = float(frame) / float(kFrames);
        Transform& t = camera->GetGameObject().GetTransform();
        t.SetPosition(Vector3f(100.0f + 800.0f * s, 10.0f, 200.0f + 600.0f * s));
        t.SetRotation(EulerToQuaternion(Vector3f(0.05f, 0.6f + 1.5f * s, 0.0f)));
        camera->OnTransformChanged();
    }
};

World& GetWorld(int trees = kTrees)
{
    static std::map<int, World*> worlds;
    World*& world = worlds[trees];
    if (world == nullptr)
        world = new World(trees);
    return *world;
}

void BM_TerrainTreeRenderer(benchmark::State& state)
{
    World& w = GetWorld();
    TerrainTreeRenderer renderer(w.data->GetTreeStore(), Vector3f(0.0f, 0.0f, 0.0f));
    size_t near = 0, loose = 0;
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f)
        {
            w.Place(f);
            renderer.Render(*w.camera, nullptr, 0, 0, 0, kTreeDistance, kBillboardDistance, kCrossFade);
            near += renderer.GetNearList().size();
            loose += renderer.GetLooseBillboards().size();
            ClearIntermediateRenderers(*w.camera);
        }
    benchmark::DoNotOptimize(near + loose);
    state.counters["near/frame"] = double(near) / double(state.iterations() * kFrames);
}

// The careful hand-written loop: every tree of a flat array classified each frame, the loose
// billboards sorted far to near and written as four 32-byte vertices and six indices each.
struct HandTrees
{
    struct Tree
    {
        Vector3f position;
        float width, height;
    };
    struct Vertex
    {
        Vector3f position;
        uint32_t color;
        float uv0[2], uv1[2];
    };
    World& w;
    const TreeDatabase::Prototype& p;
    std::vector<Tree> trees;
    std::vector<int32_t> nearList, looseList;
    std::vector<float> distances;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const float near2 = (kBillboardDistance + kCrossFade) * (kBillboardDistance + kCrossFade);
    const float far2 = kTreeDistance * kTreeDistance;
    explicit HandTrees(World& world) : w(world), p(world.data->GetTreeStore().m_PreparedPrototypes[0])
    {
        const Vector3f size = w.data->GetHeightmap().GetSize();
        for (const TreeInstance& t : w.data->GetTreeStore().m_TreeInstances)
            trees.push_back({Vector3f(t.position.x * size.x, t.position.y * size.y, t.position.z * size.z), t.widthScale,
                             t.heightScale});
        distances.resize(trees.size());
    }
    void Frame(int f)
    {
        w.Place(f);
        Plane planes[kPlaneFrustumCount];
        ExtractProjectionPlanes(w.camera->GetWorldToClipMatrix(), planes);
        const Vector3f cp = w.camera->GetPosition();
        nearList.clear();
        looseList.clear();
        for (size_t i = 0; i < trees.size(); ++i)
        {
            const Tree& t = trees[i];
            const float dx = t.position.x - cp.x, dz = t.position.z - cp.z;
            const float a = dx * dx + dz * dz;
            distances[i] = a;
            if (a >= far2)
                continue;
            if (a < near2)
            {
                nearList.push_back(int32_t(i));
                continue;
            }
            const AABB box(t.position + Vector3f(0.0f, p.bounds.center.y * t.height, 0.0f),
                           Vector3f(p.bounds.extent.x * t.width, p.bounds.extent.y * t.height, p.bounds.extent.z * t.width));
            if (IntersectAABBPlanes(box, planes))
                looseList.push_back(int32_t(i));
        }
        std::sort(looseList.begin(), looseList.end(), [&](int32_t a, int32_t b) { return distances[size_t(a)] > distances[size_t(b)]; });
        const size_t count = std::min(looseList.size(), kMaxBillboardTreesPerMesh);
        vertices.resize(count * 4);
        indices.resize(count * 6);
        for (size_t k = 0; k < count; ++k)
        {
            const Tree& t = trees[size_t(looseList[k])];
            const float e = t.width, h = t.height, m = std::max(p.treeHeight, p.treeWidth);
            for (int c = 0; c < 4; ++c)
            {
                Vertex& v = vertices[k * 4 + size_t(c)];
                v.position = t.position;
                v.color = 0xFFFFFFFFu;
                v.uv0[0] = (c & 1) ? 1.0f : 0.0f;
                v.uv0[1] = (c & 2) ? e * m * 0.5f : -e * m * 0.5f;
                v.uv1[0] = (c & 1) ? e * p.treeWidth * 0.5f : -e * p.treeWidth * 0.5f;
                v.uv1[1] = (c & 2) ? h * p.treeVisibleHeight : 0.0f;
            }
            const uint16_t b = uint16_t(k * 4);
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
            std::memcpy(&indices[k * 6], quad, sizeof(quad));
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
};

void BM_HandLoop(benchmark::State& state)
{
    HandTrees hand(GetWorld());
    size_t near = 0;
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f)
        {
            hand.Frame(f);
            near += hand.nearList.size();
        }
    state.counters["near/frame"] = double(near) / double(state.iterations() * kFrames);
}

void RendererFrame(World& w, TerrainTreeRenderer& renderer, int f)
{
    w.Place(f);
    renderer.Render(*w.camera, nullptr, 0, 0, 0, kTreeDistance, kBillboardDistance, kCrossFade);
    ClearIntermediateRenderers(*w.camera);
}

// Whether, frame by frame over the flight, the renderer and the hand loop find the same near
// trees (as sets: the renderer lists them in its walk's order).
bool SameNearTrees(World& w, TerrainTreeRenderer& renderer, HandTrees& hand)
{
    std::vector<int32_t> engine, own;
    size_t total = 0;
    for (int f = 0; f < kFrames; ++f)
    {
        RendererFrame(w, renderer, f);
        engine.assign(renderer.GetNearList().begin(), renderer.GetNearList().end());
        hand.Frame(f);
        own = hand.nearList;
        std::sort(engine.begin(), engine.end());
        std::sort(own.begin(), own.end());
        if (engine != own)
            return false;
        total += own.size();
    }
    return total != 0;
}

// The renderer's flight and the hand loop's alternating in one run (back to back they swing by
// up to 2x between runs): "ratio" is the renderer's time over the hand loop's. The argument is
// the trees on the same terrain (a sixteenth, a quarter or all of the 20,000: the first of the
// same random places).
void BM_TreeRendererOverHandLoop(benchmark::State& state)
{
    World& w = GetWorld(int(state.range(0)));
    TerrainTreeRenderer renderer(w.data->GetTreeStore(), Vector3f(0.0f, 0.0f, 0.0f));
    HandTrees hand(w);
    if (!SameNearTrees(w, renderer, hand))
    {
        state.SkipWithError("the renderer and the hand loop find different near trees");
        return;
    }
    BenchPair(
        state, 1.0, [] {},
        [&] {
            for (int f = 0; f < kFrames; ++f)
                RendererFrame(w, renderer, f);
        },
        [&] {
            for (int f = 0; f < kFrames; ++f)
                hand.Frame(f);
        });
    BenchWorkSize(state, double(w.data->GetTreeStore().m_TreeInstances.size()));
}

BENCHMARK(BM_TerrainTreeRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRendererOverHandLoop)
    ->Arg(kTrees)
    ->Arg(kTrees / 16)
    ->Arg(kTrees / 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
} // namespace bench_terrain_trees

BENCHMARK_MAIN();
