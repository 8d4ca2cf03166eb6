// The tree imposter texture: its layout from the prototypes' aspects, when it is re-rendered and
// into which texture (on the recording device, whose render textures get surfaces), the fade of
// billboards seen from above, and a database without prototypes.
#include <gtest/gtest.h>
#include "engine/core/utility/EndRequest.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/TreeDatabase.h"
#include "engine/terrain/trees/TreeImposterRenderer.h"
#include "tests/engine/terrain/RecordingDeviceSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace treeimposterrenderertests
{
constexpr float kDegree = 3.14159265358979f / 180.0f;

TEST(TreeImposterLayout, WidthAndSlotsFromTheAspects)
{
    struct Case
    {
        std::vector<float> aspects;
        int32_t width;
        const char* why;
    } cases[] = {
        {{1.0f, 0.5f, 2.0f}, 512, "643 is nearer 512 than 1024"},
        {std::vector<float>(20, 1.0f), 2048, "5140 clamped to the maximum"},
        {{1.0f, 1.0f, 253.0f / 256.0f}, 1024, "768 lies midway: the larger power"},
        {{0.1f}, 32, "26.6 rounds to 27, nearer 32"},
        {{}, 0, "no prototypes"},
    };
    for (const Case& c : cases)
    {
        const TreeImposterLayout layout = ComputeTreeImposterLayout(c.aspects.data(), c.aspects.size());
        EXPECT_EQ(layout.width, c.width) << c.why;
        EXPECT_EQ(layout.slots.size(), c.aspects.size()) << c.why;
    }

    const float aspects[3] = {1.0f, 0.5f, 2.0f};
    const TreeImposterLayout layout = ComputeTreeImposterLayout(aspects, 3);
    const float shares[3] = {256.0f / 643.0f, 128.0f / 643.0f, 256.0f / 643.0f};
    float offset = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const Rectf& r = layout.slots[size_t(i)];
        EXPECT_NEAR(r.x, offset + 1.0f / 512.0f, 1e-6f) << i;
        EXPECT_NEAR(r.width, shares[i] - 2.0f / 512.0f, 1e-6f) << i;
        EXPECT_EQ(r.y, 0.0f);
        EXPECT_EQ(r.height, 1.0f);
        offset += shares[i];
    }
    EXPECT_NEAR(shares[0], 0.398f, 0.001f);
    EXPECT_NEAR(shares[1], 0.199f, 0.001f);
    // One free texel between neighbouring slots on each side.
    EXPECT_NEAR(layout.slots[1].x - (layout.slots[0].x + layout.slots[0].width), 2.0f / 512.0f, 1e-6f);
}

// An aspect that is not a positive number gets an empty slot and leaves the others their width; an
// infinite one counts as 1. A NaN once reached the width through an undefined conversion.
TEST(TreeImposterLayout, AspectsThatAreNotPositiveNumbersGetEmptySlots)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::vector<float> aspects;
        int32_t width;
        std::vector<float> shares; // of 256 texels each
    } cases[] = {
        {{nan, 1.0f}, 256, {0.0f, 256.0f}},
        {{0.0f, -1.0f, 1.0f}, 256, {0.0f, 0.0f, 256.0f}},
        {{inf, 0.5f}, 512, {256.0f, 128.0f}},
        {{-inf, nan}, 2, {0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        const TreeImposterLayout layout = ComputeTreeImposterLayout(c.aspects.data(), c.aspects.size());
        EXPECT_EQ(layout.width, c.width) << c.aspects[0];
        ASSERT_EQ(layout.slots.size(), c.aspects.size());
        double sum = 0.0;
        for (float share : c.shares)
            sum += double(share) + 1.0;
        float end = 0.0f;
        for (size_t i = 0; i < layout.slots.size(); ++i)
        {
            const Rectf& r = layout.slots[i];
            SCOPED_TRACE(testing::Message() << "slot " << i << " of aspect " << c.aspects[i]);
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.width));
            EXPECT_GE(r.x, end);
            EXPECT_GE(r.width, 0.0f);
            const float expected = std::max(float(c.shares[i] / sum) - 2.0f / float(c.width), 0.0f);
            EXPECT_NEAR(r.width, expected, 1e-6f);
            end = r.x + r.width;
        }
        EXPECT_LE(end, 1.0f);
    }
}

class TreeImposterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = terraintestsupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        GetGraphicsCaps().maxRenderTextureSize = 4096;
        for (bool& supported : GetGraphicsCaps().supportsRenderTextureFormat)
            supported = true;
        InstallCameraRendering();
        viewer = CreateGameObjectWithHideFlags("Viewer", true, 0, "Camera", nullptr);
        ASSERT_NE(viewer, nullptr);
        viewerCamera = viewer->QueryComponent<Camera>();
        ASSERT_NE(viewerCamera, nullptr);
    }
    void TearDown() override
    {
        imposter.reset();
        if (viewer != nullptr)
            DestroyObjectImmediate(viewer);
        UninstallCameraRendering();
        terraintestsupport::RemoveRecordingDevice();
    }
    void AddPrototype(float height, float width)
    {
        TreeDatabase::Prototype prototype;
        prototype.treeHeight = height;
        prototype.treeVisibleHeight = height;
        prototype.treeWidth = width;
        prototype.treeAspectRatio = width / height;
        database.m_PreparedPrototypes.push_back(std::move(prototype));
    }
    void Look(float pitchDegrees, float yawDegrees)
    {
        viewer->GetTransform().SetRotation(EulerToQuaternion(Vector3f(pitchDegrees * kDegree, yawDegrees * kDegree, 0.0f)));
    }

    RecordingGfxDevice* device = nullptr;
    GameObject* viewer = nullptr;
    Camera* viewerCamera = nullptr;
    TreeDatabase database{nullptr};
    std::unique_ptr<TreeImposterRenderer> imposter;
};

TEST_F(TreeImposterTest, TexturesAndTheHiddenCamera)
{
    AddPrototype(10.0f, 5.0f);
    AddPrototype(4.0f, 8.0f);
    imposter = std::make_unique<TreeImposterRenderer>(database);
    EXPECT_EQ(imposter->GetWidth(), 512); // 129 + 257 = 386
    ASSERT_NE(imposter->GetTextureA(), nullptr);
    ASSERT_NE(imposter->GetTextureB(), nullptr);
    for (RenderTexture* t : {imposter->GetTextureA(), imposter->GetTextureB()})
    {
        EXPECT_STREQ(t->GetName(), "Tree Imposter Texture");
        EXPECT_EQ(t->GetHideFlags(), 61u);
        EXPECT_EQ(t->GetWidth(), 512);
        EXPECT_EQ(t->GetHeight(), 256);
        EXPECT_TRUE(t->IsCreated());
        EXPECT_EQ(t->GetMipMapBias(), -1.0f);
    }
    EXPECT_EQ(imposter->GetTextureA()->GetFlags() & kRTFlagMipMap, 0u);
    EXPECT_NE(imposter->GetTextureB()->GetFlags() & kRTFlagMipMap, 0u);
    EXPECT_EQ(imposter->GetTextureA()->GetColorFormat(), 0);
    EXPECT_EQ(imposter->GetTextureA()->GetDepthFormat(), 1);
    Camera* camera = imposter->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetGameObject().GetName(), "Imposter Camera");
    EXPECT_EQ(camera->GetGameObject().GetHideFlags(), 61u);
    EXPECT_EQ(camera->GetTargetTexture(), imposter->GetTextureB()->GetInstanceID());
    EXPECT_EQ(camera->GetClearFlags(), 2u);
    EXPECT_TRUE(camera->GetOrthographic());
    EXPECT_EQ(camera->GetCullingMask(), 0u);
    EXPECT_FALSE(camera->GetEnabled());
    EXPECT_EQ(imposter->GetCurrentTexture(), imposter->GetTextureB());

    // Destruction takes the camera's object and both textures with it.
    const int32_t cameraObject = camera->GetGameObject().GetInstanceID();
    const int32_t a = imposter->GetTextureA()->GetInstanceID(), b = imposter->GetTextureB()->GetInstanceID();
    imposter.reset();
    EXPECT_EQ(FindObjectInInstanceIDMap(cameraObject), nullptr);
    EXPECT_EQ(FindObjectInInstanceIDMap(a), nullptr);
    EXPECT_EQ(FindObjectInInstanceIDMap(b), nullptr);
}

