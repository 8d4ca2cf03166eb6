#include <gtest/gtest.h>

#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/ScriptingGCHandle.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/List.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace objectservicestests
{
using behaviourtest::Calls;
using behaviourtest::Joined;

class ObjectServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = world.MakeGameObject("parent", true);
        child = world.MakeGameObject("child", true);
        grandchild = world.MakeGameObject("grandchild", true);
        child->GetTransform().SetParent(&parent->GetTransform());
        grandchild->GetTransform().SetParent(&child->GetTransform());
        parentScript = world.AddScript(*parent, behaviourtest::SteeredClass());
        childScript = world.AddScript(*child, behaviourtest::SteeredClass());
        grandchildScript = world.AddScript(*grandchild, behaviourtest::RecorderClass());
        parent->Activate();
        child->Activate();
        grandchild->Activate();
        world.Frame();
        Calls().clear();
        behaviourtest::Logged().clear();
    }
    static int Count(const std::string& name)
    {
        int n = 0;
        for (const std::string& c : Calls())
            n += c == name;
        return n;
    }
    static ScriptingObjectPtr TypeOf(managed::Class* klass) { return ScriptingClassGetTypeObject(klass); }
    ComponentSearch Search(GameObject* go, managed::Class* klass)
    {
        ComponentSearch s;
        s.gameObject = go;
        s.type = TypeOf(klass);
        return s;
    }
    behaviourtest::World world;
    GameObject* parent = nullptr;
    GameObject* child = nullptr;
    GameObject* grandchild = nullptr;
    ManagedBehaviour* parentScript = nullptr;
    ManagedBehaviour* childScript = nullptr;
    ManagedBehaviour* grandchildScript = nullptr;
};

TEST_F(ObjectServicesTest, SendMessageReachesTheGameObjectsScriptsOnly)
{
    EXPECT_TRUE(SendMessage(*parent, "Ping", nullptr));
    EXPECT_EQ(Count("Ping"), 1);
    EXPECT_FALSE(SendMessage(*grandchild, "Ping", nullptr));
    EXPECT_TRUE(SendMessageUpwards(*grandchild, "Ping", nullptr));
    EXPECT_EQ(Count("Ping"), 3);
    EXPECT_TRUE(BroadcastMessage(*parent, "Ping", nullptr));
    EXPECT_EQ(Count("Ping"), 5);
    child->Deactivate();
    EXPECT_FALSE(SendMessage(*child, "Ping", nullptr));
    EXPECT_EQ(Count("Ping"), 5);
}

TEST_F(ObjectServicesTest, SendMessageWarnsDuringRestrictedPhaseAndStillSends)
{
    ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | kWarnOnSendMessage));
    EXPECT_TRUE(SendMessage(*parent, "Ping", nullptr));
    EXPECT_TRUE(behaviourtest::LogContains("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate."));
    EXPECT_EQ(Joined(), "Ping");
}

TEST_F(ObjectServicesTest, ReceiverDestroyingItsGameObjectEndsTheLoop)
{
    world.AddScript(*child, behaviourtest::SteeredClass());
    world.Frame();
    Calls().clear();
    EXPECT_TRUE(SendMessage(*child, "DestroyOwner", nullptr));
    // The second receiver on the destroyed game object is not reached.
    EXPECT_EQ(Count("DestroyOwner"), 1);
}

TEST_F(ObjectServicesTest, DelayedAndRepeatedInvokes)
{
    InvokeDelayed(*parentScript, "Ping", 0.12f, 0.0f);
    EXPECT_TRUE(IsInvoking(*parentScript, "Ping"));
    EXPECT_FALSE(IsInvoking(*parentScript, "Other"));
    EXPECT_TRUE(IsInvokingAll(*parentScript));
    world.Frame(0.05);
    EXPECT_EQ(Count("Ping"), 0);
    for (int i = 0; i < 3; ++i)
        world.Frame(0.05);
    EXPECT_EQ(Count("Ping"), 1);
    EXPECT_FALSE(IsInvokingAll(*parentScript));

    InvokeDelayed(*parentScript, "Ping", 0.0f, 0.1f);
    Calls().clear();
    for (int i = 0; i < 5; ++i)
        world.Frame(0.1);
    EXPECT_GE(Count("Ping"), 4);
    CancelInvoke(*parentScript, "Ping");
    EXPECT_FALSE(IsInvoking(*parentScript, "Ping"));
    InvokeDelayed(*parentScript, "Ping", 1.0f, 0.0f);
    CancelInvokeAll(*parentScript);
    EXPECT_FALSE(IsInvokingAll(*parentScript));

    for (float bad : {-1.0f, 0.000001f})
        EXPECT_THROW(InvokeDelayed(*parentScript, "Ping", 0.0f, bad), managed::ManagedExceptionThrow) << bad;
    EXPECT_FALSE(IsInvokingAll(*parentScript));
}

