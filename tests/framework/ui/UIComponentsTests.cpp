// The framework's UI components on the UI binding tests' world: flow and radial layout
// positions, the chart and circle meshes, the event listener's lists, the pass-through
// forwarding through the event system and the button helpers.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "framework/ui/components/UIGraphics.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace uicomponents_tests
{
using namespace VelmoraRuntime;
using QuarnEngine::Vector2;

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
void First(UIEvents::PointerEventInfo*) { Calls().push_back("first"); }
void Second(UIEvents::PointerEventInfo*) { Calls().push_back("second"); }
void Normal() { Calls().push_back("normal"); }

class UIComponents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w = std::make_unique<uibindtest::BindWorld>();
        Calls().clear();
    }
    void TearDown() override { w.reset(); }
    GameObject* Sized(const char* name, float width, float height, GameObject* parent = nullptr)
    {
        GameObject* go = w->Object(name, parent);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(Vector2(width, height));
        return go;
    }
    // A child with a layout element of the preferred size.
    GameObject* Cell(GameObject* parent, float width, float height)
    {
        GameObject* go = Sized("Cell", width, height, parent);
        auto* element = w->Add<UICore::LayoutElement>(go);
        element->SetPreferredWidth(width);
        element->SetPreferredHeight(height);
        return go;
    }
    // Left and top insets of a child placed from the parent's left and top edges.
    static float LeftOf(GameObject* go)
    {
        QuarnEngine::RectTransform* r = uicoretest::UIWorld::RectOf(go);
        return r->get_anchoredPosition().x - r->get_sizeDelta().x * r->get_pivot().x;
    }
    static float TopOf(GameObject* go)
    {
        QuarnEngine::RectTransform* r = uicoretest::UIWorld::RectOf(go);
        return -r->get_anchoredPosition().y - r->get_sizeDelta().y * (1 - r->get_pivot().y);
    }
    static void Layout(UICore::LayoutGroup* group)
    {
        group->MeasureWidth();
        group->MeasureHeight();
        group->DriveWidth();
        group->DriveHeight();
    }
    UICore::VertexHelper* VH() { return UICore::Graphic::GetSharedVertexHelper(); }
    QuarnEngine::UIVertex At(int32_t i)
    {
        QuarnEngine::UIVertex v = QuarnEngine::UIVertex::Default();
        VH()->ReadVertex(v, i);
        return v;
    }
    static managed::Ref<managed::Delegate> Static(const char* name, void (*fn)(UIEvents::PointerEventInfo*))
    {
        managed::Class* klass = FlowLayoutGroup::StaticClass();
        managed::Method* m = managed::FindMethod(klass, name, 1);
        if (m == nullptr)
            m = managed::AddMethod(klass, name, fn);
        return managed::Delegate::Create(nullptr, m, EventListenerCallbacks::PointerEventCallback());
    }

    std::unique_ptr<uibindtest::BindWorld> w;
};
} // namespace uicomponents_tests

using uicomponents_tests::UIComponents;
using namespace VelmoraRuntime;
using QuarnEngine::Vector2;

TEST_F(UIComponents, FlowLayoutWrapsSixChildrenIntoThreeRowsAndCentresTheLastRowOnItsRealWidth)
{
    GameObject* group = Sized("Flow", 250, 200);
    auto* flow = w->Add<FlowLayoutGroup>(group);
    flow->spacing = Vector2(10, 5);
    std::vector<GameObject*> cells;
    for (int i = 0; i < 6; ++i)
        cells.push_back(Cell(group, 100, 20));
    Layout(flow);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(LeftOf(cells[size_t(i)]), i % 2 == 0 ? 0 : 110, 1e-3) << "cell " << i;
        EXPECT_NEAR(TopOf(cells[size_t(i)]), (i / 2) * 25, 1e-3) << "cell " << i;
    }
    EXPECT_NEAR(flow->GetTotalPreferred(1), 3 * 20 + 2 * 5, 1e-3);

    // Centred, five children: the single last child sits in the middle of the 250 width, not
    // half a spacing to the right.
    cells[5]->Deactivate();
    flow->m_ContentAlignment = 1;
    Layout(flow);
    EXPECT_NEAR(LeftOf(cells[0]), (250 - 210) / 2.0f, 1e-3);
    EXPECT_NEAR(LeftOf(cells[4]), (250 - 100) / 2.0f, 1e-3);
    EXPECT_NEAR(flow->get_LastRowWidth(), 100, 1e-3);

    // A child wider than the group is shrunk to it and has a row of its own.
    GameObject* wide = Cell(group, 400, 20);
    flow->m_ContentAlignment = 0;
    Layout(flow);
    EXPECT_NEAR(uicoretest::UIWorld::RectOf(wide)->get_sizeDelta().x, 250, 1e-3);
    EXPECT_NEAR(TopOf(wide), 3 * 25, 1e-3);
}

