#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/utility/EndRequest.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/renderer/CameraShadowCache.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/object/GameObject.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace cameraframestepstests
{
std::vector<std::string> g_Log;
std::vector<Camera*>* g_Made = nullptr;
Camera* g_AddWhileRendering = nullptr;
// The end asked for once this many cameras have rendered (-1: never).
int g_EndAfterRenders = -1;
int g_Renders = 0;
bool EndAskedAfterSomeRenders()
{
    return g_EndAfterRenders >= 0 && g_Renders >= g_EndAfterRenders;
}

std::string NameOf(Camera& c)
{
    return c.GetGameObject().GetName();
}
void* Cull(Camera& c)
{
    g_Log.push_back("cull " + NameOf(c));
    return &c;
}
void Render(Camera& c, void* results, int32_t flags)
{
    g_Log.push_back("render " + NameOf(c) + " " + std::to_string(flags) + (results == &c ? "" : " ?"));
    ++g_Renders;
    // A script enabling another camera while cameras render.
    if (g_AddWhileRendering != nullptr)
    {
        g_AddWhileRendering->SetEnabled(true);
        g_AddWhileRendering = nullptr;
    }
}
void End(Camera& c)
{
    g_Log.push_back("end " + NameOf(c));
}
void Probes()
{
    g_Log.push_back("probes");
}
void Callback(int32_t id)
{
    g_Log.push_back("callback " + std::to_string(id));
    if (id == 1)
        GetCameraManager().QueueCameraCallback(3); // waits for the next drain
}
void EndFrame(Camera& c)
{
    g_Log.push_back("endframe " + NameOf(c));
}
bool Pipeline()
{
    return true;
}
void RenderPipeline(Camera* const* cameras, int32_t count)
{
    g_Log.push_back("pipeline " + std::to_string(count) + (count > 0 ? " " + NameOf(*cameras[0]) : ""));
}
void RenderEye(Camera& c, void* results, int32_t flags)
{
    g_Log.push_back("eye " + NameOf(c) + " " + std::to_string(flags) + (results == &c ? "" : " ?"));
}
int g_Released = 0;
void ReleaseTexture(void*)
{
    ++g_Released;
}

class CameraFrameStepsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphicsobjecttestsupport::UseScreen(800, 600);
        g_Log.clear();
        CameraFrameHooks& h = GetCameraFrameHooks();
        h.cullCamera = Cull;
        h.renderCamera = Render;
        h.endCamera = End;
        h.updateReflectionProbes = Probes;
        h.endFrame = EndFrame;
        h.runCameraCallback = Callback;
        GetCameraEyeRenderHooks().renderEye = RenderEye;
    }
    void TearDown() override
    {
        for (Camera* c : m_Made)
            graphicsobjecttestsupport::DestroyGameObjectOf(c);
        m_Made.clear();
        GetCameraFrameHooks() = CameraFrameHooks();
        GetCameraEyeRenderHooks() = CameraEyeRenderHooks();
    }
    Camera* Make(const char* name, float depth)
    {
        Camera* c = graphicsobjecttestsupport::MakeCameraObject(name, true);
        c->SetDepth(depth);
        c->SetEnabled(false);
        c->SetEnabled(true); // re-sorted by its depth
        m_Made.push_back(c);
        return c;
    }
    std::vector<Camera*> m_Made;
};
} // namespace cameraframestepstests

using cameraframestepstests::CameraFrameStepsTest;
using cameraframestepstests::g_Log;

