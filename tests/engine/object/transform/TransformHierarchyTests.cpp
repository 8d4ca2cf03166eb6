#include <atomic>
#include <thread>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/object/Messages.h"
#include "tests/engine/object/ObjectTestSupport.h"
#include "tests/engine/object/transform/TransformTestSupport.h"

namespace
{
std::vector<std::pair<uint32_t, uint32_t>> gHierarchyEvents; // (kind system, count)
void OnReplaced(const TransformAccess*, uint32_t count)
{
    gHierarchyEvents.emplace_back(HierarchyReplaced, count);
}

void ThreadedRunner(TransformDispatchJobFunction job, void* data, uint32_t count)
{
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < count; ++i)
        threads.emplace_back([=] { job(data, i); });
    for (auto& t : threads)
        t.join();
}
} // namespace

TEST_F(TransformTest, SingleTransformAndLoadedRootLayout)
{
    Transform* single = Make("single");
    single->EnsureHierarchy();
    TransformHierarchy* h = single->GetHierarchy();
    EXPECT_EQ(h->capacity, 1u);
    EXPECT_EQ(single->GetNodeIndex(), 0u);
    EXPECT_EQ(h->parentIndices[0], -1);
    EXPECT_EQ(h->deepChildCount[0], 1u);
    EXPECT_EQ(h->firstFree, -1);

    Transform* root = Make("root");
    Transform* a = Make("a", root);
    Transform* b = Make("b", root);
    Transform* c = Make("c", root);
    root->PostLoad(0);
    EXPECT_EQ(root->GetHierarchyCapacity(), 4u);
    EXPECT_EQ(a->GetNodeIndex(), 1u);
    EXPECT_EQ(b->GetNodeIndex(), 2u);
    EXPECT_EQ(c->GetNodeIndex(), 3u);
    EXPECT_EQ(b->GetHierarchy(), root->GetHierarchy());
    ExpectConsistent(root);
}

TEST_F(TransformTest, CapacityGrowsBeforeASubtreeMovesInAndSameCapacityDoesNothing)
{
    int system = TransformHierarchyChangeDispatch::Get()->RegisterSystem(HierarchyReplaced, OnReplaced);
    Transform* root = Make("root");
    for (int i = 0; i < 3; ++i)
        Make("c", root);
    root->EnsureHierarchy();
    for (uint32_t i = 0; i < 4; ++i)
        root->GetHierarchy()->SetSystemInterested(i, system, true);
    gHierarchyEvents.clear();
    TransformHierarchy* before = root->GetHierarchy();
    root->SetHierarchyCapacity(4);
    EXPECT_EQ(root->GetHierarchy(), before);
    EXPECT_TRUE(gHierarchyEvents.empty());

    Transform* other = Make("other");
    Make("otherChild", other);
    other->EnsureHierarchy();
    EXPECT_TRUE(other->SetParent(root->GetChildren()[1], LocalValuesStay));
    EXPECT_EQ(root->GetHierarchyCapacity(), 12u);
    EXPECT_EQ(root->GetHierarchyCount(), 6u);
    ASSERT_FALSE(gHierarchyEvents.empty());
    EXPECT_EQ(gHierarchyEvents[0].second, 4u); // the resize replaced all four interested nodes
    ExpectConsistent(root);
    TransformHierarchyChangeDispatch::Get()->UnregisterSystem(system);
}

TEST_F(TransformTest, ReleasingAQueuedHierarchyFixesTheQueue)
{
    TransformChangeDispatch* d = TransformChangeDispatch::Get();
    int system = d->RegisterSystem(InterestAnyChange);
    Transform* t[3];
    for (int i = 0; i < 3; ++i)
    {
        t[i] = Make("t");
        t[i]->EnsureHierarchy();
        d->SetSystemInterested(t[i]->GetHierarchy(), 0, system, true);
        t[i]->SetLocalPosition(Vector3f(1.0f + i, 0, 0));
    }
    ASSERT_EQ(d->GetQueue().size(), 3u);
    TransformHierarchy* last = t[2]->GetHierarchy();
    t[0]->CleanupBeforeDestroy();
    ASSERT_EQ(d->GetQueue().size(), 2u);
    EXPECT_EQ(d->GetQueue()[0], last);
    EXPECT_EQ(last->dispatchIndex, 0);
    d->UnregisterSystem(system);
}

