#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace messagewalktests
{
using behaviourtest::Calls;
using behaviourtest::Walker;

// What a receiver does when the message reaches it, as scripts do from a message handler.
enum class Act
{
    None,
    DestroySelfNow,       // DestroyImmediate(this)
    DestroyFirstNow,      // DestroyImmediate of the object's first receiver (already reached)
    DestroyLastNow,       // DestroyImmediate of the object's last receiver (not yet reached)
    AddReceiver,          // AddComponent of another receiver (every receiver, up to a bound)
    DestroySelfLater,     // Destroy(this): gone at the end of the frame
    DestroyChildNow,      // DestroyImmediate of the second child (not yet reached)
    DestroySelfAndFirst,  // both of the above: this and the first receiver
    DestroyOwnerNow,      // DestroyImmediate of its own game object
};

struct Scene
{
    behaviourtest::World* world = nullptr;
    GameObject* root = nullptr;
    std::vector<GameObject*> children;
    std::vector<ManagedBehaviour*> rootScripts;
    std::vector<int32_t> rootScriptIDs;
    std::string actor; // the tag of the receiver that acts
    Act act = Act::None;
    int added = 0;
    bool once = false; // the action runs at the actor's first call only
};
Scene g_Scene;

ManagedBehaviour* AddWalker(GameObject& go, const std::string& tag)
{
    ManagedBehaviour* b = g_Scene.world->AddScript(go, behaviourtest::WalkerClass());
    static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = tag;
    return b;
}

void DestroyIfAlive(int32_t id)
{
    if (Object* o = FindObjectInInstanceIDMap(id))
        DestroyObjectImmediate(o);
}

void OnHit(Walker& self, ManagedBehaviour& native)
{
    const bool adding = g_Scene.act == Act::AddReceiver;
    if (!adding && self.tag != g_Scene.actor)
        return;
    if (g_Scene.once)
    {
        if (g_Scene.added != 0)
            return;
        g_Scene.added = 1;
    }
    switch (g_Scene.act)
    {
    case Act::None:
        break;
    case Act::DestroySelfNow:
        DestroyObjectImmediate(&native);
        break;
    case Act::DestroyFirstNow:
        DestroyIfAlive(g_Scene.rootScriptIDs.front());
        break;
    case Act::DestroyLastNow:
        DestroyIfAlive(g_Scene.rootScriptIDs.back());
        break;
    case Act::AddReceiver:
        // Each added receiver is reached and adds one more: the bound ends the chain.
        if (g_Scene.added < 20)
        {
            ++g_Scene.added;
            AddWalker(*native.GetGameObjectPtr(), "added" + std::to_string(g_Scene.added));
        }
        break;
    case Act::DestroySelfLater:
        DestroyObjectFromScripting(native.GetInstanceID(), 0.0f);
        break;
    case Act::DestroyChildNow:
        DestroyObjectImmediate(g_Scene.children[1]);
        break;
    case Act::DestroyOwnerNow:
        DestroyObjectImmediate(native.GetGameObjectPtr());
        break;
    case Act::DestroySelfAndFirst:
        DestroyIfAlive(g_Scene.rootScriptIDs.front());
        DestroyObjectImmediate(&native);
        break;
    }
}

std::string AddedReceivers()
{
    std::string out;
    for (int i = 1; i <= 20; ++i)
        out += " added" + std::to_string(i) + ":Hit";
    return out;
}

std::string Joined()
{
    return behaviourtest::Joined();
}

// The model: a send reaches, once each and in component order, every receiver the object has
// when its turn comes: one removed before its turn is not reached, one another removed moves
// none out of its turn, one added during the send is reached. A broadcast then does the same for each child that still exists, in
// child order. The engine's own send of a message to an object's components holds to the same.
// Rows: the acting receiver and what it does, for SendMessage and BroadcastMessage.
TEST(MessageWalk, SendAndBroadcastReachEachReceiverOnceWhateverTheOthersDestroy)
{
    struct Row
    {
        const char* what;
        const char* actor;
        Act act;
        int send; // 0 SendMessage, 1 BroadcastMessage, 2 the engine's own send of a message
        std::string reached;
    };
    // Receivers added during the send are reached (each of them adds one more, up to the bound).
    const std::string kAddedReached = "a:Hit b:Hit c:Hit" + AddedReceivers();
    const std::string kAddedBroadcast = kAddedReached + " k0:Hit k1:Hit k2:Hit";
    const Row rows[] = {
        {"nothing done", "a", Act::None, 0, "a:Hit b:Hit c:Hit"},
        {"first destroys itself at once", "a", Act::DestroySelfNow, 0, "a:Hit b:Hit c:Hit"},
        {"middle destroys itself at once", "b", Act::DestroySelfNow, 0, "a:Hit b:Hit c:Hit"},
        {"last destroys itself at once", "c", Act::DestroySelfNow, 0, "a:Hit b:Hit c:Hit"},
        {"middle destroys the first at once", "b", Act::DestroyFirstNow, 0, "a:Hit b:Hit c:Hit"},
        {"middle destroys itself and the first", "b", Act::DestroySelfAndFirst, 0, "a:Hit b:Hit c:Hit"},
        {"first destroys the last at once", "a", Act::DestroyLastNow, 0, "a:Hit b:Hit"},
        {"each adds a receiver", "a", Act::AddReceiver, 0, kAddedReached},
        {"first destroys itself later", "a", Act::DestroySelfLater, 0, "a:Hit b:Hit c:Hit"},
        {"engine message, first destroys itself at once", "a", Act::DestroySelfNow, 2, "a:Hit b:Hit c:Hit"},
        {"engine message, middle destroys the first at once", "b", Act::DestroyFirstNow, 2, "a:Hit b:Hit c:Hit"},
        {"engine message, middle destroys itself and the first", "b", Act::DestroySelfAndFirst, 2,
         "a:Hit b:Hit c:Hit"},
        {"engine message, first destroys the last at once", "a", Act::DestroyLastNow, 2, "a:Hit b:Hit"},
        {"engine message, each adds a receiver", "a", Act::AddReceiver, 2, kAddedReached},
        {"engine message, first destroys its game object", "a", Act::DestroyOwnerNow, 2, "a:Hit"},
        {"first destroys its game object", "a", Act::DestroyOwnerNow, 0, "a:Hit"},
        {"broadcast, first destroys its game object", "a", Act::DestroyOwnerNow, 1, "a:Hit"},
        {"broadcast, first destroys itself at once", "a", Act::DestroySelfNow, 1,
         "a:Hit b:Hit c:Hit k0:Hit k1:Hit k2:Hit"},
        {"broadcast, a child destroys itself at once", "k0", Act::DestroySelfNow, 1,
         "a:Hit b:Hit c:Hit k0:Hit k1:Hit k2:Hit"},
        {"broadcast, first destroys the second child", "a", Act::DestroyChildNow, 1,
         "a:Hit b:Hit c:Hit k0:Hit k2:Hit"},
        {"broadcast, first child destroys the second child", "k0", Act::DestroyChildNow, 1,
         "a:Hit b:Hit c:Hit k0:Hit k2:Hit"},
        {"broadcast, each adds a receiver", "a", Act::AddReceiver, 1, kAddedBroadcast},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        g_Scene = Scene();
        g_Scene.world = &world;
        g_Scene.root = world.MakeGameObject("root", true);
        const int32_t rootID = g_Scene.root->GetInstanceID();
        for (const char* tag : {"a", "b", "c"})
        {
            g_Scene.rootScripts.push_back(AddWalker(*g_Scene.root, tag));
            g_Scene.rootScriptIDs.push_back(g_Scene.rootScripts.back()->GetInstanceID());
        }
        for (int i = 0; i < 3; ++i)
        {
            GameObject* child = world.MakeGameObject(("child" + std::to_string(i)).c_str(), true);
            child->GetTransform().SetParent(&g_Scene.root->GetTransform());
            AddWalker(*child, "k" + std::to_string(i));
            g_Scene.children.push_back(child);
        }
        g_Scene.root->Activate();
        for (GameObject* child : g_Scene.children)
            child->Activate();
        world.Frame();
        Calls().clear();
        g_Scene.actor = row.actor;
        g_Scene.act = row.act;
        Walker::onHit = &OnHit;
        MessageData none;
        if (row.send == 2)
            g_Scene.root->SendMessage(Messages::kOnTransformParentChanged, none);
        else
        {
            EXPECT_TRUE(row.send == 1 ? BroadcastMessage(*g_Scene.root, "Hit", nullptr)
                                      : SendMessage(*g_Scene.root, "Hit", nullptr));
        }
        Walker::onHit = nullptr;
        EXPECT_EQ(Joined(), row.reached);
        // A second send reaches exactly the receivers left (and those added).
        if (FindObjectInInstanceIDMap(rootID) != g_Scene.root)
            continue;
        Calls().clear();
        world.Frame();
        SendMessage(*g_Scene.root, "Hit", nullptr);
        int expectedAfter = 0;
        for (int i = 0; i < g_Scene.root->GetComponentCount(); ++i)
            expectedAfter += dynamic_cast<ManagedBehaviour*>(g_Scene.root->GetComponentPtrAtIndex(i)) != nullptr;
        EXPECT_EQ(int(Calls().size()), expectedAfter);
    }
}
} // namespace messagewalktests