TEST_F(ObjectServicesTest, DestroyWithoutDelayDisablesBehavioursAtOnceAndDestroysLater)
{
    const int32_t id = parent->GetInstanceID();
    EXPECT_TRUE(DestroyObjectFromScripting(id, 0.0f));
    EXPECT_FALSE(parentScript->GetEnabled());
    EXPECT_FALSE(childScript->GetEnabled());
    EXPECT_TRUE(grandchildScript->GetEnabled());
    EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr);
    world.Frame();
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    EXPECT_FALSE(DestroyObjectFromScripting(id, 0.0f));
}

// What a behaviour's OnDisable removes while Destroy disables it decides whether a destroy is
// still scheduled: the object gone needs none, anything else gone leaves the object's due.
TEST_F(ObjectServicesTest, DestroyWithoutDelaySchedulesOnlyWhileTheObjectOutlivesItsOnDisable)
{
    enum class OnDisableDoes
    {
        Nothing,
        DestroysItsGameObject,
        DestroysAnotherObject,
        DestroysItsScript,
    };
    struct Row
    {
        const char* name;
        OnDisableDoes action;
        size_t scheduled;
    };
    const Row rows[] = {
        {"nothing", OnDisableDoes::Nothing, 1},
        {"its game object", OnDisableDoes::DestroysItsGameObject, 0},
        {"another object", OnDisableDoes::DestroysAnotherObject, 1},
        {"its own script", OnDisableDoes::DestroysItsScript, 1},
    };
    using behaviourtest::Walker;
    static OnDisableDoes action;
    static GameObject* target;
    static GameObject* bystander;
    for (const Row& row : rows)
    {
        action = row.action;
        target = world.MakeGameObject("target", true);
        bystander = world.MakeGameObject("bystander", true);
        ManagedBehaviour* b = world.AddScript(*target, behaviourtest::WalkerClass());
        static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = "w";
        target->Activate();
        world.Frame();
        const int32_t id = target->GetInstanceID();
        const int32_t bystanderID = bystander->GetInstanceID();
        Walker::onCall = [](Walker&, ::ManagedBehaviour& native, const char* name) {
            if (std::string(name) != "OnDisable")
                return;
            if (action == OnDisableDoes::DestroysItsGameObject)
                DestroyObjectImmediate(target);
            else if (action == OnDisableDoes::DestroysAnotherObject)
                DestroyObjectImmediate(bystander);
            else if (action == OnDisableDoes::DestroysItsScript)
                DestroyObjectImmediate(&native);
        };
        const size_t callsBefore = GetDelayedCallManager().GetCallCount();
        EXPECT_TRUE(DestroyObjectFromScripting(id, 0.0f)) << row.name;
        Walker::onCall = nullptr;
        EXPECT_EQ(GetDelayedCallManager().GetCallCount() - callsBefore, row.scheduled) << row.name;
        world.Frame();
        EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr) << row.name;
        EXPECT_EQ(GetDelayedCallManager().GetCallCount(), callsBefore) << row.name;
        if (Object* left = FindObjectInInstanceIDMap(bystanderID))
            DestroyObjectImmediate(left);
    }
}

