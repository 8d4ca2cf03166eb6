// The minimap view: the uv window from size, offset and border, the copy shown in copy mode (made
// once per map, made afresh when copy mode comes back, losing stamps), the untouched map without
// it, and icons stamped only where they are opaque enough.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/images/UIImages.h"
#include "game/ui/MinimapView.h"
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/object/transform/Transform.h"
#include "framework/render/MinimapCamera.h"
#include "tests/game/ui/display/DisplayTestSupport.h"

namespace minimapviewtests
{
namespace dts = displaytestsupport;
using QuarnEngine::Color;
using QuarnEngine::Vector2;

class MinimapViewTest : public ::testing::Test
{
protected:
    VelmoraGame::MinimapView* MakeView()
    {
        GameObject* go = ui.MakeUIObject("Minimap", nullptr, true);
        raw = ui.Add<UICore::RawImage>(go);
        VelmoraGame::MinimapView* view = ui.Add<VelmoraGame::MinimapView>(go);
        go->Activate();
        return view;
    }
    static managed::Ref<QuarnEngine::Texture2D> Filled(int w, int h, const Color& c)
    {
        managed::Ref<QuarnEngine::Texture2D> t = QuarnEngine::Texture2D::Construct(w, h, 4, false, false);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                t->SetPixel(x, y, c);
        t->Apply();
        return t;
    }

    bool m_Started = (dts::EnsureStarted(), true);
    uicoretest::UIWorld ui;
    UICore::RawImage* raw = nullptr;
};
} // namespace minimapviewtests

using minimapviewtests::MinimapViewTest;
using QuarnEngine::Color;
using QuarnEngine::Vector2;

TEST_F(MinimapViewTest, WindowExcludesTheBorderAndTheCopyIsMadeOncePerMap)
{
    VelmoraGame::MinimapView* view = MakeView();
    managed::Ref<QuarnEngine::Texture2D> map = QuarnEngine::Texture2D::Construct(1024, 1024, 4, false, false);
    view->SetBorder(Vector2(24, 24));
    view->SetSize(Vector2(256, 256));
    view->SetOffset(Vector2(0.5f, 0.5f));
    view->SetMapTexture(map.Get());
    EXPECT_FLOAT_EQ(0.9765625f, view->scale.x);
    const QuarnEngine::Rect r = raw->GetUvRect();
    EXPECT_NEAR(0.2560f, r.m_Width, 1e-5f);
    EXPECT_NEAR(0.2560f, r.m_Height, 1e-5f);
    EXPECT_NEAR(0.0117188f + 0.4882813f - 0.1280f, r.m_XMin, 1e-5f);
    EXPECT_NEAR(0.3720f, r.m_YMin, 1e-4f);
    // Copy mode (the default) shows the view's own copy.
    ASSERT_TRUE(view->copy);
    EXPECT_EQ(static_cast<QuarnEngine::Texture*>(view->copy.Get()), raw->GetTexture().Get());
    managed::Ref<QuarnEngine::Texture2D> first = view->copy;
    view->SetMapTexture(map.Get());
    EXPECT_EQ(first.Get(), view->copy.Get()) << "the same map again makes no new copy";
    // A border write recomputes the scale but lays out only with the next size, offset or map.
    view->SetBorder(Vector2(0, 0));
    EXPECT_FLOAT_EQ(1.0f, view->scale.x);
    EXPECT_NEAR(0.3720f, raw->GetUvRect().m_XMin, 1e-4f);
    view->SetOffset(Vector2(0.25f, 0.5f));
    EXPECT_NEAR(0.25f - 0.125f, raw->GetUvRect().m_XMin, 1e-5f);
}