namespace messagewalktests
{
namespace
{
struct DestroyRow
{
    const char* what;
    const char* actor;
    Act act; // DestroySelfNow, DestroyFirstNow, DestroyOwnerNow or DestroyChildNow (the second child)
    bool script = false; // Destroy(the root's first script) instead of Destroy(root)
};
const DestroyRow* g_DestroyRow = nullptr;
bool g_DestroyActed = false;

void OnDisableAct(Walker& self, ManagedBehaviour& native, const char* name)
{
    if (g_DestroyActed || std::string(name) != "OnDisable" || self.tag != g_DestroyRow->actor)
        return;
    g_DestroyActed = true;
    switch (g_DestroyRow->act)
    {
    case Act::DestroySelfNow:
        DestroyObjectImmediate(&native);
        break;
    case Act::DestroyFirstNow:
        DestroyIfAlive(g_Scene.rootScriptIDs.front());
        break;
    case Act::DestroyOwnerNow:
        DestroyObjectImmediate(native.GetGameObjectPtr());
        break;
    case Act::DestroyChildNow:
        DestroyObjectImmediate(g_Scene.children[1]);
        break;
    default:
        break;
    }
}
} // namespace

// Destroy(gameObject) disables the object's and its children's scripts at once (none is left
// enabled when the call returns) and destroys them at the end of the frame. Rows: a script's OnDisable, called by that disabling, destroys
// itself, an earlier script, its own game object or a child not yet reached. The model: every
// script gets OnDisable once and OnDestroy once, whatever the others destroy, and nothing is
// left after the frame.
TEST(MessageWalk, DestroyLaterDisablesEveryScriptOnceWhateverTheirOnDisableDestroys)
{
    const DestroyRow rows[] = {
        {"root script destroys itself", "a", Act::DestroySelfNow},
        {"root script destroys the first", "b", Act::DestroyFirstNow},
        {"child destroys its game object", "k0", Act::DestroyOwnerNow},
        {"child destroys the next child", "k0", Act::DestroyChildNow},
        {"root script destroys the next child", "c", Act::DestroyChildNow},
        {"middle child destroys its game object", "k1", Act::DestroyOwnerNow},
        {"a destroyed script destroys itself", "a", Act::DestroySelfNow, true},
        {"a destroyed script destroys its game object", "a", Act::DestroyOwnerNow, true},
    };
    for (const DestroyRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        g_Scene = Scene();
        g_Scene.world = &world;
        g_Scene.root = world.MakeGameObject("root", true);
        std::vector<int32_t> all;
        for (const char* tag : {"a", "b", "c"})
        {
            g_Scene.rootScripts.push_back(AddWalker(*g_Scene.root, tag));
            g_Scene.rootScriptIDs.push_back(g_Scene.rootScripts.back()->GetInstanceID());
            all.push_back(g_Scene.rootScriptIDs.back());
        }
        for (int i = 0; i < 3; ++i)
        {
            GameObject* child = world.MakeGameObject(("child" + std::to_string(i)).c_str(), true);
            child->GetTransform().SetParent(&g_Scene.root->GetTransform());
            all.push_back(AddWalker(*child, "k" + std::to_string(i))->GetInstanceID());
            g_Scene.children.push_back(child);
        }
        g_Scene.root->Activate();
        for (GameObject* child : g_Scene.children)
            child->Activate();
        world.Frame();
        Calls().clear();
        g_DestroyRow = &row;
        g_DestroyActed = false;
        Walker::onCall = &OnDisableAct;
        EXPECT_TRUE(DestroyObjectFromScripting(row.script ? g_Scene.rootScriptIDs.front() : g_Scene.root->GetInstanceID(),
                                               0.0f));
        // At once: every script still there is disabled.
        int enabledLeft = 0;
        for (int32_t id : all)
            if (auto* b = static_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(id)))
                enabledLeft += b->GetEnabled();
        // Destroying its game object from the script's OnDisable takes all six.
        EXPECT_EQ(enabledLeft, row.script && row.act != Act::DestroyOwnerNow ? 5 : 0);
        world.Frame();
        Walker::onCall = nullptr;
        EXPECT_TRUE(g_DestroyActed);
        if (row.script && row.act != Act::DestroyOwnerNow)
        {
            std::vector<std::string> ofA;
            for (const std::string& c : Calls())
                if (c.rfind("a:", 0) == 0)
                    ofA.push_back(c);
            EXPECT_EQ(ofA, (std::vector<std::string>{"a:OnDisable", "a:OnDestroy"}));
            EXPECT_EQ(FindObjectInInstanceIDMap(g_Scene.rootScriptIDs.front()), nullptr);
            continue;
        }
        for (const char* tag : {"a", "b", "c", "k0", "k1", "k2"})
        {
            int disabled = 0, destroyed = 0;
            for (const std::string& c : Calls())
            {
                disabled += c == std::string(tag) + ":OnDisable";
                destroyed += c == std::string(tag) + ":OnDestroy";
            }
            EXPECT_EQ(disabled, 1) << tag;
            EXPECT_EQ(destroyed, 1) << tag;
        }
        for (int32_t id : all)
            EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    }
    g_DestroyRow = nullptr;
}
} // namespace messagewalktests

