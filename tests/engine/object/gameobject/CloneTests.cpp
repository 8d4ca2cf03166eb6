#include "tests/engine/object/gameobject/GameObjectTestSupport.h"
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/clone/CloneObject.h"

namespace
{
void ExpectNear(const Vector3f& a, const Vector3f& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}
} // namespace

TEST_F(GameObjectTest, CloneCopiesTheSubtreeAndRemapsInsideReferences)
{
    DataAsset* asset = static_cast<DataAsset*>(Object::Produce(TypeOf<DataAsset>(), 0, kMemBaseObject, 0));
    GameObject* enemy = MakeGO("Enemy");
    GameObject* gun = MakeGO("Gun", enemy);
    T(gun)->SetLocalPosition(Vector3f(1, 2, 3));
    gun->SetLayer(6);
    Probe* brain = AddProbe(enemy, "brain");
    Probe* trigger = AddProbe(gun, "trigger");
    brain->target = trigger->GetInstanceID();
    brain->value = 42;
    trigger->target = asset->GetInstanceID();

    GameObject* clone = static_cast<GameObject*>(CloneObject(*enemy));
    ASSERT_NE(clone, nullptr);
    m_Roots.push_back(clone->GetInstanceID());
    EXPECT_STREQ(clone->GetName(), "Enemy(Clone)");
    EXPECT_TRUE(clone->IsActive());
    ASSERT_EQ(T(clone)->GetChildren().size(), 1u);
    GameObject* gunClone = T(clone)->GetChildren()[0]->GetGameObjectPtr();
    ASSERT_NE(gunClone, nullptr);
    EXPECT_NE(gunClone, gun);
    EXPECT_STREQ(gunClone->GetName(), "Gun");
    EXPECT_EQ(gunClone->GetLayer(), 6u);
    ExpectNear(T(gunClone)->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(T(clone)->GetParent(), nullptr);
    EXPECT_NE(T(clone)->GetHierarchy(), T(enemy)->GetHierarchy());
    EXPECT_EQ(T(clone)->GetHierarchy()->GetCount(), 2u);

    Probe* brainClone = clone->QueryComponent<Probe>();
    Probe* triggerClone = gunClone->QueryComponent<Probe>();
    ASSERT_NE(brainClone, nullptr);
    ASSERT_NE(triggerClone, nullptr);
    EXPECT_EQ(brainClone->GetGameObjectPtr(), clone);
    EXPECT_EQ(brainClone->value, 42);
    EXPECT_EQ(brainClone->target, triggerClone->GetInstanceID()); // inside the set: the copy
    EXPECT_EQ(triggerClone->target, asset->GetInstanceID());      // outside: still the source
    EXPECT_EQ(brain->target, trigger->GetInstanceID());           // the source is untouched

    GameObject* again = static_cast<GameObject*>(CloneObject(*clone));
    m_Roots.push_back(again->GetInstanceID());
    EXPECT_STREQ(again->GetName(), "Enemy(Clone)(Clone)");
    DeleteObject(asset);
}

TEST_F(GameObjectTest, CloneOfSingleAssetCopiesItsData)
{
    DataAsset* asset = static_cast<DataAsset*>(Object::Produce(TypeOf<DataAsset>(), 0, kMemBaseObject, 0));
    asset->name = "Stone";
    asset->numbers[0] = 1.5f;
    asset->numbers[2] = -2.0f;
    asset->SetHideFlags(4);
    DataAsset* copy = static_cast<DataAsset*>(CloneObject(*asset));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, asset);
    EXPECT_EQ(copy->name, "Stone(Clone)");
    EXPECT_EQ(copy->numbers[0], 1.5f);
    EXPECT_EQ(copy->numbers[2], -2.0f);
    EXPECT_EQ(copy->GetHideFlags(), 0u);
    DeleteObject(copy);
    DeleteObject(asset);
}