// The first update renders into A; a view still within 0.1 degree of the last rendering renders
// nothing for 16 updates, then once into B, then nothing; a slow turn adds up against the last
// rendering; a turn goes back to A and renders every update.
TEST_F(TreeImposterTest, StillViewsSwitchToTheMipMappedTextureOnce)
{
    AddPrototype(10.0f, 10.0f);
    imposter = std::make_unique<TreeImposterRenderer>(database);
    Look(10.0f, 30.0f);
    device->ClearCalls();
    EXPECT_TRUE(imposter->Update(*viewerCamera));
    EXPECT_EQ(imposter->GetRenderCount(), 1);
    EXPECT_EQ(device->CountCalls("Clear"), 1); // the whole texture, once; the slots draw without
    EXPECT_EQ(imposter->GetCurrentTexture(), imposter->GetTextureA());
    EXPECT_EQ(imposter->GetCamera()->GetTargetTexture(), imposter->GetTextureA()->GetInstanceID());

    for (int i = 0; i < 16; ++i)
    {
        Look(10.0f + 0.004f * float(i % 3), 30.0f);
        EXPECT_FALSE(imposter->Update(*viewerCamera)) << i;
    }
    EXPECT_EQ(imposter->GetRenderCount(), 1);
    EXPECT_EQ(imposter->GetStillUpdates(), 16);
    EXPECT_TRUE(imposter->Update(*viewerCamera)); // the 17th: once into B
    EXPECT_EQ(imposter->GetRenderCount(), 2);
    EXPECT_EQ(imposter->GetCurrentTexture(), imposter->GetTextureB());
    EXPECT_EQ(imposter->GetCamera()->GetTargetTexture(), imposter->GetTextureB()->GetInstanceID());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(imposter->Update(*viewerCamera));
    EXPECT_EQ(imposter->GetRenderCount(), 2);

    // 0.04 degree a step: the third step passes 0.1 degree from the last rendering.
    int renderedAt = -1;
    for (int i = 1; i <= 4 && renderedAt < 0; ++i)
    {
        Look(10.0f, 30.0f + 0.04f * float(i));
        const bool switched = imposter->Update(*viewerCamera);
        if (imposter->GetRenderCount() == 3)
        {
            renderedAt = i;
            EXPECT_TRUE(switched);
        }
    }
    EXPECT_EQ(renderedAt, 3);
    EXPECT_EQ(imposter->GetCurrentTexture(), imposter->GetTextureA());
    // Turning on: A every update, no further switch.
    Look(10.0f, 35.0f);
    EXPECT_FALSE(imposter->Update(*viewerCamera));
    Look(10.0f, 40.0f);
    EXPECT_FALSE(imposter->Update(*viewerCamera));
    EXPECT_EQ(imposter->GetRenderCount(), 5);
    EXPECT_EQ(imposter->GetStillUpdates(), 0);
    // Yaw across the wrap-around is a small turn, not a full circle.
    Look(10.0f, 359.98f);
    imposter->Update(*viewerCamera);
    const int before = imposter->GetRenderCount();
    Look(10.0f, 0.01f);
    imposter->Update(*viewerCamera);
    EXPECT_EQ(imposter->GetRenderCount(), before);

    // The camera looked from the last angles (its view axis along the viewer's); its matrix is
    // kept for the billboards.
    const Matrix4x4f& m = imposter->GetCameraMatrix();
    const Vector3f axis(m.Get(0, 2), m.Get(1, 2), m.Get(2, 2));
    const Vector3f expected = RotateVectorByQuat(viewer->GetTransform().GetRotation(), Vector3f(0, 0, 1));
    EXPECT_NEAR(std::fabs(axis.x * expected.x + axis.y * expected.y + axis.z * expected.z), 1.0f, 1e-3f);
}