// A wave of destroys (a level's objects, each with a script) whose callbacks act on other
// objects of the wave: destroy them at once or through Destroy, give them a script, deactivate
// them. The order of the calls and which objects remain are the wave's contract, whatever the
// update does ahead of the calls it runs.
TEST_F(ObjectServicesTest, AWaveOfDestroysKeepsItsOrderWhileItsCallbacksActOnTheWave)
{
    enum class Does
    {
        DestroyNow,
        DestroyLater,
        AddScript,
        Deactivate,
    };
    struct Action
    {
        int who;
        const char* when; // OnDisable (at Destroy) or OnDestroy (in the frame's destroys)
        Does what;
        int target;
    };
    struct Row
    {
        const char* name;
        std::vector<Action> actions;
        const char* order;
        const char* survivors;
    };
    // The first kScheduled are destroyed through Destroy; the others only by an action.
    static const int kWave = 10;
    static const int kScheduled = 8;
    const Row rows[] = {
        {"nothing",
         {},
         "0:OnDisable 1:OnDisable 2:OnDisable 3:OnDisable 4:OnDisable 5:OnDisable 6:OnDisable 7:OnDisable 0:OnDestroy "
         "1:OnDestroy 2:OnDestroy 3:OnDestroy 4:OnDestroy 5:OnDestroy 6:OnDestroy 7:OnDestroy 8:Update 9:Update "
         "8:Update 9:Update",
         "89"},
        {"destroys the calls ahead at once",
         {{0, "OnDestroy", Does::DestroyNow, 4},
          {1, "OnDestroy", Does::DestroyNow, 5},
          {2, "OnDestroy", Does::DestroyNow, 3},
          {3, "OnDisable", Does::DestroyNow, 9}},
         "0:OnDisable 1:OnDisable 2:OnDisable 3:OnDisable 9:OnDisable 9:OnDestroy 4:OnDisable 5:OnDisable 6:OnDisable "
         "7:OnDisable 0:OnDestroy 4:OnDestroy 1:OnDestroy 5:OnDestroy 2:OnDestroy 3:OnDestroy 6:OnDestroy 7:OnDestroy "
         "8:Update 8:Update",
         "8"},
        {"schedules more destroys",
         {{0, "OnDestroy", Does::DestroyLater, 8},
          {5, "OnDisable", Does::DestroyLater, 9},
          {3, "OnDestroy", Does::DestroyLater, 2}},
         "0:OnDisable 1:OnDisable 2:OnDisable 3:OnDisable 4:OnDisable 5:OnDisable 9:OnDisable 6:OnDisable 7:OnDisable "
         "0:OnDestroy 8:OnDisable 1:OnDestroy 2:OnDestroy 3:OnDestroy 4:OnDestroy 9:OnDestroy 5:OnDestroy 6:OnDestroy "
         "7:OnDestroy 8:OnDestroy",
         ""},
        {"adds scripts ahead",
         {{0, "OnDestroy", Does::AddScript, 4},
          {0, "OnDestroy", Does::AddScript, 4},
          {1, "OnDestroy", Does::AddScript, 5},
          {2, "OnDisable", Does::AddScript, 6},
          {6, "OnDestroy", Does::AddScript, 8}},
         "0:OnDisable 1:OnDisable 2:OnDisable :Awake :OnEnable 3:OnDisable 4:OnDisable 5:OnDisable 6:OnDisable "
         "6+:OnDisable 7:OnDisable 0:OnDestroy :Awake :OnEnable :Awake :OnEnable 1:OnDestroy :Awake :OnEnable "
         "2:OnDestroy 3:OnDestroy 4+:OnDisable 4+:OnDisable 4:OnDestroy 4+:OnDestroy 4+:OnDestroy 5+:OnDisable "
         "5:OnDestroy 5+:OnDestroy 6:OnDestroy :Awake :OnEnable 6+:OnDestroy 7:OnDestroy 8+:Start 8:Update 9:Update "
         "8+:Update 8:Update 9:Update 8+:Update",
         "89"},
        {"deactivates ahead",
         {{0, "OnDestroy", Does::Deactivate, 4},
          {1, "OnDisable", Does::Deactivate, 7},
          {2, "OnDestroy", Does::Deactivate, 9}},
         "0:OnDisable 1:OnDisable 7:OnDisable 2:OnDisable 3:OnDisable 4:OnDisable 5:OnDisable 6:OnDisable 0:OnDestroy "
         "1:OnDestroy 2:OnDestroy 9:OnDisable 3:OnDestroy 4:OnDestroy 5:OnDestroy 6:OnDestroy 7:OnDestroy 8:Update "
         "8:Update",
         "89"},
        {"all at once",
         {{0, "OnDestroy", Does::AddScript, 4},
          {0, "OnDestroy", Does::DestroyNow, 5},
          {1, "OnDestroy", Does::Deactivate, 4},
          {2, "OnDestroy", Does::DestroyLater, 9},
          {4, "OnDestroy", Does::DestroyNow, 7},
          {3, "OnDisable", Does::AddScript, 6},
          {6, "OnDestroy", Does::DestroyLater, 8}},
         "0:OnDisable 1:OnDisable 2:OnDisable 3:OnDisable :Awake :OnEnable 4:OnDisable 5:OnDisable 6:OnDisable "
         "6+:OnDisable 7:OnDisable 0:OnDestroy :Awake :OnEnable 5:OnDestroy 1:OnDestroy 4+:OnDisable 2:OnDestroy "
         "9:OnDisable 3:OnDestroy 4:OnDestroy 7:OnDestroy 4+:OnDestroy 6:OnDestroy 8:OnDisable 6+:OnDestroy "
         "9:OnDestroy 8:OnDestroy",
         ""},
    };
    using behaviourtest::Walker;
    static const Row* current;
    static behaviourtest::World* theWorld;
    theWorld = &world;
    static GameObject* wave[kWave];
    static int32_t ids[kWave];
    for (const Row& row : rows)
    {
        current = &row;
        for (int i = 0; i < kWave; ++i)
        {
            wave[i] = world.MakeGameObject("wave", true);
            ManagedBehaviour* b = world.AddScript(*wave[i], behaviourtest::WalkerClass());
            static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = std::to_string(i);
            wave[i]->Activate();
            ids[i] = wave[i]->GetInstanceID();
        }
        world.Frame();
        Calls().clear();
        Walker::onCall = [](Walker& self, ::ManagedBehaviour&, const char* name) {
            for (const Action& a : current->actions)
            {
                if (self.tag != std::to_string(a.who) || std::string(name) != a.when)
                    continue;
                Object* target = FindObjectInInstanceIDMap(ids[a.target]);
                if (target == nullptr)
                    continue;
                GameObject* go = static_cast<GameObject*>(target);
                if (a.what == Does::DestroyNow)
                    DestroyObjectImmediate(go);
                else if (a.what == Does::DestroyLater)
                    DestroyObjectFromScripting(ids[a.target], 0.0f);
                else if (a.what == Does::AddScript)
                {
                    if (ManagedBehaviour* b = theWorld->AddScript(*go, behaviourtest::WalkerClass()))
                        static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag =
                            std::to_string(a.target) + "+";
                }
                else
                    go->Deactivate();
            }
        };
        for (int i = 0; i < kScheduled; ++i)
            DestroyObjectFromScripting(ids[i], 0.0f);
        world.Frame();
        world.Frame();
        Walker::onCall = nullptr;
        // The wave's scripts only (a script added gets its tag after its Awake and OnEnable).
        std::string order;
        for (const std::string& c : Calls())
            if (c.rfind("r:", 0) != 0 && c.rfind("s:", 0) != 0)
                order += (order.empty() ? "" : " ") + c;
        std::string survivors;
        for (int i = 0; i < kWave; ++i)
            if (Object* left = FindObjectInInstanceIDMap(ids[i]))
            {
                survivors += std::to_string(i);
                DestroyObjectImmediate(left);
            }
        EXPECT_EQ(order, row.order) << row.name;
        EXPECT_EQ(survivors, row.survivors) << row.name;
    }
}