TEST_F(GameObjectTest, InstantiateUnderParentBeingDestroyedGoesToTheRoot)
{
    GameObject* source = MakeGO("Bullet");
    GameObject* parent = MakeGO("Dying");
    parent->SetActivationStateInternal(kBeingDestroyed);
    Object* clone = nullptr;
    std::string log = CaptureLogOf([&] {
        clone = InstantiateObjectWithParent(*source, *T(parent), Vector3f(5, 0, 0), Quaternionf(0, 0, 0, 1));
    });
    parent->SetActivationStateInternal(0);
    ASSERT_NE(clone, nullptr);
    m_Roots.push_back(clone->GetInstanceID());
    EXPECT_NE(log.find("Cannot instantiate objects with a parent which is being destroyed. New object will be created "
                       "without a parent."),
              std::string::npos);
    GameObject* go = static_cast<GameObject*>(clone);
    EXPECT_EQ(T(go)->GetParent(), nullptr);
    ExpectNear(T(go)->GetPosition(), Vector3f(5, 0, 0));
    EXPECT_TRUE(T(parent)->GetChildren().empty());
}

TEST_F(GameObjectTest, InstantiateUnderParentPlacesInWorldAndTellsTheParent)
{
    GameObject* source = MakeGO("Bullet");
    GameObject* parent = MakeGO("Gun");
    AddProbe(parent, "gun");
    T(parent)->SetPosition(Vector3f(10, 0, 0));
    Events().clear();
    Object* clone = InstantiateObjectWithParent(*source, *T(parent), Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1));
    GameObject* go = static_cast<GameObject*>(clone);
    EXPECT_EQ(T(go)->GetParent(), T(parent));
    ExpectNear(T(go)->GetPosition(), Vector3f(1, 2, 3));
    ExpectNear(T(go)->GetLocalPosition(), Vector3f(-9, 2, 3));
    EXPECT_EQ(std::count(Events().begin(), Events().end(), std::string("OnTransformChildrenChanged gun")), 1);
    EXPECT_EQ(T(parent)->GetHierarchy()->GetCount(), 2u);
}

TEST_F(GameObjectTest, CloneWithParentKeepsWorldPoseWhenAsked)
{
    GameObject* source = MakeGO("Thing");
    T(source)->SetPosition(Vector3f(1, 2, 3));
    const float s = std::sqrt(0.5f);
    T(source)->SetRotation(Quaternionf(0, s, 0, s));
    GameObject* parent = MakeGO("Parent");
    T(parent)->SetLocalScale(Vector3f(2, 2, 2));
    T(parent)->SetRotation(Quaternionf(s, 0, 0, s));
    T(parent)->SetPosition(Vector3f(-4, 0, 1));

    GameObject* kept = static_cast<GameObject*>(CloneObjectWithParent(*source, *T(parent), true));
    ExpectNear(T(kept)->GetPosition(), Vector3f(1, 2, 3));
    const Quaternionf r = T(kept)->GetRotation();
    EXPECT_NEAR(std::fabs(r.x * 0 + r.y * s + r.z * 0 + r.w * s), 1.0f, 1e-4f);
    ExpectNear(T(kept)->GetWorldScale(), Vector3f(1, 1, 1));

    GameObject* local = static_cast<GameObject*>(CloneObjectWithParent(*source, *T(parent), false));
    ExpectNear(T(local)->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(T(parent)->GetChildren().size(), 2u);
}

TEST_F(GameObjectTest, CloneOfLargeSubtreeAndOfAComponent)
{
    GameObject* root = MakeGO("Root");
    for (int i = 0; i < 300; ++i) // more nodes than the scratch arrays hold on the stack
        MakeGO("leaf", root);
    Probe* p = AddProbe(root, "p");
    Object* clone = CloneObject(*p);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->Is<Probe>());
    GameObject* go = static_cast<Probe*>(clone)->GetGameObjectPtr();
    ASSERT_NE(go, nullptr);
    m_Roots.push_back(go->GetInstanceID());
    EXPECT_STREQ(go->GetName(), "Root(Clone)");
    EXPECT_EQ(T(go)->GetChildren().size(), 300u);
    EXPECT_EQ(T(go)->GetHierarchy()->GetCount(), 301u);
    EXPECT_TRUE(T(go)->GetChildren()[299]->GetGameObjectPtr()->IsActive());
}

