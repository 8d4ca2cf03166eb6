// The kit's update manager with the engine's worker threads: the facing-quads solve (zero after one
// update, the form-factor transfer after two, byte-identical for any thread count), the probe's
// harmonics, the thread group's life, the light conversions and commands, and the output textures.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/threads/Thread.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/lighting/gi/HLRTManager.h"
#include "engine/lighting/gi/QuarnGPUTexture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/lighting/gi/GITestSupport.h"

namespace
{
// Counts the kit's live allocations, so releases can be checked.
class CountingAllocator : public GIKitAllocator
{
public:
    void* Allocate(size_t size, size_t alignment, const char* annotation) override
    {
        void* p = GIKitAllocator::Allocate(size, alignment, annotation);
        if (p != nullptr)
            live.fetch_add(1);
        return p;
    }
    void Free(void* ptr, const char* annotation) override
    {
        if (ptr != nullptr)
            live.fetch_sub(1);
        GIKitAllocator::Free(ptr, annotation);
    }
    std::atomic<int> live{0};
};

class HLRTTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallGIKit(&m_Allocator); }
    void TearDown() override
    {
        HLRTThreadGroup::s_SkipThreadStartForTests = nullptr;
        RemoveGIKit();
        EXPECT_EQ(m_Allocator.live.load(), 0);
    }
    CountingAllocator m_Allocator;
};

struct SolveResult
{
    std::vector<uint32_t> irradiance;
    std::vector<uint32_t> directionality;
    std::vector<float> probe;
    std::vector<float> bounce; // the facing quads' B after the last update
    std::vector<float> formFactorToA; // per point: sum of form factors to the points of quad A
};