// Object.Destroy on a script's reference answers as the reference's object found by its id
// would: for a live object, one gone, one whose destruction has begun while the reference
// still holds it, one never registered or whose id another holds, a reused id, and the calls
// made from the object's own callbacks or another's in the same wave.
TEST_F(ObjectServicesTest, DestroyOnAScriptsReferenceAnswersAsItsIdWould)
{
    using behaviourtest::Walker;
    struct Case
    {
        GameObject* go = nullptr;    // the target, a game object with a walker tagged "t"
        GameObject* other = nullptr; // a second one tagged "o", for the rows that need it
        ScriptingObjectPtr reference = nullptr;
        float delay = 0.0f;
        std::string noted; // answers of calls made inside callbacks
    };
    struct Row
    {
        const char* name;
        void (*arrange)(Case&); // leaves `reference` to destroy
        // The answer, the destroy calls it scheduled, whether the target and the other are in
        // the map at once, after a frame and 1.5 s later (answers from callbacks in brackets),
        // then the walkers' life-cycle calls.
        const char* expected;
    };
    static Case* current;
    static const auto destroyFrom = [](ScriptingObjectPtr reference) {
        current->noted += DestroyWrappedObjectFromScripting(reference, 0.0f) ? "[in:true]" : "[in:false]";
    };
    // The hook that clears a wrapper's native pointer runs at the very end of a destruction,
    // after the object left the map; a call there is the latest a script reference can make.
    // (It clears the pointer as the runtime's own clearing does.)
    static ScriptingObjectPtr clearingWatched = nullptr;
    static const ClearScriptingObjectNativePointerFunc clearing = [](ScriptingObjectPtr wrapper) {
        if (wrapper == clearingWatched && clearingWatched != nullptr)
        {
            clearingWatched = nullptr;
            destroyFrom(wrapper);
        }
        ScriptingObjectSetCachedPtr(wrapper, nullptr);
    };
    const Row rows[] = {
        {"a live game object", [](Case& c) { c.reference = GetScriptingWrapperForObject(c.go); },
         " true scheduled 1 there 11 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"a live script",
         [](Case& c) {
             c.reference = static_cast<::ManagedBehaviour*>(c.go->GetComponentPtrAtIndex(1))->GetInstance();
         },
         " true scheduled 1 there 11 after a frame 11 later 11 | t:OnDisable t:OnDestroy"},
        {"a game object with a delay",
         [](Case& c) {
             c.reference = GetScriptingWrapperForObject(c.go);
             c.delay = 1.0f;
         },
         " true scheduled 1 there 11 after a frame 11 later 01 | t:OnDisable t:OnDestroy"},
        {"a destroyed object",
         [](Case& c) {
             c.reference = GetScriptingWrapperForObject(c.go);
             DestroyObjectImmediate(c.go);
         },
         " false scheduled 0 there 01 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"null", [](Case& c) { c.reference = nullptr; }, " false scheduled 0 there 11 after a frame 11 later 11 | "},
        {"a value that is no engine object", [](Case& c) { c.reference = ScriptingStringNew("t"); },
         " false scheduled 0 there 11 after a frame 11 later 11 | "},
        {"an object whose id is used again",
         [](Case& c) {
             c.reference = GetScriptingWrapperForObject(c.go);
             const int32_t id = c.go->GetInstanceID();
             DestroyObjectImmediate(c.go);
             c.go = static_cast<GameObject*>(
                 Object::Produce(&TypeStorage::GameObject, id, kMemBaseObject, kCreateObjectDefault));
         },
         " false scheduled 0 there 11 after a frame 11 later 11 | t:OnDisable t:OnDestroy"},
        {"an object never registered",
         [](Case& c) {
             GameObject* loose = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
             Object::SetInstanceIDNoRegister(loose, AllocateUniqueRuntimeID());
             Object::UpdateTypeIndex(loose);
             c.reference = GetScriptingWrapperForObject(loose);
             c.other = loose;
         },
         " false scheduled 0 there 11 after a frame 11 later 11 | "},
        {"an object whose id another holds",
         [](Case& c) {
             GameObject* twin = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
             Object::SetInstanceIDNoRegister(twin, c.go->GetInstanceID());
             Object::UpdateTypeIndex(twin);
             Object::RegisterInstanceID(twin);
             c.reference = GetScriptingWrapperForObject(twin);
             c.other = twin;
         },
         " true scheduled 1 there 11 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"destroyed at once through the same reference",
         [](Case& c) {
             c.reference = GetScriptingWrapperForObject(c.go);
             current->noted += DestroyObjectImmediateFromScripting(
                                   static_cast<Object*>(ScriptingObjectGetCachedPtr(c.reference)))
                                   ? "[now:true]"
                                   : "[now:false]";
         },
         "[now:true] false scheduled 0 there 01 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"an asset",
         [](Case& c) {
             Object::SetIsPersistent(c.go, true);
             c.reference = GetScriptingWrapperForObject(c.go);
         },
         " true scheduled 1 there 11 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"from its own OnDisable",
         [](Case& c) {
             c.reference = GetScriptingWrapperForObject(c.go);
             Walker::onCall = [](Walker& self, ::ManagedBehaviour&, const char* name) {
                 if (self.tag == "t" && std::string(name) == "OnDisable")
                     destroyFrom(GetScriptingWrapperForObject(current->go));
             };
         },
         " true[in:true] scheduled 2 there 11 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"from its own OnDestroy",
         [](Case& c) {
             c.reference = GetScriptingWrapperForObject(c.go);
             Walker::onCall = [](Walker& self, ::ManagedBehaviour&, const char* name) {
                 if (self.tag == "t" && std::string(name) == "OnDestroy")
                     destroyFrom(GetScriptingWrapperForObject(current->go));
             };
         },
         " true scheduled 1 there 11[in:true] after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"from its own OnDestroy in an immediate destruction",
         [](Case& c) {
             static ScriptingObjectPtr own;
             own = GetScriptingWrapperForObject(c.go);
             c.reference = nullptr;
             Walker::onCall = [](Walker& self, ::ManagedBehaviour&, const char* name) {
                 if (self.tag == "t" && std::string(name) == "OnDestroy")
                     destroyFrom(own);
             };
             DestroyObjectImmediate(c.go);
         },
         "[in:true] false scheduled 0 there 01 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
        {"from another's OnDestroy in the same wave, the other gone and to go",
         [](Case& c) {
             static ScriptingObjectPtr refs[2];
             refs[0] = GetScriptingWrapperForObject(c.go);
             refs[1] = GetScriptingWrapperForObject(c.other);
             c.reference = refs[0];
             Walker::onCall = [](Walker& self, ::ManagedBehaviour&, const char* name) {
                 if (std::string(name) == "OnDestroy")
                     destroyFrom(refs[self.tag == "t" ? 1 : 0]);
             };
             current->noted += DestroyWrappedObjectFromScripting(refs[1], 0.0f) ? "[o:true]" : "[o:false]";
         },
         "[o:true] true scheduled 1 there 11[in:true][in:false] after a frame 00 later 00 | o:OnDisable t:OnDisable "
         "o:OnDestroy t:OnDestroy"},
        {"while its destruction ends",
         [](Case& c) {
             clearingWatched = GetScriptingWrapperForObject(c.go);
             SetClearScriptingObjectNativePointer(clearing);
             DestroyObjectImmediate(c.go);
             c.reference = nullptr;
         },
         "[in:false] false scheduled 0 there 01 after a frame 01 later 01 | t:OnDisable t:OnDestroy"},
    };
    for (const Row& row : rows)
    {
        Case c;
        current = &c;
        c.go = world.MakeGameObject("target", true);
        c.other = world.MakeGameObject("other", true);
        for (GameObject* go : {c.go, c.other})
        {
            ManagedBehaviour* b = world.AddScript(*go, behaviourtest::WalkerClass());
            static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = go == c.go ? "t" : "o";
            go->Activate();
        }
        world.Frame();
        Calls().clear();
        behaviourtest::Logged().clear();
        const int32_t targetID = c.go->GetInstanceID();
        const int32_t otherID = c.other->GetInstanceID();
        GameObject* madeOther = c.other;
        Walker::onCall = [](Walker&, ::ManagedBehaviour&, const char*) {}; // the walkers note their calls
        row.arrange(c);
        std::string seen = c.noted;
        c.noted.clear();
        const size_t callsBefore = GetDelayedCallManager().GetCallCount();
        seen += DestroyWrappedObjectFromScripting(c.reference, c.delay) ? " true" : " false";
        seen += c.noted;
        c.noted.clear();
        seen += " scheduled " + std::to_string(GetDelayedCallManager().GetCallCount() - callsBefore);
        auto there = [&] {
            std::string s;
            for (int32_t id : {targetID, otherID})
                s += FindObjectInInstanceIDMap(id) != nullptr ? "1" : "0";
            return s;
        };
        seen += " there " + there();
        world.Frame();
        seen += c.noted + " after a frame " + there();
        c.noted.clear();
        for (int i = 0; i < 30; ++i)
            world.Frame();
        seen += c.noted + " later " + there();
        Walker::onCall = nullptr;
        std::string calls;
        for (const std::string& call : Calls())
            if ((call.rfind("t:", 0) == 0 || call.rfind("o:", 0) == 0) && call.find(":Update") == std::string::npos)
                calls += (calls.empty() ? "" : " ") + call;
        seen += " | " + calls;
        if (!behaviourtest::Logged().empty())
            seen += " | logged";
        EXPECT_EQ(seen, row.expected) << row.name;
        clearingWatched = nullptr;
        // What the row left: its own objects only.
        if (Object* left = FindObjectInInstanceIDMap(targetID))
        {
            Object::SetIsPersistent(left, false);
            DestroyObjectImmediate(left);
        }
        if (c.other != madeOther && c.other != nullptr)
            DeleteObject(c.other);
        if (Object* left = FindObjectInInstanceIDMap(otherID))
            DestroyObjectImmediate(left);
    }
}

TEST_F(ObjectServicesTest, NativeAndScriptSearchesWalkTheHierarchy)
{
    ComponentSearch first = Search(parent, behaviourtest::SteeredClass());
    first.firstOnly = true;
    EXPECT_EQ(GetComponentsImplementation(first), parentScript->GetInstance());

    ComponentSearch transforms = Search(parent, QuarnEngine::Transform::StaticClass());
    transforms.recursive = true;
    ScriptingArrayPtr all = static_cast<ScriptingArrayPtr>(GetComponentsImplementation(transforms));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(ScriptingArrayLength(all), 3u);

    // An inactive child is not entered, nor anything below it.
    child->Deactivate();
    ScriptingArrayPtr active = static_cast<ScriptingArrayPtr>(GetComponentsImplementation(transforms));
    EXPECT_EQ(ScriptingArrayLength(active), 1u);
    transforms.includeInactive = true;
    EXPECT_EQ(ScriptingArrayLength(static_cast<ScriptingArrayPtr>(GetComponentsImplementation(transforms))), 3u);

    // Non-recursive on an inactive object still finds its components; parents skip it.
    ComponentSearch own = Search(child, behaviourtest::SteeredClass());
    own.firstOnly = true;
    EXPECT_EQ(GetComponentsImplementation(own), childScript->GetInstance());
    ComponentSearch up = Search(child, behaviourtest::SteeredClass());
    up.recursive = true;
    up.searchParents = 1;
    up.firstOnly = true;
    EXPECT_EQ(GetComponentsImplementation(up), parentScript->GetInstance());
    up.includeInactive = true;
    EXPECT_EQ(GetComponentsImplementation(up), childScript->GetInstance());

    ComponentSearch none;
    none.gameObject = parent;
    EXPECT_THROW(GetComponentsImplementation(none), managed::ManagedExceptionThrow);
}

TEST_F(ObjectServicesTest, AScriptClassFindsItsOwnScriptNotTheFirstScriptOfAnyClass)
{
    // A recorder first, then a steered script: asking for either class gives that one.
    GameObject* mixed = world.MakeGameObject("mixed", true);
    ManagedBehaviour* recorder = world.AddScript(*mixed, behaviourtest::RecorderClass());
    ManagedBehaviour* steered = world.AddScript(*mixed, behaviourtest::SteeredClass());
    mixed->Activate();
    world.Frame();
    EXPECT_EQ(GetComponentByType(*mixed, TypeOf(behaviourtest::SteeredClass())), steered->GetInstance());
    EXPECT_EQ(GetComponentByType(*mixed, TypeOf(behaviourtest::RecorderClass())), recorder->GetInstance());
    ComponentSearch first = Search(mixed, behaviourtest::SteeredClass());
    first.firstOnly = true;
    EXPECT_EQ(GetComponentsImplementation(first), steered->GetInstance());
    ComponentSearch all = Search(mixed, behaviourtest::SteeredClass());
    ScriptingArrayPtr found = static_cast<ScriptingArrayPtr>(GetComponentsImplementation(all));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ScriptingArrayLength(found), 1u);
    // The script base class still matches every script, first one first.
    EXPECT_EQ(GetComponentByType(*mixed, TypeOf(GetCoreScriptingClasses().ManagedBehaviour)), recorder->GetInstance());
}

TEST_F(ObjectServicesTest, ListFillReusesALargeEnoughArray)
{
    managed::Ref<managed::List<managed::Ref<managed::Object>>> list =
        managed::New<managed::List<managed::Ref<managed::Object>>>();
    for (int i = 0; i < 10; ++i)
        list->Add(managed::Ref<managed::Object>(parentScript->GetInstance() != nullptr
                                                    ? static_cast<managed::Object*>(parentScript->GetInstance())
                                                    : nullptr));
    managed::Array* items = list->Items();
    const int32_t version = list->Version();
    ComponentSearch s = Search(parent, QuarnEngine::Component::StaticClass());
    s.recursive = true;
    s.resultList = list.Get();
    // Transform and script on each of parent and child, transform and script on grandchild.
    EXPECT_EQ(GetComponentsImplementation(s), nullptr);
    EXPECT_EQ(list->Items(), items);
    EXPECT_EQ(list->Count(), 6);
    EXPECT_EQ(list->Version(), version + 1);
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ(ScriptingArrayGetRef(items, i), nullptr) << i;
}

TEST_F(ObjectServicesTest, ComponentByNameFindsNativeAndScriptComponents)
{
    GameObject* bare = world.MakeGameObject("bare", true);
    ScriptingObjectPtr t = GetComponentByName(*bare, "Transform");
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(GetComponentByName(*parent, "Steered"), parentScript->GetInstance());
    EXPECT_EQ(GetComponentByName(*parent, "Tests.Steered"), parentScript->GetInstance());
    EXPECT_EQ(GetComponentByName(*parent, "Recorder"), nullptr);
    EXPECT_EQ(GetComponentByName(*parent, "Nothing"), nullptr);
}

TEST_F(ObjectServicesTest, FindAllObjectsOfType)
{
    ScriptingArrayPtr found = FindAllObjectsOfType(TypeOf(behaviourtest::SteeredClass()), 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ScriptingArrayLength(found), 2u);
    child->Deactivate();
    EXPECT_EQ(ScriptingArrayLength(FindAllObjectsOfType(TypeOf(behaviourtest::SteeredClass()), 1)), 1u);
    EXPECT_EQ(ScriptingArrayLength(FindAllObjectsOfType(TypeOf(behaviourtest::SteeredClass()), 0)), 2u);
    EXPECT_EQ(FindAllObjectsOfType(TypeOf(managed::Corlib().string), 1), nullptr);
    EXPECT_TRUE(behaviourtest::LogContains(
        "FindAllObjectsOfType: The type has to be derived from QuarnEngine.Object. Type is String."));
    EXPECT_EQ(FindAllObjectsOfType(nullptr, 1), nullptr);
    EXPECT_TRUE(behaviourtest::LogContains("FindAllObjectsOfType: Invalid Type"));
}

TEST_F(ObjectServicesTest, ScriptObjectsAreMadeByClassNameAndConstructor)
{
    ScriptingObjectPtr asset = CreateScriptableObjectFromType(TypeOf(behaviourtest::AssetClass()), true);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(Joined(), "a:Awake a:OnEnable");
    Calls().clear();
    ScriptingObjectPtr byName = CreateScriptableObjectByName("Asset");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(Joined(), "a:Awake a:OnEnable");
    EXPECT_EQ(CreateScriptableObjectByName("Nope"), nullptr);
    EXPECT_TRUE(behaviourtest::LogContains(
        "Instance of Nope couldn't be created because there is no script with that name."));
    EXPECT_EQ(CreateScriptableObjectByName("Steered"), nullptr);
    EXPECT_TRUE(behaviourtest::LogContains(
        "Instance of Steered couldn't be created. The the script class needs to derive from ScriptableObject."));

    managed::Ref<behaviourtest::Asset> made = managed::New<behaviourtest::Asset>();
    Calls().clear();
    CreateScriptableObjectFromManagedConstructor(made.Get());
    EXPECT_TRUE(behaviourtest::LogContains(
        "Tests.Asset must be instantiated using the ScriptableObject.CreateInstance method instead of new Asset."));
    ASSERT_NE(made->m_CachedPtr, nullptr);
    EXPECT_EQ(Joined(), "a:Awake a:OnEnable");

    for (ScriptingObjectPtr o : {asset, byName, static_cast<ScriptingObjectPtr>(made.Get())})
        DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(o)));
}

