#include "tests/engine/object/gameobject/GameObjectTestSupport.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TypeTree.h"

TEST_F(GameObjectTest, NewGameObjectStateAndReset)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    EXPECT_EQ(go->GetMaskWord(), 0x8000000000000000ull);
    EXPECT_FALSE(go->IsSelfActive());
    EXPECT_FALSE(go->IsActive());
    EXPECT_EQ(go->GetComponentCount(), 0);
    EXPECT_STREQ(go->GetName(), "");
    go->SetLayerInternal(5);
    go->SetTagInternal(3);
    go->SetSelfActive(true);
    go->Reset();
    EXPECT_EQ(go->GetLayer(), 0u);
    EXPECT_EQ(go->GetTag(), 0);
    EXPECT_TRUE(go->IsSelfActive()); // Reset keeps the active flag
    DeleteObject(go);
}

TEST_F(GameObjectTest, ComponentListOperations)
{
    GameObject* go = MakeGO("go");
    Probe* a = AddProbe(go, "a");
    OtherProbe* b = AddProbe<OtherProbe>(go, "b");
    EXPECT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(go->QueryComponentByType(TypeOf<Probe>()), a); // OtherProbe's record is no MeshFilter
    EXPECT_EQ(go->QueryComponentExactType(TypeOf<OtherProbe>()), b);
    EXPECT_EQ(go->QueryComponentByType(TypeOf<Component>()), T(go));
    EXPECT_EQ(go->GetComponentIndex(b), 2);
    EXPECT_EQ(a->GetGameObjectPtr(), go);
    EXPECT_STREQ(a->GetName(), "go");

    // An attached component gets the game object's hide flags and PostLoad (8) while active.
    EXPECT_EQ(Events().back(), "PostLoad8 b");
    GameObject* inactive = MakeGO("off", nullptr, false);
    Events().clear();
    AddProbe(inactive, "c");
    EXPECT_EQ(Events(), std::vector<std::string>({"PostLoad0 c"}));

    // Removing index 0 of three: the others move down; the removed one is detached and does
    // not hear "OnDidRemoveComponent" (b's class has no handler for it).
    Events().clear();
    Transform* t = T(go);
    go->RemoveComponentAtIndex(0);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), a);
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), b);
    EXPECT_EQ(t->GetGameObjectPtr(), nullptr);
    EXPECT_EQ(go->GetComponentIndex(t), -1);
    EXPECT_EQ(Events(), std::vector<std::string>({"OnDidRemoveComponent a"}));
    go->InsertComponentAtFront(t);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), t);
    EXPECT_STREQ(Probe(kMemBaseObject).GetName(), "MeshFilter"); // detached: the class name
}

// A component listed by two game objects stays in one list after the other destroys it: every add
// path refuses a component another game object owns or this one lists already, and null.
TEST_F(GameObjectTest, AddPathsRefuseComponentsListedElsewhereOrTwice)
{
    enum Path
    {
        kAppend,
        kFront,
        kNoNotify
    };
    struct Case
    {
        Path path;
        bool ownedByOther;
        const char* expected;
    };
    const Case cases[] = {
        {kAppend, true, "Can't add component (MeshFilter) to game object 'taker': it belongs to game object 'owner'."},
        {kFront, true, "Can't add component (MeshFilter) to game object 'taker': it belongs to game object 'owner'."},
        {kNoNotify, true, "Can't add component (MeshFilter) to game object 'taker': it belongs to game object 'owner'."},
        {kAppend, false, "Can't add component (MeshFilter) to game object 'taker' twice."},
        {kFront, false, "Can't add component (MeshFilter) to game object 'taker' twice."},
        {kNoNotify, false, "Can't add component (MeshFilter) to game object 'taker' twice."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.path) * 2 + (c.ownedByOther ? 1 : 0));
        GameObject* owner = MakeGO("owner");
        GameObject* taker = MakeGO("taker");
        Probe* p = AddProbe(c.ownedByOther ? owner : taker, "p");
        const int ownerCount = owner->GetComponentCount();
        const int takerCount = taker->GetComponentCount();
        Events().clear();
        bool added = true;
        std::string log = CaptureLogOf([&] {
            if (c.path == kAppend)
                added = taker->AddComponentInternal(p);
            else if (c.path == kFront)
                added = taker->InsertComponentAtFront(p);
            else
                added = taker->AddComponentNoNotify(p);
        });
        EXPECT_FALSE(added);
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        EXPECT_EQ(owner->GetComponentCount(), ownerCount);
        EXPECT_EQ(taker->GetComponentCount(), takerCount);
        EXPECT_EQ(p->GetGameObjectPtr(), c.ownedByOther ? owner : taker);
        EXPECT_TRUE(Events().empty()); // no second PostLoad
        // Destroying both lists must delete the probe once and leave no stale entry behind.
        const int32_t probeID = p->GetInstanceID();
        DestroyObjectImmediate(c.ownedByOther ? owner : taker, true);
        EXPECT_FALSE(Alive(probeID));
        DestroyObjectImmediate(c.ownedByOther ? taker : owner, true);
    }
}

