// Real-time GI solve: 64 systems of 1,024 points, 100 updates. The engine's update manager with its
// worker threads (1 and 4) against the kit's solver loops run directly on the calling thread (the
// inline update manager with the one-thread group: no worker, no hand-over), in the same run.
// And the run-time manager's frame of an unchanged scene whose solve has converged (64 systems, 32
// real-time lights, flat ambient; such a frame queues no solver tick) against the loop that
// computes the same 32 light hashes and the environment hash, both checked to give the output the
// converged solve left.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/GIKitGlue.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "platform/gikit/GiBuild.h"
#include "engine/lighting/gi/HLRTManager.h"
#include "engine/lighting/gi/QuarnGPUTexture.h"
#include "platform/gikit/GiData.h"
#include "platform/gikit/GiSolver.h"
#include "BenchCores.h"
#include "BenchPair.h"
#include "BenchSkip.h"

namespace
{
constexpr int kSystems = 64;
constexpr uint32_t kSide = 32; // 32 x 32 = 1,024 points and output texels per system
constexpr uint32_t kPoints = kSide * kSide;
constexpr uint32_t kFactorsPerPoint = 16;
constexpr int kUpdates = 100;

struct BenchSystem
{
    Enlighten::InputWorkspace* workspace;
    Enlighten::RadSystemCore* core;
    Enlighten::VisibilityData* visibility;
    std::vector<float> albedo;
};

struct BenchScene
{
    GIKitAllocator allocator;
    std::vector<BenchSystem> systems;
    std::vector<uint32_t> image = std::vector<uint32_t>(size_t(kSide) * kSide * kSystems * 2);

    BenchScene()
    {
        InstallGIKit(&allocator);
        for (int k = 0; k < kSystems; ++k)
        {
            BenchSystem s;
            std::vector<Enlighten::SamplePoint> points(kPoints);
            std::vector<uint8_t> main((kPoints + 1) * 4 + kPoints * kFactorsPerPoint * sizeof(Enlighten::FormFactor));
            uint32_t* offsets = reinterpret_cast<uint32_t*>(main.data());
            Enlighten::FormFactor* factors = reinterpret_cast<Enlighten::FormFactor*>(offsets + kPoints + 1);
            std::vector<uint8_t> texels((kPoints + 1) * 4 + kPoints * sizeof(Enlighten::TexelWeight));
            uint32_t* toffsets = reinterpret_cast<uint32_t*>(texels.data());
            Enlighten::TexelWeight* weights = reinterpret_cast<Enlighten::TexelWeight*>(toffsets + kPoints + 1);
            for (uint32_t p = 0; p < kPoints; ++p)
            {
                // A gently curved sheet, so normals and light directions vary.
                float x = float(p % kSide), y = float(p / kSide);
                points[p] = Enlighten::SamplePoint{{x, y, 0.01f * x * y}, {0.0f, 0.3f * (x / kSide - 0.5f), 1.0f}};
                offsets[p] = p * kFactorsPerPoint;
                for (uint32_t f = 0; f < kFactorsPerPoint; ++f)
                    factors[p * kFactorsPerPoint + f] = Enlighten::FormFactor{(p + 1 + f * 37) % kPoints, 0.01f + 0.001f * f};
                toffsets[p] = p;
                weights[p] = Enlighten::TexelWeight{p, 1.0f};
            }
            offsets[kPoints] = kPoints * kFactorsPerPoint;
            toffsets[kPoints] = kPoints;
            s.workspace = Enlighten::InputWorkspace::Create();
            s.workspace->GetFields().numPoints = kPoints;
            s.workspace->SetBlock(0, points.data(), uint32_t(points.size() * sizeof(Enlighten::SamplePoint)));
            s.core = Enlighten::RadSystemCore::Create();
            auto& h = s.core->GetFields();
            h.guid = Geo::GeoGuid{uint64_t(k + 1), 0};
            h.numPoints = kPoints;
            h.outputWidth = kSide;
            h.outputHeight = kSide;
            h.numFormFactors = kPoints * kFactorsPerPoint;
            h.numTexelWeights = kPoints;
            s.core->SetBlock(0, main.data(), uint32_t(main.size()));
            s.core->SetBlock(2, texels.data(), uint32_t(texels.size()));
            std::vector<float> sky(kPoints, 0.5f);
            s.visibility = Enlighten::CreateVisibilityData(sky.data(), kPoints);
            s.albedo.assign(16 + size_t(kPoints) * 16, 0.6f);
            reinterpret_cast<Enlighten::AlbedoBuffer*>(s.albedo.data())->numPoints = kPoints;
            systems.push_back(s);
        }
    }
    ~BenchScene()
    {
        for (BenchSystem& s : systems)
        {
            s.workspace->Release();
            s.core->Release();
            Enlighten::ReleaseVisibilityData(s.visibility);
        }
        RemoveGIKit();
    }

