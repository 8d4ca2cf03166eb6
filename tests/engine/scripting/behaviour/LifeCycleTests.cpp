#include <gtest/gtest.h>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/object/ClassTypes.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ExecutionOrderTable.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "engine/player/services/DelayedCallManager.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace lifecycletests
{
using behaviourtest::Calls;
using behaviourtest::Joined;

class LifeCycleTest : public ::testing::Test
{
protected:
    void SetUp() override { behaviourtest::Steered::ResetSteering(); }
    void TearDown() override { behaviourtest::Steered::ResetSteering(); }
    behaviourtest::World world;
};

TEST_F(LifeCycleTest, FramesDeliverTheCallsInOrder)
{
    GameObject* go = world.MakeGameObject("hero");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass());
    ASSERT_TRUE(b->HasInstance());
    go->Activate();
    EXPECT_EQ(Joined(), "r:__internalAwake r:Awake r:OnEnable");
    Calls().clear();
    world.Frame();
    // Start before the first update call of the frame; then the per-frame calls.
    const std::string frame = Joined();
    EXPECT_EQ(frame.find("r:Main r:Start"), 0u) << frame;
    EXPECT_NE(frame.find("r:Update r:LateUpdate"), std::string::npos) << frame;
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined().find("r:Start"), std::string::npos);
    Calls().clear();
    b->SetEnabled(false);
    EXPECT_EQ(Joined(), "r:OnDisable r:OnDisableINTERNAL");
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined(), "");
    DestroyObjectImmediate(go);
    EXPECT_EQ(Joined(), "r:OnDestroy");
}

namespace lifecycletests
{
std::vector<void*>& HeardAdded()
{
    static std::vector<void*> heard;
    return heard;
}
void HearAdded(void*, int, MessageData& data)
{
    HeardAdded().push_back(data.pointer);
}
} // namespace lifecycletests

// A script added to an object from code is attached as the engine's add-component path does it:
// the object's components hear "OnDidAddComponent" with the new one, then its post-load wakes it
// at once on an active object (on an inactive one it waits for the activation).
TEST_F(LifeCycleTest, AScriptAddedFromCodeIsAnnouncedAndWokenAtOnce)
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(&TypeStorage::Transform, Messages::kOnDidAddComponent, &lifecycletests::HearAdded,
                                    &TypeStorage::Component);
    handler.ResolveCallbacks();
    lifecycletests::HeardAdded().clear();
    GameObject* go = world.MakeGameObject("added", true);
    go->Activate();
    Calls().clear();
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Joined(), "r:__internalAwake r:Awake r:OnEnable");
    EXPECT_EQ(lifecycletests::HeardAdded(), (std::vector<void*>{b}));

    GameObject* later = world.MakeGameObject("later", true);
    Calls().clear();
    world.AddScript(*later, behaviourtest::RecorderClass());
    EXPECT_EQ(Joined(), "");
    EXPECT_EQ(lifecycletests::HeardAdded().size(), 2u);
    later->Activate();
    EXPECT_EQ(Joined(), "r:__internalAwake r:Awake r:OnEnable");

    handler.RegisterMessageCallback(&TypeStorage::Transform, Messages::kOnDidAddComponent, nullptr, nullptr);
    handler.ResolveCallbacks();
}

TEST_F(LifeCycleTest, DisabledBehaviourGetsAwakeOnlyThenStartAfterEnabling)
{
    GameObject* go = world.MakeGameObject("idle");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass(), false);
    go->Activate();
    EXPECT_EQ(Joined(), "r:__internalAwake r:Awake");
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined(), "");
    b->SetEnabled(true);
    EXPECT_EQ(Joined(), "r:OnEnable");
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined().find("r:Main r:Start"), 0u) << Joined();
}

TEST_F(LifeCycleTest, EnabledAndDisabledWithinAFrameNeverStartsUntilEnabledAgain)
{
    GameObject* go = world.MakeGameObject("blink");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass());
    go->Activate();
    b->SetEnabled(false);
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined(), "");
    EXPECT_FALSE(b->DidStart());
    b->SetEnabled(true);
    world.Frame();
    EXPECT_TRUE(b->DidStart());
}

