#include "tests/engine/object/transform/TransformTestSupport.h"
#include "engine/object/Messages.h"

namespace
{
void Record(void* receiver, int messageID, MessageData& data)
{
    MessageRecorder& r = *static_cast<MessageRecorder*>(receiver);
    const MessageIdentifier* message = GetMessageHandler().GetMessageForID(messageID);
    const bool changed = message == &Messages::kOnTransformChanged;
    if (changed && !r.handlesChanged)
        return;
    r.received.emplace_back(message->messageName, changed ? int(data.intValue) : 0);
    if (r.onReceive)
        r.onReceive(message->messageName);
}
} // namespace

void TransformTest::SetUp()
{
    CreateTransformDispatches();
    Transform::InitializeClass();
    RectTransform::InitializeClass();
    MessageHandler& handler = GetMessageHandler();
    for (const MessageIdentifier* m :
         {&Messages::kOnTransformChanged, &Messages::kOnTransformChildrenChanged, &Messages::kOnTransformParentChanged,
          &Messages::kOnBeforeTransformParentChanged, &Messages::kOnRectTransformDimensionsChange,
          &Messages::kOnRectTransformRemoved})
        handler.RegisterMessageCallback(TypeOf<MessageRecorder>(), *m, Record, m->parameterType);
    handler.ResolveCallbacks();
}

void TransformTest::TearDown()
{
    // Non-roots first, so no transform reads a block its root already released.
    for (Transform* t : m_Transforms)
        if (t->GetParent() != nullptr)
            t->CleanupBeforeDestroy();
    for (Transform* t : m_Transforms)
        if (t->GetParent() == nullptr)
            t->CleanupBeforeDestroy();
    for (Transform* t : m_Transforms)
    {
        const MemLabelId label = t->GetMemoryLabel();
        t->~Transform();
        FreeMemory(t, label);
    }
    for (GameObject* go : m_GameObjects)
    {
        for (int i = 1; i < go->GetComponentCount(); ++i)
        {
            Component* c = go->GetComponentPtrAtIndex(i);
            c->~Component();
            FreeMemory(c, kMemBaseObject);
        }
        go->~GameObject();
        FreeMemory(go, kMemBaseObject);
    }
    SetTransformDispatchJobRunner(nullptr);
    Transform::CleanupClass();
    DestroyTransformDispatches();
}

void TransformTest::ClearReceived()
{
    for (Transform* t : m_Transforms)
        GO(t).received.clear();
}

namespace
{
void Walk(Transform* t, std::vector<Transform*>& out)
{
    out.push_back(t);
    for (Transform* c : t->GetChildren())
        Walk(c, out);
}
} // namespace

void TransformTest::ExpectConsistent(Transform* root)
{
    std::vector<Transform*> expected;
    Walk(root, expected);
    TransformHierarchy* h = root->GetHierarchy();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(root->GetNodeIndex(), 0u);
    ASSERT_EQ(h->deepChildCount[0], expected.size());
    int32_t node = 0;
    for (size_t i = 0; i < expected.size(); ++i, node = h->nextIndices[node])
    {
        ASSERT_NE(node, -1);
        EXPECT_EQ(h->transforms[node], expected[i]);
        EXPECT_EQ(expected[i]->GetHierarchy(), h);
        EXPECT_EQ(expected[i]->GetNodeIndex(), uint32_t(node));
        EXPECT_EQ(h->deepChildCount[node], uint32_t(expected[i]->CountTransformsInTree()));
        Transform* father = expected[i]->GetParent();
        EXPECT_EQ(h->parentIndices[node], father ? int32_t(father->GetNodeIndex()) : -1);
    }
    EXPECT_EQ(node, -1);
    // Free slots plus tree slots account for the whole capacity.
    uint32_t freeCount = 0;
    for (int32_t f = h->firstFree; f != -1; f = h->nextIndices[f])
        ++freeCount;
    EXPECT_EQ(freeCount + expected.size(), h->capacity);
}
