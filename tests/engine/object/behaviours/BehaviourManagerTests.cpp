#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"

namespace
{
std::vector<std::string> g_Calls;

// A behaviour that joins all three managers in its queue and records its calls.
class RecordingBehaviour : public Behaviour
{
public:
    RecordingBehaviour(const char* name, int32_t queue)
        : Behaviour(kMemBaseObject), name(name), queue(queue), updateNode(this), fixedNode(this), lateNode(this)
    {
    }
    const Type* GetTypeRecord() const override { return &TypeStorage::Camera; }
    void AddToManager() override
    {
        GetBehaviourManager().AddBehaviour(updateNode, queue);
        GetFixedBehaviourManager().AddBehaviour(fixedNode, queue);
        GetLateBehaviourManager().AddBehaviour(lateNode, queue);
    }
    void RemoveFromManager() override
    {
        GetBehaviourManager().RemoveBehaviour(updateNode);
        GetFixedBehaviourManager().RemoveBehaviour(fixedNode);
        GetLateBehaviourManager().RemoveBehaviour(lateNode);
    }
    void Update() override
    {
        g_Calls.push_back(name);
        if (onUpdate != nullptr)
            onUpdate(this);
    }
    void FixedUpdate() override { g_Calls.push_back("fixed:" + name); }
    void LateUpdate() override { g_Calls.push_back("late:" + name); }
    // Joins the managers as an enabled behaviour of an active game object does.
    void Join() { UpdateManagerState(true); }

    std::string name;
    int32_t queue;
    BehaviourListNode updateNode;
    BehaviourListNode fixedNode;
    BehaviourListNode lateNode;
    void (*onUpdate)(RecordingBehaviour* self) = nullptr;
    RecordingBehaviour* other = nullptr;
};

class BehaviourManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        // The class initialiser made them at start-up; each test starts from fresh ones.
        DestroyBehaviourManagers();
        CreateBehaviourManagers();
    }
    void TearDown() override
    {
        for (RecordingBehaviour* b : made)
            QUARN_DELETE(b, kMemBaseObject);
    }
    RecordingBehaviour* Make(const char* name, int32_t queue)
    {
        RecordingBehaviour* b = QUARN_NEW(RecordingBehaviour, kMemBaseObject)(name, queue);
        made.push_back(b);
        return b;
    }
    static std::vector<std::string> Frame()
    {
        g_Calls.clear();
        GetBehaviourManager().Update();
        return g_Calls;
    }
    std::vector<RecordingBehaviour*> made;
};
typedef std::vector<std::string> Names;
} // namespace

TEST_F(BehaviourManagerTest, QueuesRunInAscendingOrderAndKeepAddOrderWithin)
{
    Make("b0", 0)->Join();
    Make("a5", 5)->Join();
    Make("c-1", -1)->Join();
    Make("d0", 0)->Join();
    EXPECT_EQ(Frame(), (Names{"c-1", "b0", "d0", "a5"}));
    // The order survives across frames.
    EXPECT_EQ(Frame(), (Names{"c-1", "b0", "d0", "a5"}));
    EXPECT_EQ(GetBehaviourManager().QueueCount(), 3);
}

TEST_F(BehaviourManagerTest, DisabledDuringItsOwnUpdateIsNotCalledAgain)
{
    RecordingBehaviour* a = Make("a", 0);
    RecordingBehaviour* b = Make("b", 0);
    a->Join();
    b->Join();
    a->onUpdate = [](RecordingBehaviour* self) { self->RemoveFromManagers(); };
    EXPECT_EQ(Frame(), (Names{"a", "b"}));
    EXPECT_FALSE(a->IsAddedToManager());
    EXPECT_EQ(Frame(), (Names{"b"}));
}

