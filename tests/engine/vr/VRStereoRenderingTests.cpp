// The VR device's stereo rendering on the scripted back end and the recording graphics device:
// the eye texture layouts, names, sizes, depth formats and buffers, the intermediate pair, the
// description cameras read, the per-eye viewports and matrices, the mirror fit and the
// distortion grid checks.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/PluginExtensions.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/vr/VRStereoRendering.h"
#include "tests/engine/vr/VRTestSupport.h"

using vrtest::VRTest;

namespace vrstereotests
{
class StereoTest : public VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        InstallVRStereoRendering();
        savedMaxSize = GetGraphicsCaps().maxRenderTextureSize;
        GetGraphicsCaps().maxRenderTextureSize = 4096;
        savedFormat = GetGraphicsCaps().supportsRenderTextureFormat[0];
        GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
        // The eye textures of the array layouts are 2D arrays of two slices: a device that makes
        // arrays reports how many slices it takes.
        savedSlices = GetGraphicsCaps().maxTextureArraySlices;
        GetGraphicsCaps().maxTextureArraySlices = 2048;
        if (PlayerSettings* settings = GetPlayerSettingsPtr())
        {
            savedPath = settings->m_StereoRenderingPath;
            settings->m_StereoRenderingPath = 0;
        }
    }
    void TearDown() override
    {
        if (PlayerSettings* settings = GetPlayerSettingsPtr())
            settings->m_StereoRenderingPath = savedPath;
        GetGraphicsCaps().maxRenderTextureSize = savedMaxSize;
        GetGraphicsCaps().supportsRenderTextureFormat[0] = savedFormat;
        GetGraphicsCaps().maxTextureArraySlices = savedSlices;
        for (GameObject* go : made)
            DestroyObjectImmediate(go, true);
        VRTest::TearDown();
    }
    VREyeTextureSet& Start()
    {
        MakeDevice();
        EXPECT_TRUE(device->Initialize(true));
        device->CreateVRWindow();
        EXPECT_TRUE(device->IsActive());
        device->BeforeRendering();
        static VREyeTextureSet none;
        return device->GetEyeTextureSet() != nullptr ? *device->GetEyeTextureSet() : none;
    }
    Camera& MakeCamera()
    {
        GameObject* go = CreateGameObjectWithComponents("stereo camera", "Transform", "Camera", nullptr);
        made.push_back(go);
        return *go->QueryComponent<Camera>();
    }
    std::vector<GameObject*> made;
    int32_t savedPath = 0;
    int32_t savedMaxSize = 0;
    int32_t savedSlices = 0;
    bool savedFormat = false;
};

size_t IndexCount(const Mesh& mesh)
{
    dynamic_array<int32_t> indices(kMemTempAlloc);
    if (mesh.GetSubMeshCount() > 0)
        mesh.GetIndices(indices, 0);
    return indices.size();
}

std::string NameOf(RenderTexture* t)
{
    return t != nullptr ? t->GetName() : "(none)";
}

TEST_F(StereoTest, EachLayoutMakesItsTexturesWithTheirNamesAndSizes)
{
    struct Case
    {
        int32_t path;
        uint32_t layouts, flags;
        std::string first, second;
        int32_t width, height, dimension, depth;
    };
    // Path 2 (instancing) asks for arrays when the device has instancing; path 1 without a
    // single-pass form falls back to separate textures.
    const Case cases[] = {
        {0, 1, 0, "RTEyeTextureLeft0", "RTEyeTextureRight0", 1000, 800, 2, 1},
        {0, 7, 0, "RTEyeTextureLeft0", "RTEyeTextureRight0", 1000, 800, 2, 1},
        {1, 1, 0, "RTEyeTextureLeft0", "RTEyeTextureRight0", 1000, 800, 2, 1},
    };
    for (const Case& c : cases)
    {
        scriptedvr::Reset();
        scriptedvr::State& s = scriptedvr::GetState();
        s.bufferCount = 1;
        s.eyeWidth = 1000;
        s.eyeHeight = 800;
        s.layouts = c.layouts;
        s.textureFlags = c.flags;
        if (PlayerSettings* settings = GetPlayerSettingsPtr())
            settings->m_StereoRenderingPath = c.path;
        else if (c.path != 0)
            continue;
        VREyeTextureSet& set = Start();
        ASSERT_EQ(set.buffers.size(), 1u);
        const VREyeTextureBuffer& b = set.buffers[0];
        EXPECT_EQ(NameOf(b.texture[0]), c.first);
        EXPECT_EQ(NameOf(b.texture[1]), c.second);
        ASSERT_NE(b.texture[0], nullptr);
        EXPECT_EQ(b.texture[0]->GetWidth(), c.width);
        EXPECT_EQ(b.texture[0]->GetHeight(), c.height);
        EXPECT_EQ(b.texture[0]->GetDimension(), c.dimension);
        EXPECT_EQ(b.texture[0]->GetVolumeDepth(), c.depth);
        EXPECT_TRUE(b.texture[0]->IsCreated());
        EXPECT_EQ(set.usesIntermediate, 0);
        EXPECT_EQ(device->GetEyeTexture(1), b.texture[1]);
        DestroyDevice();
    }
}