TEST_F(TransformTest, RegistrationLimitsAndReuse)
{
    TransformChangeDispatch* d = TransformChangeDispatch::Get();
    std::vector<int> bits;
    while (d->GetSystemsInUse() != 0xFFFFFFFFu)
        bits.push_back(d->RegisterSystem(InterestAnyChange));
    int extra = 0;
    std::string log = CaptureLogOf([&] { extra = d->RegisterSystem(InterestScale); });
    EXPECT_EQ(extra, -1);
    EXPECT_NE(log.find("Only up to 32 systems are supported in TransformChangeDispatch"), std::string::npos);
    int five = 5;
    d->UnregisterSystem(five);
    EXPECT_EQ(five, -1);
    EXPECT_EQ(d->RegisterSystem(InterestScale), 5);
    EXPECT_EQ(d->GetInterestedSystems(InterestScale), (1u << 5) | d->GetHasChangedSystemMask());
    for (int b : bits)
        if (b != d->GetHasChangedSystem() && b != 5)
        {
            int v = b;
            d->UnregisterSystem(v);
        }
    int v5 = 5;
    d->UnregisterSystem(v5);

    TransformHierarchyChangeDispatch* hd = TransformHierarchyChangeDispatch::Get();
    std::vector<int> indices;
    for (int i = 0; i < 31; ++i)
        indices.push_back(hd->RegisterSystem(HierarchyReplaced, OnReplaced));
    EXPECT_EQ(indices.back(), 30);
    log = CaptureLogOf([&] { extra = hd->RegisterSystem(HierarchyReplaced, OnReplaced); });
    EXPECT_EQ(extra, -1);
    EXPECT_NE(log.find("TransformHierarchyChangeDispatch only supports up to 31 systems"), std::string::npos);
    for (int& i : indices)
        hd->UnregisterSystem(i);
}

TEST_F(TransformTest, HasChangedAloneDoesNotQueue)
{
    Transform* t = Make("t");
    t->PostLoad(0);
    EXPECT_TRUE(t->GetHasChanged());
    EXPECT_TRUE(TransformChangeDispatch::Get()->GetQueue().empty());
    t->SetHasChanged(false);
    EXPECT_FALSE(t->GetHasChanged());
    t->SetLocalPosition(Vector3f(1, 2, 3));
    EXPECT_TRUE(t->GetHasChanged());
    EXPECT_TRUE(TransformChangeDispatch::Get()->GetQueue().empty());
}

TEST_F(TransformTest, ChangedTransformsArePerSystemAndCleared)
{
    SetTransformDispatchJobRunner(ThreadedRunner);
    TransformChangeDispatch* d = TransformChangeDispatch::Get();
    int any = d->RegisterSystem(InterestAnyChange);
    int scale = d->RegisterSystem(InterestScale);
    dynamic_array<TransformAccess> out(kMemTempAlloc);
    d->GetChangedTransforms(any, out);
    EXPECT_TRUE(out.empty());

    // Many hierarchies so the pass is split over several jobs.
    std::vector<Transform*> roots;
    for (int i = 0; i < 40; ++i)
    {
        Transform* r = Make("r");
        Make("c", r);
        r->EnsureHierarchy();
        for (uint32_t n = 0; n < 2; ++n)
        {
            d->SetSystemInterested(r->GetHierarchy(), n, any, true);
            d->SetSystemInterested(r->GetHierarchy(), n, scale, true);
        }
        roots.push_back(r);
    }
    for (int i = 0; i < 40; i += 2)
        roots[i]->SetLocalPosition(Vector3f(1, 0, 0));
    roots[1]->SetLocalScale(Vector3f(2, 2, 2));

    d->GetChangedTransforms(any, out);
    EXPECT_EQ(out.size(), 42u); // 21 roots with their children
    // The scale system still holds its one hierarchy, which stays queued.
    EXPECT_EQ(d->GetQueue().size(), 1u);
    EXPECT_EQ(d->GetQueue()[0], roots[1]->GetHierarchy());
    EXPECT_EQ(roots[1]->GetHierarchy()->dispatchIndex, 0);
    d->GetChangedTransforms(any, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d->HasChangedAndClear(scale));
    EXPECT_FALSE(d->HasChangedAndClear(scale));
    EXPECT_TRUE(d->GetQueue().empty());
    d->UnregisterSystem(any);
    d->UnregisterSystem(scale);
}