TEST_F(BehaviourManagerTest, RemovedBeforeItsTurnIsSkippedAndAddedDuringUpdateWaitsOneFrame)
{
    RecordingBehaviour* a = Make("a", 0);
    RecordingBehaviour* b = Make("b", 0);
    RecordingBehaviour* c = Make("c", 0);
    RecordingBehaviour* late = Make("late", -5);
    a->Join();
    b->Join();
    c->Join();
    a->other = b;
    a->onUpdate = [](RecordingBehaviour* self) {
        self->other->RemoveFromManagers();
        self->onUpdate = nullptr;
    };
    c->other = late;
    c->onUpdate = [](RecordingBehaviour* self) {
        self->other->Join(); // a queue before the current one: pending until the next update
        self->onUpdate = nullptr;
    };
    EXPECT_EQ(Frame(), (Names{"a", "c"}));
    EXPECT_EQ(GetBehaviourManager().CountPending(-5), 1);
    EXPECT_EQ(Frame(), (Names{"late", "a", "c"}));
    EXPECT_EQ(GetBehaviourManager().CountActive(-5), 1);
    EXPECT_EQ(GetBehaviourManager().CountPending(-5), 0);
}

TEST_F(BehaviourManagerTest, EachManagerCallsItsOwnOperation)
{
    Make("x", 0)->Join();
    Make("w", -1)->Join();
    g_Calls.clear();
    GetFixedBehaviourManager().Update();
    GetLateBehaviourManager().Update();
    EXPECT_EQ(g_Calls, (Names{"fixed:w", "fixed:x", "late:w", "late:x"}));
}

TEST_F(BehaviourManagerTest, RegistrationRuleFollowsEnabledFlagAndActiveState)
{
    RecordingBehaviour* b = Make("b", 0);
    EXPECT_TRUE(b->GetEnabled());
    EXPECT_TRUE(b->HasEnabledFlag());
    // No game object: never active, so enabling does not register.
    b->SetEnabled(false);
    b->SetEnabled(true);
    EXPECT_FALSE(b->IsAddedToManager());
    b->UpdateManagerState(true);
    EXPECT_TRUE(b->IsAddedToManager());
    b->UpdateManagerState(true); // already added: nothing
    EXPECT_EQ(GetBehaviourManager().CountPending(0), 1);
    b->SetEnabled(false); // the owner is not active: leaves the managers
    EXPECT_FALSE(b->IsAddedToManager());
    EXPECT_EQ(GetBehaviourManager().CountPending(0), 0);
    b->UpdateManagerState(true); // disabled: does not belong
    EXPECT_FALSE(b->IsAddedToManager());
    b->Deactivate(0);
    EXPECT_FALSE(b->IsAddedToManager());
}

TEST_F(BehaviourManagerTest, DestroyingAManagerUnlinksItsBehaviours)
{
    RecordingBehaviour* b = Make("b", 3);
    b->Join();
    DestroyBehaviourManagers();
    EXPECT_FALSE(b->updateNode.IsInList());
    CreateBehaviourManagers();
}

#include "engine/object/GameObject.h"

TEST_F(BehaviourManagerTest, GameObjectActivationDrivesRegistration)
{
    GameObject* go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(go);
    go->SetSelfActive(true);
    go->Activate();
    ASSERT_TRUE(go->IsActive());

    RecordingBehaviour* b = Make("b", 0);
    go->AddComponentInternal(b); // attaching runs PostLoad, which applies the rule
    EXPECT_TRUE(b->IsAddedToManager());
    EXPECT_EQ(Frame(), (Names{"b"}));

    go->Deactivate();
    EXPECT_FALSE(b->IsAddedToManager());
    EXPECT_TRUE(Frame().empty());

    b->SetEnabled(false);
    go->Activate();
    EXPECT_FALSE(b->IsAddedToManager());
    b->SetEnabled(true);
    EXPECT_TRUE(b->IsAddedToManager());
    EXPECT_EQ(Frame(), (Names{"b"}));

    go->RemoveComponentAtIndex(go->GetComponentIndex(b));
    b->RemoveFromManagers();
    DeleteObject(go);
}