TEST_F(StereoTest, DoubleWideAndArrayBuffersFromMakeBufferTextures)
{
    scriptedvr::GetState().bufferCount = 1;
    VREyeTextureSet& set = Start();
    set.eyeWidth = 1000;
    set.eyeHeight = 500;
    struct Case
    {
        uint32_t flags;
        int32_t layout;
        const char* name;
        int32_t width, dimension, depth;
    };
    const Case cases[] = {
        {0, kVREyeLayoutDoubleWide, "RTEyeTextureDoubleWide3", 2048, 2, 1},
        {kVRTextureFlagNoDoubleWideAlignment, kVREyeLayoutDoubleWide, "RTEyeTextureDoubleWide3", 2000, 2, 1},
        {0, kVREyeLayoutArray, "RTEyeTextureArray3", 1000, 5, 2},
    };
    for (const Case& c : cases)
    {
        set.textureFlags = c.flags;
        VREyeTextureBuffer buffer;
        ASSERT_TRUE(VRMakeBufferTextures(set, c.layout, false, 1, 3, buffer, false));
        EXPECT_EQ(buffer.layout, c.layout);
        ASSERT_NE(buffer.texture[0], nullptr);
        EXPECT_EQ(buffer.texture[1], nullptr);
        EXPECT_EQ(NameOf(buffer.texture[0]), c.name);
        EXPECT_EQ(buffer.texture[0]->GetWidth(), c.width);
        EXPECT_EQ(buffer.texture[0]->GetDimension(), c.dimension);
        EXPECT_EQ(buffer.texture[0]->GetVolumeDepth(), c.depth);
        EXPECT_EQ(buffer.texture[0]->GetVRUsage(), 2);
        EXPECT_NE(buffer.texture[0]->GetFlags() & kRTFlagEyeTexture, 0u);
        DestroyObjectImmediate(buffer.texture[0], true);
    }
    VREyeTextureBuffer none;
    EXPECT_TRUE(VRMakeBufferTextures(set, 0, false, 1, 0, none, false));
    EXPECT_EQ(none.layout, 0);
    EXPECT_EQ(none.texture[0], nullptr);
}

TEST_F(StereoTest, ADeviceTakingOnlyArraysGetsAnIntermediateSeparatePairWithoutDeviceDepth)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = 64;
    s.eyeHeight = 32;
    s.layouts = kVREyeLayoutArray;
    VREyeTextureSet& set = Start();
    ASSERT_EQ(set.buffers.size(), 1u);
    EXPECT_EQ(set.usesIntermediate, 1);
    ASSERT_NE(set.buffers[0].texture[0], nullptr);
    EXPECT_EQ(NameOf(set.buffers[0].texture[0]), "RTEyeTextureArray0");
    EXPECT_EQ(set.buffers[0].texture[0]->GetDepthFormat(), 0);
    EXPECT_EQ(NameOf(set.intermediate.texture[0]), "RTEyeTextureLeft0");
    EXPECT_EQ(NameOf(set.intermediate.texture[1]), "RTEyeTextureRight0");
    EXPECT_EQ(set.intermediate.texture[0]->GetDepthFormat(), 2);
    EXPECT_EQ(set.current, &set.intermediate);
    EXPECT_EQ(set.resolveTarget, &set.buffers[0]);
    // The resolve copies each eye's texture into its slice of the array.
    Gfx().ClearCalls();
    device->EndOfFrame();
    EXPECT_EQ(GfxCalls("CopyTextureRegion").size(), 2u);
}