TEST_F(GameObjectTest, CloneOfAChildUnderItsOwnParentGrowsTheSharedBlock)
{
    GameObject* root = MakeGO("Root");
    GameObject* child = MakeGO("Child", root);
    GameObject* grandchild = MakeGO("Grandchild", child);
    Probe* p = AddProbe(child, "p");
    p->target = grandchild->GetInstanceID(); // a game object inside the copied set
    T(child)->SetLocalPosition(Vector3f(0, 1, 0));
    for (int i = 0; i < 20; ++i) // enough copies to make the block grow several times
    {
        GameObject* copy = static_cast<GameObject*>(CloneObjectWithParent(*child, *T(root), false));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(T(copy)->GetParent(), T(root));
        ASSERT_EQ(T(copy)->GetChildren().size(), 1u);
        GameObject* copiedGrandchild = T(copy)->GetChildren()[0]->GetGameObjectPtr();
        EXPECT_EQ(copy->QueryComponent<Probe>()->target, copiedGrandchild->GetInstanceID());
        ExpectNear(T(copy)->GetLocalPosition(), Vector3f(0, 1, 0));
    }
    EXPECT_EQ(T(root)->GetHierarchy()->GetCount(), 1u + 2u * 21u);
    EXPECT_EQ(T(root)->GetChildren().size(), 21u);

    // A clone of a child without parent is a new root.
    GameObject* loose = static_cast<GameObject*>(CloneObject(*child));
    m_Roots.push_back(loose->GetInstanceID());
    EXPECT_EQ(T(loose)->GetParent(), nullptr);
    EXPECT_EQ(T(loose)->GetHierarchy()->GetCount(), 2u);
    EXPECT_STREQ(loose->GetName(), "Child(Clone)");
}

TEST_F(GameObjectTest, ClonesAndActivatedComponentsWakeInTheLoadQueuesClassOrder)
{
    // The animator is added first but its class wakes after other components, as after a load.
    GameObject* go = MakeGO("Rig", nullptr, false);
    AddProbe<AnimatorProbe>(go, "animator");
    AddProbe(go, "mesh");
    Events().clear();
    go->Activate();
    EXPECT_EQ(Events(), std::vector<std::string>({"PostLoad8 mesh", "Animator", "PostLoad8 animator"}));

    Events().clear();
    GameObject* clone = static_cast<GameObject*>(CloneObject(*go));
    ASSERT_NE(clone, nullptr);
    m_Roots.push_back(clone->GetInstanceID());
    // Tags are not copied: the animator's own entry shows the order.
    EXPECT_EQ(Events(), std::vector<std::string>({"PostLoad4 ", "Animator", "PostLoad4 "}));
}