TEST_F(CameraFrameStepsTest, OnScreenCamerasRenderInDepthOrderAndAdditionsWaitForTheEnd)
{
    Make("b", 2);
    Make("a", 1);
    Camera* other = Make("other", 0);
    other->SetTargetDisplay(1);
    Camera* late = Make("late", 3);
    late->SetEnabled(false);
    cameraframestepstests::g_AddWhileRendering = late;

    GetCameraManager().RenderCameras(0, nullptr);
    const std::vector<std::string> expected = {"cull a", "render a 0", "end a", "cull b", "render b 0", "end b"};
    EXPECT_EQ(g_Log, expected);
    EXPECT_FALSE(GetCameraManager().IsRendering());
    // The camera enabled during the render joined afterwards.
    EXPECT_EQ(GetCameraManager().GetOnScreenCameras().size(), 4u);

    g_Log.clear();
    Camera::DefaultPerformEyeRenderFunction eye;
    GetCameraManager().RenderCameras(0, &eye);
    const std::vector<std::string> withEye = {"cull a", "eye a 0", "end a", "cull b", "eye b 0", "end b",
                                              "cull late", "eye late 0", "end late"};
    EXPECT_EQ(g_Log, withEye);

    // The eye function does nothing without cull results.
    g_Log.clear();
    eye.Perform(late, nullptr, 0);
    EXPECT_TRUE(g_Log.empty());
}

// The end asked for (EndRequest.h) while the cameras render: the camera under way ends as ever,
// the remaining ones are left; withdrawn, the next frame renders them all.
TEST_F(CameraFrameStepsTest, AnEndAskedForLeavesTheRemainingCameras)
{
    Make("a", 1);
    Make("b", 2);
    Make("c", 3);
    SetEndRequestQuery(&cameraframestepstests::EndAskedAfterSomeRenders);
    struct Case
    {
        int after;
        std::vector<std::string> shown;
    } cases[] = {
        {0, {}},
        {1, {"cull a", "render a 0", "end a"}},
        {2, {"cull a", "render a 0", "end a", "cull b", "render b 0", "end b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after);
        g_Log.clear();
        cameraframestepstests::g_Renders = 0;
        cameraframestepstests::g_EndAfterRenders = c.after;
        GetCameraManager().RenderCameras(0, nullptr);
        EXPECT_EQ(g_Log, c.shown);
        EXPECT_FALSE(GetCameraManager().IsRendering());
    }
    cameraframestepstests::g_EndAfterRenders = -1;
    g_Log.clear();
    GetCameraManager().RenderCameras(0, nullptr);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"cull a", "render a 0", "end a", "cull b", "render b 0", "end b", "cull c",
                                               "render c 0", "end c"}));
    SetEndRequestQuery(nullptr);
}

TEST_F(CameraFrameStepsTest, ScriptablePipelineTakesTheDisplaysCameras)
{
    Make("a", 1);
    Make("b", 2);
    GetCameraFrameHooks().scriptableRenderPipelineActive = cameraframestepstests::Pipeline;
    GetCameraFrameHooks().renderPipeline = cameraframestepstests::RenderPipeline;
    GetCameraManager().RenderCameras(0, nullptr);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"pipeline 2 a"}));
}

TEST_F(CameraFrameStepsTest, EndFrameDrainAndMotionVectorQuery)
{
    Camera* a = Make("a", 1);
    EXPECT_FALSE(GetCameraManager().AnyCameraRequestsFlag4());
    a->SetDepthTextureMode(kDepthTexMotionVectorsBit);
    EXPECT_TRUE(GetCameraManager().AnyCameraRequestsFlag4());
    a->SetEnabled(false);
    EXPECT_FALSE(GetCameraManager().AnyCameraRequestsFlag4());
    a->SetEnabled(true);

    GetCameraManager().ForEachCameraEndFrame();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"endframe a"}));

    g_Log.clear();
    GetCameraManager().QueueCameraCallback(1);
    GetCameraManager().QueueCameraCallback(2);
    GetCameraManager().DrainCameraCallbacks();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"callback 1", "callback 2"}));
    g_Log.clear();
    GetCameraManager().DrainCameraCallbacks();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"callback 3"}));

    // The matrix bookkeeping moves the current world-to-clip into the previous one.
    GetCameraManager().ForEachCameraUpdateMatrices();
    const Matrix4x4f first = a->m_CurrentWorldToClip;
    a->SetFov(30.0f);
    GetCameraManager().ForEachCameraUpdateMatrices();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a->m_PreviousWorldToClip[i], first[i]);
    EXPECT_NE(a->m_CurrentWorldToClip.Get(1, 1), first.Get(1, 1));
}