namespace messagewalktests
{
// The engine's broadcast of a parent change (a script's OnTransformParentChanged) down a
// reparented root: root scripts a, b, c, then the children k0, k1, k2. Rows: a receiver destroys
// its own game object (the root's or a child's), a child not yet reached, or the root from a
// child (an ancestor on the broadcast's way). The model: each script that still exists at its
// turn is reached once; a destroyed object's subtree is not walked.
TEST(MessageWalk, ParentChangeBroadcastSkipsWhatItsReceiversDestroy)
{
    struct Row
    {
        const char* what;
        const char* actor;
        Act act;
        const char* reached;
    };
    const Row rows[] = {
        {"nothing done", "a", Act::None, "a:Hit b:Hit c:Hit k0:Hit k1:Hit k2:Hit"},
        {"first child destroys its game object", "k0", Act::DestroyOwnerNow, "a:Hit b:Hit c:Hit k0:Hit k1:Hit k2:Hit"},
        {"middle child destroys its game object", "k1", Act::DestroyOwnerNow, "a:Hit b:Hit c:Hit k0:Hit k1:Hit k2:Hit"},
        {"root script destroys the second child", "a", Act::DestroyChildNow, "a:Hit b:Hit c:Hit k0:Hit k2:Hit"},
        {"first child destroys the second child", "k0", Act::DestroyChildNow, "a:Hit b:Hit c:Hit k0:Hit k2:Hit"},
        {"root script destroys the root", "a", Act::DestroyOwnerNow, "a:Hit"},
        {"root script destroys itself", "a", Act::DestroySelfNow, "a:Hit b:Hit c:Hit k0:Hit k1:Hit k2:Hit"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        g_Scene = Scene();
        g_Scene.world = &world;
        GameObject* holder = world.MakeGameObject("holder", true);
        holder->Activate();
        g_Scene.root = world.MakeGameObject("root", true);
        const int32_t rootID = g_Scene.root->GetInstanceID();
        for (const char* tag : {"a", "b", "c"})
        {
            g_Scene.rootScripts.push_back(AddWalker(*g_Scene.root, tag));
            g_Scene.rootScriptIDs.push_back(g_Scene.rootScripts.back()->GetInstanceID());
        }
        for (int i = 0; i < 3; ++i)
        {
            GameObject* child = world.MakeGameObject(("child" + std::to_string(i)).c_str(), true);
            child->GetTransform().SetParent(&g_Scene.root->GetTransform());
            AddWalker(*child, "k" + std::to_string(i));
            g_Scene.children.push_back(child);
        }
        g_Scene.root->Activate();
        for (GameObject* child : g_Scene.children)
            child->Activate();
        world.Frame();
        Calls().clear();
        g_Scene.actor = row.actor;
        g_Scene.act = row.act;
        g_Scene.once = true;
        Walker::onHit = &OnHit;
        g_Scene.root->GetTransform().SetParent(&holder->GetTransform());
        Walker::onHit = nullptr;
        EXPECT_EQ(Joined(), row.reached);
        if (FindObjectInInstanceIDMap(rootID) == g_Scene.root)
        {
            EXPECT_EQ(g_Scene.root->GetTransform().GetParent(), &holder->GetTransform());
        }
    }
}
} // namespace messagewalktests

namespace messagewalktests
{
using behaviourtest::HierarchyWatcher;

enum class Gone
{
    Moved, // the object being reparented (its child with it)
    From,  // its old parent (the moved object with it while still its child)
    To,    // its new parent (the moved object with it once its child)
};

struct Move
{
    GameObject* objects[3] = {}; // moved, from, to
    int32_t ids[3] = {};
    const char* actor = "";
    const char* message = "";
    Gone gone = Gone::Moved;
    bool done = false;
};
Move g_Move;

void DestroyOnMessage(HierarchyWatcher& self, ManagedBehaviour&, const char* name)
{
    if (g_Move.done || self.tag != g_Move.actor || std::string(name) != g_Move.message)
        return;
    g_Move.done = true;
    DestroyIfAlive(g_Move.ids[int(g_Move.gone)]);
}

HierarchyWatcher* AddWatcher(behaviourtest::World& world, GameObject& go, const char* tag)
{
    ManagedBehaviour* b = world.AddScript(go, behaviourtest::HierarchyWatcherClass());
    HierarchyWatcher* w = static_cast<HierarchyWatcher*>(static_cast<managed::Object*>(b->GetInstance()));
    w->tag = tag;
    return w;
}

// A reparenting tells scripts four times over (the moved subtree before and after the move, the
// old and the new parent's children changed, and the subtree's OnEnable when the move wakes it),
// and each receiver may destroy the moved object, its old parent or its new parent. Objects: the
// moved object m with a child leaf, under `from` (or a root), moved under `to` (or to be a root).
// The model: a destroyed object is not used nor told anything after; a move whose object or new
// parent is gone before it is made does not happen (false); every survivor keeps a consistent
// place (parent and children lists agree) and the next frame runs.
TEST(MessageWalk, ReparentingGoesOnOnlyWithWhatItsReceiversLeft)
{
    struct Row
    {
        const char* what;
        bool fromRoot;     // m starts as a root
        bool toRoot;       // m is moved to be a root
        bool fromInactive; // `from` is inactive: the move under `to` wakes m and leaf
        const char* actor;
        const char* message;
        Gone gone;
        const char* calls;
        bool answer;       // what SetParent answers
        const char* after; // m's parent's name afterwards ("" a root, "gone" destroyed)
    };
    const char* kAll = "m:Before leaf:Before m:Parent leaf:Parent from:Children to:Children";
    const Row rows[] = {
        {"nothing done", false, false, false, "", "", Gone::Moved, kAll, true, "to"},
        {"before: m destroys itself", false, false, false, "m", "Before", Gone::Moved, "m:Before from:Children", false, "gone"},
        {"before: m destroys its old parent", false, false, false, "m", "Before", Gone::From, "m:Before", false, "gone"},
        {"before: m destroys its new parent", false, false, false, "m", "Before", Gone::To, "m:Before leaf:Before", false, "from"},
        {"before: leaf destroys the new parent", false, false, false, "leaf", "Before", Gone::To, "m:Before leaf:Before", false, "from"},
        {"parent: m destroys itself", false, false, false, "m", "Parent", Gone::Moved,
         "m:Before leaf:Before m:Parent to:Children from:Children to:Children", true, "gone"},
        {"parent: m destroys its old parent", false, false, false, "m", "Parent", Gone::From,
         "m:Before leaf:Before m:Parent leaf:Parent to:Children", true, "to"},
        {"parent: leaf destroys the new parent", false, false, false, "leaf", "Parent", Gone::To,
         "m:Before leaf:Before m:Parent leaf:Parent from:Children", true, "gone"},
        {"old parent's children: it destroys m", false, false, false, "from", "Children", Gone::Moved,
         "m:Before leaf:Before m:Parent leaf:Parent from:Children to:Children to:Children", true, "gone"},
        {"old parent's children: it destroys itself", false, false, false, "from", "Children", Gone::From,
         kAll, true, "to"},
        {"old parent's children: it destroys the new parent", false, false, false, "from", "Children", Gone::To,
         "m:Before leaf:Before m:Parent leaf:Parent from:Children", true, "gone"},
        {"new parent's children: it destroys m", false, false, false, "to", "Children", Gone::Moved,
         "m:Before leaf:Before m:Parent leaf:Parent from:Children to:Children to:Children", true, "gone"},
        {"to a root, parent: m destroys itself", false, true, false, "m", "Parent", Gone::Moved,
         "m:Before leaf:Before m:Parent from:Children", true, "gone"},
        {"to a root, parent: m destroys its old parent", false, true, false, "m", "Parent", Gone::From,
         "m:Before leaf:Before m:Parent leaf:Parent", true, ""},
        {"to a root, old parent's children: it destroys m", false, true, false, "from", "Children", Gone::Moved,
         "m:Before leaf:Before m:Parent leaf:Parent from:Children", true, "gone"},
        {"from a root, before: m destroys the new parent", true, false, false, "m", "Before", Gone::To,
         "m:Before leaf:Before", false, ""},
        {"from a root, parent: m destroys itself", true, false, false, "m", "Parent", Gone::Moved,
         "m:Before leaf:Before m:Parent to:Children to:Children", true, "gone"},
        {"from a root, parent: leaf destroys the new parent", true, false, false, "leaf", "Parent", Gone::To,
         "m:Before leaf:Before m:Parent leaf:Parent", true, "gone"},
        {"woken by the move, enable: m destroys itself", false, false, true, "m", "Enable", Gone::Moved,
         "m:Before leaf:Before m:Enable to:Children from:Children to:Children", true, "gone"},
        {"woken by the move, enable: leaf destroys the new parent", false, false, true, "leaf", "Enable", Gone::To,
         "m:Before leaf:Before m:Enable leaf:Enable from:Children", true, "gone"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        g_Scene = Scene();
        g_Scene.world = &world;
        g_Move = Move();
        GameObject* from = world.MakeGameObject("from", true);
        GameObject* to = world.MakeGameObject("to", true);
        GameObject* moved = world.MakeGameObject("m", true);
        GameObject* leaf = world.MakeGameObject("leaf", true);
        leaf->GetTransform().SetParent(&moved->GetTransform());
        if (!row.fromRoot)
            moved->GetTransform().SetParent(&from->GetTransform());
        AddWatcher(world, *from, "from");
        AddWatcher(world, *to, "to");
        AddWatcher(world, *moved, "m");
        AddWatcher(world, *leaf, "leaf");
        leaf->SetSelfActive(true);
        if (row.fromRoot)
            moved->Activate();
        else
            moved->SetSelfActive(true);
        if (!row.fromInactive)
            from->Activate();
        to->Activate();
        world.Frame();
        g_Move.objects[0] = moved;
        g_Move.objects[1] = from;
        g_Move.objects[2] = to;
        for (int i = 0; i < 3; ++i)
            g_Move.ids[i] = g_Move.objects[i]->GetInstanceID();
        const int32_t leafID = leaf->GetInstanceID();
        // Only compared once m may be gone: a destroyed object's address is not read.
        const Transform* const movedTransform = &moved->GetTransform();
        g_Move.actor = row.actor;
        g_Move.message = row.message;
        g_Move.gone = row.gone;
        Calls().clear();
        HierarchyWatcher::onMessage = &DestroyOnMessage;
        const bool answer = moved->GetTransform().SetParent(row.toRoot ? nullptr : &to->GetTransform());
        HierarchyWatcher::onMessage = nullptr;
        EXPECT_EQ(Joined(), row.calls);
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(g_Move.done, *row.actor != 0);
        auto live = [](int i) { return FindObjectInInstanceIDMap(g_Move.ids[i]) == g_Move.objects[i]; };
        std::string after = "gone";
        if (live(0))
        {
            Transform* parent = moved->GetTransform().GetParent();
            after = parent != nullptr ? parent->GetGameObjectName() : "";
            // The child came along and the lists agree with the parent links.
            EXPECT_EQ(FindObjectInInstanceIDMap(leafID), static_cast<Object*>(leaf));
            EXPECT_EQ(leaf->GetTransform().GetParent(), &moved->GetTransform());
        }
        EXPECT_EQ(after, row.after);
        for (int i = 1; i < 3; ++i)
        {
            if (!live(i))
                continue;
            const auto& children = g_Move.objects[i]->GetTransform().GetChildren();
            const bool holds = std::find(children.begin(), children.end(), movedTransform) != children.end();
            EXPECT_EQ(holds, after == g_Move.objects[i]->GetName()) << g_Move.objects[i]->GetName();
        }
        world.Frame();
        for (int i = 0; i < 3; ++i)
            DestroyIfAlive(g_Move.ids[i]);
    }
}
} // namespace messagewalktests

namespace messagewalktests
{
using UI::RectTransform;

struct Resize
{
    const char* actor = "";
    int32_t victim = 0;
    bool done = false;
};
Resize g_Resize;

void DestroyOnDimensions(HierarchyWatcher& self, ManagedBehaviour&, const char* name)
{
    if (g_Resize.done || self.tag != g_Resize.actor || std::string(name) != "Dims")
        return;
    g_Resize.done = true;
    DestroyIfAlive(g_Resize.victim);
}

// A resized rect tells each rect below it whose rect changed, each after its own children, and
// each receiver may destroy any object of the tree: itself, its parent (still on the way down),
// the root, a sibling or a child not reached yet. Tree: root > mid > leaf and root > sib >
// sibkid, the children stretched over their parents. The model: a destroyed object is neither
// read nor told after; every survivor whose rect changed is told once (and a parent that lost a
// child is told its children changed).
TEST(MessageWalk, RectResizeGoesOnOnlyWithWhatItsReceiversLeft)
{
    struct Row
    {
        const char* what;
        const char* actor;
        const char* victim;
        const char* calls;
    };
    const Row rows[] = {
        {"nothing done", "", "", "leaf:Dims mid:Dims sibkid:Dims sib:Dims root:Dims"},
        {"leaf destroys itself", "leaf", "leaf", "leaf:Dims mid:Children mid:Dims sibkid:Dims sib:Dims root:Dims"},
        {"leaf destroys its parent", "leaf", "mid", "leaf:Dims root:Children sibkid:Dims sib:Dims root:Dims"},
        {"leaf destroys the root", "leaf", "root", "leaf:Dims"},
        {"leaf destroys a sibling of its parent", "leaf", "sib", "leaf:Dims root:Children mid:Dims root:Dims"},
        {"leaf destroys a child not reached", "leaf", "sibkid", "leaf:Dims sib:Children mid:Dims sib:Dims root:Dims"},
        {"mid destroys the root", "mid", "root", "leaf:Dims mid:Dims"},
        {"mid destroys its sibling", "mid", "sib", "leaf:Dims mid:Dims root:Children root:Dims"},
        {"sibkid destroys its parent", "sibkid", "sib", "leaf:Dims mid:Dims sibkid:Dims root:Children root:Dims"},
        {"sibkid destroys the root", "sibkid", "root", "leaf:Dims mid:Dims sibkid:Dims"},
        {"the root destroys itself", "root", "root", "leaf:Dims mid:Dims sibkid:Dims sib:Dims root:Dims"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        const char* names[] = {"root", "mid", "leaf", "sib", "sibkid"};
        const int parents[] = {-1, 0, 1, 0, 3};
        GameObject* objects[5] = {};
        int32_t ids[5] = {};
        for (int i = 0; i < 5; ++i)
        {
            objects[i] = CreateGameObjectWithComponents(names[i], "RectTransform", nullptr);
            ids[i] = objects[i]->GetInstanceID();
            auto& rect = static_cast<RectTransform&>(objects[i]->GetTransform());
            if (parents[i] >= 0)
            {
                rect.SetParent(&objects[parents[i]]->GetTransform());
                rect.SetAnchorMin(Vector2f(0, 0));
                rect.SetAnchorMax(Vector2f(1, 1));
                rect.SetSizeDelta(Vector2f(0, 0));
            }
            AddWatcher(world, *objects[i], names[i]);
        }
        world.Frame();
        g_Resize = Resize();
        g_Resize.actor = row.actor;
        for (int i = 0; i < 5; ++i)
            if (std::string(names[i]) == row.victim)
                g_Resize.victim = ids[i];
        Calls().clear();
        HierarchyWatcher::onMessage = &DestroyOnDimensions;
        static_cast<RectTransform&>(objects[0]->GetTransform()).SetSizeDelta(Vector2f(200, 120));
        HierarchyWatcher::onMessage = nullptr;
        EXPECT_EQ(Joined(), row.calls);
        EXPECT_EQ(g_Resize.done, *row.actor != 0);
        // The survivors' rects follow the new size and the next frame runs.
        for (int i = 1; i < 5; ++i)
            if (FindObjectInInstanceIDMap(ids[i]) == objects[i] && FindObjectInInstanceIDMap(ids[0]) == objects[0])
            {
                EXPECT_EQ(static_cast<RectTransform&>(objects[i]->GetTransform()).GetRect().width, 200.0f) << names[i];
            }
        world.Frame();
        for (int32_t id : ids)
            DestroyIfAlive(id);
    }
}
} // namespace messagewalktests
