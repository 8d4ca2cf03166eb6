// The convergence check behind each solver tick, on the kit's update manager run inline: it agrees
// with the change of the radiance measured apart, and a system counts as converged only over two
// consecutive updates of the same object.
#include <cmath>
#include <functional>
#include <limits>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/lighting/gi/GIConvergence.h"
#include "engine/lighting/gi/HLRTManager.h"
#include "tests/engine/lighting/gi/GITestSupport.h"

namespace giconvergence_tests
{
const Geo::GeoGuid kSystemGuid{300, 1};

// The facing quads lit by a white sun down -z, with their material albedo, in an update manager
// without a worker thread (commands and ticks run on the test's thread).
class GIConvergenceCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallGIKit(&m_Allocator);
        Enlighten::UpdateManagerProperties properties;
        m_Manager = Geo::GeoNew<Enlighten::CpuUpdateManager>("ConvergenceTestManager", properties);
        Enlighten::WorkerProperties worker;
        worker.m_BounceScale = 1.0f;
        m_Manager->EnqueueSetWorkerProperties(worker);
        ASSERT_TRUE(gitest::BuildFacingQuads(m_Built, kSystemGuid));
        m_Dynamic.resize(Enlighten::CalcDynamicMaterialWorkspaceSize(m_Built.material) + 16);
        m_Albedo.resize(Enlighten::CalcAlbedoBufferSize(m_Built.workspace) + 16);
        m_Emissive.resize(Enlighten::CalcEmissiveBufferSize(m_Built.workspace) + 16);
        Enlighten::DynamicMaterialWorkspace* dynamic = Enlighten::InitialiseDynamicMaterialWorkspace(m_Built.material, m_Dynamic.data());
        m_AlbedoBuffer = Enlighten::CreateAlbedoBuffer(m_Built.workspace, m_Albedo.data());
        m_EmissiveBuffer = Enlighten::CreateEmissiveBuffer(m_Built.workspace, m_Emissive.data());
        ASSERT_TRUE(Enlighten::UpdateAlbedoBuffer(dynamic, nullptr, 0, 0, m_AlbedoBuffer));
        ASSERT_TRUE(Enlighten::UpdateEmissiveBuffer(dynamic, nullptr, 0, 0, m_EmissiveBuffer));
        AddSystem();
        SetSun(1.0f);
    }
    void TearDown() override
    {
        m_Manager->Release();
        m_Built.Release();
        RemoveGIKit();
    }
    // A new kit system object of the quads (replacing one of the same GUID).
    void AddSystem()
    {
        Enlighten::SystemSolutionSpace* space = m_Manager->AllocateSystemSolutionSpace(m_Built.core, nullptr, Enlighten::kIrradianceOutputRGB9E5);
        ASSERT_NE(space, nullptr);
        Enlighten::BaseSystem* system = m_Manager->AllocateSystem(space, m_Built.workspace, m_Built.visibility);
        ASSERT_NE(system, nullptr);
        m_Manager->EnqueueAddSystem(system);
        SendSystemAlbedoData(m_Manager, kSystemGuid, Enlighten::SystemAlbedoData{nullptr, nullptr, m_AlbedoBuffer, m_EmissiveBuffer, 0, 1});
    }
    void SetSun(float red)
    {
        SharedLightData light(kMemGI);
        light.m_Type = kLightDirectional;
        light.m_Color = ColorRGBAf(red, 1.0f, 1.0f, 1.0f);
        light.localToWorld.m_Data[10] = -1.0f;
        ASSERT_TRUE(SendLightCommand(m_Manager, light, Geo::GeoGuid{9, 9}));
    }
    const Enlighten::CpuSystem& System()
    {
        return *static_cast<const Enlighten::CpuSystem*>(m_Manager->FindSystem(kSystemGuid));
    }
    std::vector<float> Radiance()
    {
        const Enlighten::CpuSystem& s = System();
        return std::vector<float>(s.GetBounce(), s.GetBounce() + s.GetNumPoints() * 4);
    }
    // One tick and its check under `generation`; the check's verdict.
    bool TickAndCheck(uint64_t generation = 5)
    {
        m_Manager->Update();
        const uint64_t checks = m_Tracker.Checks();
        m_Tracker.EnqueueCheck(*m_Manager, {kSystemGuid}, generation);
        EXPECT_EQ(m_Tracker.Checks(), checks + 1);
        const uint64_t converged = m_Tracker.ConvergedGeneration();
        EXPECT_TRUE(converged == 0 || converged == generation);
        return converged == generation;
    }

    GIKitAllocator m_Allocator;
    Enlighten::CpuUpdateManager* m_Manager = nullptr;
    Enlighten::BuiltSystem m_Built;
    std::vector<uint8_t> m_Dynamic, m_Albedo, m_Emissive;
    Enlighten::AlbedoBuffer* m_AlbedoBuffer = nullptr;
    Enlighten::EmissiveBuffer* m_EmissiveBuffer = nullptr;
    GIConvergenceTracker m_Tracker;
};

