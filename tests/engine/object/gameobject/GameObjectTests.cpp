#include "tests/engine/object/gameobject/GameObjectTestSupport.h"
#include "engine/object/ComponentSetEpoch.h"
#include <algorithm>
#include "tests/support/SlowBuild.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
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
    // a removes itself: b moves into its place and still hears it this round, as c does.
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
    EXPECT_EQ(quits, std::vector<std::string>({"OnApplicationQuit a", "OnApplicationQuit b", "OnApplicationQuit c"}));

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

// A send to an object of many components whose receivers change component lists: each
// receiver hears it once (a component put at the front is reached, one already reached and
// removed moves none out of its turn), and receivers that change lists elsewhere (adding to
// another object, which also bumps the count scripts' enabling bumps) keep the send near the
// plain send's cost: it once searched every entry visited for each entry after each change,
// 2000 such receivers taking a second for one send (3 ms since; the bound is far above).
TEST_F(GameObjectTest, SendToManyComponentsReachesEachOnceAtLinearCostPerChange)
{
    enum Act
    {
        kNone,
        kAddElsewhere,   // each adds a component to another object
        kBumpOnly,       // each changes the count without touching a list (a script enabled)
        kRemovePrevious, // each removes the component before it (already reached)
        kInsertAtFront,  // the first puts a new component at the front (not yet reached)
    };
    struct Row
    {
        const char* what;
        Act act;
        int count;
        size_t heard;
    };
    const Row rows[] = {
        {"plain", kNone, 2000, 2000},
        {"each adds elsewhere", kAddElsewhere, 2000, 2000},
        {"each bumps the count", kBumpOnly, 2000, 2000},
        {"each removes the one before", kRemovePrevious, 500, 500},
        {"the first inserts at the front", kInsertAtFront, 500, 501},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GameObject* go = MakeGO("many");
        GameObject* other = MakeGO("other");
        std::vector<Component*> removed;
        bool inserted = false;
        // A probe hears every message: the removal's own message is no send of the row.
        auto sending = [] { return Events().back().rfind("OnApplicationQuit", 0) == 0; };
        for (int i = 0; i < row.count; ++i)
        {
            Probe* p = AddProbe(go, "p");
            switch (row.act)
            {
            case kNone:
                break;
            case kAddElsewhere:
                p->onMessage = [this, other](Probe&) { AddProbe<OtherProbe>(other, "elsewhere"); };
                break;
            case kBumpOnly:
                p->onMessage = [](Probe&) { BumpComponentSetEpoch(); };
                break;
            case kRemovePrevious:
                p->onMessage = [go, &removed, sending](Probe& self) {
                    if (!sending())
                        return;
                    const int index = go->GetComponentIndex(&self);
                    if (index > 1)
                    {
                        removed.push_back(go->GetComponentPtrAtIndex(index - 1));
                        go->RemoveComponentAtIndex(index - 1);
                    }
                };
                break;
            case kInsertAtFront:
                p->onMessage = [go, &inserted](Probe&) {
                    if (inserted)
                        return;
                    inserted = true;
                    Probe* front = static_cast<Probe*>(
                        Object::Produce(TypeOf<Probe>(), 0, kMemBaseObject, kCreateObjectDefault));
                    front->tag = "front";
                    go->InsertComponentAtFront(front);
                };
                break;
            }
        }
        Events().clear();
        MessageData data;
        const double start = testsupport::ProcessCpuSeconds();
        go->SendMessage(Messages::kOnApplicationQuit, data);
        const double seconds = testsupport::ProcessCpuSeconds() - start;
        size_t heard = 0;
        for (const std::string& e : Events())
            if (e.rfind("OnApplicationQuit", 0) == 0)
                ++heard;
        EXPECT_EQ(heard, row.heard);
        EXPECT_LT(seconds, 0.25 * testsupport::kSlowBuild);
        if (row.act == kInsertAtFront)
        {
            EXPECT_EQ(std::count(Events().begin(), Events().end(), "OnApplicationQuit front"), 1);
        }
        for (Component* c : removed)
            DeleteObject(c);
    }
}

