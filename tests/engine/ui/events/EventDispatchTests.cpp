// Payloads and raycast hits, receiver dispatch (order, deliverability, upward search, contained
// failures, nested sends) and the event trigger's per-kind listeners.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/Behaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace eventdispatchtests
{
using eventstest::EventsWorld;
using eventstest::Recorder;
using UIEvents::EventDispatch;
using UIEvents::PointerEventInfo;

class EventDispatchTest : public ::testing::Test
{
protected:
    EventsWorld w;
};

int g_TriggerCalls[2] = {0, 0};
void TriggerListenerA(managed::Object*)
{
    ++g_TriggerCalls[0];
}
void TriggerListenerB(managed::Object*)
{
    ++g_TriggerCalls[1];
}
} // namespace eventdispatchtests

using eventdispatchtests::EventDispatchTest;
using eventstest::EventsWorld;
using eventstest::Recorder;
using UIEvents::EventDispatch;
using UIEvents::PointerEventInfo;

TEST(EventPayloads, PressTargetChangesAndRecordDefaults)
{
    eventstest::EnsureEventsStarted();
    EventsWorld w;
    GameObject* a = w.ui.MakeUIObject("a");
    GameObject* b = w.ui.MakeUIObject("b");
    managed::Ref<PointerEventInfo> p = managed::New<PointerEventInfo>();
    p->SetPressTarget(EventsWorld::Managed(a));
    p->SetPressTarget(EventsWorld::Managed(a));
    EXPECT_EQ(nullptr, p->previousPressTarget.Get()) << "the same target again changes nothing";
    p->SetPressTarget(EventsWorld::Managed(b));
    EXPECT_EQ(EventsWorld::Managed(a), p->previousPressTarget.Get());
    p->SetPressTarget(nullptr);
    EXPECT_EQ(EventsWorld::Managed(b), p->previousPressTarget.Get());
    EXPECT_EQ(nullptr, p->pressTarget.Get());

    p->delta = QuarnEngine::Vector2(0, 0);
    EXPECT_FALSE(p->HasMoved());
    p->delta = QuarnEngine::Vector2(1e-3f, 0);
    EXPECT_TRUE(p->HasMoved());

    UIEvents::RaycastResult r;
    EXPECT_EQ(0.0f, r.worldNormal.y) << "a default record has a zero normal";
    r.Clear();
    EXPECT_EQ(1.0f, r.worldNormal.y) << "a cleared record points up";
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ("", r.Describe());
    // Without an owning system the selection calls fail with a null reference.
    EXPECT_THROW(p->GetSelection(), managed::ManagedExceptionThrow);
}

TEST_F(EventDispatchTest, AllReceiversOfTheTargetRunInOrderEvenWhenOneFails)
{
    GameObject* go = w.ui.MakeUIObject("target");
    Recorder* first = w.AddRecorder(go, "first");
    w.AddRecorder(go, "second");
    go->Activate();
    first->throwOnKind = int32_t(UIEvents::EventKind::Submit);
    first->markUsed = true;
    managed::Ref<UIEvents::EventDataBase> payload = managed::New<UIEvents::EventDataBase>();
    EXPECT_TRUE(EventDispatch::SendTo(EventsWorld::Managed(go), payload.Get(), EventDispatch::GetSubmitCall()));
    EXPECT_EQ("first:submit second:submit", eventstest::EventText());
    EXPECT_TRUE(payload->IsUsed());
    EXPECT_TRUE(behaviourtest::LogContains("receiver failed"));
    EXPECT_EQ(0, EventDispatch::ReceiverListsInUse());
}

TEST_F(EventDispatchTest, APayloadOfTheWrongTypeSkipsTheReceiverWithAnError)
{
    GameObject* go = w.ui.MakeUIObject("target");
    w.AddRecorder(go, "r");
    go->Activate();
    managed::Ref<UIEvents::EventDataBase> plain = managed::New<UIEvents::EventDataBase>();
    EXPECT_TRUE(EventDispatch::SendTo(EventsWorld::Managed(go), plain.Get(), EventDispatch::GetPointerClickCall()));
    EXPECT_EQ("", eventstest::EventText());
    EXPECT_TRUE(behaviourtest::LogContains("ArgumentException"));
}