TEST_F(MinimapViewTest, IconsStampTheirOpaqueCoreAndCopyModeOffShowsTheUntouchedMap)
{
    VelmoraGame::MinimapView* view = MakeView();
    managed::Ref<QuarnEngine::Texture2D> map = Filled(16, 16, Color(0, 0, 1, 1));
    view->SetSize(Vector2(16, 16));
    view->SetMapTexture(map.Get());
    // A 4 x 4 icon: red core of 2 x 2, its edge at alpha 0.5.
    managed::Ref<QuarnEngine::Texture2D> icon = Filled(4, 4, Color(0, 1, 0, 0.5f));
    for (int x = 1; x < 3; ++x)
        for (int y = 1; y < 3; ++y)
            icon->SetPixel(x, y, Color(1, 0, 0, 1));
    icon->Apply();
    view->DrawIcon(icon.Get(), 0.5f, 0.5f);
    // Centred at (8, 8): x0 = y0 = 6, the core at 7..8.
    EXPECT_FLOAT_EQ(1.0f, view->copy->GetPixel(7, 7).r);
    EXPECT_FLOAT_EQ(1.0f, view->copy->GetPixel(8, 8).r);
    EXPECT_FLOAT_EQ(1.0f, view->copy->GetPixel(6, 6).b) << "the half-transparent edge leaves the map";
    EXPECT_FLOAT_EQ(0.0f, view->copy->GetPixel(6, 6).g);
    EXPECT_FLOAT_EQ(1.0f, map->GetPixel(7, 7).b) << "the map itself is untouched";
    // Over the corner (x0 = y0 = -2): the part on the map is stamped as well.
    view->DrawIcon(icon.Get(), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, view->copy->GetPixel(0, 0).r);
    EXPECT_FLOAT_EQ(1.0f, view->copy->GetPixel(1, 1).b) << "the icon's transparent edge";
    // Copy mode off: the map; on again: a fresh copy without the stamp.
    view->SetCopyMode(false);
    EXPECT_EQ(static_cast<QuarnEngine::Texture*>(map.Get()), raw->GetTexture().Get());
    view->SetCopyMode(true);
    EXPECT_EQ(static_cast<QuarnEngine::Texture*>(view->copy.Get()), raw->GetTexture().Get());
    EXPECT_FLOAT_EQ(0.0f, view->copy->GetPixel(7, 7).r);
    EXPECT_FLOAT_EQ(1.0f, view->copy->GetPixel(7, 7).b);
}

// The marker turns by the minimap camera's heading less the target's, around the view's z axis.
TEST_F(MinimapViewTest, TheMarkerTurnsByTheCameraHeadingLessTheTargets)
{
    VelmoraRuntime::RegisterMinimapCameraClass();
    GameObject* cameraObject = displaytestsupport::MakeObject(ui, "Minimap Camera");
    cameraObject->Deactivate(kNormalDeactivate);
    ::Camera* camera = displaytestsupport::AddCamera(cameraObject);
    camera->SetOrthographic(true);
    cameraObject->QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(90, 30, 0), kOrderDefault);
    ASSERT_NE(ui.Add<VelmoraRuntime::MinimapCamera>(cameraObject), nullptr);
    cameraObject->Activate();
    ASSERT_NE(VelmoraRuntime::MinimapCamera::GetInstance(), nullptr);

    VelmoraGame::MinimapView* view = MakeView();
    GameObject* hero = displaytestsupport::MakeObject(ui, "Hero");
    hero->QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(0, 75, 0), kOrderDefault);
    GameObject* marker = displaytestsupport::MakeObject(ui, "Marker");
    view->SetTarget(static_cast<QuarnEngine::Transform*>(uicoretest::UIWorld::Wrap(hero->QueryComponent<Transform>())));
    view->SetMarker(static_cast<QuarnEngine::Transform*>(uicoretest::UIWorld::Wrap(marker->QueryComponent<Transform>())));
    view->Update();
    const Vector3f e = QuaternionToEuler(marker->QueryComponent<Transform>()->GetLocalRotation()) * (180.0f / 3.14159265f);
    // 30 - 75 = -45, that is 315 degrees around z; x and y stay 0.
    EXPECT_NEAR(std::fmod(e.z + 360.0f, 360.0f), 315.0f, 0.05f);
    EXPECT_NEAR(std::fmod(e.x + 360.0f, 360.0f), 0.0f, 0.05f);
    // Without a target the marker is left as it is.
    view->SetTarget(nullptr);
    marker->QueryComponent<Transform>()->SetLocalRotation(Quaternionf::identity());
    view->Update();
    EXPECT_NEAR(marker->QueryComponent<Transform>()->GetLocalRotation().w, 1.0f, 1e-6f);
}