TEST_F(TransformTest, ChangeMessagesCarryParentAndOwnFlags)
{
    Transform* parent = Make("parent");
    Transform* child = Make("child", parent, true);
    Transform* grandchild = Make("grandchild", child, true);
    parent->PostLoad(0);
    ClearReceived();
    parent->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_EQ(GO(child).LastChangedFlags(), 0x11);
    EXPECT_EQ(GO(grandchild).LastChangedFlags(), 0x11);

    ClearReceived();
    child->SetLocalRotationWithoutNotification(Quaternionf(0, 1, 0, 0));
    parent->SetLocalPositionWithoutNotification(Vector3f(2, 0, 0));
    parent->FlushPendingChangeMessages();
    EXPECT_EQ(GO(child).LastChangedFlags(), 0x03);
    EXPECT_EQ(GO(grandchild).LastChangedFlags(), 0x13);

    Transform* other = Make("other");
    other->EnsureHierarchy();
    ClearReceived();
    EXPECT_TRUE(child->SetParent(other));
    EXPECT_EQ(GO(child).LastChangedFlags(), 0x8B);
    EXPECT_EQ(GO(grandchild).LastChangedFlags(), 0x9B);
    EXPECT_EQ(GO(child).CountOf("OnBeforeTransformParentChanged"), 1);
    EXPECT_EQ(GO(grandchild).CountOf("OnTransformParentChanged"), 1);
    EXPECT_EQ(GO(parent).CountOf("OnTransformChildrenChanged"), 1);
    EXPECT_EQ(GO(other).CountOf("OnTransformChildrenChanged"), 1);
}

// A broadcast reads each transform's children after that transform's own handlers ran: a child
// a handler adds (here to a leaf, and to a transform that had children) gets the message too.
TEST_F(TransformTest, BroadcastReachesChildrenAddedByTheHandlersOnTheWay)
{
    struct Row
    {
        const char* name;
        int childrenBefore;
    };
    for (const Row& row : {Row{"leaf", 0}, Row{"with a child", 1}})
    {
        SCOPED_TRACE(row.name);
        Transform* top = Make("top");
        std::vector<Transform*> before;
        for (int i = 0; i < row.childrenBefore; ++i)
            before.push_back(Make("before", top));
        Transform* late = nullptr;
        GO(top).onReceive = [&](const std::string& message) {
            if (message == "OnTransformParentChanged" && late == nullptr)
                late = Make("late", top);
        };
        MessageData data;
        top->BroadcastMessage(Messages::kOnTransformParentChanged, data);
        GO(top).onReceive = nullptr;
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(GO(top).CountOf("OnTransformParentChanged"), 1);
        EXPECT_EQ(GO(late).CountOf("OnTransformParentChanged"), 1);
        for (Transform* t : before)
        {
            EXPECT_EQ(GO(t).CountOf("OnTransformParentChanged"), 1);
        }
    }
}

// The write-back of a rig: each leaf bone written without notification, then one flush at the
// root. Every leaf that changed and listens gets exactly one message with its own kinds and the
// flush's extra flags; a leaf that did not change, or does not listen, gets none; and nothing is
// left pending for the next flush.
TEST_F(TransformTest, FlushSendsEachChangedLeafItsOwnFlagsOnce)
{
    struct Case
    {
        int write; // 0 none, 1 position, 2 rotation, 3 scale, 4 position to its current value
        bool listens;
        int expected; // -1: no message
    };
    const Case cases[] = {{1, true, 0x41}, {2, true, 0x42}, {3, true, 0x48}, {0, true, -1},
                          {4, true, -1},   {1, false, -1},  {3, false, -1},  {1, true, 0x41}};
    Transform* root = Make("root", nullptr, true);
    std::vector<Transform*> leaves;
    for (const Case& c : cases)
        leaves.push_back(Make("leaf", root, c.listens));
    root->PostLoad(0);
    // A leaf that does not listen has its node's message bit off, as a game object without a
    // handler leaves it.
    for (size_t i = 0; i < leaves.size(); ++i)
        if (!cases[i].listens)
            leaves[i]->SupportedMessagesChanged(false);
    ClearReceived();
    for (size_t i = 0; i < leaves.size(); ++i)
    {
        Transform* t = leaves[i];
        if (cases[i].write == 1)
            t->SetLocalPositionWithoutNotification(Vector3f(1.0f + float(i), 0, 0));
        else if (cases[i].write == 2)
            t->SetLocalRotationWithoutNotification(Quaternionf(0, 1, 0, 0));
        else if (cases[i].write == 3)
            t->SetLocalScaleWithoutNotification(Vector3f(2, 2, 2));
        else if (cases[i].write == 4)
            t->SetLocalPositionWithoutNotification(t->GetLocalPosition());
    }
    root->FlushPendingChangeMessages(ChangedByAnimation);
    EXPECT_EQ(GO(root).CountOf("OnTransformChanged"), 0);
    for (size_t i = 0; i < leaves.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(GO(leaves[i]).CountOf("OnTransformChanged"), cases[i].expected == -1 ? 0 : 1);
        EXPECT_EQ(GO(leaves[i]).LastChangedFlags(), cases[i].expected);
        EXPECT_EQ(root->GetHierarchy()->changeFlags[leaves[i]->GetNodeIndex()], 0u);
    }
    ClearReceived();
    root->FlushPendingChangeMessages(ChangedByAnimation);
    for (Transform* t : leaves)
        EXPECT_EQ(GO(t).CountOf("OnTransformChanged"), 0);

    // A leaf's own immediate write is one message too, with its parent's pending kinds untouched.
    ClearReceived();
    root->SetLocalPositionWithoutNotification(Vector3f(5, 0, 0));
    leaves[0]->SetLocalPosition(Vector3f(9, 0, 0));
    EXPECT_EQ(GO(leaves[0]).CountOf("OnTransformChanged"), 1);
    EXPECT_EQ(GO(leaves[0]).LastChangedFlags(), 0x01);
    EXPECT_EQ(root->GetHierarchy()->changeFlags[root->GetNodeIndex()], uint8_t(PositionChanged));
}