// Two ways put a rect under a new parent: a move (SetParent) and a copy made under it (clone with
// a parent). They agree in either form: keeping the world placement the world position and the
// rect's size stay; keeping the local values the anchored position and size delta stay and the
// rect follows the new parent's. Parents: a larger rect, one of zero size, a scaled and turned one, and a plain transform
// (a zero rect at its origin). The rects are put in place of the objects' transforms (as adding a
// rect transform from code does) with nothing else on their objects: their nodes must still ask
// for the change message the rect follows its parent and a script's move of its local position by.
TEST_F(GameObjectTest, ARectMovedAndARectClonedUnderAParentAgree)
{
    struct Row
    {
        const char* name;
        Vector2f anchorMin, anchorMax, pivot;
        Vector2f targetSize;
        Vector3f targetScale;
        bool plainTarget;
        bool worldStays;
    };
    const Row rows[] = {
        {"centred, to a larger rect, world kept", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 200}, {1, 1, 1}, false, true},
        {"stretched, to a larger rect, world kept", {0, 0}, {1, 1}, {0.5f, 0.5f}, {300, 200}, {1, 1, 1}, false, true},
        {"stretched, to a rect of zero size, world kept", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {1, 1, 1}, false, true},
        {"top row, to a scaled rect, world kept", {0, 1}, {1, 1}, {0.5f, 1}, {120, 90}, {2, 0.5f, 1}, false, true},
        {"stretched, to a plain transform, world kept", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {1.5f, 1.5f, 1}, true, true},
        {"centred, to a larger rect, local values kept", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 200}, {1, 1, 1}, false, false},
        {"stretched, to a larger rect, local values kept", {0, 0}, {1, 1}, {0.5f, 0.5f}, {300, 200}, {1, 1, 1}, false, false},
        {"top row, to a scaled rect, local values kept", {0, 1}, {1, 1}, {0.5f, 1}, {120, 90}, {2, 0.5f, 1}, false, false},
        {"stretched, to a plain transform, local values kept", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {1.5f, 1.5f, 1}, true, false},
    };
    auto makeRect = [&](const char* name, GameObject* parent) {
        GameObject* go = MakeGO(name, parent);
        go->ReplaceTransform(static_cast<RectTransform*>(Object::Produce(TypeOf<RectTransform>(), 0, kMemBaseObject, 0)));
        return go;
    };
    auto rectOf = [](GameObject* go) { return static_cast<RectTransform*>(go->QueryTransform()); };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* canvas = makeRect("canvas", nullptr);
        rectOf(canvas)->SetSizeDelta(Vector2f(400, 300));
        GameObject* from = makeRect("from", canvas);
        rectOf(from)->SetSizeDelta(Vector2f(80, 60));
        rectOf(from)->SetAnchoredPosition(Vector2f(-15, 5));
        GameObject* to = row.plainTarget ? MakeGO("to", canvas) : makeRect("to", canvas);
        if (!row.plainTarget)
        {
            rectOf(to)->SetSizeDelta(row.targetSize);
            rectOf(to)->SetAnchoredPosition(Vector2f(30, -10));
        }
        T(to)->SetLocalScale(row.targetScale);
        T(to)->SetLocalRotation(Quaternionf(0, 0, std::sin(0.15f), std::cos(0.15f)));
        GameObject* source = makeRect("item", from);
        RectTransform* s = rectOf(source);
        s->SetAnchorMin(row.anchorMin);
        s->SetAnchorMax(row.anchorMax);
        s->SetPivot(row.pivot);
        s->SetSizeDelta(Vector2f(24, 12));
        s->SetAnchoredPosition(Vector2f(7, -3));

        GameObject* copy = static_cast<GameObject*>(CloneObjectWithParent(*source, *T(to), row.worldStays));
        GameObject* moved = static_cast<GameObject*>(CloneObjectWithParent(*source, *T(from), false));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(moved, nullptr);
        ASSERT_TRUE(T(moved)->SetParent(T(to), row.worldStays ? WorldPositionStays : LocalValuesStay));
        RectTransform* c = rectOf(copy);
        RectTransform* m = rectOf(moved);
        ASSERT_EQ(c->GetParent(), T(to));
        ASSERT_EQ(m->GetParent(), T(to));
        if (!row.worldStays)
        {
            EXPECT_EQ(c->GetSizeDelta(), s->GetSizeDelta());
            EXPECT_EQ(c->GetAnchoredPosition(), s->GetAnchoredPosition());
        }
        else
        {
            EXPECT_NEAR(c->GetRect().width, s->GetRect().width, 1e-3f);
            EXPECT_NEAR(c->GetRect().height, s->GetRect().height, 1e-3f);
            ExpectNear(c->GetPosition(), s->GetPosition());
        }
        EXPECT_EQ(m->GetAnchorMin(), c->GetAnchorMin());
        EXPECT_EQ(m->GetAnchorMax(), c->GetAnchorMax());
        EXPECT_EQ(m->GetPivot(), c->GetPivot());
        const Vector2f ms = m->GetSizeDelta(), cs = c->GetSizeDelta();
        const Vector2f ma = m->GetAnchoredPosition(), ca = c->GetAnchoredPosition();
        EXPECT_NEAR(ms.x, cs.x, 1e-3f);
        EXPECT_NEAR(ms.y, cs.y, 1e-3f);
        EXPECT_NEAR(ma.x, ca.x, 1e-3f);
        EXPECT_NEAR(ma.y, ca.y, 1e-3f);
        EXPECT_NEAR(m->GetRect().width, c->GetRect().width, 1e-3f);
        EXPECT_NEAR(m->GetRect().height, c->GetRect().height, 1e-3f);
        ExpectNear(m->GetPosition(), c->GetPosition());
        // A script's move of the local position is a foreign change: the anchored position follows.
        m->SetLocalPosition(m->GetLocalPosition() + Vector3f(5, 0, 0));
        EXPECT_NEAR(m->GetAnchoredPosition().x, ca.x + 5.0f, 1e-3f);
        DestroyGameObjectHierarchyNative(canvas);
    }
}