TEST_F(GameObjectTest, AddingANullComponentIsRefused)
{
    GameObject* go = MakeGO("go");
    const int count = go->GetComponentCount();
    bool added[3] = {true, true, true};
    std::string log = CaptureLogOf([&] {
        added[0] = go->AddComponentInternal(nullptr);
        added[1] = go->InsertComponentAtFront(nullptr);
        added[2] = go->AddComponentNoNotify(nullptr);
    });
    EXPECT_FALSE(added[0] || added[1] || added[2]);
    EXPECT_EQ(CountOf(log, "Can't add a null component to a game object."), 3);
    EXPECT_EQ(go->GetComponentCount(), count);
}

// A component read with a live owner joins that owner (the consistency check lists it); handing
// it to a second game object afterwards, as a loader or harness might, is refused.
TEST_F(GameObjectTest, ComponentReadWithALiveOwnerStaysWithThatOwner)
{
    GameObject* owner = MakeGO("owner");
    Probe* original = AddProbe(owner, "original");
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*original, buffer);
    Probe* read = static_cast<Probe*>(Object::Produce(TypeOf<Probe>(), 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectFromBuffer(*read, buffer);
    ASSERT_EQ(read->GetGameObjectPtr(), owner);
    CaptureLogOf([&] { read->CheckConsistency(); });
    ASSERT_NE(owner->GetComponentIndex(read), -1);

    GameObject* holder = MakeGO("holder");
    const int holderCount = holder->GetComponentCount();
    std::string log = CaptureLogOf([&] { holder->AddComponentInternal(read); });
    EXPECT_NE(log.find("it belongs to game object 'owner'"), std::string::npos) << log;
    EXPECT_EQ(holder->GetComponentCount(), holderCount);
    const int32_t readID = read->GetInstanceID();
    DestroyObjectImmediate(owner, true);
    EXPECT_FALSE(Alive(readID));
    // The holder never listed it: its own messages reach only live components.
    holder->UpdateSupportedMessages();
    DestroyObjectImmediate(holder, true);
}

TEST_F(GameObjectTest, LayerRangeAndNotification)
{
    GameObject* go = MakeGO("go");
    AddProbe(go, "p");
    go->SetLayer(4);
    Events().clear();
    std::string log = CaptureLogOf([&] { go->SetLayer(32); });
    EXPECT_NE(log.find("A game object can only be in one layer. The layer needs to be in the range [0...31]"),
              std::string::npos);
    EXPECT_EQ(go->GetLayer(), 4u);
    EXPECT_TRUE(Events().empty());
    go->SetLayer(31);
    EXPECT_EQ(go->GetLayer(), 31u);
    EXPECT_EQ(Events(), std::vector<std::string>({"OnLayersChanged p"}));
}

namespace
{
bool InList(const GameObjectListNode& head, const GameObject* go)
{
    for (const GameObjectListNode* n = head.next; n != &head; n = n->next)
        if (n->owner == go)
            return true;
    return false;
}
} // namespace

TEST_F(GameObjectTest, TagMovesBetweenActiveLists)
{
    ActiveGameObjectLists& lists = *GameObject::GetActiveGameObjectLists();
    GameObject* go = MakeGO("go");
    GameObject* off = MakeGO("off", nullptr, false);
    EXPECT_TRUE(InList(lists.untagged, go));
    go->SetTag(5);
    EXPECT_TRUE(InList(lists.tagged, go));
    EXPECT_FALSE(InList(lists.untagged, go));
    go->SetTag(0);
    EXPECT_TRUE(InList(lists.untagged, go));
    off->SetTag(5);
    EXPECT_FALSE(off->IsInActiveList());
    go->Deactivate();
    EXPECT_FALSE(InList(lists.untagged, go));

    // Walking backwards from the head gives the order in which objects were linked.
    GameObject* first = MakeGO("first");
    GameObject* second = MakeGO("second");
    std::vector<GameObject*> order;
    for (GameObjectListNode* n = lists.untagged.prev; n != &lists.untagged; n = n->prev)
        if (n->owner == first || n->owner == second)
            order.push_back(n->owner);
    EXPECT_EQ(order, std::vector<GameObject*>({first, second}));
}

TEST_F(GameObjectTest, SendMessageDispatchRules)
{
    GameObject* go = MakeGO("go");
    Probe* a = AddProbe(go, "a");
    AddProbe(go, "b");
    AddProbe(go, "c");
    // a removes itself: b moves into its place and misses this round; c still hears it.
    a->onMessage = [go](Probe& self) {
        self.onMessage = nullptr;
        go->RemoveComponentAtIndex(go->GetComponentIndex(&self));
    };
    Events().clear();
    MessageData data;
    go->SendMessage(Messages::kOnApplicationQuit, data);
    std::vector<std::string> quits;
    for (auto& e : Events())
        if (e.rfind("OnApplicationQuit", 0) == 0)
            quits.push_back(e);
    EXPECT_EQ(quits, std::vector<std::string>({"OnApplicationQuit a", "OnApplicationQuit c"}));

    // Under restriction value 4 it warns and still delivers.
    Events().clear();
    std::string log;
    {
        ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | kWarnOnSendMessage));
        log = CaptureLogOf([&] { go->SendMessage(Messages::kOnApplicationQuit, data); });
    }
    EXPECT_NE(log.find("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate"),
              std::string::npos);
    EXPECT_EQ(Events().size(), 2u);
    EXPECT_TRUE(go->WillHandleMessage(Messages::kOnApplicationQuit));
    EXPECT_FALSE(go->WillHandleMessage(Messages::kOnBecameVisible));
    DeleteObject(a);
}