TEST_F(StereoTest, ThreeBuffersCycleByFrameAndScaleAndDepthFollowTheDevice)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 3;
    s.eyeWidth = 100;
    s.eyeHeight = 50;
    s.depthCode = 3;
    VREyeTextureSet& set = Start();
    ASSERT_EQ(set.buffers.size(), 3u);
    EXPECT_EQ(NameOf(set.buffers[2].texture[1]), "RTEyeTextureRight2");
    EXPECT_EQ(set.buffers[0].texture[0]->GetDepthFormat(), 0);
    const int expected[] = {0, 1, 2, 0};
    for (uint32_t frame = 0; frame < 4; ++frame)
    {
        VRSelectFrameBuffer(set, frame);
        EXPECT_EQ(set.current, &set.buffers[size_t(expected[frame])]) << "frame " << frame;
    }
    // Scales are clamped to [0.01, 10] on a fresh set of the same device values.
    const float scales[][3] = {{0.005f, 0.01f, 1.0f}, {12.0f, 10.0f, 1000.0f}, {0.5f, 0.5f, 50.0f}};
    for (const auto& c : scales)
    {
        VREyeTextureSet* fresh = QUARN_NEW(VREyeTextureSet, kMemVR)();
        fresh->requestedLayout = kVREyeLayoutSeparate;
        fresh->supportedLayouts = kVREyeLayoutSeparate;
        fresh->eyeWidth = fresh->eyeHeight = 100;
        fresh->bufferCount = 1;
        ASSERT_TRUE(VRAllocateEyeTextures(*device, *fresh, c[0]));
        EXPECT_FLOAT_EQ(fresh->scale, c[1]);
        EXPECT_EQ(fresh->buffers[0].texture[0]->GetWidth(), int32_t(c[2]));
        VRReleaseEyeTextures(*device, fresh);
        EXPECT_EQ(fresh, nullptr);
    }
}

TEST_F(StereoTest, DepthCodesMapToFormatsAndAnUnknownCodeFallsBackWithTheError)
{
    VREyeTextureSet set;
    const uint32_t codes[] = {0, 1, 2, 3, 7};
    const int32_t formats[] = {2, 2, 1, 0, 2};
    for (int i = 0; i < 5; ++i)
    {
        set.depthCode = codes[i];
        EXPECT_EQ(set.MappedDepthFormat(), formats[i]) << "code " << codes[i];
    }
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The assigned VR depth buffer format is invalid.  Defaulting to a 24 bit depth buffer.");
}

TEST_F(StereoTest, ZeroEyeSizesBecomeHalfTheScreenAndAreWrittenBack)
{
    scriptedvr::GetState().bufferCount = 1;
    VREyeTextureSet& set = Start();
    ASSERT_EQ(set.buffers.size(), 1u);
    EXPECT_EQ(device->GetInfo().eyeWidth, 320u);
    EXPECT_EQ(device->GetInfo().eyeHeight, 360u);
    EXPECT_EQ(set.buffers[0].texture[0]->GetWidth(), 320);
    EXPECT_EQ(set.buffers[0].texture[0]->GetHeight(), 360);
}

TEST_F(StereoTest, TexturesThatDoNotFitFailTheSetUpAndStopTheDevice)
{
    SetVRStereoCaps(VRStereoCaps{nullptr, nullptr, nullptr,
                                 [](int32_t w, int32_t h, int32_t, int32_t) { return w <= 2000 && h <= 2000; }});
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = 3000;
    s.eyeHeight = 100;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    EXPECT_FALSE(device->IsActive());
    EXPECT_EQ(device->GetEyeTextureSet(), nullptr);
    SetVRStereoCaps(VRStereoCaps());
}

TEST_F(StereoTest, TheDescriptionCarriesTheLayoutFlagsAndSize)
{
    VREyeTextureSet set;
    set.eyeWidth = 1000;
    set.eyeHeight = 600;
    set.linear = 1;
    set.requestedLayout = kVREyeLayoutDoubleWide;
    RenderTextureDescriptor d = VREyeTextureDescFromSet(set, -1, -1);
    EXPECT_EQ(d.width, 2048);
    EXPECT_EQ(d.height, 600);
    EXPECT_EQ(d.vrUsage, 2);
    EXPECT_EQ(d.flags, kRTFlagEyeTexture | kRTFlagAllowVerticalFlip | kRTFlagSRGB);
    set.requestedLayout = kVREyeLayoutArray;
    set.textureFlags = kVRTextureFlagNoExtraRenderTextureOption;
    set.linear = 0;
    d = VREyeTextureDescFromSet(set, -2, -1);
    EXPECT_EQ(d.width, 500);
    EXPECT_EQ(d.dimension, 5);
    EXPECT_EQ(d.volumeDepth, 2);
    EXPECT_EQ(d.flags, kRTFlagEyeTexture);
}