namespace
{
std::vector<uint32_t> gAncestorNodes;
void OnChildrenChanged(const TransformAccess* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        gAncestorNodes.push_back(entries[i].index);
}
} // namespace

TEST_F(TransformTest, ChildrenChangedGoesToTheParentAndItsAncestors)
{
    TransformHierarchyChangeDispatch* hd = TransformHierarchyChangeDispatch::Get();
    int system = hd->RegisterSystem(HierarchyChildrenChanged, OnChildrenChanged);
    Transform* root = Make("root");
    Transform* mid = Make("mid", root);
    Transform* leaf = Make("leaf", mid);
    Transform* side = Make("side", root);
    root->EnsureHierarchy();
    for (uint32_t i = 0; i < 4; ++i)
        root->GetHierarchy()->SetSystemInterested(i, system, true);
    gAncestorNodes.clear();
    EXPECT_TRUE(leaf->SetParent(side, LocalValuesStay));
    // Old parent chain (mid, root), then the new one (side, root).
    ASSERT_EQ(gAncestorNodes.size(), 4u);
    EXPECT_EQ(gAncestorNodes[0], mid->GetNodeIndex());
    EXPECT_EQ(gAncestorNodes[1], 0u);
    EXPECT_EQ(gAncestorNodes[2], side->GetNodeIndex());
    EXPECT_EQ(gAncestorNodes[3], 0u);
    ExpectConsistent(root);
    hd->UnregisterSystem(system);
}

