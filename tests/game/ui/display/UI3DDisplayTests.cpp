// The UI3D display: the render texture fitted to the image within 1200 x 800, the object parented
// and placed with the camera beside it on the display layer, a second object reusing the texture
// and giving the first its layers back, the canvas scale cancelled and compensated, drag turns,
// disable and enable re-binding a new texture, missing parts reported, and the gated objects that
// show only under a display.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/UI3DDisplay.h"
#include "game/ui/UI3DDisplayLayerSync.h"
#include "game/ui/UIScriptUtilities.h"
#include "platform/managed/Runtime.h"
#include "tests/game/ui/display/DisplayTestSupport.h"

namespace ui3ddisplaytests
{
namespace dts = displaytestsupport;
using QuarnEngine::Vector3;
using VelmoraGame::UI3DDisplay;

const int kLayer = 12;

class UI3DDisplayTest : public ::testing::Test
{
protected:
    static QuarnEngine::GameObject* M(GameObject* go)
    {
        return dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(go));
    }
    // A display on a UI object of the size, its raw image beside it and a camera below it; built
    // inactive so the fields are in place before its awake.
    UI3DDisplay* MakeDisplay(float width, float height, bool withAutoFit = false)
    {
        root = ui.MakeUIObject("Canvas");
        host = ui.MakeUIObject("Display", root, true);
        uicoretest::UIWorld::RectOf(host);
        static_cast<UI::RectTransform&>(host->GetTransform()).SetSizeDelta(Vector2f(width, height));
        image = ui.Add<UICore::RawImage>(host);
        cameraObject = dts::MakeObject(ui, "DisplayCamera", host);
        camera = dts::AddCamera(cameraObject);
        if (withAutoFit)
            fit = ui.MakeUIObject("Fit", host);
        UI3DDisplay* d = ui.Add<UI3DDisplay>(host);
        d->displayCamera = managed::Ref<QuarnEngine::Camera>(dynamic_cast<QuarnEngine::Camera*>(uicoretest::UIWorld::Wrap(camera)));
        d->displayLayer = kLayer;
        if (withAutoFit)
            d->autoFitTransform = managed::Ref<QuarnEngine::Transform>(
                dynamic_cast<QuarnEngine::Transform*>(uicoretest::UIWorld::Wrap(&fit->GetTransform())));
        root->Activate();
        return d;
    }
    GameObject* Model(const char* name, int layer)
    {
        GameObject* go = dts::MakeObject(ui, name);
        go->SetLayer(layer);
        dts::AddRenderer(go);
        return go;
    }
    static Vector3f Local(GameObject* go) { return go->GetTransform().GetLocalPosition(); }

    bool m_Started = (dts::EnsureStarted(), true);
    uicoretest::UIWorld ui;
    GameObject* root = nullptr;
    GameObject* host = nullptr;
    GameObject* cameraObject = nullptr;
    GameObject* fit = nullptr;
    ::Camera* camera = nullptr;
    UICore::RawImage* image = nullptr;
};
} // namespace ui3ddisplaytests

using ui3ddisplaytests::kLayer;
using ui3ddisplaytests::UI3DDisplayTest;
using QuarnEngine::Vector3;

TEST_F(UI3DDisplayTest, TextureSizeFitsWithinTheLargestSizeKeepingTheAspect)
{
    struct Case
    {
        float w, h;
        int32_t tw, th;
    } cases[] = {{2400, 800, 1200, 400}, {1000, 1000, 800, 800}, {1200, 800, 1200, 800}, {300.7f, 200.2f, 300, 200}};
    for (const Case& c : cases)
    {
        VelmoraGame::UI3DDisplay* d = MakeDisplay(c.w, c.h);
        d->FitTextureSize();
        EXPECT_EQ(c.tw, d->textureWidth) << c.w << " x " << c.h;
        EXPECT_EQ(c.th, d->textureHeight) << c.w << " x " << c.h;
        // Fitted once: a later change of the rectangle is not followed.
        static_cast<UI::RectTransform&>(host->GetTransform()).SetSizeDelta(Vector2f(10, 10));
        d->FitTextureSize();
        EXPECT_EQ(c.tw, d->textureWidth);
    }
}

