#include <gtest/gtest.h>

#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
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