TEST_F(GIConvergenceCheckTest, TheVerdictFollowsTheRadianceChangeOfEachTick)
{
    EXPECT_FALSE(TickAndCheck()) << "a system seen for the first time";
    std::vector<float> previous = Radiance();
    int settledAt = -1;
    for (int tick = 1; tick < 200 && settledAt < 0; ++tick)
    {
        const bool verdict = TickAndCheck();
        const std::vector<float> now = Radiance();
        float largest = 0.0f, change = 0.0f;
        for (size_t k = 0; k < now.size(); ++k)
        {
            largest = std::max(largest, std::fabs(now[k]));
            change = std::max(change, std::fabs(now[k] - previous[k]));
        }
        ASSERT_GT(largest, 0.0f) << "the sun lights quad A";
        EXPECT_EQ(verdict, change <= kGIConvergenceThreshold * largest) << "tick " << tick << ": change " << change << " of " << largest;
        if (verdict)
            settledAt = tick;
        previous = now;
    }
    ASSERT_GT(settledAt, 2) << "the bounce between the quads takes ticks to settle";
    EXPECT_TRUE(TickAndCheck(6)) << "settled stays settled";
    EXPECT_EQ(m_Tracker.ConvergedGeneration(), 6u) << "the generation the tick was queued under";
    // A changed light moves the radiance again.
    SetSun(0.2f);
    EXPECT_FALSE(TickAndCheck(7));
}

TEST_F(GIConvergenceCheckTest, OnlyTwoConsecutiveUpdatesOfTheSameObjectCanConverge)
{
    struct Case
    {
        const char* what;
        std::function<void()> between;
    } cases[] = {
        {"an update the tracker did not check", [this] { m_Manager->Update(); }},
        {"a new object under the same GUID", [this] { AddSystem(); }},
    };
    for (const Case& c : cases)
    {
        int ticks = 0;
        while (!TickAndCheck() && ticks < 200)
            ++ticks;
        ASSERT_LT(ticks, 200) << c.what;
        c.between();
        EXPECT_FALSE(TickAndCheck()) << c.what;
        EXPECT_EQ(m_Tracker.ConvergedGeneration(), 0u) << c.what;
    }
}

TEST_F(GIConvergenceCheckTest, AnUnlitSystemConvergesAndANonFiniteOneNever)
{
    m_Manager->EnqueueRemoveLight(Geo::GeoGuid{9, 9});
    EXPECT_FALSE(TickAndCheck());
    EXPECT_TRUE(TickAndCheck()) << "all black: nothing moves";
    for (const float red : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SetSun(red);
        for (int tick = 0; tick < 20; ++tick)
            EXPECT_FALSE(TickAndCheck()) << red << " tick " << tick;
    }
    // A system gone since the tick was queued is left out of the check.
    m_Manager->EnqueueRemoveSystem(kSystemGuid);
    EXPECT_TRUE(TickAndCheck());
}
} // namespace giconvergence_tests