TEST_F(UIComponents, FlowLayoutFillsFromTheBottomAndAppliesRowOffsets)
{
    GameObject* group = Sized("Flow", 250, 200);
    auto* flow = w->Add<FlowLayoutGroup>(group);
    std::vector<GameObject*> cells;
    for (int i = 0; i < 3; ++i)
        cells.push_back(Cell(group, 100, 20));
    flow->m_ContentAlignment = 6;
    Layout(flow);
    // Lower left: the last two children form the bottom row, the first one stands above.
    EXPECT_NEAR(TopOf(cells[1]), 200 - 20, 1e-3);
    EXPECT_NEAR(TopOf(cells[2]), 200 - 20, 1e-3);
    EXPECT_NEAR(LeftOf(cells[1]), 0, 1e-3);
    EXPECT_NEAR(LeftOf(cells[2]), 100, 1e-3);
    EXPECT_NEAR(TopOf(cells[0]), 200 - 40, 1e-3);

    flow->m_ContentAlignment = 0;
    flow->rowOffsets = managed::Array::New(managed::Corlib().single, 1);
    flow->rowOffsets->Data<float>()[0] = 7;
    Layout(flow);
    EXPECT_NEAR(LeftOf(cells[0]), 7, 1e-3) << "the first row's offset";
    EXPECT_NEAR(LeftOf(cells[2]), 0, 1e-3) << "a row past the offsets' end";

    // No children: both vertical paddings.
    GameObject* empty = Sized("Empty", 100, 100);
    auto* none = w->Add<FlowLayoutGroup>(empty);
    EXPECT_NEAR(none->CalculateLayoutInputVertical(), 0, 1e-4);
}

TEST_F(UIComponents, RadialLayoutPutsChildrenOnTheCircleFromTheStartAngle)
{
    GameObject* group = Sized("Radial", 300, 300);
    auto* radial = w->Add<RadialLayoutGroup>(group);
    radial->radius = 100;
    radial->maxAngle = 360;
    radial->startAngle = 90;
    std::vector<GameObject*> children;
    for (int i = 0; i < 4; ++i)
        children.push_back(Sized("Child", 10, 10, group));
    radial->DriveWidth();
    const float expected[4][2] = {{0, 100}, {-100, 0}, {0, -100}, {100, 0}};
    for (int i = 0; i < 4; ++i)
    {
        const Vector2 p = uicoretest::UIWorld::RectOf(children[size_t(i)])->get_anchoredPosition();
        EXPECT_NEAR(p.x, expected[i][0], 1e-3) << "child " << i;
        EXPECT_NEAR(p.y, expected[i][1], 1e-3) << "child " << i;
    }
    radial->maxAngle = 0;
    radial->DriveHeight();
    const Vector2 last = uicoretest::UIWorld::RectOf(children[3])->get_anchoredPosition();
    EXPECT_NEAR(last.x, 0, 1e-3) << "equal angles: every child at the start angle";
    EXPECT_NEAR(last.y, 100, 1e-3);
}

