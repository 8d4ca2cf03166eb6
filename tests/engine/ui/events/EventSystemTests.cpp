// The event system: the one active system, module choice per frame, the guarded selection, the
// hit order over raycasters and the raycaster registry.
#include <gtest/gtest.h>
#include "engine/graphics/camera/Camera.h"
#include "engine/object/GameObject.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace eventsystemtests
{
class EventSystemTest : public ::testing::Test
{
protected:
    GameObject* MakeSystemObject(const char* name)
    {
        GameObject* go = w.ui.MakeUIObject(name);
        w.Add<UIEvents::EventSystem>(go);
        return go;
    }
    eventstest::EventsWorld w;
};
} // namespace eventsystemtests

using eventstest::EventsWorld;
using eventstest::TestModule;
using eventsystemtests::EventSystemTest;
using UIEvents::EventSystem;

TEST_F(EventSystemTest, TheFirstEnabledSystemStaysActiveUntilDisabled)
{
    GameObject* a = MakeSystemObject("a");
    GameObject* b = MakeSystemObject("b");
    TestModule* mb = w.Add<TestModule>(b);
    mb->label = "mb";
    a->Activate();
    b->Activate();
    EventSystem* sa = EventsWorld::SystemOf(a);
    EventSystem* sb = EventsWorld::SystemOf(b);
    EXPECT_EQ(sa, EventSystem::GetActiveSystem().Get());
    w.Frame();
    EXPECT_EQ("", eventstest::EventText()) << "the idle system runs no module";
    a->Deactivate();
    EXPECT_EQ(nullptr, EventSystem::GetActiveSystem().Get()) << "no other system is promoted";
    eventstest::SetEnabled(sb, false);
    eventstest::SetEnabled(sb, true);
    EXPECT_EQ(sb, EventSystem::GetActiveSystem().Get());
    EXPECT_EQ(nullptr, sb->GetLastSelectedGameObject().Get());
}

TEST_F(EventSystemTest, AModuleThatOnlyIsSupportedRunsWhenNoneIsActive)
{
    GameObject* go = MakeSystemObject("system");
    TestModule* first = w.Add<TestModule>(go);
    TestModule* second = w.Add<TestModule>(go);
    first->label = "first";
    second->label = "second";
    go->Activate();
    EventSystem* system = EventsWorld::SystemOf(go);
    ASSERT_EQ(2, system->ModuleCount());

    // Nobody wants activation: the first supported module is taken, and that frame processes nothing.
    first->supported = false;
    system->Update();
    EXPECT_EQ("second:activate", eventstest::EventText());
    eventstest::Events().clear();
    system->Update();
    EXPECT_EQ("second:process", eventstest::EventText());

    // A module that wants activation takes over; the switch frame processes nothing.
    first->supported = true;
    first->wants = true;
    eventstest::Events().clear();
    system->Update();
    EXPECT_EQ("second:deactivate first:activate", eventstest::EventText());
    eventstest::Events().clear();
    first->wants = false;
    system->Update();
    EXPECT_EQ("first:process", eventstest::EventText()) << "it keeps processing until another wants to";

    // A disabled module leaves the list.
    eventstest::SetEnabled(second, false);
    EXPECT_EQ(1, system->ModuleCount());
}

TEST_F(EventSystemTest, SelectionChangesAreGuardedAgainstReentry)
{
    GameObject* go = MakeSystemObject("system");
    GameObject* x = w.ui.MakeUIObject("x");
    GameObject* y = w.ui.MakeUIObject("y");
    eventstest::Recorder* rx = w.AddRecorder(x, "x");
    w.AddRecorder(y, "y");
    go->Activate();
    x->Activate();
    y->Activate();
    EventSystem* system = EventsWorld::SystemOf(go);
    system->Select(EventsWorld::Managed(x));
    system->Select(EventsWorld::Managed(x));
    EXPECT_EQ("x:select", eventstest::EventText()) << "selecting the selection again sends nothing";

    QuarnEngine::GameObject* managedY = EventsWorld::Managed(y);
    rx->hook = [system, managedY](eventstest::Recorder*, UIEvents::EventKind kind, UIEvents::EventDataBase*) {
        if (kind == UIEvents::EventKind::Deselect)
            system->Select(managedY);
    };
    eventstest::Events().clear();
    system->Select(nullptr);
    EXPECT_EQ("x:deselect", eventstest::EventText());
    EXPECT_EQ(nullptr, system->GetCurrentSelection().Get());
    EXPECT_FALSE(system->IsSelecting());
    EXPECT_TRUE(behaviourtest::LogContains("already selecting"));
}

