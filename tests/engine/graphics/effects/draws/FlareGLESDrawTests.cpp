// Lens flares: the image layouts, the fade towards what the current camera sees (viewport, far
// plane, occlusion rays through the physics interface), fog, rotation and zoom in the sprite
// geometry, and the flares drawn on the headless OpenGL ES device with the sample's flare shader,
// one draw per run of flares sharing a texture.
#include "tests/engine/graphics/effects/draws/EffectsDrawTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/object/GameManager.h"
#include "engine/object/transform/Transform.h"

namespace flareglesdraw_tests
{
using namespace effectsdraw_support;

// A collider on layer 8 stands between the camera and every flare.
bool LayerEightWall(const Vector3f&, const Vector3f&, float, uint32_t layerMask)
{
    return (layerMask & (1u << 8)) != 0;
}

class FlareGLESDraw : public EffectsGLESDraw
{
protected:
    void SetUp() override
    {
        EffectsGLESDraw::SetUp();
        if (device == nullptr)
            return;
        cameraObject = MakeObject("Flare Camera", Vector3f(0, 0, 0));
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        cameraObject->AddComponentInternal(camera);
        layer = static_cast<FlareLayer*>(Object::Produce(&TypeStorage::FlareLayer, 0, kMemBaseObject, kCreateObjectDefault));
        layer->Reset();
        cameraObject->AddComponentInternal(layer);
        cameraObject->Activate();
        GetCameraManager().SetCurrentCameraOnly(camera);
        GetFlareManager().SetFadeDeltaOverride(1.0f / 30.0f);
    }
    void ForgetMaterials() override { ForgetFlareMaterial(); }
    void TearDown() override
    {
        GetCameraEffectHooks().raycastAny = nullptr;
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        objects.clear();
        GetFlareManager().SetFadeDeltaOverride(-1.0f);
        if (settings != nullptr)
        {
            SetManagerPtr(kGraphicsSettingsSlot, nullptr);
            DeleteObject(settings);
        }
        EffectsGLESDraw::TearDown();
    }
    GameObject* MakeObject(const char* name, const Vector3f& position)
    {
        GameObject* go =
            static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName(name);
        Transform* t =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        t->SetLocalPosition(position);
        objects.push_back(go);
        return go;
    }
    Flare* MakeFlare(Texture* texture, float size)
    {
        Flare* flare = static_cast<Flare*>(Object::Produce(&TypeStorage::Flare, 0, kMemBaseObject, kCreateObjectDefault));
        flare->Reset();
        flare->SetTexture(texture);
        flare->SetTextureLayout(2);
        flare->SetUseFog(false);
        FlareElement& e = flare->GetElementsForWrite()[0];
        e.m_Size = size;
        e.m_Color = ColorRGBAf(1, 1, 1, 1);
        e.m_UseLightColor = false;
        e.m_Zoom = false;
        made.push_back(flare);
        return flare;
    }
    LensFlare* MakeLensFlare(Flare* flare, const Vector3f& position)
    {
        GameObject* go = MakeObject("Lens Flare", position);
        LensFlare* lens = static_cast<LensFlare*>(Object::Produce(&TypeStorage::LensFlare, 0, kMemBaseObject, kCreateObjectDefault));
        lens->Reset();
        go->AddComponentInternal(lens);
        go->Activate();
        lens->SetFlare(flare);
        return lens;
    }
    float Visibility(const LensFlare* lens)
    {
        const dynamic_array<float>* values = GetFlareManager().GetVisibility(*camera);
        return values != nullptr && lens->GetHandle() >= 0 && size_t(lens->GetHandle()) < values->size()
                   ? (*values)[size_t(lens->GetHandle())]
                   : -1.0f;
    }
    void NameFlareShader()
    {
        settings = static_cast<GraphicsSettings*>(
            Object::Produce(&TypeStorage::GraphicsSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->Reset();
        BuiltinShaderSettings& flare = settings->GetBuiltinShaderSettingsForWrite(kBuiltinLensFlare);
        flare.m_Mode = 1;
        flare.m_Shader.instanceID = EffectShader(samplecontent::kSampleLensFlareLocalID)->GetInstanceID();
        SetManagerPtr(kGraphicsSettingsSlot, settings);
    }
    RenderTexture* WhiteTexture()
    {
        RenderTexture* t = MakeTexture(8, false, false);
        RenderTexture::SetActive(t);
        const float white[3] = {1, 1, 1};
        ClearActive(white);
        RenderTexture::SetActive(nullptr);
        return t;
    }

    std::vector<GameObject*> objects;
    GameObject* cameraObject = nullptr;
    Camera* camera = nullptr;
    FlareLayer* layer = nullptr;
    GraphicsSettings* settings = nullptr;
};

TEST(FlareLayouts, ImageRectanglesByLayoutWithFlippedV)
{
    struct Case
    {
        int32_t layout;
        uint32_t image;
        float expected[4];
    };
    const float h = 0.01f;
    const Case cases[] = {
        {2, 0, {h, 1 - h, 1 - h, h}},                         // one image: the whole texture
        {3, 4, {h, 1 - (1.0f + h), 0.5f - h, 1 - (1.5f - h)}}, // a 2 x 2 grid: column 0, row 2 (past the texture)
        {0, 0, {h, 1 - h, 1 - h, 1 - (0.5f - h)}},           // the large image
        {0, 4, {0.5f + h, 1 - (0.75f + h), 1 - h, 1 - (1.0f - h)}},
        {1, 3, {0.5f + h, 1 - (0.5f + h), 0.75f - h, 1 - (0.625f - h)}},
    };
    for (const Case& c : cases)
    {
        float r[4];
        GetFlareImageRect(c.layout, c.image, h, h, r);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(r[k], c.expected[k], 1e-5f) << "layout " << c.layout << " image " << c.image << " value " << k;
    }
}

TEST(FlareGeometry, FogRotationAndPositionAlongTheViewAxis)
{
    FlareElement e;
    e.m_Position = 1.0f;
    e.m_Size = 2.0f;
    e.m_Color = ColorRGBAf(1, 1, 1, 1);
    e.m_UseLightColor = false;
    e.m_Rotate = true;
    e.m_Zoom = false;
    FlareDrawRecord r{};
    r.worldToCamera.SetIdentity();
    r.cameraToWorld.SetIdentity();
    r.color = ColorRGBAf(1, 1, 1, 1);
    r.position = Vector3f(3, 4, -10);
    r.brightness = 1.0f;
    r.fogDensity = 0.1f;
    r.useFog = true;
    r.layout = 2;
    r.elementCount = 1;
    r.elements = &e;
    OverlayVertex v[4];
    FillFlareVertices(r, v);
    // Position 1: the centre on the view axis at the flare's depth; rotated along (0.6, 0.8) with
    // corners 1.4 x the half size (2 x -10 x 0.01 = -0.2) from it.
    const float s = -0.2f;
    EXPECT_NEAR(v[0].x, -1.4f * s * 0.6f, 1e-5f);
    EXPECT_NEAR(v[0].y, -1.4f * s * 0.8f, 1e-5f);
    EXPECT_NEAR(v[1].x, 1.4f * s * 0.8f, 1e-5f);
    EXPECT_NEAR(v[1].y, -1.4f * s * 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ(v[2].z, -10.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(std::sqrt(v[k].x * v[k].x + v[k].y * v[k].y), 1.4f * 0.2f, 1e-5f);
    // Fog density 0.1 at depth 10 multiplies the brightness by e^-1 (gamma-encoded in the colour).
    uint8_t bytes[4];
    std::memcpy(bytes, &v[0].color, 4);
    EXPECT_NEAR(bytes[0], std::lround(255.0f * FlareBrightnessToGamma(std::exp(-1.0f))), 1);
    EXPECT_NEAR(bytes[3], std::lround(255.0f * FlareBrightnessToGamma(std::exp(-1.0f))), 1);
}

TEST_F(FlareGLESDraw, VisibilityFadesInAtTheFadeSpeedAndOutAtHalfOfIt)
{
    LensFlare* lens = MakeLensFlare(MakeFlare(WhiteTexture(), 1.0f), Vector3f(0, 0, 10));
    EXPECT_EQ(Visibility(lens), 0.0f);
    for (int frame = 0; frame < 9; ++frame)
        GetFlareManager().UpdateVisibility();
    EXPECT_LT(Visibility(lens), 0.95f);
    GetFlareManager().UpdateVisibility();
    EXPECT_GT(Visibility(lens), 0.999f) << "full after 10 frames at fade speed 3 and 1/30 s";
    // Behind the far plane: out at half the speed, 20 frames.
    lens->GetGameObject().GetTransform().SetLocalPosition(Vector3f(0, 0, 5000));
    for (int frame = 0; frame < 19; ++frame)
        GetFlareManager().UpdateVisibility();
    EXPECT_GT(Visibility(lens), 0.01f);
    GetFlareManager().UpdateVisibility();
    EXPECT_LT(Visibility(lens), 0.001f);
    // A directional flare ignores the far plane (its direction points back at the camera's view).
    lens->SetDirectional(true);
    lens->GetGameObject().GetTransform().SetLocalRotation(Quaternionf(0, 1, 0, 0)); // forward -z: seen along +z
    GetFlareManager().UpdateVisibility();
    EXPECT_GT(Visibility(lens), 0.05f);
    // Outside the viewport it fades out.
    lens->SetDirectional(false);
    lens->GetGameObject().GetTransform().SetLocalPosition(Vector3f(100, 0, 10));
    const float before = Visibility(lens);
    GetFlareManager().UpdateVisibility();
    EXPECT_LT(Visibility(lens), before);
}

// Fade speeds a script or a stored flare may hold, at a frame time of 1/30 s and of 0 (a paused
// game): 10 frames in view, 20 behind the far plane, then the speed set back to 3 and 10 frames in
// view. The model: the visibility stays within 0 ... 1 and moves toward what the camera sees by
// the speed times the frame time (out at half of it), a step that is no positive number (a
// negative or NaN speed, an infinite one times no time) moving nothing; an infinite step is a jump.
TEST_F(FlareGLESDraw, HostileFadeSpeedsKeepTheVisibilityWithinZeroAndOneAsTheModelMovesIt)
{
    const float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
    const float speeds[] = {3.0f, 0.0f, -3.0f, -1000.0f, kNaN, kInf, -kInf, std::numeric_limits<float>::max()};
    for (float dt : {1.0f / 30.0f, 0.0f})
        for (float speed : speeds)
        {
            SCOPED_TRACE("fade speed " + std::to_string(speed) + ", frame time " + std::to_string(dt));
            GetFlareManager().SetFadeDeltaOverride(dt);
            LensFlare* lens = MakeLensFlare(MakeFlare(WhiteTexture(), 1.0f), Vector3f(0, 0, 10));
            lens->SetFadeSpeed(speed);
            float model = 0.0f;
            auto step = [&](float target, float fade)
            {
                float rate = fade * dt;
                if (!(rate > 0.0f))
                    rate = 0.0f;
                if (target > model)
                    model = rate == kInf ? 1.0f : std::min(model + rate, 1.0f);
                else if (target < model)
                    model = rate == kInf ? 0.0f : std::max(model - rate * 0.5f, 0.0f);
            };
            auto frames = [&](int count, float target, float fade, const char* part)
            {
                for (int frame = 0; frame < count; ++frame)
                {
                    GetFlareManager().UpdateVisibility();
                    step(target, fade);
                    const float got = Visibility(lens);
                    ASSERT_TRUE(got >= 0.0f && got <= 1.0f) << part << " frame " << frame << ": " << got;
                    ASSERT_NEAR(got, model, 1e-4f) << part << " frame " << frame;
                }
            };
            frames(10, 1.0f, speed, "in view");
            lens->GetGameObject().GetTransform().SetLocalPosition(Vector3f(0, 0, 5000));
            frames(20, 0.0f, speed, "behind the far plane");
            lens->SetFadeSpeed(3.0f);
            lens->GetGameObject().GetTransform().SetLocalPosition(Vector3f(0, 0, 10));
            frames(10, 1.0f, 3.0f, "in view again at speed 3");
            lens->GetGameObject().Deactivate();
        }
    GetFlareManager().SetFadeDeltaOverride(1.0f / 30.0f);
}

TEST_F(FlareGLESDraw, ACollidingLayerHidesTheFlareUnlessItIsIgnored)
{
    GetCameraEffectHooks().raycastAny = &LayerEightWall;
    LensFlare* lens = MakeLensFlare(MakeFlare(WhiteTexture(), 1.0f), Vector3f(0, 0, 10));
    for (int frame = 0; frame < 5; ++frame)
        GetFlareManager().UpdateVisibility();
    EXPECT_EQ(Visibility(lens), 0.0f) << "hidden by the wall on layer 8";
    lens->SetIgnoreLayers(6u | (1u << 8));
    for (int frame = 0; frame < 5; ++frame)
        GetFlareManager().UpdateVisibility();
    EXPECT_GT(Visibility(lens), 0.4f) << "the wall's layer ignored";
    // A layer removed and added again starts with every flare invisible.
    layer->SetEnabled(false);
    EXPECT_EQ(GetFlareManager().GetVisibility(*camera), nullptr);
    layer->SetEnabled(true);
    EXPECT_EQ(Visibility(lens), 0.0f);
}

TEST_F(FlareGLESDraw, FlaresDrawOverTheScreenWithOneDrawPerTexture)
{
    NameFlareShader();
    RenderTexture* white = WhiteTexture();
    Flare* flare = MakeFlare(white, 10.0f);
    LensFlare* first = MakeLensFlare(flare, Vector3f(0, 0, 10));
    RenderTexture::SetActive(nullptr);
    device->SetViewport(RectInt{0, 0, kScreenSize, kScreenSize});
    const float black[3] = {0, 0, 0};
    ClearActive(black);
    DeviceMVPMatricesState saved(*device);
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    GetFlareManager().SetFadeDeltaOverride(1.0f);
    EXPECT_EQ(GetFlareManager().RenderFlares(camera->GetWorldToCameraMatrix()), 1);
    const Rgb centre = PixelOf(nullptr, 32, 32), corner = PixelOf(nullptr, 1, 1);
    EXPECT_GT(centre.r, 200) << centre.r;
    EXPECT_LT(corner.r, 10) << corner.r;
    // Two flares on one texture share a draw; a third with another texture needs its own.
    MakeLensFlare(flare, Vector3f(1, 0, 10));
    EXPECT_EQ(GetFlareManager().RenderFlares(camera->GetWorldToCameraMatrix()), 1);
    MakeLensFlare(MakeFlare(WhiteTexture(), 1.0f), Vector3f(-1, 0, 10));
    EXPECT_EQ(GetFlareManager().RenderFlares(camera->GetWorldToCameraMatrix()), 2);
    // A flare asset without a texture is left out.
    flare->SetTexture(nullptr);
    EXPECT_EQ(GetFlareManager().RenderFlares(camera->GetWorldToCameraMatrix()), 1);
    (void)first;
}
} // namespace flareglesdraw_tests