TEST_F(UIComponents, RadarChartsBuildRingsSpokesAndTheClampedValuePolygon)
{
    GameObject* go = Sized("Radar", 100, 100);
    auto* polygon = w->Add<RadarChartPolygon>(go);
    for (int i = 0; i < 5; ++i)
        polygon->SetValue(i, i % 2 == 0 ? 1.0f : 0.5f);
    polygon->SetValue(2, 2.0f);
    EXPECT_FLOAT_EQ(polygon->GetValue(2), 1.0f) << "clamped to the maximum";
    EXPECT_EQ(polygon->GetValue(9), 0.0f);
    polygon->OnPopulateMesh(VH());
    ASSERT_EQ(VH()->GetVertexCount(), 6);
    EXPECT_EQ(VH()->GetIndexCount(), 15);
    EXPECT_NEAR(At(1).position.x, 0, 1e-3) << "the first corner points up, at the edge";
    EXPECT_NEAR(At(1).position.y, 50, 1e-3);
    EXPECT_NEAR(std::hypot(At(2).position.x, At(2).position.y), 25, 1e-3) << "a half value";
    polygon->SetValue(6, 1.0f);
    EXPECT_EQ(polygon->values->GetLength(), 7u) << "SetValue grows the array";
    polygon->sides = 8;
    polygon->values = managed::Array::New(managed::Corlib().single, 2);
    polygon->OnPopulateMesh(VH());
    EXPECT_NEAR(At(5).position.x, 0, 1e-4) << "a missing value stands at the centre";

    GameObject* lineGo = Sized("Frame", 100, 100);
    auto* line = w->Add<RadarChartLine>(lineGo);
    line->gridStep = 0.3f;
    line->OnPopulateMesh(VH());
    EXPECT_EQ(VH()->GetVertexCount(), 10 + 20 + 3 * 10) << "outline, spokes and rings 0.3, 0.6, 0.9";
    line->gridStep = 0;
    line->OnPopulateMesh(VH());
    EXPECT_EQ(VH()->GetVertexCount(), 30) << "a step of 0 draws no grid";
    line->gridStep = -1;
    EXPECT_EQ(line->GridRingCount(), 0);
    line->gridStep = 1e-9f;
    EXPECT_EQ(line->GridRingCount(), RadarChartLine::kMaxGridRings);
    line->size = 0;
    line->OnPopulateMesh(VH());
    EXPECT_EQ(VH()->GetVertexCount(), 0);
}

TEST_F(UIComponents, CircleImagesFanFromTheLeftEdgeAndStopAtTheFillShare)
{
    GameObject* go = Sized("Circle", 100, 100);
    auto* circle = w->Add<CircleImage>(go);
    circle->OnPopulateMesh(VH());
    EXPECT_EQ(VH()->GetVertexCount(), 37 * 4);
    EXPECT_NEAR(At(1).position.x, -50, 1e-3) << "the fan starts at the left edge";
    circle->fillPercent = 50;
    circle->OnPopulateMesh(VH());
    const QuarnEngine::UIVertex last = At(36 * 4 + 1);
    EXPECT_NEAR(last.position.x, 50, 1e-3) << "half: through the bottom to the right edge";
    EXPECT_NEAR(last.position.y, 0, 1e-3);
    EXPECT_NEAR(At(18 * 4 + 1).position.y, -50, 1e-3) << "the bottom half";
    EXPECT_EQ(At(5).uv0.x, 0) << "no sprite: texture coordinate 0";
    circle->SetSegments(0);
    circle->OnPopulateMesh(VH());
    EXPECT_EQ(VH()->GetVertexCount(), 4);
    EXPECT_TRUE(std::isfinite(At(1).position.x));

    GameObject* rawGo = Sized("RawCircle", 100, 50);
    uicoretest::UIWorld::RectOf(rawGo)->set_pivot(Vector2(0.25f, 0.5f));
    auto* raw = w->Add<CircleRawImage>(rawGo);
    raw->OnPopulateMesh(VH());
    EXPECT_NEAR(At(1).position.x, -25, 1e-3) << "radius = pivot x times width";
    EXPECT_NEAR(At(1).uv0.x, -25.0f / 100 + 0.5f, 1e-5) << "the texture stays centred on the pivot";
}

TEST_F(UIComponents, EventListenerRunsItsListsInOrderAndNothingElse)
{
    GameObject* go = Sized("Listened", 50, 50);
    managed::Ref<EventListener> listener = EventListener::Get(controlstest::ControlsWorld::Managed(go));
    ASSERT_TRUE(listener);
    managed::Ref<managed::Delegate> first = Static("ComponentsTestFirst", &uicomponents_tests::First);
    managed::Ref<managed::Delegate> second = Static("ComponentsTestSecond", &uicomponents_tests::Second);
    EventListener::AddTo(controlstest::ControlsWorld::Managed(go), UIEvents::EventKind::PointerClick, first.Get());
    listener->Add(UIEvents::EventKind::PointerClick, second.Get());
    listener->Add(UIEvents::EventKind::PointerClick, first.Get());
    managed::Ref<UIEvents::PointerEventInfo> p = w->controls.Pointer(go);
    listener->OnPointerClick(p.Get());
    EXPECT_EQ(uicomponents_tests::Calls(), (std::vector<std::string>{"first", "second", "first"}));
    uicomponents_tests::Calls().clear();
    listener->Remove(UIEvents::EventKind::PointerClick, first.Get());
    listener->OnPointerClick(p.Get());
    EXPECT_EQ(uicomponents_tests::Calls(), (std::vector<std::string>{"first", "second"}));
    uicomponents_tests::Calls().clear();
    listener->OnPointerDown(p.Get());
    listener->OnSubmit(p.Get());
    EXPECT_TRUE(uicomponents_tests::Calls().empty()) << "empty lists ignore their events";
    EXPECT_FALSE(EventListener::Handles(UIEvents::EventKind::Scroll));
}