TEST_F(UI3DDisplayTest, DisplayPlacesObjectAndCameraAndASecondObjectReusesTheTexture)
{
    VelmoraGame::UI3DDisplay* d = MakeDisplay(200, 100);
    EXPECT_FALSE(UICore::UIObjectCalls::GetEnabled(image)) << "nothing shown yet";
    EXPECT_FALSE(camera->GetEnabled());
    GameObject* hero = Model("Hero", 3);
    hero->GetTransform().SetPosition(Vector3f(50, 60, 70));
    d->Display(M(hero), Vector3{1, 0, 0}, Vector3{0, 2, -5}, Vector3{0, 0, 0});
    EXPECT_EQ(&host->GetTransform(), hero->GetTransform().GetParent());
    EXPECT_NEAR(1.0f, Local(hero).x, 1e-5f);
    EXPECT_NEAR(0.0f, Local(hero).y, 1e-5f);
    EXPECT_NEAR(2.0f, Local(cameraObject).y, 1e-5f);
    EXPECT_NEAR(-5.0f, Local(cameraObject).z, 1e-5f);
    EXPECT_NEAR(1.0f, Local(cameraObject).x, 1e-5f) << "the camera sits at the base position plus its offset";
    EXPECT_EQ(1 << kLayer, int(camera->GetCullingMask()));
    EXPECT_NEAR(40.0f, camera->GetFov(), 1e-5f);
    EXPECT_FALSE(camera->GetOrthographic());
    EXPECT_TRUE(UICore::UIObjectCalls::GetEnabled(image));
    EXPECT_TRUE(camera->GetEnabled());
    ASSERT_TRUE(d->renderTexture);
    EXPECT_EQ(managed::Ref<QuarnEngine::Texture>(d->renderTexture.Get()), image->GetTexture());
    EXPECT_EQ(200, d->textureWidth);
    EXPECT_EQ(100, d->textureHeight);
    ASSERT_TRUE(d->layerSync);
    EXPECT_EQ(M(hero), d->layerSync->GetTarget());
    d->layerSync->OnPreCull();
    EXPECT_EQ(kLayer, hero->GetLayer());

    // Another object: same texture, the first gets its layer back but stays under the holder.
    managed::Ref<QuarnEngine::RenderTexture> first = d->renderTexture;
    GameObject* mount = Model("Mount", 4);
    d->DisplayOrthographic(M(mount), Vector3{0, 0, -10}, Vector3{0, 0, 0});
    EXPECT_EQ(first.Get(), d->renderTexture.Get());
    EXPECT_EQ(3, hero->GetLayer());
    EXPECT_EQ(&host->GetTransform(), hero->GetTransform().GetParent());
    EXPECT_TRUE(camera->GetOrthographic());
    EXPECT_NEAR(200.0f, camera->GetOrthographicSize(), 1e-4f);
    EXPECT_NEAR(200.0f, camera->GetFar(), 1e-4f);

    // Clear: the layers come back, the texture and camera stay.
    d->layerSync->OnPreCull();
    EXPECT_EQ(kLayer, mount->GetLayer());
    d->ClearDisplay();
    EXPECT_EQ(4, mount->GetLayer());
    EXPECT_FALSE(d->displayObject);
    EXPECT_TRUE(d->renderTexture);
}