TEST_F(LifeCycleTest, AwakeThrowingDisablesTheBehaviour)
{
    behaviourtest::Steered::throwInAwake = true;
    GameObject* go = world.MakeGameObject("thrower");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::SteeredClass());
    go->Activate();
    EXPECT_EQ(Joined(), "s:Awake");
    EXPECT_FALSE(b->GetEnabled());
    bool logged = false;
    for (const auto& e : behaviourtest::Logged())
        logged |= e.instanceID == b->GetInstanceID() && e.message.find("awake failed") != std::string::npos;
    EXPECT_TRUE(logged);
    world.Frame();
    EXPECT_EQ(Joined(), "s:Awake");
}

TEST_F(LifeCycleTest, ScriptDestroyingItselfInAwakeGetsNoFurtherCall)
{
    behaviourtest::Steered::destroyInAwake = true;
    GameObject* go = world.MakeGameObject("selfdestruct");
    world.AddScript(*go, behaviourtest::SteeredClass());
    go->Activate();
    world.Frame();
    // OnDestroy follows Awake; OnEnable, Start and updates never come.
    EXPECT_EQ(Joined(), "s:Awake s:OnDestroy");
}

TEST_F(LifeCycleTest, ScriptDestroyingItselfInUpdateKeepsItsInstanceForTheRestOfTheCall)
{
    GameObject* go = world.MakeGameObject("updater");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::SteeredClass());
    go->Activate();
    world.Frame();
    const int32_t id = b->GetInstanceID();
    behaviourtest::Steered::destroyInUpdate = true;
    Calls().clear();
    world.Frame();
    behaviourtest::Steered::destroyInUpdate = false;
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    EXPECT_EQ(Joined(), "s:Update s:OnDestroy");
    world.Frame();
    EXPECT_EQ(Joined(), "s:Update s:OnDestroy");
}

TEST_F(LifeCycleTest, DestroyImmediateFromOnDestroyLogsReentryOnce)
{
    behaviourtest::Steered::destroyGameObjectInOnDestroy = true;
    GameObject* go = world.MakeGameObject("reentry");
    world.AddScript(*go, behaviourtest::SteeredClass());
    go->Activate();
    Calls().clear();
    DestroyObjectImmediate(go);
    int destroyed = 0;
    for (const std::string& c : Calls())
        destroyed += c == "s:OnDestroy";
    EXPECT_EQ(destroyed, 1);
}

TEST_F(LifeCycleTest, ScriptObjectWithoutGameObjectAwakesAtLoadAndDisablesAtUnload)
{
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    b->SetClass(behaviourtest::AssetClass(), nullptr);
    ASSERT_TRUE(b->IsScriptableObjectType());
    ResetAndAwakeFromLoad(*b, true);
    EXPECT_EQ(Joined(), "a:Awake a:OnEnable");
    Calls().clear();
    EXPECT_TRUE(b->DisableScriptableObjectForUnload());
    EXPECT_EQ(Joined(), "a:OnDisable a:OnDisableINTERNAL");
    DestroyObjectImmediate(b);
}

TEST_F(LifeCycleTest, ExecutionOrderSortsBehaviours)
{
    GameObject* go = world.MakeGameObject("ordered");
    ManagedBehaviour* a = world.AddScript(*go, behaviourtest::RecorderClass());
    EXPECT_EQ(GetInstanceExecutionOrder(a->GetInstanceID()), 0);
    EXPECT_EQ(GetInstanceExecutionOrder(0), 0);
    ExecutionOrderTable::Set(&TypeStorage::Camera, 15, -100);
    EXPECT_EQ(GetQueueCategory(&TypeStorage::Camera), 15);
    EXPECT_EQ(GetQueueCategory(&TypeStorage::Transform), kExecutionOrderCategoryNotSet);
    ExecutionOrderTable::Set(&TypeStorage::Camera, kExecutionOrderCategoryNotSet, 0);
}
TEST_F(LifeCycleTest, AwakeQueueWakesScriptsInExecutionOrder)
{
    GameObject* go = world.MakeGameObject("queue");
    ManagedBehaviour* late = world.AddScript(*go, behaviourtest::RecorderClass());
    ManagedBehaviour* early = world.AddScript(*go, behaviourtest::SteeredClass());
    ManagedScriptCache* steered = early->GetScriptCache();
    const int32_t saved = steered->executionOrder;
    steered->executionOrder = -5;
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*late);
    queue.Add(*early);
    ASSERT_EQ(queue.GetBucket(AwakeFromLoadQueue::kScriptBucket).size(), 2u);
    go->SetSelfActive(true);
    go->InvalidateActiveCache();
    queue.PersistentManagerAwakeFromLoad(kActivateAwakeFromLoad, false);
    const std::string woke = Joined();
    EXPECT_LT(woke.find("s:Awake"), woke.find("r:Awake")) << woke;
    EXPECT_TRUE(CompareExecutionOrder(early->GetInstanceID(), late->GetInstanceID()));
    // A category set in the table decides the bucket.
    ExecutionOrderTable::Set(&TypeStorage::Camera, 3, 0);
    EXPECT_EQ(GetQueueCategory(&TypeStorage::Camera), 3);
    ExecutionOrderTable::Set(&TypeStorage::Camera, kExecutionOrderCategoryNotSet, 0);
    steered->executionOrder = saved;
}

