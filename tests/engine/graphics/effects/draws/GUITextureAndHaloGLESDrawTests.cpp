// GUI textures, texture drawing and halos on the headless OpenGL ES device with the sample's
// effect shaders: a GUI layer draws a bordered GUI texture (its borders unstretched around the
// stretched centre), orders and hit-tests its elements by local z, skips layer 2 in hit tests,
// drops ids that no longer resolve; DrawGUITexture's quad, its null texture and invalid pass;
// a halo brightens the pixels around its centre, one draw of one strip.
#include "tests/engine/graphics/effects/draws/EffectsDrawTestSupport.h"

#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/lighting/Halo.h"
#include "engine/object/GameManager.h"
#include "engine/object/transform/Transform.h"

namespace guitextureglesdraw_tests
{
using namespace effectsdraw_support;

const float kRed[3] = {1, 0, 0}, kGreen[3] = {0, 1, 0}, kBlue[3] = {0, 0, 1}, kBlack[3] = {0, 0, 0};

class GUITextureGLESDraw : public EffectsGLESDraw
{
protected:
    void SetUp() override
    {
        EffectsGLESDraw::SetUp();
        if (device == nullptr)
            return;
        RegisterGUITextureClasses();
        ClearGUIElementRegistry();
        cameraObject = MakeObject("GUI Camera", Vector3f(0, 0, 0));
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        cameraObject->AddComponentInternal(camera);
        layer = static_cast<GUILayer*>(Object::Produce(&TypeStorage::GUILayer, 0, kMemBaseObject, kCreateObjectDefault));
        layer->Reset();
        cameraObject->AddComponentInternal(layer);
        cameraObject->Activate();
        GetCameraManager().SetCurrentCameraOnly(camera);
    }
    void ForgetMaterials() override
    {
        ForgetGUITextureMaterials();
        ForgetHaloMaterial();
    }
    void TearDown() override
    {
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        objects.clear();
        ClearGUIElementRegistry();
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
    // A 16 x 16 texture: a 4-pixel frame of `frame` around a `centre`.
    RenderTexture* FramedTexture(const float frame[3], const float centre[3])
    {
        RenderTexture* t = MakeTexture(16, false, false);
        RenderTexture::SetActive(t);
        ClearActive(frame);
        device->SetScissorRect(RectInt{4, 4, 8, 8});
        ClearActive(centre);
        device->DisableScissor();
        RenderTexture::SetActive(nullptr);
        return t;
    }
    // A GUI texture of zero scale at the screen centre whose inset is `inset`.
    GUITexture* MakeElement(Texture* texture, const Rectf& inset, float z, int borders, uint32_t layerIndex = 0)
    {
        GameObject* go = MakeObject("GUI Texture", Vector3f(0.5f, 0.5f, z));
        go->GetTransform().SetLocalScale(Vector3f(0, 0, 1));
        go->SetLayer(layerIndex);
        GUITexture* element =
            static_cast<GUITexture*>(Object::Produce(&TypeStorage::GUITexture, 0, kMemBaseObject, kCreateObjectDefault));
        element->Reset();
        go->AddComponentInternal(element);
        element->SetTexture(texture);
        element->SetPixelInset(inset);
        element->SetBorders(borders, borders, borders, borders);
        go->Activate();
        return element;
    }
    void ClearScreen()
    {
        RenderTexture::SetActive(nullptr);
        device->SetViewport(RectInt{0, 0, kScreenSize, kScreenSize});
        ClearActive(kBlack);
    }
    Rgb ScreenPixel(int x, int y) { return PixelOf(nullptr, x, y); }

    std::vector<GameObject*> objects;
    GameObject* cameraObject = nullptr;
    Camera* camera = nullptr;
    GUILayer* layer = nullptr;
};

TEST_F(GUITextureGLESDraw, GUILayerDrawsBordersUnstretchedAroundTheStretchedCentre)
{
    RenderTexture* texture = FramedTexture(kRed, kGreen);
    // A 48 x 48 square centred on the 64-pixel screen: x and y from 8 to 56.
    GUITexture* element = MakeElement(texture, Rectf(-24, -24, 48, 48), 0.0f, 4);
    const Rectf screen = element->GetScreenRect(Rectf(0, 0, kScreenSize, kScreenSize));
    EXPECT_FLOAT_EQ(screen.x, 8.0f);
    EXPECT_FLOAT_EQ(screen.width, 48.0f);
    ClearScreen();
    layer->Render(camera->GetCullingMask(), *GlobalShaderState::Get(), Rectf(0, 0, kScreenSize, kScreenSize));
    const Rgb red{255, 0, 0}, green{0, 255, 0}, black{0, 0, 0};
    ExpectColour(ScreenPixel(10, 32), red, "left border", 8);
    ExpectColour(ScreenPixel(53, 32), red, "right border", 8);
    ExpectColour(ScreenPixel(32, 9), red, "bottom border", 8);
    ExpectColour(ScreenPixel(32, 54), red, "top border", 8);
    // The texture's 8-pixel centre stretched over 40 screen pixels.
    ExpectColour(ScreenPixel(32, 32), green, "centre");
    ExpectColour(ScreenPixel(16, 40), green, "centre near its corner", 8);
    ExpectColour(ScreenPixel(4, 4), black, "outside");
    // A layer that the culling mask leaves out draws nothing.
    ClearScreen();
    layer->Render(~1u, *GlobalShaderState::Get(), Rectf(0, 0, kScreenSize, kScreenSize));
    ExpectColour(ScreenPixel(32, 32), black, "culled");
}

TEST_F(GUITextureGLESDraw, LargerLocalZDrawsLastAndWinsTheHitTestLayerTwoIsNeverHit)
{
    RenderTexture* blue = FramedTexture(kBlue, kBlue);
    RenderTexture* green = FramedTexture(kGreen, kGreen);
    GUITexture* front = MakeElement(green, Rectf(-10, -10, 20, 20), 2.0f, 0);
    GUITexture* back = MakeElement(blue, Rectf(-20, -20, 40, 40), 1.0f, 0);
    ClearScreen();
    layer->Render(camera->GetCullingMask(), *GlobalShaderState::Get(), Rectf(0, 0, kScreenSize, kScreenSize));
    ExpectColour(ScreenPixel(32, 32), Rgb{0, 255, 0}, "the larger z on top");
    ExpectColour(ScreenPixel(16, 32), Rgb{0, 0, 255}, "the other around it");
    EXPECT_EQ(layer->HitTest(Vector2f(32, 32)), front);
    EXPECT_EQ(layer->HitTest(Vector2f(16, 32)), back);
    EXPECT_EQ(layer->HitTest(Vector2f(2, 2)), nullptr);
    EXPECT_EQ(layer->HitTest(Vector2f(-5, 32)), nullptr) << "outside the viewport";
    // On layer 2 the front element is still drawn but never hit.
    front->GetGameObject().SetLayer(2);
    EXPECT_EQ(layer->HitTest(Vector2f(32, 32)), back);
    ClearScreen();
    layer->Render(camera->GetCullingMask(), *GlobalShaderState::Get(), Rectf(0, 0, kScreenSize, kScreenSize));
    ExpectColour(ScreenPixel(32, 32), Rgb{0, 255, 0}, "layer 2 drawn");
    // Disabling queues the removal; it takes effect at the next render or hit test.
    front->SetEnabled(false);
    EXPECT_GT(GetPendingGUIElementOperationCount(), 0u);
    EXPECT_EQ(layer->HitTest(Vector2f(32, 32)), back);
    EXPECT_EQ(GetPendingGUIElementOperationCount(), 0u);
    EXPECT_EQ(GetRegisteredGUIElements().count(front->GetInstanceID()), 0u);
}

TEST_F(GUITextureGLESDraw, RegisteredIdsThatNoLongerResolveAreDropped)
{
    RenderTexture* green = FramedTexture(kGreen, kGreen);
    GUITexture* live = MakeElement(green, Rectf(-10, -10, 20, 20), 0.0f, 0);
    GUITexture* orphan =
        static_cast<GUITexture*>(Object::Produce(&TypeStorage::GUITexture, 0, kMemBaseObject, kCreateObjectDefault));
    orphan->Reset();
    const int32_t orphanID = orphan->GetInstanceID();
    orphan->AddToManager();
    DeleteObject(orphan);
    ClearScreen();
    layer->Render(camera->GetCullingMask(), *GlobalShaderState::Get(), Rectf(0, 0, kScreenSize, kScreenSize));
    ExpectColour(ScreenPixel(32, 32), Rgb{0, 255, 0}, "the live element");
    EXPECT_EQ(GetRegisteredGUIElements().count(orphanID), 0u);
    EXPECT_EQ(GetRegisteredGUIElements().count(live->GetInstanceID()), 1u);
}

TEST_F(GUITextureGLESDraw, GridStepsAndScreenRectangles)
{
    // Borders 10 on a 64 x 64 texture: u and v steps 0, 0.15625, 0.84375, 1.
    RenderTexture* big = MakeTexture(64, false, false);
    GUITexture* element = MakeElement(big, Rectf(0, 0, 0, 0), 0.0f, 10);
    float xs[4], ys[4], us[4], vs[4];
    element->GetGrid(Rectf(0, 0, 100, 100), xs, ys, us, vs);
    const float steps[4] = {0.0f, 0.15625f, 0.84375f, 1.0f};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(us[k], steps[k]);
        EXPECT_FLOAT_EQ(vs[k], steps[k]);
    }
    EXPECT_FLOAT_EQ(xs[1], 10.0f);
    EXPECT_FLOAT_EQ(xs[2], 90.0f);
    // Position (0.5, 0.5), scale (1, 1), no inset on an 800 x 600 camera: the whole rectangle.
    element->GetGameObject().GetTransform().SetLocalScale(Vector3f(1, 1, 1));
    element->SetPixelInset(Rectf());
    const Rectf whole = element->GetScreenRect(Rectf(0, 0, 800, 600));
    EXPECT_FLOAT_EQ(whole.x, 0.0f);
    EXPECT_FLOAT_EQ(whole.y, 0.0f);
    EXPECT_FLOAT_EQ(whole.width, 800.0f);
    EXPECT_FLOAT_EQ(whole.height, 600.0f);
    // Scale 0 with inset (-32, -32, 64, 64): a 64-pixel square centred on the screen.
    element->GetGameObject().GetTransform().SetLocalScale(Vector3f(0, 0, 1));
    element->SetPixelInset(Rectf(-32, -32, 64, 64));
    const Rectf square = element->GetScreenRect(Rectf(0, 0, 800, 600));
    EXPECT_FLOAT_EQ(square.x, 368.0f);
    EXPECT_FLOAT_EQ(square.y, 268.0f);
    EXPECT_FLOAT_EQ(square.width, 64.0f);
    EXPECT_FLOAT_EQ(square.height, 64.0f);
    // Snapping rounds each coordinate (far edges from x + width and y + height).
    const Rectf snapped = SnapRectToPixels(Rectf(1.4f, 2.6f, 10.2f, 3.3f));
    EXPECT_FLOAT_EQ(snapped.x, 1.0f);
    EXPECT_FLOAT_EQ(snapped.y, 3.0f);
    EXPECT_FLOAT_EQ(snapped.width, 11.0f);
    EXPECT_FLOAT_EQ(snapped.height, 3.0f);
}

TEST_F(GUITextureGLESDraw, DrawGUITextureDrawsAQuadAndRefusesNullTexturesAndInvalidPasses)
{
    RenderTexture* green = FramedTexture(kGreen, kGreen);
    ClearScreen();
    DeviceMVPMatricesState saved(*device);
    SetupOrthoForRect(Rectf(0, 0, kScreenSize, kScreenSize), *device, true);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    const ColorRGBA32 neutral(128, 128, 128, 128);
    DrawGUITexture(Rectf(10, 10, 20, 20), green, neutral, nullptr, -1);
    ExpectColour(ScreenPixel(20, 20), Rgb{0, 255, 0}, "drawn", 8);
    ExpectColour(ScreenPixel(40, 40), Rgb{0, 0, 0}, "outside");
    console.Clear();
    DrawGUITexture(Rectf(10, 10, 20, 20), nullptr, neutral, nullptr, -1);
    EXPECT_NE(console.Text().find("DrawGUITexture: texture is null"), std::string::npos) << console.Text();
    ClearScreen();
    console.Clear();
    DrawGUITexture(Rectf(10, 10, 20, 20), green, neutral, nullptr, 5);
    EXPECT_NE(console.Text().find("Invalid pass number (5) for Graphics.DrawTexture. Material="), std::string::npos)
        << console.Text();
    EXPECT_NE(console.Text().find("npasses=1"), std::string::npos) << console.Text();
    ExpectColour(ScreenPixel(20, 20), Rgb{0, 0, 0}, "nothing drawn for an invalid pass");
}

TEST_F(GUITextureGLESDraw, HaloBrightensThePixelsAroundItsCentreInOneStrip)
{
    GraphicsSettings* settings = static_cast<GraphicsSettings*>(
        Object::Produce(&TypeStorage::GraphicsSettings, 0, kMemBaseObject, kCreateObjectDefault));
    settings->Reset();
    BuiltinShaderSettings& halo = settings->GetBuiltinShaderSettingsForWrite(kBuiltinLightHalo);
    halo.m_Mode = 1;
    halo.m_Shader.instanceID = EffectShader(samplecontent::kSampleLightHaloLocalID)->GetInstanceID();
    SetManagerPtr(kGraphicsSettingsSlot, settings);
    CreateHaloManager();
    HaloManager& manager = *GetHaloManager();
    GameObject* source = MakeObject("Halo Source", Vector3f(0, 0, 10));
    const int32_t handle = manager.AddHalo();
    const uint8_t white[4] = {255, 255, 255, 255};
    uint32_t packed;
    std::memcpy(&packed, white, 4);
    manager.UpdateHalo(handle, &source->GetTransform(), packed, 1, 2.0f);

    // The camera at the origin looking along +z: the halo at the screen centre.
    ClearScreen();
    DeviceMVPMatricesState saved(*device);
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    device->SetViewMatrix(camera->GetWorldToCameraMatrix());
    HaloCamera view;
    view.worldToCamera = camera->GetWorldToCameraMatrix();
    view.position = Vector3f(0, 0, 0);
    EXPECT_EQ(manager.RenderHalos(view, false, *GlobalShaderState::Get()), 1);
    const Rgb centre = ScreenPixel(32, 32), near = ScreenPixel(36, 32), corner = ScreenPixel(1, 1);
    EXPECT_GT(centre.r, 150) << "centre " << centre.r;
    EXPECT_GT(near.r, 20) << "beside the centre " << near.r;
    EXPECT_LT(near.r, centre.r);
    ExpectColour(corner, Rgb{0, 0, 0}, "far from the halo");
    // A replacement shader or a halo behind the camera draws nothing.
    ClearScreen();
    EXPECT_EQ(manager.RenderHalos(view, true, *GlobalShaderState::Get()), 0);
    source->GetTransform().SetLocalPosition(Vector3f(0, 0, -10));
    EXPECT_EQ(manager.RenderHalos(view, false, *GlobalShaderState::Get()), 0);
    ExpectColour(ScreenPixel(32, 32), Rgb{0, 0, 0}, "nothing drawn");
    // 65 visible halos: two jobs (64 and 1 halos) drawn as one strip.
    source->GetTransform().SetLocalPosition(Vector3f(0, 0, 10));
    for (int i = 0; i < 64; ++i)
        manager.UpdateHalo(manager.AddHalo(), &source->GetTransform(), packed, 1, 2.0f);
    EXPECT_EQ(manager.RenderHalos(view, false, *GlobalShaderState::Get()), 2);
    dynamic_array<HaloVertex> strip(kMemTempAlloc);
    EXPECT_EQ(manager.BuildHaloStrip(view, strip), 65);
    EXPECT_EQ(strip.size(), 1365u);
    while (!manager.GetEntries().empty())
        manager.DeleteHalo(manager.GetEntries()[0].handle);
    SetManagerPtr(kGraphicsSettingsSlot, nullptr);
    DeleteObject(settings);
}
} // namespace guitextureglesdraw_tests
