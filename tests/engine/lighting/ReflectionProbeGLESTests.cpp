// A realtime reflection probe refreshed face by face on the OpenGL ES device: the capture stand-in
// paints each cube face of the probe's capture texture with the colour the scene shows in that
// direction (a red wall at +X, a blue wall at -X), and the probe's own texture, read back face by
// face, shows them only once the eight time-sliced steps are done.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace reflectionprobeglestests
{
int g_Captures = 0;
// Face 0 (+X) sees the red wall, face 1 (-X) the blue one, the others the grey room.
bool PaintFaces(Camera&, RenderTexture& target, uint32_t mask)
{
    for (int face = 0; face < 6; ++face)
    {
        if ((mask & (1u << face)) == 0)
            continue;
        if (!RenderTexture::SetActive(&target, 0, face))
            return false;
        const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
        GetGfxDevice()->Clear(1, face == 0 ? red : (face == 1 ? blue : grey), 1.0f, 0);
        ++g_Captures;
    }
    RenderTexture::SetActive(nullptr);
    return true;
}

// The RGBA bytes of texel (0, 0) of one cube face of a device texture.
std::vector<uint8_t> ReadFace(TextureID id, int face)
{
    GLTextureGLES* texture = FindGLTexture(id);
    std::vector<uint8_t> pixel(4, 0xCD);
    if (texture == nullptr || texture->name == 0)
        return pixel;
    GLEntryPointsGLES& gl = static_cast<GfxDeviceGLES*>(GetGfxDevice())->GetApi().gl;
    GLuint fb = 0;
    gl.glGenFramebuffers(1, &fb);
    GLint oldRead = 0;
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face),
                              texture->name, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(oldRead));
    gl.glDeleteFramebuffers(1, &fb);
    return pixel;
}

// Stands in for the scene: at the end of each face's render the camera's current target is
// cleared red, and the camera's view axes are noted.
std::vector<Matrix4x4f> g_FaceViews;
void PaintTargetRed(Camera& camera, int32_t event)
{
    if (event != 20 || camera.GetCurrentTargetTexture() == nullptr)
        return;
    g_FaceViews.push_back(camera.GetWorldToCameraMatrix());
    RenderTexture::SetActive(camera.GetCurrentTargetTexture());
    const float red[4] = {1, 0, 0, 1};
    GetGfxDevice()->Clear(1, red, 1.0f, 0);
}
// An active-to-be game object with a transform (reset), named.
GameObject* MakeObjectWithTransform(const char* name)
{
    GameObject* go =
        static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t =
        static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    return go;
}

bool HeadlessAvailable()
{
    setenv("LP_NUM_THREADS", "0", 0);
    return headlessgles::IsAvailable();
}

// The OpenGL ES device on the headless context, drawing directly.
GfxDevice* StartDevice()
{
    headlessgles::Install();
    RegisterGLESDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    return InitializeGfxDevice(0);
}
} // namespace reflectionprobeglestests