// Solves the facing quads and `extra` copies (each its own system and atlas rows) for `updates`.
SolveResult Solve(int threads, int updates, int extra)
{
    SolveResult result;
    const int systems = 1 + extra;
    const int width = 4, height = 2 * systems;
    result.irradiance.assign(size_t(width) * height, 0xDEADBEEFu);
    result.directionality.assign(size_t(width) * height, 0xDEADBEEFu);
    result.probe.assign(27, -1.0f);

    Enlighten::UpdateManagerProperties properties;
    properties.m_ThreadGroup = HLRTThreadGroup::Create(threads);
    HLRTManager* manager = HLRTManager::Create(properties);
    Enlighten::WorkerProperties worker;
    worker.m_Limit = 2;
    worker.m_BounceScale = 1.0f;
    manager->EnqueueSetWorkerProperties(worker);

    GIAtlasWriteLock lock;
    std::vector<Enlighten::BuiltSystem> built(systems);
    std::vector<QuarnGPUTexture*> textures;
    std::vector<std::vector<uint8_t>> buffers;
    for (int k = 0; k < systems; ++k)
    {
        Geo::GeoGuid guid{uint64_t(100 + k), 1};
        EXPECT_TRUE(gitest::BuildFacingQuads(built[k], guid, 0.8f - 0.05f * k));
        Enlighten::IGpuTexture* kit[2];
        for (int kind = 0; kind < 2; ++kind)
        {
            uint8_t* image = reinterpret_cast<uint8_t*>(kind == 0 ? result.irradiance.data() : result.directionality.data());
            QuarnGPUTextureUpdater* u = CreateGIOutputUpdater(kind, kTexFormatRGB9e5Float, kind == 0 ? kTexFormatRGB9e5Float : kTexFormatRGBA32,
                                                              width, image, 0, 2 * k, 4, 2, &lock);
            textures.push_back(CreateGPUTexture(u));
            kit[kind] = textures.back();
        }
        Enlighten::SystemSolutionSpace* space =
            manager->AllocateSystemSolutionSpace(built[k].core, kit, Enlighten::kIrradianceOutputRGB9E5);
        EXPECT_NE(space, nullptr);
        Enlighten::BaseSystem* system = manager->AllocateSystem(space, built[k].workspace, built[k].visibility);
        EXPECT_NE(dynamic_cast<AtlasedSystem*>(system), nullptr);
        manager->EnqueueAddSystem(system);
        // Albedo and emission from the material data, sent as the albedo upload does.
        auto mem = [&buffers](uint64_t size) {
            buffers.emplace_back(size + 16);
            return static_cast<void*>(buffers.back().data());
        };
        Enlighten::DynamicMaterialWorkspace* dyn = Enlighten::InitialiseDynamicMaterialWorkspace(
            built[k].material, mem(Enlighten::CalcDynamicMaterialWorkspaceSize(built[k].material)));
        Enlighten::AlbedoBuffer* albedo = Enlighten::CreateAlbedoBuffer(built[k].workspace, mem(Enlighten::CalcAlbedoBufferSize(built[k].workspace)));
        Enlighten::EmissiveBuffer* emissive =
            Enlighten::CreateEmissiveBuffer(built[k].workspace, mem(Enlighten::CalcEmissiveBufferSize(built[k].workspace)));
        EXPECT_TRUE(Enlighten::UpdateAlbedoBuffer(dyn, nullptr, 0, 0, albedo));
        EXPECT_TRUE(Enlighten::UpdateEmissiveBuffer(dyn, nullptr, 0, 0, emissive));
        SendSystemAlbedoData(manager, guid, Enlighten::SystemAlbedoData{nullptr, nullptr, albedo, emissive, 0, 1});
        SendSystemGuidParameter(manager, guid, &SetSystemEnvironmentGuid, Geo::GeoGuid{0, 8});
    }
    const float position[3] = {0.5f, 0.5f, 0.5f};
    Enlighten::RadProbeSetCore* probeCore = Enlighten::BuildProbeSet(Geo::GeoGuid{7, 7}, built[0], position, 1);
    manager->EnqueueAddProbeSet(manager->AllocateProbeSet(probeCore, nullptr, result.probe.data(), 108));

    // A white directional light shining down -z: it reaches quad A (facing +z) only.
    SharedLightData light(kMemGI);
    light.m_Type = kLightDirectional;
    light.localToWorld.m_Data[10] = -1.0f;
    EXPECT_TRUE(SendLightCommand(manager, light, Geo::GeoGuid{9, 9}));

    for (int u = 0; u < updates; ++u)
        manager->Update();
    manager->FlushCommands();
    const Enlighten::CpuSystem* first = static_cast<const Enlighten::CpuSystem*>(manager->FindSystem(Geo::GeoGuid{100, 1}));
    result.bounce.assign(first->GetBounce(), first->GetBounce() + 8 * 4);
    const Enlighten::RadSystemCore* core = built[0].core;
    for (uint32_t p = 0; p < 8; ++p)
    {
        float sum = 0.0f;
        for (uint32_t e = core->GetFormFactorOffsets()[p]; e < core->GetFormFactorOffsets()[p + 1]; ++e)
            if (core->GetFormFactors()[e].source < 4)
                sum += core->GetFormFactors()[e].factor;
        result.formFactorToA.push_back(sum);
    }
    manager->Release();
    for (QuarnGPUTexture* t : textures)
        t->Release();
    probeCore->Release();
    for (Enlighten::BuiltSystem& b : built)
        b.Release();
    return result;
}