    // Adds every system with its output textures, the lights and the sky to `manager`.
    void Populate(Enlighten::BaseUpdateManager& manager, std::vector<QuarnGPUTexture*>& textures)
    {
        for (int k = 0; k < kSystems; ++k)
        {
            BenchSystem& s = systems[k];
            Enlighten::IGpuTexture* kit[2];
            for (int kind = 0; kind < 2; ++kind)
            {
                uint32_t* base = image.data() + size_t(kSide) * kSide * (2 * k + kind);
                textures.push_back(CreateGPUTexture(QuarnGPUTextureUpdater::Create(kind == 0 ? 11 : 3, int32_t(kSide * 4), int32_t(kSide),
                                                                                   int32_t(kSide), base, 1, kind, nullptr)));
                kit[kind] = textures.back();
            }
            Enlighten::SystemSolutionSpace* space = manager.AllocateSystemSolutionSpace(s.core, kit, Enlighten::kIrradianceOutputRGB9E5);
            manager.EnqueueAddSystem(manager.AllocateSystem(space, s.workspace, s.visibility));
            Enlighten::AlbedoBuffer* albedo = reinterpret_cast<Enlighten::AlbedoBuffer*>(s.albedo.data());
            SendSystemAlbedoData(&manager, s.core->GetFields().guid, Enlighten::SystemAlbedoData{nullptr, nullptr, albedo, albedo, 0, 1});
            SendSystemGuidParameter(&manager, s.core->GetFields().guid, &SetSystemEnvironmentGuid, Geo::GeoGuid{0, 8});
        }
        Enlighten::DirectionalLight sun{{0.3f, 0.2f, -0.9f, 0.0f}, {1.0f, 0.9f, 0.8f, 1.0f}, -1};
        manager.Enqueue<Enlighten::UpdateLightCommandGeneric<Enlighten::DirectionalLight>>(sun, Geo::GeoGuid{1, 1}, uint8_t(1));
        Enlighten::PointLight lamp{{16.0f, 16.0f, 8.0f, 1.0f}, {2.0f, 2.0f, 2.0f, 1.0f}, 0, 30.0f, nullptr};
        manager.Enqueue<Enlighten::UpdateLightCommandGeneric<Enlighten::PointLight>>(lamp, Geo::GeoGuid{2, 2}, uint8_t(0));
        std::vector<float> sky(6 * 8 * 8 * 4, 0.25f);
        manager.EnqueueUpdateEnvironment(Geo::GeoGuid{0, 8}, 8, sky.data());
        Enlighten::WorkerProperties properties;
        properties.m_Limit = 2;
        manager.EnqueueSetWorkerProperties(properties);
    }
};

BenchScene& Scene()
{
    static BenchScene scene;
    return scene;
}

void Release(Enlighten::BaseUpdateManager* manager, std::vector<QuarnGPUTexture*>& textures)
{
    manager->Release();
    for (QuarnGPUTexture* t : textures)
        t->Release();
    textures.clear();
}
} // namespace