TEST_F(ObjectServicesTest, UnloadAssetRefusesSceneObjects)
{
    EXPECT_FALSE(UnloadAssetFromScripting(nullptr));
    EXPECT_FALSE(UnloadAssetFromScripting(parent));
    EXPECT_TRUE(behaviourtest::LogContains("UnloadAsset can only be used on assets;"));
    Object::SetIsPersistent(parent, true);
    EXPECT_FALSE(UnloadAssetFromScripting(parent));
    EXPECT_TRUE(behaviourtest::LogContains("UnloadAsset may only be used on individual assets and can not be used on "
                                           "GameObject's / Components or AssetBundles"));
    Object::SetIsPersistent(parent, false);
    EXPECT_NE(FindObjectInInstanceIDMap(parent->GetInstanceID()), nullptr);
}
// A class's native type is kept between queries: a native type of the class's name registered
// after it was asked is its answer from then on, on the next query, as a walk by name would find.
TEST_F(ObjectServicesTest, NativeTypeOfAClassFollowsARegistrationMadeAfterItWasAsked)
{
    static managed::Class* probe = [] {
        managed::Class* k = managed::CreateClass(managed::GetOrCreateImage("QuarnEngine.dll"), "Tests", "LateNativeProbe");
        k->parent = GetCoreScriptingClasses().Component;
        return k;
    }();
    static Type storage;
    if (GetTypeRegistry()->FindTypeByName("LateNativeProbe") == nullptr)
    {
        // Asked twice, as a frame's queries do: the base's type, the second time from what was kept.
        EXPECT_EQ(GetNativeTypeForScriptingClass(probe), &TypeStorage::Component);
        EXPECT_EQ(GetNativeTypeForScriptingClass(probe), &TypeStorage::Component);
        GetTypeRegistry()->RegisterNamedType(987651, &storage, "LateNativeProbe", "Tests");
    }
    EXPECT_EQ(GetNativeTypeForScriptingClass(probe), &storage);
    ComponentSearch search = Search(parent, probe);
    EXPECT_EQ(ScriptingArrayLength(static_cast<ScriptingArrayPtr>(GetComponentsImplementation(search))), 0u);
}
// What a class's native type is found to be while a registration is under way (a log line it
// writes, such as the clash of two class IDs, runs a console hook that queries components) is
// not kept once the registration has ended: the next query finds the type just registered.
managed::Class* g_ProbeAskedFromTheLog = nullptr;
const Type* g_TypeSeenFromTheLog = nullptr;
int g_LogLinesSeen = 0;
bool QueryFromTheLog(int, const char*, va_list)
{
    ++g_LogLinesSeen;
    g_TypeSeenFromTheLog = GetNativeTypeForScriptingClass(g_ProbeAskedFromTheLog);
    return false;
}
TEST_F(ObjectServicesTest, NativeTypeAskedFromALogLineOfARegistrationFollowsThatRegistration)
{
    static managed::Class* probe = [] {
        managed::Class* k = managed::CreateClass(managed::GetOrCreateImage("QuarnEngine.dll"), "Tests", "ClashNativeProbe");
        k->parent = GetCoreScriptingClasses().Component;
        return k;
    }();
    static Type holder, storage;
    // The registration is made once per process (a repeated run finds it in place).
    if (GetTypeRegistry()->FindTypeByName("ClashNativeProbe") == nullptr)
    {
        GetTypeRegistry()->RegisterNamedType(987661, &holder, "ClashNativeHolder", "Tests");
        EXPECT_EQ(GetNativeTypeForScriptingClass(probe), &TypeStorage::Component);
        g_ProbeAskedFromTheLog = probe;
        g_LogLinesSeen = 0;
        SetConsoleHook(QueryFromTheLog);
        // The same class ID as the holder's: the registry reports the clash, then registers.
        GetTypeRegistry()->RegisterNamedType(987661, &storage, "ClashNativeProbe", "Tests");
        SetConsoleHook(nullptr);
        EXPECT_GE(g_LogLinesSeen, 1);
        EXPECT_EQ(g_TypeSeenFromTheLog, &TypeStorage::Component);
    }
    EXPECT_EQ(GetNativeTypeForScriptingClass(probe), &storage);
    EXPECT_EQ(GetNativeTypeForScriptingClass(probe), &storage);
}
} // namespace objectservicestests

