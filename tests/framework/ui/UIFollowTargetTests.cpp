// The follow target over a world camera: the element lands over the target's screen point even
// under a moved and scaled parent, follows the target each late update, ignores the canvas's
// camera on an overlay canvas, and stops quietly when the target goes; the conversion for
// scripts; and the legacy toggle sprite.
#include <gtest/gtest.h>
#include <algorithm>
#include "engine/graphics/camera/Camera.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/ui/UIFollowTarget.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace uifollowtargettests
{
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using VelmoraRuntime::UIFollowTarget;

QuarnEngine::Vector3 WorldOf(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(managed::Object*, Vector3*)> call("QuarnEngine.Transform::INTERNAL_get_position");
    Vector3 out(0, 0, 0);
    call(t, &out);
    return out;
}

void SetWorld(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_set_position");
    call(t, &v);
}

class UIFollowTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uibindtest::EnsureBindStarted();
        static bool scripts = [] {
            VelmoraRuntime::RegisterUIFollowTargetClasses();
            CreateManagedScriptForClass(UIFollowTarget::StaticClass());
            CreateManagedScriptForClass(VelmoraRuntime::LegacyToggleSprite::StaticClass());
            return true;
        }();
        (void)scripts;
        w = std::make_unique<uibindtest::BindWorld>();
        camera = eventstest::MakeCamera(w->controls, "World Camera", 0);
        canvasObject = w->canvas;
    }
    void TearDown() override { w.reset(); }

    std::unique_ptr<uibindtest::BindWorld> w;
    Camera* camera = nullptr;
    GameObject* canvasObject = nullptr;
};
} // namespace uifollowtargettests

using namespace uifollowtargettests;

TEST_F(UIFollowTargetTest, TheElementLandsOverTheTargetUnderAMovedScaledParent)
{
    // A parent off the canvas's centre and scaled: its local space is neither the screen's nor
    // the canvas's.
    GameObject* parent = w->Object("Parent", canvasObject);
    QuarnEngine::RectTransform* parentRect = uicoretest::UIWorld::RectOf(parent);
    parentRect->set_anchoredPosition(Vector2(30, -20));
    parentRect->set_sizeDelta(Vector2(60, 40));
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*)> scale(
        "QuarnEngine.Transform::INTERNAL_set_localScale");
    const Vector3 half(0.5f, 0.5f, 1);
    scale(parentRect, &half);
    GameObject* plate = w->Object("Plate", parent);
    GameObject* target = w->Object("Target");
    QuarnEngine::Transform* targetTransform = UICore::UIObjectCalls::TransformOf(controlstest::ControlsWorld::Managed(target)).Get();
    SetWorld(targetTransform, Vector3(1.0f, 0.5f, 10.0f));

    plate->Deactivate();
    auto* follow = w->controls.Add<UIFollowTarget>(plate);
    follow->Target = targetTransform;
    follow->WorldCamera = eventstest::ManagedCamera(camera);
    follow->Canvas = dynamic_cast<QuarnEngine::Canvas*>(
        uicoretest::UIWorld::Wrap(canvasObject->QueryComponent<UI::Canvas>()));
    plate->Activate();
    w->Frame();

    QuarnEngine::Camera* cam = eventstest::ManagedCamera(camera);
    auto screenOf = [&](const Vector3& world) { return cam->WorldToScreenPoint(world); };
    // On an overlay canvas world units are screen pixels: the plate's world position is the
    // target's screen point.
    const Vector3 wanted = screenOf(Vector3(1.0f, 0.5f, 10.0f));
    Vector3 at = WorldOf(uicoretest::UIWorld::RectOf(plate));
    EXPECT_NEAR(wanted.x, at.x, 0.01f);
    EXPECT_NEAR(wanted.y, at.y, 0.01f);

    // It follows each frame.
    SetWorld(targetTransform, Vector3(-2.0f, -1.0f, 10.0f));
    w->Frame();
    const Vector3 moved = screenOf(Vector3(-2.0f, -1.0f, 10.0f));
    at = WorldOf(uicoretest::UIWorld::RectOf(plate));
    EXPECT_NEAR(moved.x, at.x, 0.01f);
    EXPECT_NEAR(moved.y, at.y, 0.01f);

    // The target gone: the plate stays where it was, without errors.
    const size_t logged = behaviourtest::Logged().size();
    target->Deactivate();
    UICore::UIObjectCalls::DestroyImmediate(controlstest::ControlsWorld::Managed(target));
    // The world no longer owns it.
    auto& owned = w->controls.ui.objects;
    owned.erase(std::remove(owned.begin(), owned.end(), target), owned.end());
    w->Frame();
    at = WorldOf(uicoretest::UIWorld::RectOf(plate));
    EXPECT_NEAR(moved.x, at.x, 0.01f);
    EXPECT_EQ(logged, behaviourtest::Logged().size());
}

TEST_F(UIFollowTargetTest, TheConversionIgnoresTheCanvasCameraOnAnOverlay)
{
    GameObject* box = w->Object("Box", canvasObject);
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(box);
    QuarnEngine::Canvas* canvas =
        dynamic_cast<QuarnEngine::Canvas*>(uicoretest::UIWorld::Wrap(canvasObject->QueryComponent<UI::Canvas>()));
    QuarnEngine::Camera* cam = eventstest::ManagedCamera(camera);
    // The overlay canvas has a camera set: it is not used.
    canvasObject->QueryComponent<UI::Canvas>()->SetWorldCamera(camera->GetInstanceID());
    const Vector3 p = UIFollowTarget::WorldToUIPoint(cam, canvas, rect, Vector3(0, 0, 10));
    const Vector3 screen = cam->WorldToScreenPoint(Vector3(0, 0, 10));
    Vector2 local(0, 0);
    QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, Vector2(screen.x, screen.y), nullptr, local);
    EXPECT_NEAR(local.x, p.x, 1e-3f);
    EXPECT_NEAR(local.y, p.y, 1e-3f);
    EXPECT_EQ(0.0f, p.z);
    // A point behind the camera still answers the conversion's result.
    const Vector3 behind = UIFollowTarget::WorldToUIPoint(cam, canvas, rect, Vector3(0.5f, 0, -10));
    EXPECT_TRUE(std::isfinite(behind.x) && std::isfinite(behind.y));
}

TEST_F(UIFollowTargetTest, LegacyToggleSpriteSwapsTheTargetImage)
{
    GameObject* go = nullptr;
    UIControls::Toggle* toggle = w->controls.MakeControl<UIControls::Toggle>("Legacy", canvasObject, 50, 50, 20, 20, &go);
    toggle->SetIsOn(false);
    GameObject* mark = w->Object("Mark", go);
    auto* image = w->Add<UICore::Image>(mark);
    QuarnEngine::Object* normal = controlstest::ControlsWorld::Managed(w->Object("normal"));
    QuarnEngine::Object* toggled = controlstest::ControlsWorld::Managed(w->Object("toggled"));
    image->SetSprite(normal);
    toggle->SetTargetGraphic(image);
    go->Deactivate();
    auto* legacy = w->controls.Add<VelmoraRuntime::LegacyToggleSprite>(go);
    legacy->ToggledSprite = toggled;
    go->Activate();
    w->Frame();
    EXPECT_EQ(normal, image->GetSprite().Get());
    toggle->SetIsOn(true);
    EXPECT_EQ(toggled, image->GetSprite().Get());
    toggle->SetIsOn(false);
    EXPECT_EQ(normal, image->GetSprite().Get());
}
