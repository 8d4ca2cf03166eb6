// Tap picking through the touch-gesture kit fed on the world's clock: a quick tap picks and a
// slow press does not; the nearest of overlapped clickables wins, a group without a callback
// still counts as handled, a disabled group lets taps through, and the ground hit goes to the
// pick handlers. Colliders and ray hits come from the test's own table (renderers stand in
// for colliders: an engine component with an enabled flag).
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "game/world/GroundMover.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/ClickPicker.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/gesture/EasyTouch.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace clickpickertests
{
class HitCallback : public managed::Object
{
    MANAGED_OBJECT(HitCallback)
public:
    std::function<void(managed::Object*)> fn;
    std::function<void()> plain;
    void Run(managed::Object* hit)
    {
        if (fn)
            fn(hit);
    }
    void Call()
    {
        if (plain)
            plain();
    }
};

void RegisterCallbackClass()
{
    static bool registered = [] {
        managed::ClassBuilder<HitCallback>(*managed::GetOrCreateImage("ClickPickerTests.dll"), "ClickPickerTests",
                                           "HitCallback")
            .Method("Run", &HitCallback::Run)
            .Method("Call", &HitCallback::Call);
        return true;
    }();
    (void)registered;
}

// A collider stand-in: the object it sits on, its enabled flag, and the distance a ray meets it.
struct FakeCollider
{
    GameObject* owner;
    ::MeshRenderer* renderer;
    int32_t layer;
    float distance;
};
struct Table
{
    std::vector<FakeCollider> colliders;
    std::vector<QuarnEngine::RaycastHit> ground;
    int casts = 0;
};
Table& Fake()
{
    static Table* t = new Table();
    return *t;
}

void InstallFake()
{
    VelmoraGame::ClickPickingCalls& c = VelmoraGame::GetClickPickingCalls();
    c.colliders = [](QuarnEngine::Object* go) {
        std::vector<::MeshRenderer*> mine;
        for (const FakeCollider& f : Fake().colliders)
            if (GetScriptingWrapperForObject(f.owner) == go)
                mine.push_back(f.renderer);
        managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().object, mine.size());
        for (size_t i = 0; i < mine.size(); ++i)
            a->SetRef(int64_t(i), static_cast<managed::Object*>(GetScriptingWrapperForObject(mine[i])));
        return a;
    };
    c.setColliderEnabled = [](managed::Object* collider, bool enabled) {
        VelmoraGame::WorldCalls::SetRendererEnabled(static_cast<QuarnEngine::Component*>(collider), enabled);
    };
    // Enabled colliders on a layer of the mask, in table order; the face index names the entry.
    c.raycastAll = [](const QuarnEngine::Ray&, float, int32_t mask) {
        ++Fake().casts;
        std::vector<QuarnEngine::RaycastHit> hits;
        for (size_t i = 0; i < Fake().colliders.size(); ++i)
        {
            const FakeCollider& f = Fake().colliders[i];
            if ((uint32_t(mask) & (1u << uint32_t(f.layer))) == 0 || !f.renderer->GetEnabled())
                continue;
            QuarnEngine::RaycastHit h{};
            h.m_Distance = f.distance;
            h.m_FaceID = int32_t(i);
            hits.push_back(h);
        }
        if ((uint32_t(mask) & (1u << uint32_t(VelmoraGame::GameLayers::GroundLayer()))) != 0)
            hits.insert(hits.end(), Fake().ground.begin(), Fake().ground.end());
        managed::Ref<managed::Array> a = VelmoraGame::WorldCalls::NewRaycastHits(int32_t(hits.size()));
        for (size_t i = 0; i < hits.size(); ++i)
            a->Data<QuarnEngine::RaycastHit>()[i] = hits[i];
        return a;
    };
    c.hitObject = [](const QuarnEngine::RaycastHit& h) {
        if (h.m_FaceID < 0 || size_t(h.m_FaceID) >= Fake().colliders.size())
            return managed::Ref<QuarnEngine::Object>();
        return managed::Ref<QuarnEngine::Object>(
            static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(Fake().colliders[size_t(h.m_FaceID)].owner)));
    };
}

class ClickPickerTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    ClickPickerTest()
    {
        RegisterCallbackClass();
        Fake() = Table();
        InstallFake();
        gesture::EasyTouch::Reset();
    }
    ~ClickPickerTest() override
    {
        gesture::EasyTouch::Reset();
        Fake() = Table();
        VelmoraGame::InstallEngineClickPicking();
    }
    VelmoraGame::ClickableGroup* Group(int& clicks, bool withCallback = true)
    {
        VelmoraGame::ClickableGroup* g = Add<VelmoraGame::ClickableGroup>(Make("group"));
        if (withCallback)
        {
            managed::Ref<HitCallback> cb = managed::New<HitCallback>();
            cb->plain = [&clicks] { ++clicks; };
            keep.push_back(cb);
            g->SetOnClick(managed::Delegate::Create(managed::Ref<managed::Object>(cb.Get()),
                                                    managed::FindMethod(cb->GetClass(), "Call", 0))
                              .Get());
        }
        return g;
    }
    // A clickable object owned by the group, with a collider stand-in at the distance.
    GameObject* Clickable(VelmoraGame::ClickableGroup* group, float distance)
    {
        GameObject* go = Make("clickable");
        Fake().colliders.push_back({go, AddRenderer(go), VelmoraGame::GameLayers::ClickableLayer(), distance});
        world.AddScript(*go, VelmoraGame::Clickable::StaticClass(), false);
        VelmoraGame::Clickable* c = static_cast<VelmoraGame::Clickable*>(
            VelmoraGame::InteractionCalls::GetComponent(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go)),
                                                        VelmoraGame::Clickable::StaticClass())
                .Get());
        c->SetOwner(group);
        c->Awake();
        return go;
    }
    VelmoraGame::ClickPicker* Picker()
    {
        GameObject* go = Make("camera");
        AddCamera(go, true);
        return Add<VelmoraGame::ClickPicker>(go);
    }
    // One finger down now, up after the hold, at the same point.
    void Tap(double hold, float x = 100, float y = 80)
    {
        gesture::FingerSample down{1, x, y, gesture::Phase::Began};
        gesture::EasyTouch::Feed(&down, 1, behaviourtest::World::now);
        Frame(hold);
        gesture::FingerSample up{1, x + 3, y, gesture::Phase::Ended};
        gesture::EasyTouch::Feed(&up, 1, behaviourtest::World::now);
        Frame(0.02);
    }
    std::vector<managed::Ref<HitCallback>> keep;
};
} // namespace clickpickertests

using clickpickertests::ClickPickerTest;
using clickpickertests::Fake;

TEST_F(ClickPickerTest, AQuickTapClicksTheNearestOfOverlappedClickablesAndASlowPressNothing)
{
    VelmoraGame::ClickPicker* picker = Picker();
    EXPECT_EQ(picker, VelmoraGame::ClickPicker::GetInstance());
    int nearClicks = 0;
    int farClicks = 0;
    VelmoraGame::ClickableGroup* farGroup = Group(farClicks);
    VelmoraGame::ClickableGroup* nearGroup = Group(nearClicks);
    Clickable(farGroup, 9.0f); // listed first, hit farther
    Clickable(nearGroup, 4.0f);
    Tap(0.1);
    EXPECT_EQ(1, nearClicks);
    EXPECT_EQ(0, farClicks);
    EXPECT_EQ(1, Fake().casts); // handled: no ground cast
    Tap(0.5); // held past the tap time: no tap, no cast
    EXPECT_EQ(1, nearClicks);
    EXPECT_EQ(1, Fake().casts);
}

TEST_F(ClickPickerTest, DisabledGroupsLetTapsThroughAndLateMembersStartDisabled)
{
    Picker();
    int frontClicks = 0;
    int backClicks = 0;
    VelmoraGame::ClickableGroup* front = Group(frontClicks);
    VelmoraGame::ClickableGroup* back = Group(backClicks);
    Clickable(front, 2.0f);
    Clickable(back, 6.0f);
    front->SetClickEnabled(false);
    EXPECT_FALSE(Fake().colliders[0].renderer->GetEnabled());
    Clickable(front, 1.0f); // registers into a disabled group
    EXPECT_FALSE(Fake().colliders[2].renderer->GetEnabled());
    Tap(0.1);
    EXPECT_EQ(0, frontClicks);
    EXPECT_EQ(1, backClicks);
    front->SetClickEnabled(true);
    Tap(0.1);
    EXPECT_EQ(1, frontClicks);
}