// A send whose receiver takes the object out of the instance-id map (as a batch delete prepares
// an object before its memory goes) ends there, whether or not anything was erased before the
// send began; a receiver that only changes the count (a script disabled) does not end it.
TEST_F(GameObjectTest, ASendEndsWhenItsObjectLeavesTheMap)
{
    struct Row
    {
        const char* what;
        bool eraseBefore; // something else leaves the map before the send
        bool leave;       // the first receiver takes the object out of the map
        size_t heard;
    };
    const Row rows[] = {
        {"the object leaves", false, true, 1},
        {"the object leaves after another left", true, true, 1},
        {"the count changes only", false, false, 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GameObject* go = MakeGO("leaving");
        const int32_t id = go->GetInstanceID();
        bool left = false;
        std::vector<Probe*> probes;
        for (int i = 0; i < 3; ++i)
            probes.push_back(AddProbe(go, "p"));
        for (Probe* p : probes)
            p->onMessage = [go, &left, &row](Probe&) {
                if (!row.leave)
                    BumpComponentSetEpoch();
                else if (!left)
                {
                    left = true;
                    Object::PrepareForDestruction(go);
                    BumpComponentSetEpoch();
                }
            };
        if (row.eraseBefore)
            DeleteObject(Object::Produce(TypeOf<Probe>(), 0, kMemBaseObject, kCreateObjectDefault));
        Events().clear();
        MessageData data;
        go->SendMessage(Messages::kOnApplicationQuit, data);
        EXPECT_EQ(std::count_if(Events().begin(), Events().end(),
                                [](const std::string& e) { return e.rfind("OnApplicationQuit", 0) == 0; }),
                  ptrdiff_t(row.heard));
        for (Probe* p : probes)
            p->onMessage = nullptr;
        // Back under its id for the fixture to destroy (a bare game object's preparation only
        // takes it out of the map).
        if (left)
        {
            Object::SetInstanceIDNoRegister(go, id);
            Object::RegisterInstanceID(go);
        }
        ASSERT_EQ(FindObjectInInstanceIDMap(id), go);
    }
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

namespace gameobjecttests_detail
{
// The game object's stored form written through a plain array of references: what its own
// transfer must write byte for byte and read back.
struct StoredPair
{
    PPtr<Component> component;
    static const char* GetTypeString() { return "ComponentPair"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(component, "component");
    }
};
struct StoredForm
{
    dynamic_array<StoredPair> components{kMemTempAlloc};
    uint32_t layer = 0;
    core::string name{kMemTempAlloc};
    uint16_t tag = 0;
    bool active = false;
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(components, "m_Component", 0x41);
        transfer.Transfer(layer, "m_Layer");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(tag, "m_Tag");
        transfer.Transfer(active, "m_IsActive");
    }
};

dynamic_array<uint8_t> WriteStored(StoredForm& stored)
{
    dynamic_array<uint8_t> data(kMemTempAlloc);
    MemoryCacheWriter writer(data);
    BinaryWriteTransfer write(0, -2, 0);
    write.GetCachedWriter().InitWrite(writer);
    stored.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return data;
}

// The same bytes as a big-endian writer stores them (the layout of StoredForm).
dynamic_array<uint8_t> Swapped(const dynamic_array<uint8_t>& data)
{
    dynamic_array<uint8_t> out(data);
    size_t at = 0;
    auto swap = [&out, &at](size_t width) {
        std::reverse(out.begin() + at, out.begin() + at + width);
        at += width;
    };
    int32_t count;
    std::memcpy(&count, data.data(), 4);
    swap(4);
    for (int32_t i = 0; i < count; ++i)
    {
        swap(4);
        swap(8);
    }
    swap(4);
    int32_t length;
    std::memcpy(&length, data.data() + at, 4);
    swap(4);
    at += (size_t(length) + 3) & ~size_t(3);
    swap(2);
    return out;
}

template <typename Kind>
void ReadInto(GameObject& go, const dynamic_array<uint8_t>& data)
{
    dynamic_array<uint8_t> copy(data);
    MemoryCacheReader cacher(copy);
    Kind read(std::is_same_v<Kind, SwappedBinaryReadTransfer> ? uint32_t(kSwapEndianess) : 0u);
    read.GetCachedReader().InitRead(cacher, 0, copy.size());
    go.Transfer(read);
    read.GetCachedReader().End();
}

// Replaces each instance id found in the table; the others stay.
class TableFunctor : public GenerateIDFunctor
{
public:
    std::vector<std::pair<int32_t, int32_t>> table;
    std::vector<uint32_t> flags;
    int32_t GenerateInstanceID(int32_t id, uint32_t metaFlags) override
    {
        flags.push_back(metaFlags);
        for (const auto& [from, to] : table)
            if (from == id)
                return to;
        return id;
    }
};
} // namespace gameobjecttests_detail

// Every kind the game object's list goes through, against its stored form as a plain array of
// references: the written bytes are the array's; the array's bytes (and their big-endian form)
// read back to the same components, a reference to no component reading as an empty slot; a
// count the data cannot hold reads as no list; a remap replaces only the references it changes.
TEST_F(GameObjectTest, ComponentListBytesAndReadsMatchItsStoredArray)
{
    namespace d = gameobjecttests_detail;
    struct Row
    {
        const char* name;
        int probes;
        bool withNonComponent;
    };
    const Row rows[] = {{"", 0, false}, {"a", 1, false}, {"Hero", 3, false}, {"object 12345", 2, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* go = MakeGO(row.name);
        std::vector<Component*> expected{go->GetComponentPtrAtIndex(0)};
        for (int i = 0; i < row.probes; ++i)
            expected.push_back(i % 2 == 0 ? static_cast<Component*>(AddProbe(go, "p"))
                                          : static_cast<Component*>(AddProbe<OtherProbe>(go, "o")));
        go->SetLayer(uint32_t(3 + row.probes));
        go->SetTagInternal(uint16_t(row.probes));

        d::StoredForm stored;
        for (Component* c : expected)
            stored.components.push_back(d::StoredPair{PPtr<Component>(c)});
        stored.layer = go->GetLayer();
        stored.name = row.name;
        stored.tag = uint16_t(go->GetTag());
        stored.active = go->IsSelfActive();
        dynamic_array<uint8_t> written(kMemTempAlloc);
        WriteObjectToBuffer(*go, written);
        const dynamic_array<uint8_t> reference = d::WriteStored(stored);
        ASSERT_EQ(written.size(), reference.size());
        EXPECT_EQ(std::memcmp(written.data(), reference.data(), written.size()), 0);

        // A stored reference to the game object itself is no component.
        if (row.withNonComponent)
        {
            stored.components.push_back(d::StoredPair{PPtr<Component>(go->GetInstanceID())});
            expected.push_back(nullptr);
        }
        const dynamic_array<uint8_t> data = d::WriteStored(stored);
        for (bool swapped : {false, true})
        {
            GameObject* copy = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
            const uint64_t epoch = GetComponentSetEpoch();
            if (swapped)
                d::ReadInto<SwappedBinaryReadTransfer>(*copy, d::Swapped(data));
            else
                d::ReadInto<BinaryReadTransfer>(*copy, data);
            EXPECT_NE(GetComponentSetEpoch(), epoch) << swapped;
            ASSERT_EQ(size_t(copy->GetComponentCount()), expected.size()) << swapped;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                EXPECT_EQ(copy->GetComponentPtrAtIndex(int(i)), expected[i]) << swapped << " " << i;
                EXPECT_EQ(copy->GetComponentTypeIndexAtIndex(int(i)),
                          expected[i] != nullptr ? expected[i]->GetRuntimeTypeIndex() : 0u)
                    << swapped << " " << i;
            }
            EXPECT_STREQ(copy->GetName(), row.name);
            EXPECT_EQ(copy->GetLayer(), stored.layer);
            EXPECT_EQ(copy->GetTag(), stored.tag);
            copy->GetComponentContainerInternal().clear();
            DeleteObject(copy);
        }

        // A count larger than the data holds: no list.
        dynamic_array<uint8_t> cut(data);
        const int32_t huge = 1 << 28;
        std::memcpy(cut.data(), &huge, 4);
        GameObject* copy = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
        d::ReadInto<BinaryReadTransfer>(*copy, cut);
        EXPECT_EQ(copy->GetComponentCount(), 0);
        DeleteObject(copy);

        // Remap: the last probe's id goes to the first component's (the Transform), the
        // Transform's to the game object's (no component: the slot empties); the rest stay.
        d::TableFunctor functor;
        functor.table = {{go->GetComponentPtrAtIndex(0)->GetInstanceID(), go->GetInstanceID()}};
        if (row.probes > 0)
            functor.table.push_back({go->GetComponentPtrAtIndex(row.probes)->GetInstanceID(),
                                     go->GetComponentPtrAtIndex(0)->GetInstanceID()});
        std::vector<Component*> remapped(expected.begin(), expected.begin() + 1 + row.probes);
        Component* transform = remapped[0];
        remapped[0] = nullptr;
        if (row.probes > 0)
            remapped[size_t(row.probes)] = transform;
        const uint64_t epoch = GetComponentSetEpoch();
        PPtrRemapTransfer remap(0, true);
        remap.SetGenerateIDFunctor(&functor);
        go->Transfer(remap);
        EXPECT_NE(GetComponentSetEpoch(), epoch);
        ASSERT_EQ(size_t(go->GetComponentCount()), remapped.size());
        for (size_t i = 0; i < remapped.size(); ++i)
        {
            EXPECT_EQ(go->GetComponentPtrAtIndex(int(i)), remapped[i]) << i;
            EXPECT_EQ(go->GetComponentTypeIndexAtIndex(int(i)),
                      remapped[i] != nullptr ? remapped[i]->GetRuntimeTypeIndex() : 0u)
                << i;
        }
        ASSERT_GE(functor.flags.size(), remapped.size());
        for (size_t i = 0; i < remapped.size(); ++i)
            EXPECT_EQ(functor.flags[i], uint32_t(kStrongPPtrMask | kHideInEditorMask)) << i;
        // Put the list back for the fixture's clean-up.
        GameObject::Container& list = go->GetComponentContainerInternal();
        for (size_t i = 0; i < expected.size() && i < list.size(); ++i)
            if (expected[i] != nullptr)
                list[i] = MakeComponentPair(expected[i]);
        // A remap that changes nothing leaves the epoch.
        const uint64_t still = GetComponentSetEpoch();
        d::TableFunctor none;
        PPtrRemapTransfer same(0, true);
        same.SetGenerateIDFunctor(&none);
        go->Transfer(same);
        EXPECT_EQ(GetComponentSetEpoch(), still);
    }
}
