#include "tests/engine/object/gameobject/GameObjectTestSupport.h"

namespace
{
// A game object as the loader leaves it: its list filled from the stream, owners linked, no
// activation yet.
GameObject* Loaded(const char* name)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    go->SetName(name);
    go->SetSelfActive(true);
    return go;
}
template <typename C>
C* Produce()
{
    return static_cast<C*>(Object::Produce(TypeOf<C>(), 0, kMemBaseObject, 0));
}
void List(GameObject* go, Component* c, bool own = true)
{
    go->GetComponentContainerInternal().push_back(MakeComponentPair(c));
    if (c != nullptr && own)
        c->SetGameObjectInternal(go);
}
} // namespace

TEST_F(GameObjectTest, ConsistencyRemovesDuplicatesAndUnavailableEntries)
{
    GameObject* go = Loaded("dup");
    m_Roots.push_back(go->GetInstanceID());
    Transform* t = Produce<Transform>();
    Probe* p = Produce<Probe>();
    List(go, t);
    List(go, p);
    List(go, p);
    List(go, nullptr);
    std::string log = CaptureLogOf([&] { go->CheckConsistency(); });
    EXPECT_EQ(CountOf(log, "Object GameObject (named 'dup') has multiple entries of the same MeshFilter component. "
                           "Removing it!"),
              1);
    EXPECT_EQ(CountOf(log, "Component could not be loaded when loading game object. Cleaning up!"), 1);
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), t);
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), p);
}

TEST_F(GameObjectTest, ConsistencyRepairsOwnerLinks)
{
    GameObject* go = Loaded("go");
    GameObject* other = Loaded("other");
    m_Roots.push_back(go->GetInstanceID());
    m_Roots.push_back(other->GetInstanceID());
    List(go, Produce<Transform>());
    List(other, Produce<Transform>());
    Probe* orphan = Produce<Probe>();
    Probe* foreign = Produce<Probe>();
    List(go, orphan, false);
    List(other, foreign);
    List(go, foreign, false);
    std::string log = CaptureLogOf([&] { go->CheckConsistency(); });
    EXPECT_NE(log.find("Component (MeshFilter) has a broken GameObject reference. Fixing!"), std::string::npos);
    EXPECT_NE(log.find("Failed to load component (MeshFilter)! Removing it!"), std::string::npos);
    EXPECT_EQ(orphan->GetGameObjectPtr(), go);
    EXPECT_EQ(go->GetComponentIndex(foreign), -1);
    EXPECT_EQ(foreign->GetGameObjectPtr(), other);
    EXPECT_EQ(foreign->GetHideFlags(), 61u);

    // A component whose owner does not list it is appended by its own check.
    Probe* unlisted = Produce<Probe>();
    unlisted->SetGameObjectInternal(go);
    log = CaptureLogOf([&] { unlisted->CheckConsistency(); });
    EXPECT_NE(log.find("CheckConsistency: GameObject does not reference component MeshFilter. Fixing."),
              std::string::npos);
    EXPECT_EQ(go->GetComponentIndex(unlisted), go->GetComponentCount() - 1);
    log = CaptureLogOf([&] { unlisted->CheckConsistency(); });
    EXPECT_TRUE(log.empty());
}

TEST_F(GameObjectTest, ConsistencyAddsMissingTransformAtFront)
{
    GameObject* go = Loaded("bare");
    m_Roots.push_back(go->GetInstanceID());
    Probe* p = Produce<Probe>();
    List(go, p);
    std::string log = CaptureLogOf([&] { go->CheckConsistency(); });
    EXPECT_EQ(CountOf(log, "Transform component could not be found on game object. Adding one!"), 1);
    EXPECT_EQ(CountOf(log, "multiple Transform"), 0);
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_TRUE(go->GetComponentPtrAtIndex(0)->Is<Transform>());
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), p);
}

TEST_F(GameObjectTest, ConsistencyMergesDuplicateTransforms)
{
    GameObject* go = Loaded("twice");
    m_Roots.push_back(go->GetInstanceID());
    Probe* p = Produce<Probe>();
    Transform* first = Produce<Transform>();
    Transform* second = Produce<Transform>();
    List(go, p);
    List(go, first);
    List(go, second);
    GameObject* childGO = Loaded("child");
    Transform* child = Produce<Transform>();
    List(childGO, child);
    child->m_Father = second;
    second->m_Children.push_back(child);
    const int32_t secondID = second->GetInstanceID();

    std::string log = CaptureLogOf([&] { go->CheckConsistency(); });
    EXPECT_EQ(CountOf(log, "GameObject has multiple Transform components! Merged into single one."), 1);
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), first); // the kept one moved to the front
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), p);
    EXPECT_FALSE(Alive(secondID));
    ASSERT_EQ(first->GetChildren().size(), 1u);
    EXPECT_EQ(first->GetChildren()[0], child);
    EXPECT_EQ(child->GetParent(), first);

    // A persistent (prefab) game object keeps both and says it would not be safe.
    GameObject* prefab = Loaded("prefab");
    m_Roots.push_back(prefab->GetInstanceID());
    List(prefab, Produce<Transform>());
    List(prefab, Produce<Transform>());
    Object::SetIsPersistent(prefab, true);
    log = CaptureLogOf([&] { prefab->CheckConsistency(); });
    EXPECT_EQ(CountOf(log, "Prefab has multiple Transform components! Removing them automatically would not be safe."),
              1);
    EXPECT_EQ(prefab->GetComponentCount(), 2);
    Object::SetIsPersistent(prefab, false);
}

TEST_F(GameObjectTest, TransformAndRectTransformMergeKeepsTheRect)
{
    GameObject* go = Loaded("ui");
    m_Roots.push_back(go->GetInstanceID());
    Transform* plain = Produce<Transform>();
    RectTransform* rect = Produce<RectTransform>();
    plain->m_LocalPosition = Vector3f(3, 4, 5);
    List(go, plain);
    List(go, rect);
    EXPECT_FALSE(go->EnsureUniqueTransform(false, false));
    ASSERT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), rect);
    EXPECT_EQ(rect->m_LocalPosition, Vector3f(3, 4, 5));
    EXPECT_EQ(rect->GetAnchoredPosition(), Vector2f(3, 4));
    EXPECT_TRUE(go->EnsureUniqueTransform(false, false));
}

TEST_F(GameObjectTest, ReplaceTransformHandsOverPlaceChildrenAndValues)
{
    GameObject* parent = MakeGO("parent");
    GameObject* go = MakeGO("go", parent);
    GameObject* child = MakeGO("child", go);
    Transform* old = T(go);
    old->SetLocalPosition(Vector3f(1, 2, 3));
    const int32_t oldID = old->GetInstanceID();
    RectTransform* rect = static_cast<RectTransform*>(Object::Produce(TypeOf<RectTransform>(), 0, kMemBaseObject, 0));
    go->ReplaceTransform(rect);
    EXPECT_FALSE(Alive(oldID));
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), rect);
    EXPECT_EQ(rect->GetGameObjectPtr(), go);
    EXPECT_EQ(rect->GetParent(), T(parent));
    EXPECT_EQ(T(parent)->GetChildren()[0], rect);
    EXPECT_EQ(T(child)->GetParent(), rect);
    EXPECT_EQ(rect->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(rect->GetAnchoredPosition(), Vector2f(1, 2));
    EXPECT_EQ(rect->GetHierarchy(), T(parent)->GetHierarchy());
    EXPECT_EQ(T(parent)->GetHierarchy()->GetCount(), 3u);
}