TEST_F(LifeCycleTest, SupportedMessagesMaskCarriesTrackedScriptMessages)
{
    GameObject* go = world.MakeGameObject("masked");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::SteeredClass());
    ManagedBehaviour* r = world.AddScript(*go, behaviourtest::RecorderClass());
    const uint32_t bit = 1u << Messages::kOnAnimatorIK.messageID;
    EXPECT_EQ(b->GetSupportedMessages() & bit, bit);
    EXPECT_EQ(r->GetSupportedMessages(), 0u);
    go->Activate();
    EXPECT_EQ(go->GetSupportedMessages() & bit, bit);
}

namespace lifecycletests
{
// Script classes for the message masks: two of the same name in other namespaces with other
// tracked messages, a subclass adding to its parent's, one with none.
class MaskMoverA : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MaskMoverA)
public:
    void OnAnimatorMove() {}
};
class MaskMoverB : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MaskMoverB)
public:
    void OnWillRenderObject() {}
};
class MaskTracker : public MaskMoverA
{
    MANAGED_OBJECT(MaskTracker)
public:
    void OnWillRenderObject() {}
    void OnAnimatorIK(int32_t) {}
};
class MaskPlain : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MaskPlain)
public:
    void Update() {}
};
void RegisterMaskClasses(managed::Image& image)
{
    managed::Class* base = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<MaskMoverA>(image, "MaskA", "Mover").Parent(base).Method("OnAnimatorMove",
                                                                                  &MaskMoverA::OnAnimatorMove);
    managed::ClassBuilder<MaskMoverB>(image, "MaskB", "Mover")
        .Parent(base)
        .Method("OnWillRenderObject", &MaskMoverB::OnWillRenderObject);
    managed::ClassBuilder<MaskTracker>(image, "MaskA", "Tracker")
        .Parent(MaskMoverA::StaticClass())
        .Method("OnWillRenderObject", &MaskTracker::OnWillRenderObject)
        .Method("OnAnimatorIK", &MaskTracker::OnAnimatorIK);
    managed::ClassBuilder<MaskPlain>(image, "MaskA", "Plain").Parent(base).Method("Update", &MaskPlain::Update);
}
const bool g_MaskClassesQueued = [] {
    managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterMaskClasses);
    return true;
}();
} // namespace lifecycletests