TEST_F(CameraFrameStepsTest, OffscreenStepAppliesTheSceneAndRunsTheProbes)
{
    InstallRendererSceneServices();
    GetCameraManager().RenderOffscreenCameras();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"probes"}));
    // The scene's rebuild mark is cleared by the camera steps before a camera renders.
    GetRendererScene().MarkStaticOcclusionForRebuild();
    EXPECT_TRUE(GetRendererScene().IsStaticOcclusionMarkedForRebuild());
    Make("a", 1);
    GetCameraManager().RenderCameras(0, nullptr);
    EXPECT_FALSE(GetRendererScene().IsStaticOcclusionMarkedForRebuild());
    UninstallRendererSceneServices();
}

TEST(CameraShadowCache, StoreFindOverwriteAndRelease)
{
    cameraframestepstests::g_Released = 0;
    CameraShadowCache* cache = CameraShadowCache::Create();
    CameraShadowRecord record;
    int texture = 0;
    record.shadowMap = &texture;
    record.cascadeCount = 2;
    cache->Store(40, record);
    record.cascadeCount = 4;
    cache->Store(10, record);
    EXPECT_EQ(cache->Find(20), nullptr);
    ASSERT_NE(cache->Find(40), nullptr);
    EXPECT_EQ(cache->Find(40)->cascadeCount, 2);
    record.cascadeCount = 3;
    cache->Store(40, record);
    EXPECT_EQ(cache->Find(40)->cascadeCount, 3);
    EXPECT_EQ(cache->GetCount(), 2u);
    GetCameraShadowCacheHooks().releaseTemporaryTexture = cameraframestepstests::ReleaseTexture;
    cache->ReleaseAll();
    EXPECT_EQ(cameraframestepstests::g_Released, 2);
    EXPECT_EQ(cache->GetCount(), 0u);
    EXPECT_EQ(cache->Find(10), nullptr);
    GetCameraShadowCacheHooks() = CameraShadowCacheHooks();
    CameraShadowCache::Destroy(cache);
}

namespace cameraframestepstests
{
bool StereoWhenNamedB(Camera& c)
{
    return NameOf(c) == "b";
}
void RenderStereo(Camera& c, int32_t flags, PerformEyeRenderFunction& eye)
{
    g_Log.push_back("stereo " + NameOf(c) + " " + std::to_string(flags));
    // Each eye renders through the function object with the camera's own results.
    eye.Perform(&c, &c, flags);
    eye.Perform(&c, &c, flags);
}
} // namespace cameraframestepstests

TEST_F(CameraFrameStepsTest, StereoCamerasRenderBothEyesThroughTheDefaultEyeFunction)
{
    Make("a", 1);
    Make("b", 2);
    GetCameraFrameHooks().isStereoCamera = cameraframestepstests::StereoWhenNamedB;
    GetCameraFrameHooks().renderStereo = cameraframestepstests::RenderStereo;
    GetCameraManager().RenderCameras(0, nullptr);
    // The stereo camera is not culled by the mono path; both of its eyes render with flags 4.
    const std::vector<std::string> expected = {"cull a", "render a 0", "end a", "stereo b 4", "eye b 4", "eye b 4",
                                               "end b"};
    EXPECT_EQ(g_Log, expected);
    // Off-screen cameras never take the stereo path.
    g_Log.clear();
    GetCameraFrameHooks().isStereoCamera = [](Camera&) { return true; };
    GetCameraManager().RenderOffscreenCameras();
    for (const std::string& line : g_Log)
        EXPECT_EQ(line.find("stereo"), std::string::npos) << line;
}