TEST_F(GameObjectTest, SupportedMessagesMask)
{
    GameObject* go = MakeGO("go");
    Probe* a = AddProbe(go, "a");
    a->supported = 0x2;
    Probe* b = AddProbe(go, "b");
    EXPECT_EQ(go->GetSupportedMessages(), 0x2u);
    b->supported = 0x4;
    a->lastMaskChange = b->lastMaskChange = 0;
    go->UpdateSupportedMessages();
    EXPECT_EQ(go->GetSupportedMessages(), 0x6u);
    EXPECT_EQ(a->lastMaskChange, 0x6u);
    EXPECT_EQ(b->lastMaskChange, 0x6u);
    a->lastMaskChange = 0;
    go->UpdateSupportedMessages(); // unchanged: nobody is told
    EXPECT_EQ(a->lastMaskChange, 0u);
    go->SetActivationStateInternal(kBeingDestroyed);
    go->UpdateSupportedMessages();
    EXPECT_EQ(go->GetSupportedMessages(), 0u);
    go->SetActivationStateInternal(0);
}

TEST_F(GameObjectTest, FindComponentInParentsAndBroadcast)
{
    GameObject* root = MakeGO("root");
    GameObject* mid = MakeGO("mid", root);
    GameObject* leaf = MakeGO("leaf", mid);
    Probe* rootProbe = AddProbe(root, "root");
    Probe* leafProbe = AddProbe(leaf, "leaf");
    EXPECT_EQ(FindComponentInParents(leaf, TypeOf<Probe>()), leafProbe);
    EXPECT_EQ(FindComponentInParents(mid, TypeOf<Probe>()), rootProbe);
    EXPECT_EQ(FindComponentInParents(mid, TypeOf<OtherProbe>()), nullptr);

    GameObject* off = MakeGO("off", nullptr, false);
    AddProbe(off, "off");
    Events().clear();
    MessageData data;
    BroadcastMessageToAllGameObjects(Messages::kOnApplicationQuit, data);
    std::sort(Events().begin(), Events().end());
    EXPECT_EQ(Events(), std::vector<std::string>({"OnApplicationQuit leaf", "OnApplicationQuit root"}));
}