TEST_F(UIComponents, AClickOnAPassThroughOverlayReachesTheButtonBeneath)
{
    w->controls.MakeSystem();
    GameObject* buttonObject = nullptr;
    auto* button = w->controls.MakeControl<UIControls::Button>("Button", w->canvas, 100, 100, 80, 40, &buttonObject);
    button->GetOnClick()->AddListener(controlstest::ClickListener());
    GameObject* overlay = w->controls.MakeGraphic("Overlay", w->canvas, 100, 100, 120, 60);
    w->Add<ClickPassThrough>(overlay);
    w->Frame();
    managed::Ref<UIEvents::PointerEventInfo> p = w->controls.Pointer(overlay);
    p->position = Vector2(100, 100);
    p->pointerCurrentRaycast.m_GameObject = controlstest::ControlsWorld::Managed(overlay);
    controlstest::Heard().clear();
    UIEvents::EventDispatch::SendTo(controlstest::ControlsWorld::Managed(overlay), p.Get(),
                                    UIEvents::EventDispatch::GetPointerClickCall());
    // Once: the click alone is forwarded (a submit as well made the button act twice).
    EXPECT_EQ(controlstest::Heard(), (std::vector<std::string>{"click"}));

    // Nothing but the overlay under the pointer: nothing is forwarded.
    controlstest::Heard().clear();
    p->position = Vector2(400, 400);
    UIEvents::EventDispatch::SendTo(controlstest::ControlsWorld::Managed(overlay), p.Get(),
                                    UIEvents::EventDispatch::GetPointerClickCall());
    EXPECT_TRUE(controlstest::Heard().empty());
}

TEST_F(UIComponents, ButtonHelpersFlipTargetsAndWriteStateValues)
{
    GameObject* buttonObject = nullptr;
    w->controls.MakeControl<UIControls::Button>("Button", w->canvas, 100, 100, 80, 40, &buttonObject);
    GameObject* a = w->Object("A");
    GameObject* b = w->Object("B");
    b->Deactivate();
    buttonObject->Deactivate();
    auto* activator = w->controls.Add<ButtonActivator>(buttonObject);
    activator->targets = managed::Array::New(QuarnEngine::GameObject::StaticClass(), 2);
    activator->targets->SetRef(0, controlstest::ControlsWorld::Managed(a));
    activator->targets->SetRef(1, controlstest::ControlsWorld::Managed(b));
    buttonObject->Activate();
    auto* button = QuarnEngine::ComponentLookups::GetComponent<UIControls::Button>(activator).Get();
    button->GetOnClick()->Invoke();
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(b->IsActive()) << "mixed states stay mixed";
    button->GetOnClick()->Invoke();
    EXPECT_TRUE(a->IsActive());

    GameObject* stateObject = nullptr;
    auto* stateButton = w->controls.MakeControl<StateEventButton>("States", w->canvas, 200, 100, 80, 40, &stateObject);
    managed::Class* klass = FlowLayoutGroup::StaticClass();
    managed::Method* m = managed::FindMethod(klass, "ComponentsTestNormal", 0);
    if (m == nullptr)
        m = managed::AddMethod(klass, "ComponentsTestNormal", &uicomponents_tests::Normal);
    stateButton->AddListener(StateEventButton::kNormal, managed::Delegate::Create(nullptr, m).Get());
    GameObject* lookObject = w->Object("Look");
    auto* look = w->Add<IntegerStateLook>(lookObject);
    stateObject->Deactivate();
    auto* transition = w->controls.Add<ButtonTransition>(stateObject);
    transition->target = look;
    transition->pressedValue = 128;
    stateObject->Activate();
    w->Frame();
    stateButton->ApplyState(UIControls::kStatePressed, true);
    EXPECT_EQ(look->GetValue(), 128);
    stateButton->ApplyState(UIControls::kStateNormal, true);
    EXPECT_EQ(look->GetValue(), 255);
    EXPECT_FALSE(uicomponents_tests::Calls().empty()) << "the normal list ran";
    stateButton->ApplyState(UIControls::kStateDisabled, true);
    EXPECT_EQ(look->GetValue(), 0);
}