TEST_F(ClickPickerTest, AGroupWithoutCallbackStillHandlesTheTapAndTheGroundHitGoesToThePickHandlers)
{
    VelmoraGame::ClickPicker* picker = Picker();
    std::vector<float> picked;
    managed::Ref<clickpickertests::HitCallback> cb = managed::New<clickpickertests::HitCallback>();
    cb->fn = [&](managed::Object* boxed) {
        auto* box = static_cast<managed::BoxedValue*>(boxed);
        picked.push_back(static_cast<QuarnEngine::RaycastHit*>(box->GetValue())->m_Distance);
    };
    managed::Ref<managed::Delegate> handler =
        managed::Delegate::Create(managed::Ref<managed::Object>(cb.Get()), managed::FindMethod(cb->GetClass(), "Run", 1));
    picker->AddPickHandler(handler.Get());

    // Nothing on either layer: no event.
    Tap(0.1);
    EXPECT_TRUE(picked.empty());
    // Ground hits: the nearest, the first of equal distances.
    QuarnEngine::RaycastHit a{};
    a.m_Distance = 12.0f;
    a.m_FaceID = -1;
    QuarnEngine::RaycastHit b = a;
    b.m_Distance = 7.5f;
    QuarnEngine::RaycastHit c = b;
    Fake().ground = {a, b, c};
    Tap(0.1);
    ASSERT_EQ(1u, picked.size());
    EXPECT_FLOAT_EQ(7.5f, picked[0]);
    // A clickable whose group has no callback takes the tap: no pick event.
    int unused = 0;
    Clickable(Group(unused, false), 3.0f);
    Tap(0.1);
    EXPECT_EQ(1u, picked.size());
    picker->RemovePickHandler(handler.Get());
    EXPECT_FALSE(picker->onPick);
}

// A clickable's owner changed after it joined its group (set to nil, to another group, to the
// same one): it leaves the group it is in, joins the new one, and its end leaves the group it is
// in then. The reproduction: a member whose owner was set to nil stayed in its group's list when
// it was destroyed, and the group's next SetClickEnabled called into the freed clickable (the
// client ended with SIGSEGV); set to another group, its end unlinked its node from the wrong list.
TEST_F(ClickPickerTest, AClickableWhoseOwnerChangesLeavesItsGroupAndItsEndLeavesNoMemberBehind)
{
    struct Case
    {
        const char* what;
        int newOwner;  // 0: nil, 1: the same group, 2: another group
        size_t first;  // members of the first group after the change
        size_t second; // members of the other group after the change
    };
    const Case cases[] = {
        {"set to nil", 0, 0, 0},
        {"set to the same group", 1, 1, 0},
        {"set to another group", 2, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int clicks = 0;
        VelmoraGame::ClickableGroup* first = Group(clicks);
        VelmoraGame::ClickableGroup* second = Group(clicks);
        const size_t at = Fake().colliders.size();
        GameObject* go = Clickable(first, 3.0f);
        auto* clickable = static_cast<VelmoraGame::Clickable*>(
            VelmoraGame::InteractionCalls::GetComponent(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go)),
                                                        VelmoraGame::Clickable::StaticClass())
                .Get());
        ASSERT_FALSE(first->members.empty());
        clickable->SetOwner(c.newOwner == 0 ? nullptr : c.newOwner == 1 ? first : second);
        EXPECT_EQ(first->members.size(), c.first);
        EXPECT_EQ(second->members.size(), c.second);
        // The group it is in now switches its collider; the one it left does not.
        VelmoraGame::ClickableGroup* left = c.newOwner == 2 ? first : second;
        left->SetClickEnabled(false);
        EXPECT_TRUE(Fake().colliders[at].renderer->GetEnabled());
        if (c.newOwner != 0)
        {
            clickable->GetOwner()->SetClickEnabled(false);
            EXPECT_FALSE(Fake().colliders[at].renderer->GetEnabled());
            clickable->GetOwner()->SetClickEnabled(true);
        }
        // Its end leaves no member behind in either group.
        clickable->OnDestroy();
        EXPECT_TRUE(first->members.empty());
        EXPECT_TRUE(second->members.empty());
        first->SetClickEnabled(true);
        second->SetClickEnabled(true);
    }
}