TEST_F(UI3DDisplayTest, DisableReleasesTheTextureAndEnableMakesAndBindsANewOne)
{
    VelmoraGame::UI3DDisplay* d = MakeDisplay(64, 64);
    GameObject* hero = Model("Hero", 3);
    d->Display(M(hero), Vector3{0, 0, -3}, Vector3{0, 0, 0});
    ASSERT_TRUE(d->renderTexture);
    d->OnDisable();
    EXPECT_FALSE(d->renderTexture);
    EXPECT_FALSE(image->GetTexture());
    EXPECT_FALSE(UICore::UIObjectCalls::GetEnabled(image));
    EXPECT_FALSE(camera->GetEnabled());
    d->OnEnable();
    ASSERT_TRUE(d->renderTexture);
    EXPECT_EQ(managed::Ref<QuarnEngine::Texture>(d->renderTexture.Get()), image->GetTexture());
    EXPECT_TRUE(UICore::UIObjectCalls::GetEnabled(image));
    EXPECT_TRUE(camera->GetEnabled());
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> target("QuarnEngine.Camera::get_targetTexture");
    EXPECT_EQ(static_cast<managed::Object*>(d->renderTexture.Get()), target(uicoretest::UIWorld::Wrap(camera)));
}

TEST_F(UI3DDisplayTest, AutoFitCancelsTheCanvasScaleAndCompensatesSmallParents)
{
    VelmoraGame::UI3DDisplay* d = MakeDisplay(64, 64, true);
    root->GetTransform().SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
    GameObject* hero = Model("Hero", 3);
    d->DisplayOrthographic(M(hero), Vector3{0, 0, -3}, Vector3{0, 0, 0}, 10.0f, 0.3f, 100.0f);
    EXPECT_EQ(&fit->GetTransform(), hero->GetTransform().GetParent());
    // The holder's world scale equals the display's local scale (1): 1 / 0.5.
    EXPECT_NEAR(2.0f, fit->GetTransform().GetLocalScale().x, 1e-5f);
    EXPECT_NEAR(20.0f, camera->GetOrthographicSize(), 1e-4f) << "size x the auto-fit scale";
    // Compensation: below the threshold the size shrinks by (p / threshold) ^ exponent.
    d->scaleCompensation = true;
    const float threshold = d->compensationThreshold;
    root->GetTransform().SetLocalScale(Vector3f(threshold * 0.5f, threshold * 0.5f, 1));
    d->Update();
    EXPECT_NEAR(10.0f * 2.0f * std::pow(0.5f, 2.5f), camera->GetOrthographicSize(), 1e-3f);
    // At the threshold, the size stays as it was last set.
    root->GetTransform().SetLocalScale(Vector3f(threshold, threshold, 1));
    d->Update();
    EXPECT_NEAR(10.0f * 2.0f * std::pow(0.5f, 2.5f), camera->GetOrthographicSize(), 1e-3f);
}

TEST_F(UI3DDisplayTest, DragTurnsAgainstTheDeltaAboutTheRotatedUpAxis)
{
    VelmoraGame::UI3DDisplay* d = MakeDisplay(64, 64);
    d->SetRotation(90, 0, 0);
    GameObject* hero = Model("Hero", 3);
    d->Display(M(hero), Vector3{0, 0, -3}, Vector3{0, 0, 0});
    ui.Frame(0.05);
    UIEvents::PointerEventInfo e;
    e.delta = QuarnEngine::Vector2(4, 0);
    d->OnDrag(&e);
    // 10 x 4 x the frame time, negative.
    const float expected = -10.0f * 4.0f * 0.05f;
    EXPECT_NEAR(expected, d->dragAngle, 1e-3f);
    // World rotation R x (angle about R x up), R = 90 about x: x turns by the angle in the
    // xy plane first, then R carries y to z.
    const Quaternionf r = hero->GetTransform().GetRotation();
    const Vector3f side = RotateVectorByQuat(r, Vector3f(1, 0, 0));
    const float a = expected * 3.14159265f / 180.0f;
    EXPECT_NEAR(std::cos(a), side.x, 1e-3f);
    EXPECT_NEAR(0.0f, side.y, 1e-3f);
    EXPECT_NEAR(std::sin(a), side.z, 1e-3f);
    // Speed 0 does nothing; reset goes back to 0.
    d->dragSpeed = 0;
    d->OnDrag(&e);
    EXPECT_NEAR(expected, d->dragAngle, 1e-3f);
    d->ResetRotation();
    EXPECT_EQ(0.0f, d->dragAngle);
    d->SetScale(2, 3, 4);
    EXPECT_NEAR(3.0f, hero->GetTransform().GetLocalScale().y, 1e-5f);
}