// The eye texture set's scale, whatever the device was handed: the sizes it describes stay
// between 1 and the largest render texture (4096 here), per eye.
TEST_F(StereoTest, EyeTextureSizesOfAnyScaleStayWithinARenderTexture)
{
    struct Row
    {
        float scale;
        int32_t eye; // the expected scaled eye width (height 0.6 of it, both at least 1)
    } rows[] = {{std::nanf(""), 1}, {INFINITY, 4096}, {-INFINITY, 1}, {1e30f, 4096}, {3e38f, 4096},
                {1e-30f, 1},        {-1.0f, 1},       {0.0f, 1},       {0.5f, 500},   {2.0f, 2000}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.scale);
        VREyeTextureSet set;
        set.eyeWidth = 1000;
        set.eyeHeight = 600;
        set.scale = row.scale;
        EXPECT_EQ(set.ScaledEyeWidth(kVREyeLayoutSeparate), row.eye);
        EXPECT_EQ(set.ScaledEyeHeight(), row.eye == 4096 ? 4096 : std::max(1, row.eye * 3 / 5));
        set.requestedLayout = kVREyeLayoutDoubleWide;
        const RenderTextureDescriptor d = VREyeTextureDescFromSet(set, -1, -1);
        EXPECT_GE(d.width, 1);
        EXPECT_LE(d.width, 2 * 4096 + 127);
        EXPECT_GE(d.height, 1);
        EXPECT_LE(d.height, 4096);
    }
}

TEST_F(StereoTest, EyeViewportsSplitDoubleWideAndFollowTheViewportScale)
{
    scriptedvr::GetState().bufferCount = 1;
    Start();
    const Rectf rect(0.2f, 0.1f, 0.6f, 0.8f);
    Rectf r = VREyeViewport(*device, rect, 1, 0, kVREyeLayoutDoubleWide);
    EXPECT_FLOAT_EQ(r.x, 0.5f + 0.5f * 0.2f);
    EXPECT_FLOAT_EQ(r.width, 0.3f);
    EXPECT_FLOAT_EQ(r.y, 0.1f);
    r = VREyeViewport(*device, rect, 0, 0, kVREyeLayoutDoubleWide);
    EXPECT_FLOAT_EQ(r.x, 0.1f);
    r = VREyeViewport(*device, rect, 1, 1, kVREyeLayoutDoubleWide);
    EXPECT_FLOAT_EQ(r.x, 0.2f);
    EXPECT_FLOAT_EQ(r.width, 0.6f);
    device->SetRenderViewportScale(0.5f);
    r = VREyeViewport(*device, rect, 0, 0, kVREyeLayoutSeparate);
    EXPECT_FLOAT_EQ(r.x, 0.1f);
    EXPECT_FLOAT_EQ(r.y, 0.05f);
    EXPECT_FLOAT_EQ(r.width, 0.3f);
    EXPECT_FLOAT_EQ(r.height, 0.4f);
}

TEST_F(StereoTest, FallbackEyeViewsAreShiftedByHalfTheSeparationAndProjectionsConverge)
{
    scriptedvr::GetState().bufferCount = 1;
    Start();
    Camera& camera = MakeCamera();
    camera.SetStereoSeparation(0.064f);
    camera.SetStereoConvergence(10.0f);
    camera.SetNear(0.3f);
    const Matrix4x4f center = camera.GetWorldToCameraMatrix();
    const Matrix4x4f left = VRGetStereoViewMatrix(*device, camera, 0);
    const Matrix4x4f right = VRGetStereoViewMatrix(*device, camera, 1);
    EXPECT_NEAR(left.Get(0, 3) - center.Get(0, 3), 0.032f, 1e-6f);
    EXPECT_NEAR(right.Get(0, 3) - center.Get(0, 3), -0.032f, 1e-6f);
    device->GetInfo().mirroredEyeOffset = 1;
    EXPECT_NEAR(VRGetStereoViewMatrix(*device, camera, 0).Get(0, 3) - center.Get(0, 3), -0.032f, 1e-6f);
    // The left eye's frustum moves by near x (0.5 x separation) / convergence toward +x.
    const Matrix4x4f p2 = VREyeProjection(*device, camera, 2, 0.0f, 0.0f);
    const Matrix4x4f p0 = VREyeProjection(*device, camera, 0, 0.0f, 0.0f);
    // For a frustum, element (0, 2) = (right + left) / (right - left) and (0, 0) = 2 near / width.
    const float width = 2.0f * 0.3f / p2.Get(0, 0);
    const float shift = (p0.Get(0, 2) - p2.Get(0, 2)) * width / 2.0f;
    EXPECT_NEAR(shift, 0.00096f, 1e-6f);
    VRCullingParameters culling;
    VRGetCullingParameters(*device, camera, culling);
    EXPECT_FLOAT_EQ(culling.separation, 0.064f);
    // The culling origin moves back by half the separation over tan(fov / 2).
    const float pull = 0.032f / std::tan(camera.GetFov() * 0.5f * 3.14159265f / 180.0f);
    EXPECT_NEAR(culling.view.Get(2, 3) - center.Get(2, 3), -pull, 1e-5f);
}