TEST_F(HLRTTest, FacingQuadsTransferLightFromAToBAfterTwoUpdates)
{
    SolveResult one = Solve(2, 1, 0);
    for (int x = 2; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(one.irradiance[y * 4 + x] & 0x07FFFFFFu, 0u) << x << "," << y; // B: no bounce yet

    SolveResult two = Solve(2, 2, 0);
    const float albedoA[3] = {0.8f, 0.6f, 0.4f};
    for (uint32_t v = 0; v < 2; ++v)
        for (uint32_t u = 0; u < 2; ++u)
        {
            uint32_t point = 4 + v * 2 + u; // B's points, row-major; texel (2 + u, v)
            float rgb[3];
            Enlighten::DecodeRGB9E5(two.irradiance[v * 4 + 2 + u], rgb);
            for (int c = 0; c < 3; ++c)
            {
                float expected = albedoA[c] * two.formFactorToA[point] * 1.0f;
                EXPECT_GT(expected, 0.0f);
                EXPECT_NEAR(rgb[c], expected, expected / 128.0f) << "texel " << u << "," << v << " channel " << c;
            }
            // Directionality points from B towards A (-z).
            uint32_t d = two.directionality[v * 4 + 2 + u];
            EXPECT_LT(int((d >> 16) & 255), 100);
        }
}

TEST_F(HLRTTest, ResultsAreByteIdenticalForAnyThreadCount)
{
    SolveResult reference = Solve(1, 3, 4);
    for (int threads : {2, 3, 4})
    {
        SCOPED_TRACE(threads);
        SolveResult r = Solve(threads, 3, 4);
        EXPECT_EQ(r.irradiance, reference.irradiance);
        EXPECT_EQ(r.directionality, reference.directionality);
        EXPECT_EQ(0, std::memcmp(r.probe.data(), reference.probe.data(), 27 * sizeof(float)));
    }
    // A thread that could not be started has its tasks run by the kit worker: same bytes, no wait.
    HLRTThreadGroup::s_SkipThreadStartForTests = [](int32_t index) { return index == 1; };
    SolveResult skipped = Solve(3, 3, 4);
    EXPECT_EQ(skipped.irradiance, reference.irradiance);
    EXPECT_EQ(0, std::memcmp(skipped.probe.data(), reference.probe.data(), 27 * sizeof(float)));
}

TEST_F(HLRTTest, ProbeBetweenTheQuadsGetsTheirRadianceHarmonics)
{
    SolveResult r = Solve(2, 2, 0);
    // Rebuild the probe's weights to project the solved radiance the way the harmonics are defined.
    Enlighten::BuiltSystem built;
    ASSERT_TRUE(gitest::BuildFacingQuads(built, Geo::GeoGuid{100, 1}));
    const float position[3] = {0.5f, 0.5f, 0.5f};
    Enlighten::RadProbeSetCore* core = Enlighten::BuildProbeSet(Geo::GeoGuid{7, 7}, built, position, 1);
    float dc[3] = {0, 0, 0}, z[3] = {0, 0, 0};
    for (uint32_t e = 0; e < core->GetFields().numWeights; ++e)
    {
        const Enlighten::ProbeWeight& w = core->GetProbeWeights()[e];
        for (int c = 0; c < 3; ++c)
        {
            dc[c] += w.weight * r.bounce[w.point * 4 + c] * 0.282095f;
            z[c] += w.weight * r.bounce[w.point * 4 + c] * 0.488603f * w.direction[2];
        }
    }
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(r.probe[c * 9 + 0], dc[c], 1e-5f);
        EXPECT_NEAR(r.probe[c * 9 + 2], z[c], 1e-5f);
        EXPECT_GT(r.probe[c * 9 + 0], 0.0f);
        EXPECT_LT(r.probe[c * 9 + 2], 0.0f); // brighter below (quad A, lit directly)
    }
    core->Release();
    built.Release();
}

TEST_F(HLRTTest, ThreadGroupStartsNamedThreadsAndStopsIdempotently)
{
    HLRTThreadGroup* never = HLRTThreadGroup::Create(2);
    never->Stop();
    never->Stop();
    never->Release();

    // The set-up line, checked with the threads held back so that nothing else prints meanwhile.
    static std::vector<std::string> s_Console;
    s_Console.clear();
    HLRTThreadGroup::s_SkipThreadStartForTests = [](int32_t) { return true; };
    HLRTThreadGroup* quiet = HLRTThreadGroup::Create(1);
    SetConsoleHook([](int, const char* format, va_list args) {
        char line[256];
        std::vsnprintf(line, sizeof(line), format, args);
        s_Console.push_back(line);
        return false;
    });
    quiet->Start();
    SetConsoleHook(nullptr);
    HLRTThreadGroup::s_SkipThreadStartForTests = nullptr;
    EXPECT_EQ(s_Console, std::vector<std::string>{"Setting up 1 worker threads for Enlighten.\n"});
    EXPECT_FALSE(quiet->GetThread(0)->IsRunning());
    quiet->Release();

    HLRTThreadGroup* group = HLRTThreadGroup::Create(1);
    group->Start();
    EXPECT_EQ(group->GetNumThreads(), 1);
    ASSERT_NE(group->GetThread(0), nullptr);
    EXPECT_STREQ(group->GetThread(0)->GetName(), "EnlightenWorker");
    EXPECT_TRUE(group->GetThread(0)->IsRunning());
    EXPECT_EQ(group->GetSlot(0)->thread, group->GetThread(0));
    group->Stop();
    EXPECT_EQ(group->GetThread(0), nullptr);
    group->Stop();
    group->Start(); // a second start makes new threads
    EXPECT_TRUE(group->GetThread(0)->IsRunning());
    group->Release();
}