// An inactive rect (a parked pooled cell, a prefab under a hidden holder) moved with its local
// values kept follows its new parent's rect as an active one does, before and after it is shown.
TEST_F(GameObjectTest, AnInactiveRectMovedWithItsLocalValuesFollowsItsNewParent)
{
    auto makeRect = [&](const char* name, GameObject* parent, bool active) {
        GameObject* go = MakeGO(name, parent, active);
        go->ReplaceTransform(static_cast<RectTransform*>(Object::Produce(TypeOf<RectTransform>(), 0, kMemBaseObject, 0)));
        return go;
    };
    auto rectOf = [](GameObject* go) { return static_cast<RectTransform*>(go->QueryTransform()); };
    for (const bool hiddenHolder : {false, true})
    {
        SCOPED_TRACE(hiddenHolder ? "under a hidden holder" : "itself hidden");
        GameObject* canvas = makeRect("canvas", nullptr, true);
        rectOf(canvas)->SetSizeDelta(Vector2f(400, 300));
        GameObject* bin = makeRect("bin", canvas, !hiddenHolder);
        rectOf(bin)->SetSizeDelta(Vector2f(10, 10));
        GameObject* content = makeRect("content", canvas, true);
        rectOf(content)->SetSizeDelta(Vector2f(200, 100));
        rectOf(content)->SetAnchoredPosition(Vector2f(30, -10));
        GameObject* cell = makeRect("cell", bin, hiddenHolder);
        RectTransform* c = rectOf(cell);
        c->SetAnchorMin(Vector2f(0, 1));
        c->SetAnchorMax(Vector2f(1, 1));
        c->SetPivot(Vector2f(0.5f, 1));
        c->SetSizeDelta(Vector2f(-8, 24));
        c->SetAnchoredPosition(Vector2f(0, -4));
        ASSERT_FALSE(cell->IsActive());

        ASSERT_TRUE(c->SetParent(rectOf(content), LocalValuesStay));
        EXPECT_NEAR(c->GetRect().width, 192.0f, 1e-3f);
        EXPECT_NEAR(c->GetRect().height, 24.0f, 1e-3f);
        EXPECT_NEAR(c->GetLocalPosition().x, 0.0f, 1e-3f);
        EXPECT_NEAR(c->GetLocalPosition().y, 50.0f - 4.0f, 1e-3f);
        cell->Activate();
        EXPECT_NEAR(c->GetRect().width, 192.0f, 1e-3f);
        ExpectNear(c->GetPosition(), Vector3f(30, -10 + 46, 0));
        DestroyGameObjectHierarchyNative(canvas);
    }
}