TEST_F(BehaviourManagerTest, LastOrNextRemovedAndRejoinedDuringUpdateWaitsOneFrame)
{
    RecordingBehaviour* a = Make("a", 0);
    RecordingBehaviour* b = Make("b", 0);
    RecordingBehaviour* c = Make("c", 0);
    RecordingBehaviour* d = Make("d", 0);
    for (RecordingBehaviour* r : {a, b, c, d})
        r->Join();
    // The last one first, then the one due next: both leave the walk and wait in pending.
    a->other = d;
    d->other = b;
    a->onUpdate = [](RecordingBehaviour* self) {
        for (RecordingBehaviour* r : {self->other, self->other->other})
        {
            r->RemoveFromManagers();
            r->Join();
        }
        self->onUpdate = nullptr;
    };
    // Last of the walk by then, it leaves during its own call.
    c->onUpdate = [](RecordingBehaviour* self) {
        self->RemoveFromManagers();
        self->onUpdate = nullptr;
    };
    EXPECT_EQ(Frame(), (Names{"a", "c"}));
    EXPECT_EQ(GetBehaviourManager().CountPending(0), 2);
    EXPECT_EQ(Frame(), (Names{"a", "d", "b"}));
    c->Join();
    EXPECT_EQ(Frame(), (Names{"a", "d", "b", "c"}));
}

// The walk keeps the last walk's fetch hints where it meets the same node and nothing that
// moves a behaviour's memory changed; each row changes one thing between two walks of A, B, C
// and expects the second walk's hints to be the list's and objects' as they are now.
TEST_F(BehaviourManagerTest, WalkHintsFollowTheListAndTheBehavioursObjects)
{
    struct Row
    {
        const char* change;
        void (*apply)(RecordingBehaviour* b, GameObject* go);
        bool bUnlinked;
    };
    const Row rows[] = {
        {"nothing", [](RecordingBehaviour*, GameObject*) {}, false},
        // The links only: no component set count is bumped, the nodes met differ.
        {"b unlinked", [](RecordingBehaviour* b, GameObject*) { b->updateNode.RemoveFromList(); }, true},
        // The same nodes, but b's game object (its active flag) is another address now; added
        // without the notification that would move b into the managers' lists.
        {"b given a game object", [](RecordingBehaviour* b, GameObject* go) { go->AddComponentNoNotify(b); }, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.change);
        RecordingBehaviour* a = Make("a", 0);
        RecordingBehaviour* b = Make("b", 0);
        RecordingBehaviour* c = Make("c", 0);
        GameObject* go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(go);
        go->SetSelfActive(true);
        go->Activate();
        {
            BehaviourList list;
            for (RecordingBehaviour* r : {a, b, c})
                list.PushBack(r->updateNode);
            list.CallEach(&Behaviour::Update);
            EXPECT_EQ(list.HintAt(1).active, static_cast<const void*>(b));
            row.apply(b, go);
            g_Calls.clear();
            list.CallEach(&Behaviour::Update);
            std::vector<RecordingBehaviour*> walked = {a, c};
            if (!row.bUnlinked)
                walked.insert(walked.begin() + 1, b);
            EXPECT_EQ(g_Calls.size(), walked.size());
            for (size_t i = 0; i < walked.size(); ++i)
            {
                const BehaviourList::PrefetchHint hint = list.HintAt(int32_t(i));
                EXPECT_EQ(hint.node, reinterpret_cast<const char*>(&walked[i]->updateNode)) << i;
                EXPECT_EQ(hint.owner, reinterpret_cast<const char*>(walked[i])) << i;
                const GameObject* owner = walked[i]->GetGameObjectPtr();
                EXPECT_EQ(hint.active,
                          owner != nullptr ? owner->ActiveCacheAddress() : static_cast<const void*>(walked[i]))
                    << i;
            }
            EXPECT_EQ(list.HintAt(int32_t(walked.size())).node, nullptr);
        }
        if (b->GetGameObjectPtr() == go)
            go->RemoveComponentAtIndex(go->GetComponentIndex(b));
        DeleteObject(go);
    }
}