// A script (or a stored camera) may hand the camera stereo numbers that are no distance: the
// eye views, projections and culling of a device without tracked nodes take a separation that is
// not finite as none, and a frustum shift that is not finite (a NaN or tiny convergence) as none.
TEST_F(StereoTest, StereoNumbersThatAreNotFiniteGiveFiniteEyeViews)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct Row
    {
        const char* name;
        float separation, convergence;
        float offset; // the eye views' shift from the centre: half the separation taken
        float shift;  // the left frustum's shift at the near plane
    } rows[] = {
        {"good numbers", 0.064f, 10.0f, 0.032f, 0.00096f},
        {"NaN separation", nan, 10.0f, 0.0f, 0.0f},
        {"+inf separation", inf, 10.0f, 0.0f, 0.0f},
        {"-inf separation", -inf, 10.0f, 0.0f, 0.0f},
        {"NaN separation, convergence 0", nan, 0.0f, 0.0f, 0.0f},
        {"NaN convergence", 0.064f, nan, 0.032f, 0.0f},
        {"+inf convergence", 0.064f, inf, 0.032f, 0.0f},
        {"denormal convergence (the shift overflows)", 0.064f, 1e-45f, 0.032f, 0.0f},
        {"huge separation over a tiny convergence", 1e30f, 1e-30f, 5e29f, 0.0f},
        {"both NaN", nan, nan, 0.0f, 0.0f},
    };
    scriptedvr::GetState().bufferCount = 1;
    Start();
    Camera& camera = MakeCamera();
    camera.SetNear(0.3f);
    const Matrix4x4f center = camera.GetWorldToCameraMatrix();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        camera.SetStereoSeparation(row.separation);
        camera.SetStereoConvergence(row.convergence);
        const Matrix4x4f left = VRGetStereoViewMatrix(*device, camera, 0);
        const Matrix4x4f right = VRGetStereoViewMatrix(*device, camera, 1);
        const Matrix4x4f p2 = VREyeProjection(*device, camera, 2, 0.0f, 0.0f);
        const Matrix4x4f p0 = VREyeProjection(*device, camera, 0, 0.0f, 0.0f);
        const Matrix4x4f p1 = VREyeProjection(*device, camera, 1, 0.0f, 0.0f);
        bool views = true, projections = true;
        for (int i = 0; i < 16; ++i)
        {
            views = views && std::isfinite(left[i]) && std::isfinite(right[i]);
            projections = projections && std::isfinite(p0[i]) && std::isfinite(p1[i]);
        }
        EXPECT_TRUE(views);
        EXPECT_TRUE(projections);
        const float tolerance = std::max(1e-6f, std::fabs(row.offset) * 1e-6f);
        EXPECT_NEAR(left.Get(0, 3) - center.Get(0, 3), row.offset, tolerance);
        EXPECT_NEAR(right.Get(0, 3) - center.Get(0, 3), -row.offset, tolerance);
        const float width = 2.0f * 0.3f / p2.Get(0, 0);
        EXPECT_NEAR((p0.Get(0, 2) - p2.Get(0, 2)) * width / 2.0f, row.shift, 1e-6f);
        EXPECT_NEAR((p1.Get(0, 2) - p2.Get(0, 2)) * width / 2.0f, -row.shift, 1e-6f);
        VRCullingParameters culling;
        VRGetCullingParameters(*device, camera, culling);
        EXPECT_NEAR(culling.separation, 2.0f * row.offset, std::max(1e-6f, 2.0f * tolerance));
        bool cullingView = true;
        for (int i = 0; i < 16; ++i)
            cullingView = cullingView && std::isfinite(culling.view[i]);
        EXPECT_TRUE(cullingView);
        // What the script set reads back as set.
        EXPECT_EQ(std::isnan(camera.GetStereoSeparation()), std::isnan(row.separation));
    }
    // Views a script set 1 m from the device's are not within a tolerance made of no number.
    for (float separation : {nan, inf})
    {
        camera.SetStereoSeparation(separation);
        for (int eye = 0; eye < 2; ++eye)
        {
            Matrix4x4f away = VRGetStereoViewMatrix(*device, camera, eye);
            away.Get(0, 3) += 1.0f;
            camera.SetStereoViewMatrix(eye, away);
        }
        EXPECT_FALSE(camera.StereoViewsWithinTolerance()) << separation;
    }
}