// The baseline: the solver's loops on the calling thread, no worker thread and no thread group.
static void BM_GIDirectLoops(benchmark::State& state)
{
    BenchScene& scene = Scene();
    std::vector<QuarnGPUTexture*> textures;
    Enlighten::UpdateManagerProperties properties;
    auto* manager = Geo::GeoNew<Enlighten::CpuUpdateManager>("BenchManager", properties);
    scene.Populate(*manager, textures);
    for (auto _ : state)
        for (int u = 0; u < kUpdates; ++u)
            manager->Update();
    benchmark::DoNotOptimize(scene.image.data());
    Release(manager, textures);
}
BENCHMARK(BM_GIDirectLoops)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg: the worker threads, the case held to as many processors (the calling thread only waits).
static void BM_GIHLRTManager(benchmark::State& state)
{
    BenchScene& scene = Scene();
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    std::vector<QuarnGPUTexture*> textures;
    Enlighten::UpdateManagerProperties properties;
    properties.m_ThreadGroup = HLRTThreadGroup::Create(int32_t(state.range(0)));
    HLRTManager* manager = HLRTManager::Create(properties);
    scene.Populate(*manager, textures);
    manager->FlushCommands();
    for (auto _ : state)
    {
        for (int u = 0; u < kUpdates; ++u)
            manager->Update();
        manager->FlushCommands(); // every update done before the clock stops
    }
    benchmark::DoNotOptimize(scene.image.data());
    Release(manager, textures);
}
BENCHMARK(BM_GIHLRTManager)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

namespace
{
constexpr int kFrameSystems = 64;
constexpr int kFrameLights = 32;

// The object model with the lighting classes, the GI module, a lightmap settings object whose
// mapping lists 64 small systems (their data put straight into the manager's store), 32 point
// lights and flat ambient.
struct FrameScene
{
    LightmapSettings* settings = nullptr;
    std::vector<Light*> lights;