TEST_F(GameObjectTest, CreateGameObjectWithComponentsAddsAfterActivation)
{
    std::string log;
    GameObject* go = nullptr;
    log = CaptureLogOf(
        [&] { go = CreateGameObjectWithComponents("made", "Transform", "MeshFilter", "NoSuchClass", nullptr); });
    m_Roots.push_back(go->GetInstanceID());
    EXPECT_TRUE(go->IsActive());
    EXPECT_STREQ(go->GetName(), "made");
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_TRUE(go->GetComponentPtrAtIndex(0)->Is<Transform>());
    EXPECT_TRUE(go->GetComponentPtrAtIndex(1)->Is<Probe>());
    // Attached to an active object (PostLoad 8), then created from code (PostLoad 4).
    EXPECT_EQ(Events(), std::vector<std::string>({"PostLoad8 ", "PostLoad4 "}));
    EXPECT_EQ(CountOf(log, "Can't add component"), 1);
}

TEST_F(GameObjectTest, SetEnabledOnPlainComponentWarns)
{
    GameObject* go = MakeGO("go");
    Probe* p = AddProbe(go, "p");
    EXPECT_FALSE(p->HasEnabledFlag());
    EXPECT_TRUE(p->GetEnabled());
    std::string log = CaptureLogOf([&] { p->SetEnabled(false); });
    EXPECT_NE(log.find("Component of class 'MeshFilter' does not support SetEnabled calls. Do not call SetEnabled on "
                       "this class."),
              std::string::npos);
}

TEST_F(GameObjectTest, BinaryTransferRoundTripAndCopyStateOption)
{
    GameObject* go = MakeGO("Hero");
    Probe* p = AddProbe(go, "p");
    go->SetLayer(7);
    go->SetTagInternal(9);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*go, buffer);
    // count, 2 x (fileID, pathID), layer, name (4 + 4 chars), tag, active flag.
    ASSERT_EQ(buffer.size(), 4u + 2 * 12 + 4 + 8 + 2 + 1);
    int32_t count;
    memcpy(&count, buffer.data(), 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(memcmp(buffer.data() + 4 + 24 + 4 + 4, "Hero", 4), 0);

    GameObject* copy = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    ReadObjectFromBuffer(*copy, buffer);
    EXPECT_STREQ(copy->GetName(), "Hero");
    EXPECT_EQ(copy->GetLayer(), 7u);
    EXPECT_EQ(copy->GetTag(), 9);
    EXPECT_TRUE(copy->IsSelfActive());
    ASSERT_EQ(copy->GetComponentCount(), 2);
    EXPECT_EQ(copy->GetComponentPtrAtIndex(1), p);
    EXPECT_EQ(copy->GetComponentTypeIndexAtIndex(1), p->GetRuntimeTypeIndex());
    copy->GetComponentContainerInternal().clear();

    // Option 0x4000 leaves the list alone and moves the rest.
    WriteObjectToBuffer(*go, buffer, kCopySerializedState);
    EXPECT_EQ(buffer.size(), 4u + 8 + 2 + 1);
    ReadObjectFromBuffer(*copy, buffer, kCopySerializedState);
    EXPECT_EQ(copy->GetComponentCount(), 0);
    EXPECT_STREQ(copy->GetName(), "Hero");
    DeleteObject(copy);

    // A component's owner reference resolves on reading.
    WriteObjectToBuffer(*p, buffer);
    Probe* q = static_cast<Probe*>(Object::Produce(TypeOf<Probe>(), 0, kMemBaseObject, 0));
    ReadObjectFromBuffer(*q, buffer);
    EXPECT_EQ(q->GetGameObjectPtr(), go);
    q->SetGameObjectInternal(nullptr);
    DeleteObject(q);
}