TEST_F(HLRTTest, LightColoursAndAngles)
{
    struct
    {
        float in, out, tolerance;
    } gamma[] = {{1.0f, 1.0f, 0.0f}, {0.04045f, 0.003131f, 1e-6f}, {2.0f, 4.5947f, 1e-3f}, {0.5f, 0.21404f, 1e-4f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& g : gamma)
        EXPECT_NEAR(GammaToLinearGI(g.in), g.out, g.tolerance) << g.in;

    SharedLightData light(kMemGI);
    light.m_Type = kLightPoint;
    light.m_Color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
    light.finalColor = ColorRGBAf(2.0f, 1.0f, 0.5f, 1.0f);
    light.m_Intensity = 2.0f;
    GILightColor full = GetGILightColor(light, true);
    light.m_BounceIntensity = 0.5f;
    GILightColor half = GetGILightColor(light, true);
    EXPECT_FLOAT_EQ(half.r, full.r * 0.5f);
    EXPECT_FLOAT_EQ(half.b, full.b * 0.5f);
    GILightColor gammaHalf = GetGILightColor(light, false);
    EXPECT_FLOAT_EQ(gammaHalf.g, GammaToLinearGI(2.0f * 0.5f * 0.5f)); // the factor before the conversion
    EXPECT_FLOAT_EQ(gammaHalf.a, 1.0f);

    EXPECT_EQ(GetSpotInnerAngle(light), 0.0f); // not a spot
    light.m_Type = kLightSpot;
    light.m_SpotAngle = 60.0f;
    EXPECT_NEAR(GetSpotInnerAngle(light), 0.7867f, 1e-4f);
    light.m_SpotAngle = 0.0f;
    EXPECT_EQ(GetSpotInnerAngle(light), 0.0f);
}

TEST_F(HLRTTest, LightsThatAreNotSent)
{
    Enlighten::UpdateManagerProperties properties;
    properties.m_ThreadGroup = HLRTThreadGroup::Create(1);
    HLRTManager* manager = HLRTManager::Create(properties);
    SharedLightData light(kMemGI);
    light.m_Type = kLightArea;
    EXPECT_FALSE(SendLightCommand(manager, light, Geo::GeoGuid{1, 1}));
    light.m_Type = kLightPoint;
    light.m_BounceIntensity = 0.0f;
    EXPECT_FALSE(SendLightCommand(manager, light, Geo::GeoGuid{1, 1}));
    light.m_BounceIntensity = 1.0f;
    EXPECT_FALSE(SendLightCommand(nullptr, light, Geo::GeoGuid{1, 1}));
    EXPECT_TRUE(SendLightCommand(manager, light, Geo::GeoGuid{1, 1}));
    // A parameter command for a system the worker does not have changes nothing.
    SendSystemGuidParameter(manager, Geo::GeoGuid{5, 5}, &SetSystemEnvironmentGuid, Geo::GeoGuid{0, 8});
    manager->FlushCommands();
    EXPECT_EQ(manager->FindSystem(Geo::GeoGuid{5, 5}), nullptr);
    EXPECT_EQ(CopyInputLightingBuffer(manager, Geo::GeoGuid{5, 5}), nullptr);
    manager->Release();
}

TEST_F(HLRTTest, InputLightingCopyComesBackAfterTheFlush)
{
    Enlighten::BuiltSystem built;
    ASSERT_TRUE(gitest::BuildFacingQuads(built, Geo::GeoGuid{3, 3}));
    Enlighten::UpdateManagerProperties properties;
    properties.m_ThreadGroup = HLRTThreadGroup::Create(2);
    HLRTManager* manager = HLRTManager::Create(properties);
    Enlighten::SystemSolutionSpace* space = manager->AllocateSystemSolutionSpace(built.core, nullptr, Enlighten::kIrradianceOutputRGB9E5);
    manager->EnqueueAddSystem(manager->AllocateSystem(space, built.workspace, built.visibility));
    manager->EnqueueUpdateRequest(-1);
    manager->Update();
    void* buffer = CopyInputLightingBuffer(manager, Geo::GeoGuid{3, 3});
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(static_cast<float*>(buffer)[3], 1.0f); // no light, no albedo: 0 0 0 1
    Enlighten::InputWorkspaceDebugPoint point;
    float colour[3] = {1, 1, 1};
    EXPECT_EQ(Enlighten::GetNumberOfPointsInInputWorkspace(built.workspace), 8);
    ASSERT_TRUE(Enlighten::GetInputWorkspaceLitDebugPoint(built.workspace, static_cast<float*>(buffer), 5, point, colour));
    EXPECT_FLOAT_EQ(point.normal[2], -1.0f); // a point of quad B
    EXPECT_EQ(colour[0], 0.0f);
    EXPECT_FALSE(Enlighten::GetInputWorkspaceDebugPoint(built.workspace, 8, point));
    Geo::AlignedFree(buffer, "InputLightingBuffer");
    EXPECT_EQ(static_cast<Enlighten::CpuSystem*>(manager->FindSystem(Geo::GeoGuid{3, 3}))->GetForcedUpdates(), 0);
    manager->Release();
    built.Release();
}

TEST_F(HLRTTest, OutputUpdatersPointIntoTheAtlasAndLockIt)
{
    std::vector<uint8_t> image(16 * 8 * 4);
    GIAtlasWriteLock lock;
    QuarnGPUTextureUpdater* irr = CreateGIOutputUpdater(0, kTexFormatRGB9e5Float, kTexFormatRGB9e5Float, 16, image.data(), 3, 5, 4, 2, &lock);
    EXPECT_EQ(irr->m_ColourSpace, -1); // no player settings here
    EXPECT_EQ(irr->m_FormatCode, Enlighten::kTextureFormatRGB9E5);
    EXPECT_EQ(irr->GetRowPitch(), 64);
    EXPECT_EQ(irr->GetTexelAddress(0), image.data() + 5 * 64 + 3 * 4);
    EXPECT_EQ(irr->GetSlicePitch(), 0);
    EXPECT_TRUE(irr->IsFormatCompatible(11));
    EXPECT_FALSE(irr->IsFormatCompatible(3));
    // The upload (another thread) cannot take the lock while an output is written.
    auto uploadCanLock = [&lock] {
        bool locked = false;
        std::thread upload([&] {
            locked = lock.mutex.TryLock();
            if (locked)
                lock.mutex.Unlock();
        });
        upload.join();
        return locked;
    };
    irr->BeginWrite();
    EXPECT_FALSE(uploadCanLock());
    irr->EndWrite();
    EXPECT_TRUE(uploadCanLock());

    // Without RGB9e5 the irradiance goes to an RGBA32 atlas with code 3; directionality is always 3.
    QuarnGPUTextureUpdater* rgbm = CreateGIOutputUpdater(0, kTexFormatRGBA32, kTexFormatRGBA32, 16, image.data(), 0, 0, 4, 2, nullptr);
    EXPECT_EQ(rgbm->m_FormatCode, Enlighten::kTextureFormatRGBM);
    QuarnGPUTextureUpdater* dir = CreateGIOutputUpdater(1, kTexFormatRGB9e5Float, kTexFormatRGBA32, 16, image.data(), 0, 1, 4, 2, nullptr);
    EXPECT_EQ(dir->m_FormatCode, Enlighten::kTextureFormatRGBM);
    EXPECT_EQ(dir->GetTexelAddress(0), image.data() + 64);

    // A texture of the wrong format is refused by the solution-space allocation.
    LogCapture log;
    Enlighten::BuiltSystem built;
    ASSERT_TRUE(gitest::BuildFacingQuads(built, Geo::GeoGuid{3, 3}));
    Enlighten::UpdateManagerProperties properties;
    properties.m_ThreadGroup = HLRTThreadGroup::Create(1);
    HLRTManager* manager = HLRTManager::Create(properties);
    QuarnGPUTexture* wrong = CreateGPUTexture(rgbm);
    Enlighten::IGpuTexture* kit[2] = {wrong, nullptr};
    EXPECT_EQ(manager->AllocateSystemSolutionSpace(built.core, kit, Enlighten::kIrradianceOutputRGB9E5), nullptr);
    EXPECT_EQ(log.Count("SetGpuTexture: incompatible texture format"), 1);
    manager->Release();
    built.Release();

    // Releasing a texture releases its updater; a null updater makes no texture.
    EXPECT_EQ(CreateGPUTexture(nullptr), nullptr);
    int before = m_Allocator.live.load();
    wrong->Release();
    EXPECT_EQ(m_Allocator.live.load(), before - 2);
    irr->Release();
    dir->Release();
}
} // namespace