// A behaviour's tracked messages are its class's, kept per class: objects of classes sharing a
// name, a subclass and a class with none, interleaved, each get their own class's, an object
// with two scripts both; a wave of them works the masks out once a class, and again once the
// handler's messages are resolved anew.
TEST_F(LifeCycleTest, SupportedMessagesAreEachClasssOwnWorkedOutOnceAClass)
{
    using namespace lifecycletests;
    const uint32_t move = 1u << Messages::kOnAnimatorMove.messageID;
    const uint32_t render = 1u << Messages::kOnWillRenderObject.messageID;
    const uint32_t ik = 1u << Messages::kOnAnimatorIK.messageID;
    struct Case
    {
        managed::Class* klass;
        uint32_t mask;
    };
    const Case cases[] = {
        {MaskMoverA::StaticClass(), move},
        {MaskMoverB::StaticClass(), render},
        {MaskTracker::StaticClass(), move | render | ik},
        {MaskPlain::StaticClass(), 0u},
    };
    ASSERT_STREQ(ScriptingClassGetName(cases[0].klass), ScriptingClassGetName(cases[1].klass));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "first" : "after the handler resolved again");
        if (round == 1)
            GetMessageHandler().ResolveCallbacks();
        const uint64_t before = ManagedBehaviourMessageMasksWorkedOut();
        std::vector<GameObject*> objects;
        std::vector<std::pair<ManagedBehaviour*, uint32_t>> scripts;
        for (int i = 0; i < 40; ++i)
        {
            const Case& c = cases[(i * 3) % 4];
            GameObject* go = world.MakeGameObject("masked");
            scripts.emplace_back(world.AddScript(*go, c.klass), c.mask);
            objects.push_back(go);
        }
        GameObject* both = world.MakeGameObject("both");
        world.AddScript(*both, cases[1].klass);
        world.AddScript(*both, cases[0].klass);
        for (GameObject* go : objects)
            go->Activate();
        both->Activate();
        for (size_t i = 0; i < scripts.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(scripts[i].first->GetSupportedMessages(), scripts[i].second);
            EXPECT_EQ(objects[i]->GetSupportedMessages(), scripts[i].second);
        }
        EXPECT_EQ(both->GetSupportedMessages(), move | render);
        EXPECT_EQ(ManagedBehaviourMessageMasksWorkedOut() - before, std::size(cases));
        for (GameObject* go : objects)
            DestroyObjectImmediate(go);
        DestroyObjectImmediate(both);
    }
}

TEST_F(LifeCycleTest, ShutdownDisablesBehavioursInExecutionOrder)
{
    GameObject* go = world.MakeGameObject("shutdown");
    world.AddScript(*go, behaviourtest::RecorderClass());
    go->Activate();
    Calls().clear();
    DisableAllBehavioursForShutdown();
    EXPECT_EQ(Joined(), "r:OnDisable r:OnDisableINTERNAL");
}
} // namespace lifecycletests

namespace lifecycletests
{
// The delayed calls waiting for the object.
size_t CallsWaitingFor(int32_t instanceID)
{
    const DelayedCallManager& manager = GetDelayedCallManager();
    size_t waiting = 0;
    for (size_t i = 0; i < manager.GetCallCount(); ++i)
        waiting += manager.GetCallAt(i)->objectInstanceID == instanceID ? 1 : 0;
    return waiting;
}

// A start not yet run is cancelled as soon as its behaviour leaves the managers (destroyed at
// once, by Object.Destroy, or disabled), whatever else waits; a behaviour past Start never starts
// again however often it is disabled and enabled.
TEST_F(LifeCycleTest, APendingStartIsCancelledWhenItsBehaviourLeavesAndAStartedOneNeverRestarts)
{
    enum Removal
    {
        kDestroyNow,
        kObjectDestroy,
        kDisable,
        kStartedThenToggled
    };
    const struct Row
    {
        const char* what;
        Removal removal;
    } rows[] = {
        {"destroyed at once before its first frame", kDestroyNow},
        {"Object.Destroy before its first frame", kObjectDestroy},
        {"disabled before its first frame", kDisable},
        {"started, then disabled, enabled and disabled", kStartedThenToggled},
    };
    for (const Row& row : rows)
    {
        // Others' calls wait beside it, before and after its own.
        GameObject* before = world.MakeGameObject("before");
        world.AddScript(*before, behaviourtest::RecorderClass());
        before->Activate();
        GameObject* go = world.MakeGameObject("subject");
        ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass());
        go->Activate();
        GameObject* after = world.MakeGameObject("after");
        world.AddScript(*after, behaviourtest::RecorderClass());
        after->Activate();
        const int32_t bid = b->GetInstanceID();
        const int32_t goid = go->GetInstanceID();
        if (row.removal == kStartedThenToggled)
        {
            world.Frame();
            ASSERT_TRUE(b->DidStart()) << row.what;
        }
        ASSERT_EQ(CallsWaitingFor(bid), row.removal == kStartedThenToggled ? 0u : 1u) << row.what;
        Calls().clear();
        switch (row.removal)
        {
        case kDestroyNow:
            DestroyObjectImmediate(go);
            break;
        case kObjectDestroy:
            EXPECT_TRUE(DestroyObjectFromScripting(goid, 0.0f)) << row.what;
            break;
        case kDisable:
        case kStartedThenToggled:
            b->SetEnabled(false);
            if (row.removal == kStartedThenToggled)
            {
                b->SetEnabled(true);
                b->SetEnabled(false);
            }
            break;
        }
        if (row.removal != kStartedThenToggled)
        {
            EXPECT_EQ(CallsWaitingFor(bid), 0u) << row.what;
        }
        const size_t startsBefore = Joined().find("r:Start") != std::string::npos ? 1 : 0;
        EXPECT_EQ(startsBefore, 0u) << row.what;
        Calls().clear();
        world.Frame();
        world.Frame();
        // The two others start (unless already started); the subject never does.
        size_t starts = 0;
        for (const std::string& c : Calls())
            starts += c == "r:Start" ? 1 : 0;
        EXPECT_EQ(starts, row.removal == kStartedThenToggled ? 0u : 2u) << row.what << ": " << Joined();
        EXPECT_EQ(CallsWaitingFor(bid), 0u) << row.what;
        EXPECT_EQ(FindObjectInInstanceIDMap(goid) == nullptr, row.removal == kDestroyNow || row.removal == kObjectDestroy)
            << row.what;
        if (FindObjectInInstanceIDMap(goid) != nullptr)
            DestroyObjectImmediate(go);
        DestroyObjectImmediate(before);
        DestroyObjectImmediate(after);
        Calls().clear();
    }
}