TEST_F(EventDispatchTest, UpwardSendsSkipDisabledAndInactiveReceivers)
{
    GameObject* root = w.ui.MakeUIObject("root");
    GameObject* parent = w.ui.MakeUIObject("parent", root);
    GameObject* child = w.ui.MakeUIObject("child", parent);
    w.AddRecorder(parent, "parent");
    Recorder* own = w.AddRecorder(child, "child");
    root->Activate();
    eventstest::SetEnabled(own, false);
    managed::Ref<PointerEventInfo> p = managed::New<PointerEventInfo>();
    EXPECT_FALSE(EventDispatch::SendTo(EventsWorld::Managed(child), p.Get(), EventDispatch::GetPointerDownCall()));
    EXPECT_EQ(EventsWorld::Managed(parent),
              EventDispatch::SendUpward(EventsWorld::Managed(child), p.Get(), EventDispatch::GetPointerDownCall()).Get());
    EXPECT_EQ("parent:down", eventstest::EventText());
    EXPECT_EQ(nullptr, EventDispatch::SendUpward(nullptr, p.Get(), EventDispatch::GetPointerDownCall()).Get());

    // An inactive object has no deliverable receivers: the search finds its active ancestor.
    eventstest::SetEnabled(own, true);
    child->Deactivate();
    EXPECT_EQ(EventsWorld::Managed(parent),
              EventDispatch::FindReceiverObject(EventsWorld::Managed(child), EventDispatch::GetPointerDownCall()).Get());
    EXPECT_THROW(EventDispatch::CollectReceivers(EventsWorld::Managed(parent), nullptr, EventDispatch::GetDragCall()),
                 managed::ManagedExceptionThrow);
}

TEST_F(EventDispatchTest, NestedSendsUseTheirOwnReceiverLists)
{
    GameObject* a = w.ui.MakeUIObject("a");
    GameObject* b = w.ui.MakeUIObject("b");
    Recorder* ra = w.AddRecorder(a, "a");
    w.AddRecorder(a, "a2");
    w.AddRecorder(b, "b");
    a->Activate();
    b->Activate();
    QuarnEngine::GameObject* target = EventsWorld::Managed(b);
    ra->hook = [target](Recorder*, UIEvents::EventKind kind, UIEvents::EventDataBase* p) {
        if (kind == UIEvents::EventKind::Cancel)
            EventDispatch::SendTo(target, p, EventDispatch::GetCancelCall());
    };
    managed::Ref<UIEvents::EventDataBase> payload = managed::New<UIEvents::EventDataBase>();
    EventDispatch::SendTo(EventsWorld::Managed(a), payload.Get(), EventDispatch::GetCancelCall());
    EXPECT_EQ("a:cancel b:cancel a2:cancel", eventstest::EventText());
    EXPECT_EQ(0, EventDispatch::ReceiverListsInUse());
}

TEST_F(EventDispatchTest, TriggerRunsTheEntriesOfTheKindInOrder)
{
    namespace t = eventdispatchtests;
    managed::Ref<UIEvents::TriggerEntry> fresh = managed::New<UIEvents::TriggerEntry>();
    EXPECT_EQ(4, fresh->eventKind);
    ASSERT_TRUE(fresh->listeners);
    EXPECT_EQ(0, fresh->listeners->GetPersistentEventCount());

    GameObject* go = w.ui.MakeUIObject("trigger");
    UIEvents::EventTrigger* trigger = w.Add<UIEvents::EventTrigger>(go);
    go->Activate();
    managed::Image* image = managed::GetOrCreateImage("UIEventsTests.dll");
    managed::Class* holder = managed::CreateClass(image, "UIEventsTests", "TriggerListeners");
    holder->parent = managed::Corlib().object;
    managed::Method* ma = managed::AddMethod(holder, "A", &t::TriggerListenerA);
    managed::Method* mb = managed::AddMethod(holder, "B", &t::TriggerListenerB);
    const int32_t kinds[3] = {int32_t(UIEvents::EventKind::Drop), int32_t(UIEvents::EventKind::Scroll),
                              int32_t(UIEvents::EventKind::Drop)};
    managed::Method* methods[3] = {ma, mb, ma};
    for (int i = 0; i < 3; ++i)
    {
        managed::Ref<UIEvents::TriggerEntry> entry = managed::New<UIEvents::TriggerEntry>();
        entry->eventKind = kinds[i];
        entry->listeners->AddListener(managed::Delegate::Create(nullptr, methods[i]));
        trigger->GetTriggers()->Add(entry);
    }
    t::g_TriggerCalls[0] = t::g_TriggerCalls[1] = 0;
    managed::Ref<PointerEventInfo> p = managed::New<PointerEventInfo>();
    EXPECT_TRUE(EventDispatch::SendTo(EventsWorld::Managed(go), p.Get(), EventDispatch::GetDropCall()));
    EXPECT_EQ(2, t::g_TriggerCalls[0]);
    EXPECT_EQ(0, t::g_TriggerCalls[1]);
}