TEST_F(TransformTest, ClonedRunIsRelinkedToTheCopies)
{
    Transform* root = Make("root");
    Transform* a = Make("a", root);
    Make("a1", a);
    Make("b", root);
    root->EnsureHierarchy();
    root->SetLocalPosition(Vector3f(1, 2, 3));
    TransformHierarchy* source = root->GetHierarchy();

    // What cloning does: a fresh block, the nodes copied in depth-first order, copies set.
    TransformHierarchy* copy = TransformHierarchy::Create(4, kMemTransform);
    int32_t dst = copy->TakeRun(4);
    ASSERT_EQ(dst, 0);
    std::vector<Transform*> copies;
    int32_t src = 0;
    for (int i = 0; i < 4; ++i, src = source->nextIndices[src], dst = copy->nextIndices[dst])
    {
        CopyTransformNodeFresh(*source, uint32_t(src), *copy, uint32_t(dst),
                               TransformChangeDispatch::Get()->GetHasChangedSystemMask());
        Transform* t = Make("copy");
        copy->transforms[dst] = t;
        copies.push_back(t);
    }
    copy->parentIndices[0] = -1;
    copy->RelinkTransforms(0, 4, *source, 0);
    EXPECT_EQ(copies[0]->GetChildren().size(), 2u);
    EXPECT_EQ(copies[1]->GetParent(), copies[0]);
    EXPECT_EQ(copies[2]->GetParent(), copies[1]);
    EXPECT_EQ(copies[3]->GetParent(), copies[0]);
    EXPECT_EQ(copies[0]->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_TRUE(copies[2]->GetHasChanged());
    ExpectConsistent(copies[0]);
}

// A flush hands each changed node's message to its receivers, which may move nodes of the tree
// being walked (not destroy them): the walk goes on over the tree as it then is. Tree: root >
// {a > {a1}, b > {b1}, c}; a1, b, b1 and c written without notification; a1's receiver acts on
// its flush message. The model: every written node still in its block is told by the flush once
// (its message carries the flush's extra flag), and once more as a child of a written node it was
// moved under; a written node moved before its turn was told by its move, and one whose block was
// remade (grown, or the whole tree moved) lost its pending change with the copy: neither gets a
// flush message. Nothing is left pending in any tree, and no freed block is read.
TEST_F(TransformTest, FlushGoesOnOverTheTreeAsItsReceiversMovedIt)
{
    enum class Act
    {
        NotYetToldOutToARoot,
        ItselfUnderTheLastChild,
        ItselfIntoAnotherTree,
        ItsParentToTheLastPlace,
        ANewChildForTheFullRoot,
        TheRootIntoAnotherTree,
        NotYetToldUnderAWalkedNode,
    };
    struct Row
    {
        const char* name;
        Act act;
        int told[4]; // flush messages to a1, b, b1, c
    };
    const Row rows[] = {
        {"b, not yet told, out to a root", Act::NotYetToldOutToARoot, {1, 0, 0, 1}},
        {"itself under c, after the rest (told again as c's child)", Act::ItselfUnderTheLastChild, {2, 1, 1, 1}},
        {"itself into another tree", Act::ItselfIntoAnotherTree, {1, 1, 1, 1}},
        {"its parent to the last place", Act::ItsParentToTheLastPlace, {1, 1, 1, 1}},
        {"a new child for the root, whose block grows", Act::ANewChildForTheFullRoot, {1, 0, 0, 0}},
        {"the root into another tree", Act::TheRootIntoAnotherTree, {1, 0, 0, 0}},
        {"c, not yet told, under a (walked)", Act::NotYetToldUnderAWalkedNode, {1, 1, 1, 0}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Transform* root = Make("root", nullptr, true);
        Transform* a = Make("a", root, true);
        Transform* a1 = Make("a1", a, true);
        Transform* b = Make("b", root, true);
        Transform* b1 = Make("b1", b, true);
        Transform* c = Make("c", root, true);
        root->PostLoad(0);
        Transform* other = Make("other", nullptr, true);
        other->PostLoad(0);
        Transform* late = Make("late", nullptr, true);
        late->PostLoad(0);
        ASSERT_EQ(root->GetHierarchy()->capacity, root->GetHierarchy()->GetCount()); // full: a new node grows it
        Transform* written[] = {a1, b, b1, c};
        ClearReceived();
        for (Transform* t : written)
            t->SetLocalPositionWithoutNotification(t->GetLocalPosition() + Vector3f(1, 2, 3));
        bool acted = false;
        GO(a1).onReceive = [&](const std::string& message) {
            if (acted || message != "OnTransformChanged")
                return;
            acted = true;
            switch (row.act)
            {
            case Act::NotYetToldOutToARoot:
                b->SetParent(nullptr);
                break;
            case Act::ItselfUnderTheLastChild:
                a1->SetParent(c);
                break;
            case Act::ItselfIntoAnotherTree:
                a1->SetParent(other);
                break;
            case Act::ItsParentToTheLastPlace:
                a->SetSiblingIndex(2);
                break;
            case Act::ANewChildForTheFullRoot:
                late->SetParent(root);
                break;
            case Act::TheRootIntoAnotherTree:
                root->SetParent(other);
                break;
            case Act::NotYetToldUnderAWalkedNode:
                c->SetParent(a);
                break;
            }
        };
        root->FlushPendingChangeMessages(ChangedByAnimation);
        GO(a1).onReceive = nullptr;
        ASSERT_TRUE(acted);
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(written[i]->GetGameObjectPtr()->GetName());
            int flushMessages = 0;
            for (const auto& r : GO(written[i]).received)
                flushMessages += r.first == "OnTransformChanged" && (r.second & ChangedByAnimation) != 0;
            EXPECT_EQ(flushMessages, row.told[i]);
        }
        for (Transform* tree : {root->GetRoot(), other->GetRoot(), b->GetRoot(), late->GetRoot()})
        {
            ExpectConsistent(tree);
            const TransformHierarchy& h = *tree->GetHierarchy();
            int32_t node = 0;
            for (uint32_t n = 0; n < h.GetCount(); ++n, node = h.nextIndices[node])
            {
                EXPECT_EQ(h.changeFlags[node], 0u) << h.transforms[node]->GetGameObjectPtr()->GetName();
            }
        }
    }
}