TEST_F(StereoTest, FitRectsCropsOrFitsKeepingTheCentres)
{
    const Vector2f eye(1000.0f, 1000.0f), window(2000.0f, 1000.0f);
    const Rectf whole(0.0f, 0.0f, 1.0f, 1.0f);
    VRFitResult f = VRFitRects(eye, whole, window, whole, false);
    EXPECT_FLOAT_EQ(f.sourceMin.y, 0.25f);
    EXPECT_FLOAT_EQ(f.sourceMax.y, 0.75f);
    EXPECT_FLOAT_EQ(f.targetMin.x, 0.0f);
    EXPECT_FLOAT_EQ(f.targetMax.x, 1.0f);
    f = VRFitRects(eye, whole, window, whole, true);
    EXPECT_FLOAT_EQ(f.targetMin.x, 0.25f);
    EXPECT_FLOAT_EQ(f.targetMax.x, 0.75f);
    EXPECT_FLOAT_EQ(f.sourceMin.y, 0.0f);
}

TEST_F(StereoTest, TheDistortionGridIsBuiltPerEyeAndBadIndicesLeaveTheMeshEmpty)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.withDistortion = true;
    s.distortionStrength = 0.5f;
    VREyeTextureSet& set = Start();
    VRPrepareDistortion(*device, set);
    ASSERT_NE(set.distortionMeshId[1], 0);
    Mesh* mesh = static_cast<Mesh*>(FindObjectInInstanceIDMap(set.distortionMeshId[1]));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::string(mesh->GetName()), "DistortMesh");
    EXPECT_EQ(mesh->GetVertexCount(), 1600u);
    EXPECT_EQ(IndexCount(*mesh), 9126u);
    EXPECT_TRUE(set.distortionIndicesValid[0]);
    EXPECT_EQ(s.distortionMeshCalls, 2);
    // The meshes stay until the device says the distortion changed.
    VRPrepareDistortion(*device, set);
    EXPECT_EQ(s.distortionMeshCalls, 2);
    s.distortionChanged = true;
    s.badDistortionIndex = true;
    s.badDistortionPosition = true;
    VRPrepareDistortion(*device, set);
    EXPECT_EQ(s.distortionMeshCalls, 4);
    mesh = static_cast<Mesh*>(FindObjectInInstanceIDMap(set.distortionMeshId[0]));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(IndexCount(*mesh), 0u);
    EXPECT_FALSE(set.distortionIndicesValid[0]);
    EXPECT_FLOAT_EQ(set.distortionPositions[0][0], 0.0f);
}
} // namespace vrstereotests

namespace vrstereotests
{
// Records each eye the camera renders: the eye's viewport, view translation and culling results.
class RecordingEye : public PerformEyeRenderFunction
{
public:
    void Perform(Camera* camera, void* results, int32_t flags) override
    {
        viewports.push_back(camera->GetNormalizedViewportRect());
        viewX.push_back(camera->GetWorldToCameraMatrix().Get(0, 3));
        cullResults.push_back(results);
        this->flags = flags;
    }
    std::vector<Rectf> viewports;
    std::vector<float> viewX;
    std::vector<void*> cullResults;
    int32_t flags = -1;
};

TEST_F(StereoTest, WhichCamerasAreStereo)
{
    scriptedvr::GetState().bufferCount = 1;
    Camera& camera = MakeCamera();
    EXPECT_FALSE(camera.IsStereoEnabled());
    Start();
    EXPECT_TRUE(camera.IsStereoEnabled());
    camera.SetStereoTargetEye(0);
    EXPECT_FALSE(camera.IsStereoEnabled());
    camera.SetStereoTargetEye(3);
    // A game camera rendering into a texture stays mono; a VR camera with a texture is stereo.
    camera.SetTargetTexture(device->GetEyeTextureSet()->buffers[0].texture[0]->GetInstanceID());
    camera.SetCameraType(1);
    EXPECT_FALSE(camera.IsStereoEnabled());
    camera.SetCameraType(8);
    EXPECT_TRUE(camera.IsStereoEnabled());
    camera.SetTargetTexture(0);
    EXPECT_EQ(camera.GetStereoActiveEye(), 2);
}

TEST_F(StereoTest, ScriptStereoViewsHoldUntilResetAndTheDeviceDictatesTheFieldOfView)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.deviceFieldOfView = 1;
    s.fieldOfView = 90.0f;
    Camera& camera = MakeCamera();
    camera.SetStereoSeparation(0.064f);
    Start();
    const float deviceX = camera.GetStereoViewMatrix(0).Get(0, 3);
    Matrix4x4f script;
    script.SetTranslate(Vector3f(5.0f, 0.0f, 0.0f));
    camera.SetStereoViewMatrix(0, script);
    EXPECT_EQ(camera.GetStereoViewMode(), 1);
    EXPECT_FLOAT_EQ(camera.GetStereoViewMatrix(0).Get(0, 3), 5.0f);
    camera.ResetStereoViewMatrices();
    EXPECT_FLOAT_EQ(camera.GetStereoViewMatrix(0).Get(0, 3), deviceX);
    // The device's field of view replaces the camera's, which is kept for the restore.
    const float own = camera.GetFieldOfViewBeforeVR();
    EXPECT_TRUE(camera.VRControlsFieldOfView());
    EXPECT_FLOAT_EQ(camera.GetFov(), 90.0f);
    EXPECT_NE(camera.GetFieldOfViewBeforeVR(), own);
    device->StopRendering();
    EXPECT_FALSE(camera.VRControlsFieldOfView());
    camera.RestoreFieldOfViewBeforeVR();
    EXPECT_FLOAT_EQ(camera.GetFov(), 60.0f);
}