// Many scripted objects leave in one frame (Object.Destroy of started behaviours whose class has
// Start, the same before their first frame, deactivation of objects each running a coroutine):
// the delayed calls their removals cancel are looked for among each object's own calls, a
// started behaviour's start is not looked for at all, so the cancels look at a few calls an
// object however many objects go.
TEST_F(LifeCycleTest, ManyObjectsLeavingInOneFrameCancelTheirCallsInProportionToThem)
{
    enum Removal
    {
        kDestroyStarted,
        kDestroyUnstarted,
        kDeactivateRunningCoroutine
    };
    const struct Row
    {
        const char* what;
        Removal removal;
        // The delayed-call manager's cancel work an object (a lookup, each call looked at).
        uint64_t visitsPerObject;
    } rows[] = {
        // No start to cancel: nothing looked up.
        {"Object.Destroy of started behaviours", kDestroyStarted, 0},
        // The start's lookup and the start call itself.
        {"Object.Destroy before their first frame", kDestroyUnstarted, 2},
        // The coroutines' lookup and the coroutine's next step.
        {"deactivated, each running a coroutine", kDeactivateRunningCoroutine, 2},
    };
    for (const Row& row : rows)
        for (size_t objects : {size_t(50), size_t(800)})
        {
            std::vector<GameObject*> gos;
            for (size_t i = 0; i < objects; ++i)
            {
                GameObject* go = world.MakeGameObject("many");
                ManagedBehaviour* b = world.AddScript(*go, behaviourtest::SteeredClass());
                go->Activate();
                if (row.removal == kDeactivateRunningCoroutine)
                {
                    ASSERT_NE(b->StartCoroutineByName("Counter", nullptr), nullptr) << row.what;
                }
                gos.push_back(go);
            }
            if (row.removal != kDestroyUnstarted)
                world.Frame();
            const size_t waiting = GetDelayedCallManager().GetCallCount();
            const uint64_t before = GetDelayedCallManager().GetCancelVisits();
            for (GameObject* go : gos)
            {
                if (row.removal == kDeactivateRunningCoroutine)
                    go->Deactivate();
                else
                {
                    EXPECT_TRUE(DestroyObjectFromScripting(go->GetInstanceID(), 0.0f)) << row.what;
                }
            }
            world.Frame();
            const uint64_t visits = GetDelayedCallManager().GetCancelVisits() - before;
            EXPECT_EQ(visits, row.visitsPerObject * objects)
                << row.what << ", " << objects << " objects, " << waiting << " calls waiting";
            EXPECT_EQ(GetDelayedCallManager().GetCallCount(), 0u) << row.what << ", " << objects << " objects";
            for (GameObject* go : gos)
                if (row.removal == kDeactivateRunningCoroutine)
                    DestroyObjectImmediate(go);
            Calls().clear();
        }
}
} // namespace lifecycletests
