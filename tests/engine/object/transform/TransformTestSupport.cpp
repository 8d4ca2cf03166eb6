#include "tests/engine/object/transform/TransformTestSupport.h"
#include "engine/object/Messages.h"

namespace
{
FakeGameObject& Fake(GameObject* go)
{
    return *reinterpret_cast<FakeGameObject*>(go);
}
const char* GetName(GameObject* go)
{
    return Fake(go).name.c_str();
}
bool IsActive(GameObject* go)
{
    return Fake(go).active;
}
uint8_t GetState(GameObject* go)
{
    return Fake(go).activationState;
}
bool Handles(GameObject* go, const MessageIdentifier& message)
{
    return &message == &Messages::kOnTransformChanged && Fake(go).handlesChanged;
}
void Send(GameObject* go, const MessageIdentifier& message, MessageData& data)
{
    FakeGameObject& f = Fake(go);
    const bool changed = &message == &Messages::kOnTransformChanged;
    f.received.emplace_back(message.messageName, changed ? int(data.intValue) : 0);
    if (changed && f.transform && f.transform->GetTypeRecord() == TypeOf<RectTransform>())
        static_cast<RectTransform*>(f.transform)->OnTransformChanged(int(data.intValue));
}
Transform* GetTransform(GameObject* go)
{
    return Fake(go).transform;
}
std::vector<FakeGameObject*>* gWorld = nullptr;
void ForEachActive(bool (*visit)(GameObject*, void*), void* user)
{
    for (FakeGameObject* go : *gWorld)
        if (go->active && visit(reinterpret_cast<GameObject*>(go), user))
            return;
}
} // namespace

void TransformTest::SetUp()
{
    CreateTransformDispatches();
    Transform::InitializeClass();
    TransformGameObjectHooks hooks;
    hooks.getName = GetName;
    hooks.isActive = IsActive;
    hooks.getActivationState = GetState;
    hooks.handlesMessage = Handles;
    hooks.sendMessage = Send;
    hooks.getTransform = GetTransform;
    hooks.forEachActive = ForEachActive;
    SetTransformGameObjectHooks(&hooks);
    gWorld = &m_GameObjects;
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
    for (FakeGameObject* go : m_GameObjects)
        delete go;
    SetTransformGameObjectHooks(nullptr);
    SetTransformDispatchJobRunner(nullptr);
    Transform::CleanupClass();
    DestroyTransformDispatches();
    gWorld = nullptr;
}

void TransformTest::ClearReceived()
{
    for (FakeGameObject* go : m_GameObjects)
        go->received.clear();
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