TEST_F(StereoTest, RenderStereoRendersTheTargetedEyesWithTheirViewsAndCulls)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    Camera& camera = MakeCamera();
    camera.SetStereoSeparation(0.064f);
    Start();
    struct Case
    {
        int32_t targetEye;
        bool mirror;
        size_t eyes;
        bool sharedCull;
    };
    const Case cases[] = {{3, false, 2, true}, {2, false, 1, true}, {3, true, 1, true}};
    for (const Case& c : cases)
    {
        camera.SetStereoTargetEye(c.targetEye);
        camera.SetStereoMirrorMode(c.mirror);
        RecordingEye eye;
        scriptedvr::ClearEvents();
        camera.RenderStereo(4, 4, &eye);
        ASSERT_EQ(eye.viewports.size(), c.eyes) << "target eye " << c.targetEye;
        EXPECT_EQ(eye.flags, 4);
        if (c.eyes == 2)
        {
            // Separate eye textures: each eye fills its own texture with its own view.
            EXPECT_FLOAT_EQ(eye.viewports[0].width, 1.0f);
            EXPECT_FLOAT_EQ(eye.viewports[1].x, 0.0f);
            EXPECT_NEAR(eye.viewX[0] - eye.viewX[1], 0.064f, 1e-5f);
            EXPECT_EQ(eye.cullResults[0], eye.cullResults[1]);
        }
        else
            EXPECT_FLOAT_EQ(eye.viewports[0].x, 0.0f);
        // The viewport and the render flag are put back.
        EXPECT_FLOAT_EQ(camera.GetNormalizedViewportRect().width, 1.0f);
        EXPECT_FALSE(camera.m_RenderingStereoEyes);
        int endEyes = 0;
        for (const std::string& e : scriptedvr::Events())
            endEyes += e.rfind("r1:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(size_t(endEyes), c.eyes);
    }
    camera.SetStereoMirrorMode(false);
}
} // namespace vrstereotests

namespace vrstereotests
{
TEST_F(StereoTest, RenderScaleHalvesTheEyeTexturesAtTheNextFrame)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = 100;
    s.eyeHeight = 80;
    Start();
    device->SetRenderScale(0.5f);
    VREyeTextureSet* set = device->GetEyeTextureSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->buffers[0].texture[0]->GetWidth(), 100);
    device->BeforeRendering();
    set = device->GetEyeTextureSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->buffers[0].texture[0]->GetWidth(), 50);
    EXPECT_EQ(set->buffers[0].texture[1]->GetHeight(), 40);
    EXPECT_EQ(device->GetEyeTexture(0), set->buffers[0].texture[0]);
    RenderTextureDescriptor desc;
    ASSERT_TRUE(device->GetEyeTextureDesc(desc));
    EXPECT_EQ(desc.width, 50);
    EXPECT_EQ(desc.vrUsage, 1);
}
} // namespace vrstereotests

