// The post-update slot is shared: navigation writes it at its class start-up, the game's tween
// step installed later chains onto it, and every frame runs both.
#include <gtest/gtest.h>
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/player/PlayerLoop.h"
#include "game/world/GameWorld.h"
#include "platform/tween/Tween.h"
#include "tests/game/world/WorldTestSupport.h"

namespace navigationtweenslottests
{
int g_CarvingPasses = 0;
int g_CarvingStandIn = 0;
NavMeshCarving* CreateCarving()
{
    return reinterpret_cast<NavMeshCarving*>(&g_CarvingStandIn);
}
void DestroyCarving(NavMeshCarving*) {}
void Prepare(NavMeshCarving&)
{
    ++g_CarvingPasses;
}

struct NavigationTweenSlotTest : ::testing::Test, worldtestsupport::WorldFixture
{
    NavMeshManagerServices saved;
    void SetUp() override
    {
        g_CarvingPasses = 0;
        saved = GetNavMeshManagerServices();
        GetNavMeshManagerServices() = NavMeshManagerServices();
        NavMeshManagerServices& s = GetNavMeshManagerServices();
        s.createCarving = &CreateCarving;
        s.destroyCarving = &DestroyCarving;
        s.carvingPrepare = &Prepare;
    }
    void TearDown() override
    {
        CleanupNavMeshManager();
        GetNavMeshManagerServices() = saved;
        VelmoraGame::InstallTweenFrameStep();
    }
};
} // namespace navigationtweenslottests

using navigationtweenslottests::NavigationTweenSlotTest;

TEST_F(NavigationTweenSlotTest, NavigationAndTheTweenStepBothRunEveryFrame)
{
    namespace t = navigationtweenslottests;
    // The navigation module's class start-up owns the slot; the game installs its step later.
    InitializeNavMeshManager();
    ASSERT_EQ(&NavMeshPostUpdateCallback, PlayerLoopCallbacks[kNavigationPostUpdate]);
    ASSERT_TRUE(GetNavMeshManager().InitializeNavMesh());
    VelmoraGame::InstallTweenFrameStep();
    EXPECT_NE(&NavMeshPostUpdateCallback, PlayerLoopCallbacks[kNavigationPostUpdate]);
    float value = 0.0f;
    DG::Tweening::DOTween::To([&] { return value; }, [&](float v) { value = v; }, 1.0f, 1.0f)
        ->SetEase(DG::Tweening::Ease::Linear);
    Frames(5, 0.1);
    // The navigation post-update's carving pass ran once a frame, and the tween advanced with it.
    EXPECT_EQ(5, t::g_CarvingPasses);
    EXPECT_GT(value, 0.2f);
    EXPECT_LT(value, 0.7f);
}