TEST_F(EventSystemTest, HitsSortByCameraDepthThenPriorityThenSequence)
{
    GameObject* go = MakeSystemObject("system");
    GameObject* ra = w.ui.MakeUIObject("ra");
    GameObject* rb = w.ui.MakeUIObject("rb");
    GameObject* targetA = w.ui.MakeUIObject("targetA");
    GameObject* targetB = w.ui.MakeUIObject("targetB");
    eventstest::TestRaycaster* near = w.Add<eventstest::TestRaycaster>(ra);
    eventstest::TestRaycaster* far = w.Add<eventstest::TestRaycaster>(rb);
    go->Activate();
    managed::Ref<UIEvents::PointerEventInfo> p = managed::New<UIEvents::PointerEventInfo>(EventsWorld::SystemOf(go));
    EventSystem* system = EventsWorld::SystemOf(go);
    UIEvents::RaycastResultList hits;
    system->CollectHits(p.Get(), hits);
    EXPECT_TRUE(hits.empty()) << "no enabled raycaster";

    ra->Activate();
    rb->Activate();
    targetA->Activate();
    targetB->Activate();
    EXPECT_EQ(2u, UIEvents::RaycasterRegistry::GetAll().size());
    UIEvents::RaycasterRegistry::Add(near);
    EXPECT_EQ(2u, UIEvents::RaycasterRegistry::GetAll().size()) << "registered once";
    // One raycaster, two equal hits: by sequence.
    near->hits = {EventsWorld::Managed(targetB), EventsWorld::Managed(targetA)};
    system->CollectHits(p.Get(), hits);
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(EventsWorld::Managed(targetB), hits[0].m_GameObject.Get());
    EXPECT_EQ(1.0f, hits[1].sequence);

    // The raycaster of higher sort priority first, whatever the distances.
    near->hits = {EventsWorld::Managed(targetA)};
    near->distance = 1;
    far->hits = {EventsWorld::Managed(targetB)};
    far->distance = 10;
    far->sortOrder = 5;
    system->CollectHits(p.Get(), hits);
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(EventsWorld::Managed(targetB), hits[0].m_GameObject.Get());

    // Cameras of depth 1 and 0: the depth-1 camera's hit first, before priorities.
    Camera* c0 = eventstest::MakeCamera(w, "c0", 0);
    Camera* c1 = eventstest::MakeCamera(w, "c1", 1);
    near->camera = eventstest::ManagedCamera(c1);
    far->camera = eventstest::ManagedCamera(c0);
    system->CollectHits(p.Get(), hits);
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(EventsWorld::Managed(targetA), hits[0].m_GameObject.Get());
    near->camera = nullptr;
    far->camera = nullptr;

    ra->Deactivate();
    EXPECT_EQ(1u, UIEvents::RaycasterRegistry::GetAll().size());
    UIEvents::RaycasterRegistry::Remove(near);
    EXPECT_EQ(1u, UIEvents::RaycasterRegistry::GetAll().size()) << "removing an unregistered raycaster";
}

TEST(EventSystemOrder, LayersOrdersDepthsAndDistancesDecideWithinOneRaycaster)
{
    eventstest::EnsureEventsStarted();
    UIEvents::RaycastResult a, b;
    a.sortingOrder = 2;
    b.sortingOrder = 1;
    EXPECT_EQ(-1, EventSystem::CompareHits(a, b));
    b.sortingOrder = 2;
    a.depth = 3;
    b.depth = 7;
    EXPECT_EQ(1, EventSystem::CompareHits(a, b));
    b.depth = 3;
    a.distance = 2;
    b.distance = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(1, EventSystem::CompareHits(a, b)) << "NaN sorts before every number";
    b.distance = 2;
    a.sequence = 0;
    b.sequence = 1;
    EXPECT_EQ(-1, EventSystem::CompareHits(a, b));
    b.sequence = 0;
    EXPECT_EQ(0, EventSystem::CompareHits(a, b));
}

TEST_F(EventSystemTest, AModuleWithoutASystemFailsAsANullReference)
{
    GameObject* go = w.ui.MakeUIObject("lonely");
    TestModule* module = w.Add<TestModule>(go);
    go->Activate();
    EXPECT_EQ(nullptr, module->GetOwner());
    EXPECT_TRUE(behaviourtest::LogContains("NullReferenceException"));
    EXPECT_THROW(module->Owner(), managed::ManagedExceptionThrow);
}