TEST_F(UI3DDisplayTest, DisplayWithoutCameraReportsAndRaises)
{
    VelmoraGame::UI3DDisplay* d = MakeDisplay(64, 64);
    d->displayCamera = nullptr;
    GameObject* hero = Model("Hero", 3);
    behaviourtest::Logged().clear();
    EXPECT_THROW(d->Display(M(hero), Vector3{0, 0, -3}, Vector3{0, 0, 0}), managed::ManagedExceptionThrow);
    EXPECT_TRUE(behaviourtest::LogContains("the display camera is not set"));
    EXPECT_EQ(3, hero->GetLayer());
}

TEST_F(UI3DDisplayTest, GatedObjectsShowOnlyUnderADisplay)
{
    MakeDisplay(64, 64);
    GameObject* under = ui.MakeUIObject("Under", host);
    GameObject* shown = ui.MakeUIObject("Shown", under);
    shown->Deactivate(kNormalDeactivate);
    under->Deactivate(kNormalDeactivate);
    auto* gate = ui.Add<VelmoraGame::ParentGatedObjects>(under);
    gate->targets = managed::Array::New(QuarnEngine::RegisterGameObjectClass(), 2);
    gate->targets->SetRef(1, M(shown));
    under->Activate();
    ui.Frame();
    EXPECT_TRUE(shown->IsSelfActive());
}

// The display camera set from a script while the display shows (to nil, to another camera, to the
// same one): the camera left stops drawing into the display's texture and is switched off, the one
// set takes the texture, the display's layer and the layer sync over. The reproduction: the
// setter only stored the camera, so the camera left kept drawing into the texture the display
// handed back to the pool when it was switched off, and the new one drew nothing.
TEST_F(UI3DDisplayTest, ACameraSetWhileShowingTakesTheTextureOverFromTheOneLeft)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> target("QuarnEngine.Camera::get_targetTexture");
    struct Case
    {
        const char* what;
        int next; // 0: nil, 1: another camera, 2: the same camera
    };
    const Case cases[] = {{"set to nil", 0}, {"set to another camera", 1}, {"set to the same camera", 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelmoraGame::UI3DDisplay* d = MakeDisplay(64, 64);
        GameObject* hero = Model("Hero", 3);
        d->Display(M(hero), Vector3{0, 0, -3}, Vector3{0, 0, 0});
        ASSERT_TRUE(d->renderTexture);
        ::Camera* other = displaytestsupport::AddCamera(displaytestsupport::MakeObject(ui, "OtherCamera", host));
        ::Camera* next = c.next == 0 ? nullptr : c.next == 1 ? other : camera;
        d->SetDisplayCamera(next != nullptr ? dynamic_cast<QuarnEngine::Camera*>(uicoretest::UIWorld::Wrap(next)) : nullptr);
        managed::Object* texture = d->renderTexture.Get();
        if (next != camera)
        {
            EXPECT_EQ(target(uicoretest::UIWorld::Wrap(camera)), nullptr);
            EXPECT_FALSE(camera->GetEnabled());
        }
        if (next != nullptr)
        {
            EXPECT_EQ(target(uicoretest::UIWorld::Wrap(next)), texture);
            EXPECT_TRUE(next->GetEnabled());
            EXPECT_EQ(1 << kLayer, int(next->GetCullingMask()));
            ASSERT_TRUE(d->layerSync);
            EXPECT_EQ(M(hero), d->layerSync->GetTarget());
        }
        // Switched off, the display takes its texture back from the camera it has now.
        d->OnDisable();
        EXPECT_EQ(target(uicoretest::UIWorld::Wrap(camera)), nullptr);
        EXPECT_EQ(target(uicoretest::UIWorld::Wrap(other)), nullptr);
    }
}
