#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace lifecyclewalktests
{
using behaviourtest::Calls;
using behaviourtest::Walker;

enum class Trigger
{
    Activate,       // first activation of the root (its child active)
    Deactivate,     // SetActive(false) of the root, after a frame
    DestroyNow,     // DestroyImmediate of the root, after a frame
    DestroyLater,   // Destroy of the root, then a frame
};
enum class Act
{
    None,
    DestroySelfNow,
    DestroyFirstNow,  // DestroyImmediate of the root's first script
    DestroyLastNow,   // DestroyImmediate of the root's last script
    DisableLast,      // the root's last script's enabled = false
    AddToOwner,       // AddComponent of another script (tag "n") to its own game object
    CloneOwner,       // Instantiate of its own game object
    DeactivateOwner,  // SetActive(false) on its own game object
    DeactivateParent, // SetActive(false) on its game object's parent
    DestroyParentNow, // DestroyImmediate of its game object's parent
};

struct Scene
{
    behaviourtest::World* world = nullptr;
    int32_t addedID = 0;
    int32_t cloneID = 0;
    std::vector<int32_t> rootScripts;
    std::string actor;
    std::string hook;
    Act act = Act::None;
    bool done = false;
};
Scene g_Scene;

void DestroyIfAlive(int32_t id)
{
    if (Object* o = FindObjectInInstanceIDMap(id))
        DestroyObjectImmediate(o);
}

void OnCall(Walker& self, ManagedBehaviour& native, const char* name)
{
    if (g_Scene.done || self.tag != g_Scene.actor || g_Scene.hook != name)
        return;
    g_Scene.done = true;
    switch (g_Scene.act)
    {
    case Act::None:
        break;
    case Act::DestroySelfNow:
        DestroyObjectImmediate(&native);
        break;
    case Act::DestroyFirstNow:
        DestroyIfAlive(g_Scene.rootScripts.front());
        break;
    case Act::DestroyLastNow:
        DestroyIfAlive(g_Scene.rootScripts.back());
        break;
    case Act::AddToOwner:
    {
        ManagedBehaviour* added = g_Scene.world->AddScript(*native.GetGameObjectPtr(), behaviourtest::WalkerClass());
        static_cast<Walker*>(static_cast<managed::Object*>(added->GetInstance()))->tag = "n";
        g_Scene.addedID = added->GetInstanceID();
        break;
    }
    case Act::CloneOwner:
    {
        Object* clone = CloneObject(*native.GetGameObjectPtr());
        g_Scene.cloneID = clone != nullptr ? clone->GetInstanceID() : 0;
        break;
    }
    case Act::DeactivateOwner:
        native.GetGameObjectPtr()->Deactivate();
        break;
    case Act::DeactivateParent:
        if (Transform* parent = native.GetGameObjectPtr()->GetTransform().GetParent())
            parent->GetGameObjectPtr()->Deactivate();
        break;
    case Act::DestroyParentNow:
        if (Transform* parent = native.GetGameObjectPtr()->GetTransform().GetParent())
            DestroyObjectImmediate(parent->GetGameObjectPtr());
        break;
    case Act::DisableLast:
        if (Object* o = FindObjectInInstanceIDMap(g_Scene.rootScripts.back()))
            static_cast<ManagedBehaviour*>(o)->SetEnabled(false);
        break;
    }
}

// Scripts destroying, disabling, adding or cloning from inside their own life-cycle calls, on
// a root with scripts a, b, c and a child with k. The model: every round (awake and enable per
// component, start, update, disable, destroy) reaches each script that still exists when its
// turn comes, once; a script destroyed at once by another gets OnDisable (when awake and
// enabled) and OnDestroy (when awake) there and nothing after; one never awoken gets neither;
// a deactivation disables the children first; destroying a component while its object is being
// deactivated is refused with its error; a script added while its object is being destroyed
// goes with it; a script added while awake joins the rounds after its own awake; a script or
// its parent deactivating the object stops the round for the scripts not yet reached (they wake
// at the next activation), and a script taken out by its own Awake gets OnDisable (it is awake),
// as documented, without having had OnEnable.
TEST(LifeCycleWalk, EachRoundReachesEveryBehaviourLeftWhateverAnEarlierOneDestroys)
{
    struct Row
    {
        const char* what;
        Trigger trigger;
        const char* actor;
        const char* hook;
        Act act;
        const char* calls;
        bool addedLives; // the script added by the action exists afterwards
        bool cloneLives; // the clone made by the action exists afterwards
    };
    const Row rows[] = {
        {"activate", Trigger::Activate, "", "", Act::None,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start b:Start c:Start k:Start a:Update b:Update c:Update k:Update", false, false},
        {"deactivate", Trigger::Deactivate, "", "", Act::None,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"destroy now", Trigger::DestroyNow, "", "", Act::None,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"destroy later", Trigger::DestroyLater, "", "", Act::None,
         "a:OnDisable b:OnDisable c:OnDisable k:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"awake destroys itself", Trigger::Activate, "a", "Awake", Act::DestroySelfNow,
         "a:Awake a:OnDisable a:OnDestroy b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable b:Start c:Start k:Start b:Update c:Update k:Update", false, false},
        {"awake destroys the first", Trigger::Activate, "b", "Awake", Act::DestroyFirstNow,
         "a:Awake a:OnEnable b:Awake a:OnDisable a:OnDestroy b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable b:Start c:Start k:Start b:Update c:Update k:Update", false, false},
        {"onenable destroys itself", Trigger::Activate, "a", "OnEnable", Act::DestroySelfNow,
         "a:Awake a:OnEnable a:OnDisable a:OnDestroy b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable b:Start c:Start k:Start b:Update c:Update k:Update", false, false},
        {"onenable destroys the first", Trigger::Activate, "b", "OnEnable", Act::DestroyFirstNow,
         "a:Awake a:OnEnable b:Awake b:OnEnable a:OnDisable a:OnDestroy c:Awake c:OnEnable k:Awake k:OnEnable b:Start c:Start k:Start b:Update c:Update k:Update", false, false},
        {"onenable destroys the last", Trigger::Activate, "a", "OnEnable", Act::DestroyLastNow,
         "a:Awake a:OnEnable b:Awake b:OnEnable k:Awake k:OnEnable a:Start b:Start k:Start a:Update b:Update k:Update", false, false},
        {"start destroys itself", Trigger::Activate, "a", "Start", Act::DestroySelfNow,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start a:OnDisable a:OnDestroy b:Start c:Start k:Start b:Update c:Update k:Update", false, false},
        {"start destroys the first", Trigger::Activate, "b", "Start", Act::DestroyFirstNow,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start b:Start a:OnDisable a:OnDestroy c:Start k:Start b:Update c:Update k:Update", false, false},
        {"ondisable destroys itself", Trigger::Deactivate, "a", "OnDisable", Act::DestroySelfNow,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"ondisable destroys the first", Trigger::Deactivate, "b", "OnDisable", Act::DestroyFirstNow,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"ondisable destroys the last", Trigger::Deactivate, "a", "OnDisable", Act::DestroyLastNow,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"ondisable disables the last", Trigger::Deactivate, "a", "OnDisable", Act::DisableLast,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable c:OnDisable b:OnDisable", false, false},
        {"update destroys the last", Trigger::Deactivate, "a", "Update", Act::DestroyLastNow,
         "a:Update c:OnDisable c:OnDestroy b:Update k:Update k:OnDisable a:OnDisable b:OnDisable", false, false},
        {"update destroys itself", Trigger::Deactivate, "b", "Update", Act::DestroySelfNow,
         "a:Update b:Update b:OnDisable b:OnDestroy c:Update k:Update k:OnDisable a:OnDisable c:OnDisable", false, false},
        {"update destroys the first", Trigger::Deactivate, "b", "Update", Act::DestroyFirstNow,
         "a:Update b:Update a:OnDisable a:OnDestroy c:Update k:Update k:OnDisable b:OnDisable c:OnDisable", false, false},
        {"ondestroy destroys the first", Trigger::DestroyNow, "b", "OnDestroy", Act::DestroyFirstNow,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"ondestroy destroys the last", Trigger::DestroyNow, "a", "OnDestroy", Act::DestroyLastNow,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"ondisable at destroy destroys the last", Trigger::DestroyNow, "a", "OnDisable", Act::DestroyLastNow,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"ondestroy adds a script", Trigger::DestroyNow, "a", "OnDestroy", Act::AddToOwner,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"ondisable at destroy adds a script", Trigger::DestroyNow, "a", "OnDisable", Act::AddToOwner,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"ondestroy adds a script, later", Trigger::DestroyLater, "a", "OnDestroy", Act::AddToOwner,
         "a:OnDisable b:OnDisable c:OnDisable k:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"onenable adds a script", Trigger::Activate, "a", "OnEnable", Act::AddToOwner,
         "a:Awake a:OnEnable :Awake :OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start n:Start b:Start c:Start k:Start a:Update n:Update b:Update c:Update k:Update", true, false},
        {"awake adds a script", Trigger::Activate, "a", "Awake", Act::AddToOwner,
         "a:Awake :Awake :OnEnable a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start n:Start b:Start c:Start k:Start a:Update n:Update b:Update c:Update k:Update", true, false},
        {"ondestroy clones its object", Trigger::DestroyNow, "a", "OnDestroy", Act::CloneOwner,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, true},
        {"onenable clones its object", Trigger::Activate, "a", "OnEnable", Act::CloneOwner,
         "a:Awake a:OnEnable :Awake :OnEnable :Awake :OnEnable :Awake :OnEnable :Awake :OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start :Start :Start :Start :Start b:Start c:Start k:Start a:Update :Update :Update :Update :Update b:Update c:Update k:Update", false, true},
        {"awake deactivates its object", Trigger::Activate, "a", "Awake", Act::DeactivateOwner,
         "a:Awake a:OnDisable", false, false},
        {"onenable deactivates its object", Trigger::Activate, "b", "OnEnable", Act::DeactivateOwner,
         "a:Awake a:OnEnable b:Awake b:OnEnable a:OnDisable b:OnDisable", false, false},
        {"start deactivates its object", Trigger::Activate, "a", "Start", Act::DeactivateOwner,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"child awake deactivates its parent", Trigger::Activate, "k", "Awake", Act::DeactivateParent,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"child onenable deactivates its parent", Trigger::Activate, "k", "OnEnable", Act::DeactivateParent,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"child start deactivates its parent", Trigger::Activate, "k", "Start", Act::DeactivateParent,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start b:Start c:Start k:Start k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"child update deactivates its parent", Trigger::Deactivate, "k", "Update", Act::DeactivateParent,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"child ondisable deactivates its parent", Trigger::Deactivate, "k", "OnDisable", Act::DeactivateParent,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable b:OnDisable c:OnDisable", false, false},
        {"child onenable destroys its parent", Trigger::Activate, "k", "OnEnable", Act::DestroyParentNow,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"child start destroys its parent", Trigger::Activate, "k", "Start", Act::DestroyParentNow,
         "a:Awake a:OnEnable b:Awake b:OnEnable c:Awake c:OnEnable k:Awake k:OnEnable a:Start b:Start c:Start k:Start k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"child update destroys its parent", Trigger::Deactivate, "k", "Update", Act::DestroyParentNow,
         "a:Update b:Update c:Update k:Update k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"child ondestroy destroys its parent", Trigger::DestroyNow, "k", "OnDestroy", Act::DestroyParentNow,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"ondestroy deactivates its object", Trigger::DestroyNow, "a", "OnDestroy", Act::DeactivateOwner,
         "k:OnDisable a:OnDisable b:OnDisable c:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
        {"ondestroy destroys the first, later", Trigger::DestroyLater, "b", "OnDestroy", Act::DestroyFirstNow,
         "a:OnDisable b:OnDisable c:OnDisable k:OnDisable a:OnDestroy b:OnDestroy c:OnDestroy k:OnDestroy", false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        g_Scene = Scene();
        g_Scene.world = &world;
        GameObject* root = world.MakeGameObject("root", true);
        const int32_t rootID = root->GetInstanceID();
        GameObject* child = world.MakeGameObject("child", true);
        child->GetTransform().SetParent(&root->GetTransform());
        std::vector<ManagedBehaviour*> scripts;
        for (const char* tag : {"a", "b", "c"})
        {
            ManagedBehaviour* b = world.AddScript(*root, behaviourtest::WalkerClass());
            static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = tag;
            g_Scene.rootScripts.push_back(b->GetInstanceID());
        }
        ManagedBehaviour* k = world.AddScript(*child, behaviourtest::WalkerClass());
        static_cast<Walker*>(static_cast<managed::Object*>(k->GetInstance()))->tag = "k";
        g_Scene.actor = row.actor;
        g_Scene.hook = row.hook;
        g_Scene.act = row.act;
        child->SetSelfActive(true);
        Walker::onCall = &OnCall;
        if (row.trigger != Trigger::Activate)
        {
            Walker::onCall = nullptr;
            root->Activate();
            world.Frame();
            Walker::onCall = &OnCall;
        }
        Calls().clear();
        switch (row.trigger)
        {
        case Trigger::Activate:
            root->Activate();
            world.Frame();
            break;
        case Trigger::Deactivate:
            world.Frame();
            // The frame's Update may have destroyed the root (a child's script destroying its
            // parent): it is looked up by its id, as a script holding it would.
            if (Object* live = FindObjectInInstanceIDMap(rootID))
                static_cast<GameObject*>(live)->Deactivate();
            break;
        case Trigger::DestroyNow:
            DestroyObjectImmediate(root);
            break;
        case Trigger::DestroyLater:
            DestroyObjectFromScripting(rootID, 0.0f);
            world.Frame();
            break;
        }
        Walker::onCall = nullptr;
        EXPECT_EQ(behaviourtest::Joined(), row.calls);
        // Destroying a component from OnDisable while its object is deactivated (also on the
        // way to its destruction) is refused.
        const bool destroys = row.act == Act::DestroySelfNow || row.act == Act::DestroyFirstNow ||
                              row.act == Act::DestroyLastNow;
        const bool refused = destroys && std::string(row.hook) == "OnDisable";
        EXPECT_EQ(behaviourtest::LogContains("Cannot destroy Component while GameObject is being activated or deactivated."),
                  refused);
        EXPECT_EQ(g_Scene.addedID != 0 && FindObjectInInstanceIDMap(g_Scene.addedID) != nullptr, row.addedLives);
        EXPECT_EQ(g_Scene.cloneID != 0 && FindObjectInInstanceIDMap(g_Scene.cloneID) != nullptr, row.cloneLives);
        if (Object* clone = FindObjectInInstanceIDMap(g_Scene.cloneID))
        {
            // A clone made while its source was being destroyed is an inactive copy whose scripts
            // wait, never half awake: they are not in the managers.
            GameObject& copy = *static_cast<GameObject*>(clone);
            for (int i = 0; i < copy.GetComponentCount(); ++i)
                if (auto* m = dynamic_cast<ManagedBehaviour*>(copy.GetComponentPtrAtIndex(i)))
                {
                    EXPECT_EQ(m->IsAddedToManager(), copy.IsActive());
                }
            DestroyObjectImmediate(clone);
        }
        // The survivors on the root each get one Update in the next frame, the others none.
        if (FindObjectInInstanceIDMap(rootID) == root && root->IsActive())
        {
            int alive = 0;
            for (int32_t id : g_Scene.rootScripts)
                if (auto* m = static_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(id)))
                    alive += m->IsAddedToManager();
            alive += FindObjectInInstanceIDMap(g_Scene.addedID) != nullptr;
            Walker::onCall = &OnCall;
            Calls().clear();
            world.Frame();
            Walker::onCall = nullptr;
            int updates = 0;
            for (const std::string& c : Calls())
                updates += c.size() > 7 && c.compare(c.size() - 7, 7, ":Update") == 0 && c != "k:Update";
            EXPECT_EQ(updates, alive);
        }
    }
}
} // namespace lifecyclewalktests

namespace lifecyclewalktests
{
namespace
{
using testsupport::ResidentBytes;
void Ignore(Walker&, ManagedBehaviour&, const char*) {}
} // namespace

// Waves of enemies made from an inactive prefab (a root and a nested child, a script on each),
// activated, each starting a coroutine and a repeating invoke, then all destroyed in one frame,
// as a wave clear does. The model: every script wakes, enables and starts once and is destroyed
// once; the clear leaves no object, call or coroutine behind; resident memory after the waves
// settles (a leak of an object, script or call per enemy would show as megabytes).
TEST(LifeCycleWalk, WaveClearsOfThousandsLeaveNothingBehind)
{
    const int kEnemies = 2000;
    const int kWaves = 6;
    behaviourtest::World world;
    GameObject* prefab = world.MakeGameObject("enemy", true);
    GameObject* part = world.MakeGameObject("turret", true);
    part->GetTransform().SetParent(&prefab->GetTransform());
    part->SetSelfActive(true);
    world.AddScript(*prefab, behaviourtest::WalkerClass());
    world.AddScript(*part, behaviourtest::WalkerClass());
    GameObject* arena = world.MakeGameObject("arena", true);
    arena->Activate();
    world.Frame();
    const size_t baseCalls = world.Delayed().GetCallCount();
    std::vector<size_t> resident;
    Walker::onCall = &Ignore;
    for (int wave = 0; wave < kWaves; ++wave)
    {
        SCOPED_TRACE(wave);
        Calls().clear();
        std::vector<int32_t> enemies;
        for (int i = 0; i < kEnemies; ++i)
        {
            GameObject* enemy = static_cast<GameObject*>(
                CloneObjectWithParent(*prefab, arena->GetTransform(), false));
            ASSERT_NE(enemy, nullptr);
            ASSERT_FALSE(enemy->IsActive());
            enemy->Activate();
            enemies.push_back(enemy->GetInstanceID());
            for (int c = 0; c < enemy->GetComponentCount(); ++c)
                if (auto* m = dynamic_cast<ManagedBehaviour*>(enemy->GetComponentPtrAtIndex(c)))
                {
                    m->StartCoroutineByName("Run", nullptr);
                    InvokeDelayed(*m, "Ping", 0.02f, 0.05f);
                }
        }
        world.Frame();
        world.Frame();
        for (int32_t id : enemies)
            EXPECT_TRUE(DestroyObjectFromScripting(id, 0.0f));
        world.Frame();
        int awake = 0, enabled = 0, started = 0, destroyed = 0, disabled = 0;
        for (const std::string& c : Calls())
        {
            awake += c == ":Awake";
            enabled += c == ":OnEnable";
            started += c == ":Start";
            disabled += c == ":OnDisable";
            destroyed += c == ":OnDestroy";
        }
        EXPECT_EQ(awake, 2 * kEnemies);
        EXPECT_EQ(enabled, 2 * kEnemies);
        EXPECT_EQ(started, 2 * kEnemies);
        EXPECT_EQ(disabled, 2 * kEnemies);
        EXPECT_EQ(destroyed, 2 * kEnemies);
        int left = 0;
        for (int32_t id : enemies)
            left += FindObjectInInstanceIDMap(id) != nullptr;
        EXPECT_EQ(left, 0);
        EXPECT_EQ(arena->GetTransform().GetChildren().size(), 0u);
        EXPECT_EQ(world.Delayed().GetCallCount(), baseCalls);
        ScriptingGarbageCollect();
        resident.push_back(ResidentBytes());
    }
    Walker::onCall = nullptr;
    // The first waves grow the pools; after them a wave costs nothing that stays.
    ASSERT_GT(resident[1], 0u);
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(double(resident.back()) - double(resident[1]), 4.0 * 1024 * 1024)
            << "resident after wave 2: " << resident[1] << ", after the last: " << resident.back();
    }
    printf("resident per wave (MB):");
    for (size_t r : resident)
        printf(" %.1f", double(r) / (1024.0 * 1024.0));
    printf("\n");
}
} // namespace lifecyclewalktests

namespace lifecyclewalktests
{
// Instantiate of a prefab (a root with a script and a nested child with one), the root active
// or not, the child active or not, with no parent, an active parent or an inactive one. The
// model: a clone's script wakes (Awake, OnEnable, then Start at the next frame) exactly when its
// object is active in the hierarchy; activating an inactive parent afterwards wakes the rest.
TEST(LifeCycleWalk, InstantiateWakesExactlyTheScriptsActiveInTheHierarchy)
{
    enum class Parent
    {
        None,
        Active,
        Inactive
    };
    struct Row
    {
        bool rootActive;
        bool childActive;
        Parent parent;
    };
    for (bool rootActive : {true, false})
        for (bool childActive : {true, false})
            for (Parent parent : {Parent::None, Parent::Active, Parent::Inactive})
            {
                const Row row{rootActive, childActive, parent};
                SCOPED_TRACE(std::string("root ") + (row.rootActive ? "active" : "inactive") + ", child " +
                             (row.childActive ? "active" : "inactive") + ", parent " +
                             (row.parent == Parent::None ? "none" : row.parent == Parent::Active ? "active" : "inactive"));
                behaviourtest::World world;
                // The prefab is kept inactive while it is built; its own flags are set last.
                GameObject* prefab = world.MakeGameObject("prefab", true);
                GameObject* part = world.MakeGameObject("part", true);
                part->GetTransform().SetParent(&prefab->GetTransform());
                ManagedBehaviour* p = world.AddScript(*prefab, behaviourtest::WalkerClass());
                ManagedBehaviour* q = world.AddScript(*part, behaviourtest::WalkerClass());
                static_cast<Walker*>(static_cast<managed::Object*>(p->GetInstance()))->tag = "p";
                static_cast<Walker*>(static_cast<managed::Object*>(q->GetInstance()))->tag = "q";
                part->SetSelfActive(row.childActive);
                GameObject* holder = world.MakeGameObject("holder", true);
                if (row.parent == Parent::Active)
                    holder->Activate();
                Walker::onCall = &Ignore;
                Calls().clear();
                GameObject* clone = nullptr;
                if (row.rootActive)
                {
                    // An active prefab: a scene object being copied, its scripts already awake.
                    prefab->Activate();
                    world.Frame();
                    Calls().clear();
                }
                clone = static_cast<GameObject*>(row.parent == Parent::None
                                                     ? CloneObject(*prefab)
                                                     : CloneObjectWithParent(*prefab, holder->GetTransform(), false));
                ASSERT_NE(clone, nullptr);
                const bool rootLive = row.rootActive && row.parent != Parent::Inactive;
                const bool childLive = rootLive && row.childActive;
                // The clones' scripts have no tag (the tag is not a serialized field): count them.
                auto count = [](const char* what) {
                    int n = 0;
                    for (const std::string& c : Calls())
                        n += c == std::string(":") + what;
                    return n;
                };
                EXPECT_EQ(count("Awake"), int(rootLive) + int(childLive));
                EXPECT_EQ(count("OnEnable"), int(rootLive) + int(childLive));
                EXPECT_EQ(clone->IsActive(), rootLive);
                world.Frame();
                EXPECT_EQ(count("Start"), int(rootLive) + int(childLive));
                if (row.parent == Parent::Inactive && row.rootActive)
                {
                    Calls().clear();
                    holder->Activate();
                    EXPECT_EQ(count("Awake"), 1 + int(row.childActive));
                    EXPECT_EQ(count("OnEnable"), 1 + int(row.childActive));
                }
                Walker::onCall = nullptr;
                DestroyObjectImmediate(clone);
            }
}
} // namespace lifecyclewalktests