TEST(ReflectionProbeGLES, TimeSlicedRefreshShowsTheWallsOnlyAfterTheLastStep)
{
    namespace d = reflectionprobeglestests;
    if (!d::HeadlessAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    GfxDevice* device = d::StartDevice();
    ASSERT_NE(device, nullptr);
    ReflectionProbes& manager = *GetReflectionProbes();
    GetReflectionProbeCaptureHooks().renderCubeFaces = d::PaintFaces;
    QualitySettings* quality = static_cast<QualitySettings*>(
        Object::Produce(&TypeStorage::QualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
    quality->Reset();
    SetManagerPtr(kQualitySettingsSlot, quality);
    quality->GetCurrent().realtimeReflectionProbes = true;
    lightingtestsupport::UseRenderSettings();

    GameObject* go = d::MakeObjectWithTransform("Probe between the walls");
    ReflectionProbe* probe = static_cast<ReflectionProbe*>(
        Object::Produce(&TypeStorage::ReflectionProbe, 0, kMemBaseObject, kCreateObjectDefault));
    probe->Reset();
    probe->GetFields().m_Mode = 1;
    probe->GetFields().m_RefreshMode = 2;
    probe->GetFields().m_Resolution = 16;
    probe->GetFields().m_HDR = false;
    go->AddComponentInternal(probe);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    // The load-time refresh runs first.
    for (int i = 0; i < 5 && !manager.GetImmediateList().empty(); ++i)
        manager.Update();
    ASSERT_TRUE(probe->IsRealtimeTextureValid());

    d::g_Captures = 0;
    RenderTexture* before = probe->GetRealtimeTexture();
    ASSERT_NE(before, nullptr);
    // Paint the old texture green so that a copy shows.
    for (int face = 0; face < 6; ++face)
    {
        ASSERT_TRUE(RenderTexture::SetActive(before, 0, face));
        const float green[4] = {0, 1, 0, 1};
        device->Clear(1, green, 1.0f, 0);
    }
    RenderTexture::SetActive(nullptr);
    probe->RenderProbe(1, false);
    for (int frame = 0; frame < 7; ++frame)
    {
        manager.Update();
        const std::vector<uint8_t> px = d::ReadFace(before->GetTextureID(), 0);
        EXPECT_EQ(px[1], 255) << "still the old texture at frame " << frame;
    }
    EXPECT_EQ(d::g_Captures, 6) << "one face per frame";
    manager.Update();
    EXPECT_TRUE(manager.GetTimeSlicedQueue().empty());
    const TextureID id = probe->GetRealtimeTexture()->GetTextureID();
    const std::vector<uint8_t> plusX = d::ReadFace(id, 0);
    const std::vector<uint8_t> minusX = d::ReadFace(id, 1);
    const std::vector<uint8_t> up = d::ReadFace(id, 2);
    EXPECT_GE(plusX[0], 250);
    EXPECT_LE(plusX[1], 5);
    EXPECT_LE(plusX[2], 5);
    EXPECT_LE(minusX[0], 5);
    EXPECT_GE(minusX[2], 250);
    EXPECT_NEAR(up[0], 128, 3);

    DestroyObjectImmediate(go, true);
    manager.PurgeFreePairs(true);
    GetReflectionProbeCaptureHooks() = ReflectionProbeCaptureHooks();
    SetManagerPtr(kQualitySettingsSlot, nullptr);
    DestroyObjectImmediate(quality, true);
    lightingtestsupport::ClearRenderSettings();
    lightingtestsupport::ClearDevice();
}

// The camera's cube render on the OpenGL ES device: only the faces of the mask are drawn (here
// cleared to the camera's colour), every camera setting it changes comes back, and a texture that
// cannot take the faces is refused with its message before anything changes.
TEST(ReflectionProbeGLES, CameraRendersOnlyTheMaskedFacesAndRestoresItself)
{
    namespace d = reflectionprobeglestests;
    if (!d::HeadlessAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    GfxDevice* device = d::StartDevice();
    ASSERT_NE(device, nullptr);
    const bool ownCameraManager = GetCameraManagerPtr() == nullptr;
    CameraManager::Create();
    const bool ownPool = GetRenderBufferManagerPtr() == nullptr;
    if (ownPool)
        CreateRenderBufferManager();

    GameObject* go = d::MakeObjectWithTransform("Cube camera");
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    camera->SetRenderingPath(2);
    camera->SetFov(40.0f);
    camera->SetAspect(1.5f);

    RenderTexture* cube = static_cast<RenderTexture*>(
        Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    cube->Reset();
    cube->SetWidth(8);
    cube->SetHeight(8);
    cube->SetColorFormat(0);
    cube->SetDepthFormat(0);
    cube->SetDimension(kTextureDimensionCube);
    ASSERT_TRUE(cube->Create());
    const float green[4] = {0, 1, 0, 1};
    for (int face = 0; face < 6; ++face)
    {
        ASSERT_TRUE(RenderTexture::SetActive(cube, 0, face));
        device->Clear(1, green, 1.0f, 0);
    }
    RenderTexture::SetActive(nullptr);

    // A face mask of 1 << 4: +Z only, looking along +Z with the view's y axis pointing down.
    GetCameraRenderingHooks().executeCameraEvent = d::PaintTargetRed;
    d::g_FaceViews.clear();
    camera->GetGameObject().GetTransform().SetPosition(Vector3f(1, 2, 3));
    EXPECT_TRUE(camera->RenderToCubemap(cube, 1 << 4));
    GetCameraRenderingHooks().executeCameraEvent = nullptr;
    ASSERT_EQ(d::g_FaceViews.size(), 1u);
    const Matrix4x4f& v = d::g_FaceViews[0];
    EXPECT_FLOAT_EQ(v.Get(2, 2), -1.0f) << "the camera looks along the negated third row: +Z";
    EXPECT_FLOAT_EQ(v.Get(1, 1), -1.0f) << "the view's y axis points down";
    EXPECT_FLOAT_EQ(v.Get(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(v.Get(2, 3), 3.0f) << "translated by the negated position";
    for (int face = 0; face < 6; ++face)
    {
        const std::vector<uint8_t> px = d::ReadFace(cube->GetTextureID(), face);
        if (face == 4)
        {
            EXPECT_GE(px[0], 250) << "face " << face;
            EXPECT_LE(px[1], 5) << "face " << face;
        }
        else
        {
            EXPECT_LE(px[0], 5) << "face " << face;
            EXPECT_GE(px[1], 250) << "face " << face;
        }
    }
    EXPECT_FLOAT_EQ(camera->GetFov(), 40.0f);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.5f);
    EXPECT_FALSE(camera->IsAspectImplicit());
    EXPECT_EQ(camera->GetRenderingPath(), 2);
    EXPECT_EQ(camera->GetTargetTexture(), 0);
    EXPECT_TRUE(camera->IsWorldToCameraImplicit());
    EXPECT_FALSE(device->GetState().userBackfaceMode);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u) << "the temporary went back to the pool";

    // Refusals: a flat render texture, a texture of no cube kind.
    RenderTexture* flat = static_cast<RenderTexture*>(
        Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    flat->Reset();
    flat->SetWidth(8);
    flat->SetHeight(8);
    bool result = true;
    std::vector<std::string> log = lightingtestsupport::CaptureLogOf([&] { result = camera->RenderToCubemap(flat, 63); });
    EXPECT_FALSE(result);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Render texture must be a cubemap");
    EXPECT_FALSE(camera->RenderToCubemap(nullptr, 63));

    DestroyObjectImmediate(flat, true);
    DestroyObjectImmediate(cube, true);
    DestroyObjectImmediate(go, true);
    if (ownPool)
        ReleaseRenderBufferManager();
    if (ownCameraManager)
        CameraManager::Destroy();
    lightingtestsupport::ClearDevice();
}