    FrameScene()
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        TagManager::RegisterClassImplementation();
        RegisterProjectGraphicsManagerClasses();
        RegisterTextureClasses();
        RegisterLightmapSettingsClass();
        RegisterLightingClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        RenderSettings* render =
            static_cast<RenderSettings*>(Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
        render->Reset();
        SetManagerPtr(kRenderSettingsSlot, render);
        render->SetAmbientMode(3);
        render->SetAmbientSkyColor(ColorRGBAf(0.2f, 0.25f, 0.3f, 1.0f));
        settings = static_cast<LightmapSettings*>(Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->Reset();
        SetManagerPtr(kLightmapSettingsSlot, settings);
        InitializeGIModule();
        EnlightenRuntimeManager& manager = *GetEnlightenRuntimeManager();
        EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        for (int k = 0; k < kFrameSystems; ++k)
        {
            const Hash128 input(uint64_t(0x1000 + k), uint64_t(7));
            const Hash128 radiosity(uint64_t(0x2000 + k), uint64_t(9));
            const float y = float(k);
            Enlighten::QuadDesc quad = {{0, y, 0}, {1, 0, 0}, {0, 0, 1}, {0.7f, 0.6f, 0.5f}, {0, 0, 0}, 4, 4, 0, 0};
            Enlighten::BuiltSystem built;
            Enlighten::BuildQuadSystem(Geo::GeoGuid{input.hashData.u64[0], input.hashData.u64[1]}, &quad, 1, 4, 4, built);
            RadiosityData& data = manager.m_LoadedData.m_RadiosityData[radiosity];
            data.inputWorkspace = built.workspace;
            data.visibilityData = built.visibility;
            data.radSystemCore = built.core;
            data.materialData = built.material;
            manager.m_LoadedData.m_LoadedSystems.Insert(radiosity);
            EnlightenSystemInformation system;
            system.atlasIndex = k / 16;
            system.atlasOffsetX = 4 * (k % 4);
            system.atlasOffsetY = 4 * ((k / 4) % 4);
            system.inputSystemHash = input;
            system.radiositySystemHash = radiosity;
            mapping.m_Systems.push_back(system);
            if (k % 16 == 0)
            {
                EnlightenSystemAtlasInformation atlas;
                atlas.atlasSize = 16;
                atlas.atlasHash = Hash128(uint64_t(0x3000 + k), uint64_t(1));
                atlas.firstSystemId = k;
                mapping.m_SystemAtlases.push_back(atlas);
            }
        }
        AddLights(kFrameLights);
        manager.UpdateFromLightingData("");
        WarmUp();
    }

    // Point lights up to `count`, on rows of eight 1 m apart (the first 32 as they were).
    void AddLights(int count)
    {
        for (int i = int(lights.size()); i < count; ++i)
        {
            GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
            go->Reset();
            Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
            t->Reset();
            go->AddComponentInternal(t);
            Light* light = static_cast<Light*>(Object::Produce(&TypeStorage::Light, 0, kMemBaseObject, kCreateObjectDefault));
            light->Reset();
            go->AddComponentInternal(light);
            go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
            light->SetType(kLightPoint);
            go->Activate();
            t->SetPosition(Vector3f(float(i % 8), 2.0f, float(i / 8)));
            lights.push_back(light);
        }
    }

    // Everything sent and solved until a frame no longer ticks: the frames measured change
    // nothing.
    void WarmUp()
    {
        EnlightenRuntimeManager& manager = *GetEnlightenRuntimeManager();
        converged = false;
        for (int frame = 0; frame < 2000 && !converged; ++frame)
        {
            const uint64_t skipped = manager.m_ConvergedFrames;
            manager.Update();
            manager.m_UpdateManager->FlushCommands();
            converged = manager.m_ConvergedFrames != skipped;
            warmUpFrames = frame + 1;
        }
        solution = Output();
    }

    // What the solve shows: every atlas texture's image and the probe output the probes read.
    std::vector<uint8_t> Output() const
    {
        EnlightenRuntimeManager& manager = *GetEnlightenRuntimeManager();
        std::vector<uint8_t> out;
        for (const auto& e : manager.m_AtlasTextures)
            for (int32_t id : e.second->textureIds)
                if (Object* o = id != 0 ? FindObjectInInstanceIDMap(id) : nullptr; o != nullptr && o->IsDerivedFrom(&TypeStorage::Texture2D))
                {
                    Texture2D* t = static_cast<Texture2D*>(o);
                    const uint8_t* image = t->GetImageData()->GetLevelData(0, 0);
                    out.insert(out.end(), image, image + t->GetImageData()->GetDataSize());
                }
        const uint8_t* probes = reinterpret_cast<const uint8_t*>(manager.m_PublishedProbeOutput.data());
        out.insert(out.end(), probes, probes + manager.m_PublishedProbeOutput.size() * sizeof(SphericalHarmonicsL2));
        return out;
    }

    bool converged = false;
    int warmUpFrames = 0;
    std::vector<uint8_t> solution;
};

// The scene with at least `lights` lights (more are added and the solve converged again; the
// sizes run in rising order).
FrameScene& Frames(int lights = kFrameLights)
{
    static FrameScene scene;
    if (int(scene.lights.size()) < lights)
    {
        scene.AddLights(lights);
        scene.WarmUp();
    }
    return scene;
}
} // namespace

// The baseline: what an unchanged frame must at least do, the 32 light hashes and the environment
// hash (the last one), found equal to those sent; the output stays the solution already there.
typedef std::vector<Hash128> FrameHashes;
static void UnchangedFrameHashes(const FrameScene& scene, FrameHashes& out)
{
    out.resize(scene.lights.size() + 1);
    for (size_t i = 0; i < scene.lights.size(); ++i)
    {
        Hash128 h = ComputeLightHash(*scene.lights[i]);
        const uint32_t bits = 0x10001u;
        h.Append(&bits, sizeof(bits));
        out[i] = h;
    }
    out[scene.lights.size()] = ComputeEnvironmentHash();
    benchmark::DoNotOptimize(out.data());
}

// The manager's frame and the wait for what it queued, if anything (an unchanged frame of a
// converged solve queues nothing).
static void FrameAndWait(EnlightenRuntimeManager& manager)
{
    // The update manager counts every command that changes what the solver reads.
    const auto changes = [&manager] {
        return manager.m_UpdateManager != nullptr ? manager.m_UpdateManager->GetInputChangeCount() : 0;
    };
    const uint64_t before = changes(), ticks = manager.m_UpdateCount;
    manager.Update();
    if (changes() != before || manager.m_UpdateCount != ticks)
        manager.m_UpdateManager->FlushCommands();
}

// Untimed: the baseline's hashes are the ones the manager sent, and the manager's frame ticks no
// solver and leaves the converged solution as it was. Empty when both hold, else what failed.
static std::string CheckUnchangedFrame(const FrameScene& scene)
{
    EnlightenRuntimeManager& manager = *GetEnlightenRuntimeManager();
    if (!scene.converged)
        return "the solve did not converge in the warm-up frames";
    FrameHashes hashes;
    UnchangedFrameHashes(scene, hashes);
    const size_t count = scene.lights.size();
    std::vector<Hash128> lights(hashes.begin(), hashes.begin() + ptrdiff_t(count)), sent;
    std::sort(lights.begin(), lights.end());
    lights.erase(std::unique(lights.begin(), lights.end()), lights.end());
    for (const auto& e : manager.m_Lights)
        sent.push_back(e.first);
    if (lights != sent || !(hashes[count] == manager.m_EnvironmentHash))
        return "the baseline's hashes are not the ones the manager sent";
    const uint64_t ticks = manager.m_UpdateCount;
    FrameAndWait(manager);
    if (manager.m_UpdateCount != ticks)
        return "the unchanged frame ticked the solver";
    if (scene.Output() != scene.solution)
        return "the unchanged frame changed the output";
    return std::string();
}

static void BM_GIUnchangedFrameHashes(benchmark::State& state)
{
    FrameScene& scene = Frames();
    FrameHashes hashes;
    for (auto _ : state)
        UnchangedFrameHashes(scene, hashes);
}
BENCHMARK(BM_GIUnchangedFrameHashes)->Unit(benchmark::kMicrosecond);

// The manager's own light and environment steps of the frame, without the tick.
static void BM_GIUnchangedLightsAndEnvironment(benchmark::State& state)
{
    (void)Frames();
    EnlightenRuntimeManager& manager = *GetEnlightenRuntimeManager();
    for (auto _ : state)
    {
        manager.UpdateEnvironment();
        manager.UpdateLights();
    }
}
BENCHMARK(BM_GIUnchangedLightsAndEnvironment)->Unit(benchmark::kMicrosecond);

// The whole frame: the manager's update and whatever it queued, finished on the worker before the
// clock stops (so the next frame runs all its steps too). Wall time: a tick would run on the
// worker thread.
static void BM_GIUnchangedFrameUpdate(benchmark::State& state)
{
    const std::string failed = CheckUnchangedFrame(Frames());
    if (!failed.empty())
    {
        state.SkipWithError(failed.c_str());
        return;
    }
    EnlightenRuntimeManager& manager = *GetEnlightenRuntimeManager();
    const uint64_t ticks = manager.m_UpdateCount;
    for (auto _ : state)
        FrameAndWait(manager);
    state.counters["ticks per frame"] = double(manager.m_UpdateCount - ticks) / double(state.iterations());
    state.counters["lights"] = double(manager.m_Lights.size());
    state.counters["systems"] = double(manager.m_AtlasedSystems.size());
}
BENCHMARK(BM_GIUnchangedFrameUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The frame and its baseline alternating in one run, both outputs checked first: "ratio" is the
// frame's wall time over the hashes'. The argument is the lights (32, 128, 512).
static void BM_GIUnchangedFrameOverHashes(benchmark::State& state)
{
    FrameScene& scene = Frames(int(state.range(0)));
    const std::string failed = CheckUnchangedFrame(scene);
    if (!failed.empty())
    {
        state.SkipWithError(failed.c_str());
        return;
    }
    EnlightenRuntimeManager& manager = *GetEnlightenRuntimeManager();
    const uint64_t ticks = manager.m_UpdateCount;
    FrameHashes hashes;
    BenchPair(
        state, 1.5, [] {}, [&manager] { FrameAndWait(manager); }, [&scene, &hashes] { UnchangedFrameHashes(scene, hashes); });
    state.counters["ticks per frame"] = double(manager.m_UpdateCount - ticks) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["warm-up frames"] = double(scene.warmUpFrames);
    if (scene.Output() != scene.solution)
        state.SkipWithError("the frames changed the output");
    state.counters["lights"] = double(manager.m_Lights.size());
    BenchWorkSize(state, double(scene.lights.size()));
}
BENCHMARK(BM_GIUnchangedFrameOverHashes)
    ->Arg(kFrameLights)
    ->Arg(kFrameLights * 4)
    ->Arg(kFrameLights * 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

BENCHMARK_MAIN();