int g_EndQueries = 0;
int g_EndAskedAfter = 0; // the query answers true from its call after this many; -1 never
bool EndAskedAfterSomePrototypes()
{
    return g_EndAskedAfter >= 0 && g_EndQueries++ >= g_EndAskedAfter;
}

// An end asked for while the prototypes render (a first frame's heavy work) leaves the rest: the
// next update, the end withdrawn and the view unchanged, renders them all.
TEST_F(TreeImposterTest, AnEndAskedForLeavesTheRemainingPrototypesForTheNextUpdate)
{
    for (int i = 0; i < 3; ++i)
        AddPrototype(10.0f + float(i), 5.0f);
    SetEndRequestQuery(&EndAskedAfterSomePrototypes);
    for (int askedAfter : {0, 1, 2})
    {
        SCOPED_TRACE(askedAfter);
        imposter = std::make_unique<TreeImposterRenderer>(database);
        Look(10.0f, 30.0f);
        g_EndQueries = 0;
        g_EndAskedAfter = askedAfter;
        imposter->Update(*viewerCamera);
        EXPECT_EQ(imposter->GetRenderCount(), 1);
        EXPECT_EQ(imposter->GetLastRenderedPrototypes(), askedAfter);
        g_EndAskedAfter = -1;
        imposter->Update(*viewerCamera);
        EXPECT_EQ(imposter->GetRenderCount(), 2) << "the same view renders again";
        EXPECT_EQ(imposter->GetLastRenderedPrototypes(), 3);
        imposter->Update(*viewerCamera);
        EXPECT_EQ(imposter->GetRenderCount(), 2) << "and then waits for a turn as before";
    }
    SetEndRequestQuery(nullptr);
}

TEST_F(TreeImposterTest, ViewAngleFade)
{
    AddPrototype(10.0f, 10.0f);
    imposter = std::make_unique<TreeImposterRenderer>(database);
    float lift = -1.0f, minimum = -1.0f;
    EXPECT_EQ(imposter->ComputeViewAngleFade(lift, minimum), 0.0f); // nothing rendered yet: level
    EXPECT_EQ(lift, 0.0f);
    EXPECT_EQ(minimum, 0.1f);
    struct Case
    {
        float pitch, fade, minimum;
    } cases[] = {
        {0.0f, 0.0f, 0.1f}, {30.0f, 0.0f, 0.1f}, {40.0f, 0.0f, 0.1f}, {45.0f, 0.028f, 0.1f},
        {65.0f, 0.5f, 0.5f}, {90.0f, 1.0f, 1.0f},  {-60.0f, 0.352f, 0.352f},
    };
    for (const Case& c : cases)
    {
        Look(c.pitch, float(&c - cases) * 10.0f); // a new yaw each time, so each renders
        imposter->Update(*viewerCamera);
        const float fade = imposter->ComputeViewAngleFade(lift, minimum);
        EXPECT_NEAR(fade, c.fade, 1e-3f) << c.pitch;
        EXPECT_NEAR(minimum, c.minimum, 1e-3f) << c.pitch;
        EXPECT_NEAR(lift, 1.0f - std::cos(c.pitch * kDegree), 1e-3f) << c.pitch;
    }
}

TEST_F(TreeImposterTest, WithoutPrototypesNothingIsMadeOrRendered)
{
    imposter = std::make_unique<TreeImposterRenderer>(database);
    EXPECT_EQ(imposter->GetWidth(), 0);
    EXPECT_EQ(imposter->GetTextureA(), nullptr);
    EXPECT_EQ(imposter->GetTextureB(), nullptr);
    EXPECT_EQ(imposter->GetCurrentTexture(), nullptr);
    EXPECT_EQ(imposter->GetCamera(), nullptr);
    EXPECT_TRUE(imposter->GetSlots().empty());
    device->ClearCalls();
    EXPECT_FALSE(imposter->Update(*viewerCamera));
    EXPECT_EQ(imposter->GetRenderCount(), 0);
    EXPECT_EQ(device->CountCalls("Clear"), 0);
}
} // namespace treeimposterrenderertests