namespace vrstereotests
{
std::vector<VRStereoTargetRecord> g_StereoTargets;

TEST_F(StereoTest, TheResolveTellsStereoTargetExtensionsTheArrayTexture)
{
    PluginExtensions::AddRenderingExtension(
        &g_StereoTargets,
        [](int32_t event, void* data) {
            if (event == kRenderingExtEventSetStereoTarget && data != nullptr)
                g_StereoTargets.push_back(*static_cast<VRStereoTargetRecord*>(data));
        },
        [](int32_t query, int32_t) { return query == 32; });
    g_StereoTargets.clear();
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = 16;
    s.eyeHeight = 16;
    s.layouts = kVREyeLayoutArray;
    VREyeTextureSet& set = Start();
    ASSERT_EQ(set.buffers.size(), 1u);
    device->EndOfFrame();
    PluginExtensions::Clear();
    // The array layout has no second texture: the record names the array itself.
    ASSERT_EQ(g_StereoTargets.size(), 1u);
    EXPECT_EQ(uint32_t(g_StereoTargets[0].textureId), set.buffers[0].texture[0]->GetTextureID());
    EXPECT_NE(g_StereoTargets[0].textureId, 0);
    EXPECT_EQ(g_StereoTargets[0].layout, kVREyeLayoutArray);
    EXPECT_EQ(g_StereoTargets[0].flag, 0);
}
// The camera stacks of a stereo camera while the device is active: a full-screen first stack
// draws straight into the frame's eye texture of the eye being rendered; a stack with a viewport
// of its own draws into an intermediate per eye of the eye size times its viewport, which its
// last camera's final image-effect step writes into the eye texture; without an active device a
// stereo stack has no eye texture to give.
TEST_F(StereoTest, StereoStacksDrawIntoTheEyeTexturesOrThroughAnIntermediatePerEye)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = 64;
    s.eyeHeight = 32;
    const bool ownPool = GetRenderBufferManagerPtr() == nullptr;
    if (ownPool)
        CreateRenderBufferManager();
    Camera& camera = MakeCamera();
    camera.SetStereoTargetEye(3);
    VREyeTextureSet& set = Start();
    ASSERT_NE(set.current, nullptr);
    ASSERT_TRUE(camera.GetStereoEnabled());
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    cameras.push_back(&camera);
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    BuildCameraStacks(cameras, stacks);
    ASSERT_EQ(stacks.size(), 1u);
    ASSERT_TRUE(stacks[0].key.stereo);
    {
        CameraStackState state;
        state.Begin(stacks[0], true);
        EXPECT_EQ(state.kind, kCameraStackStereoEyeTexture);
        EXPECT_EQ(state.leftEyeCamera, nullptr);
        state.currentCamera = &camera;
        for (int eye = 0; eye < 2; ++eye)
        {
            state.stereoEye = eye;
            EXPECT_EQ(GetStackTarget(state), set.current->texture[eye]) << "eye " << eye;
            EXPECT_EQ(GetStackImageEffectTarget(state, true), set.current->texture[eye]);
            EXPECT_EQ(GetStackImageEffectTarget(state, false), set.current->texture[eye]);
            EXPECT_EQ(GetStackFinalTarget(state), set.current->texture[eye]);
        }
        // Not the frame's first stack: through the intermediates.
        CameraStackState later;
        later.Begin(stacks[0], false);
        EXPECT_EQ(later.kind, kCameraStackStereoIntermediate);
    }

    camera.SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    BuildCameraStacks(cameras, stacks);
    ASSERT_EQ(stacks.size(), 1u);
    {
        CameraStackState state;
        state.Begin(stacks[0], true);
        EXPECT_EQ(state.kind, kCameraStackStereoIntermediate);
        state.currentCamera = &camera;
        RenderTexture* intermediate[2] = {nullptr, nullptr};
        for (int eye = 0; eye < 2; ++eye)
        {
            state.stereoEye = eye;
            intermediate[eye] = GetStackTarget(state);
            ASSERT_NE(intermediate[eye], nullptr) << "eye " << eye;
            EXPECT_NE(intermediate[eye], set.current->texture[eye]);
            EXPECT_EQ(intermediate[eye]->GetWidth(), device->GetEyeTextureWidth() / 2);
            EXPECT_EQ(intermediate[eye]->GetHeight(), device->GetEyeTextureHeight());
            EXPECT_EQ(GetStackTarget(state), intermediate[eye]) << "made once";
            EXPECT_EQ(GetStackImageEffectTarget(state, true), intermediate[eye]);
            EXPECT_EQ(GetStackImageEffectTarget(state, false), set.current->texture[eye]);
            EXPECT_EQ(GetStackFinalTarget(state), set.current->texture[eye]);
        }
        EXPECT_NE(intermediate[0], intermediate[1]);
        // A built-in texture of the screen's size takes the eye size times the viewport.
        RenderTexture* builtin = GetTemporaryBuiltinTexture(&state, 5, -1, -1, 0, 0, 0, 0, 1);
        ASSERT_NE(builtin, nullptr);
        EXPECT_EQ(builtin->GetWidth(), device->GetEyeTextureWidth() / 2);
        EXPECT_EQ(builtin->GetHeight(), device->GetEyeTextureHeight());
        state.ReleaseTemporaries();
    }

    device->StopRendering();
    {
        CameraStackState state;
        state.Begin(stacks[0], true);
        state.currentCamera = &camera;
        EXPECT_EQ(GetStackFinalTarget(state), nullptr);
    }
    for (const std::string& message : Messages())
        EXPECT_EQ(message.find("Unknown camera stack stereo target type"), std::string::npos) << message;
    if (ownPool)
        ReleaseRenderBufferManager();
}
} // namespace vrstereotests
