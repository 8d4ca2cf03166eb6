#include "tests/engine/object/gameobject/GameObjectTestSupport.h"

TEST_F(GameObjectTest, DeactivatingParentSkipsChildInactiveOnItsOwn)
{
    GameObject* parent = MakeGO("parent");
    GameObject* on = MakeGO("on", parent);
    GameObject* off = MakeGO("off", parent);
    AddProbe(parent, "parent");
    AddProbe(on, "on");
    AddProbe(off, "off");
    off->Deactivate();
    EXPECT_FALSE(off->IsActive());
    EXPECT_TRUE(on->IsActive());

    Events().clear();
    parent->Deactivate();
    // Deepest components first, the parent's own last; nothing for the inactive child.
    EXPECT_EQ(Events(), std::vector<std::string>({"Deactivate0 on", "Deactivate0 parent"}));
    EXPECT_FALSE(on->IsActive());
    EXPECT_TRUE(on->IsSelfActive());
    EXPECT_FALSE(on->IsInActiveList());

    Events().clear();
    parent->Activate();
    EXPECT_TRUE(on->IsActive());
    EXPECT_FALSE(off->IsActive());
    EXPECT_FALSE(off->IsSelfActive());
    std::sort(Events().begin(), Events().end());
    EXPECT_EQ(Events(), std::vector<std::string>({"PostLoad8 on", "PostLoad8 parent"}));
    EXPECT_EQ(parent->ComputeActiveInHierarchy(), true);
    EXPECT_EQ(off->ComputeActiveInHierarchy(), false);
}

TEST_F(GameObjectTest, ActivationQueuesEverythingBeforeAnyPostLoad)
{
    GameObject* parent = MakeGO("parent", nullptr, false);
    GameObject* child = MakeGO("child", parent);
    Probe* p = AddProbe(parent, "parent");
    Probe* c = AddProbe(child, "child");
    // Every PostLoad (8) runs after both objects' states are back to 0.
    std::vector<uint32_t> states;
    auto look = [&](Probe&) {
        states.push_back(parent->GetActivationState());
        states.push_back(child->GetActivationState());
    };
    p->onPostLoad = look;
    c->onPostLoad = look;
    Events().clear();
    parent->Activate();
    EXPECT_EQ(states, std::vector<uint32_t>({0, 0, 0, 0}));
    // Queue order: by class bucket, then as queued: the child's subtree is visited first.
    EXPECT_EQ(Events(), std::vector<std::string>({"PostLoad8 child", "PostLoad8 parent"}));
    EXPECT_TRUE(child->IsActive());
    EXPECT_TRUE(child->IsInActiveList());
}

TEST_F(GameObjectTest, PersistentGameObjectIsNeverActiveInHierarchy)
{
    GameObject* go = MakeGO("prefab", nullptr, false);
    Object::SetIsPersistent(go, true);
    go->SetSelfActive(true);
    go->InvalidateActiveCache();
    EXPECT_FALSE(go->IsActive());
    EXPECT_TRUE(go->ComputeActiveInHierarchy());
    Object::SetIsPersistent(go, false);
}

TEST_F(GameObjectTest, ReentrantActivationIsRefusedPerGameObject)
{
    GameObject* parent = MakeGO("parent");
    GameObject* child = MakeGO("child", parent);
    Probe* c = AddProbe(child, "child");
    // While the parent is still in its children pass, the child tries to reactivate it.
    c->onDeactivate = [parent](Probe&, int) { parent->Activate(); };
    std::string log = CaptureLogOf([&] { parent->Deactivate(); });
    EXPECT_EQ(CountOf(log, "GameObject is already being activated or deactivated."), 1);
    EXPECT_FALSE(parent->IsActive());
    EXPECT_FALSE(child->IsActive());
    EXPECT_EQ(parent->GetActivationState(), 0u);
}

TEST_F(GameObjectTest, BeingDestroyedRefusesActivation)
{
    GameObject* go = MakeGO("go", nullptr, false);
    go->SetActivationStateInternal(kBeingDestroyed);
    std::string log = CaptureLogOf([&] { go->Activate(); });
    EXPECT_NE(log.find("GameObjects can not be made active when they are being destroyed."), std::string::npos);
    EXPECT_FALSE(go->IsSelfActive());
    go->SetActivationStateInternal(0);
}

TEST_F(GameObjectTest, ReparentingUnderInactiveParentDeactivatesTheSubtree)
{
    GameObject* off = MakeGO("off", nullptr, false);
    GameObject* go = MakeGO("go");
    GameObject* leaf = MakeGO("leaf", go);
    AddProbe(leaf, "leaf");
    Events().clear();
    T(go)->SetParent(T(off));
    m_Roots.erase(std::find(m_Roots.begin(), m_Roots.end(), go->GetInstanceID()));
    EXPECT_FALSE(go->IsActive());
    EXPECT_FALSE(leaf->IsActive());
    EXPECT_TRUE(go->IsSelfActive());
    EXPECT_EQ(Events(), std::vector<std::string>({"Deactivate0 leaf"}));
    Events().clear();
    T(go)->SetParent(nullptr);
    m_Roots.push_back(go->GetInstanceID());
    EXPECT_TRUE(leaf->IsActive());
    EXPECT_EQ(Events(), std::vector<std::string>({"PostLoad8 leaf"}));
}

// A leaf moved between parents: its components hear of it only when its activity changes
// (a pooled object moving between two active parents wakes nothing).
TEST_F(GameObjectTest, ReparentingALeafChangesItsActivityOnlyWhenTheParentsDiffer)
{
    GameObject* a = MakeGO("a");
    GameObject* b = MakeGO("b");
    GameObject* off = MakeGO("off", nullptr, false);
    GameObject* leaf = MakeGO("leaf", a);
    AddProbe(leaf, "leaf");
    struct Step
    {
        const char* name;
        GameObject* parent;
        bool selfActive;
        bool active;
        std::vector<std::string> events;
    };
    const Step steps[] = {
        {"active to active", b, true, true, {}},
        {"back", a, true, true, {}},
        {"under an inactive parent", off, true, false, {"Deactivate0 leaf"}},
        {"inactive to inactive", off, true, false, {}},
        {"out to an active parent", b, true, true, {"PostLoad8 leaf"}},
        {"itself inactive, to an active parent", a, false, false, {}},
        {"itself inactive, under an inactive parent", off, false, false, {}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (leaf->IsSelfActive() != step.selfActive)
            leaf->SetActive(step.selfActive);
        Events().clear();
        ASSERT_TRUE(T(leaf)->SetParent(T(step.parent)));
        EXPECT_EQ(leaf->IsActive(), step.active);
        EXPECT_EQ(leaf->ComputeActiveInHierarchy(), step.active);
        EXPECT_EQ(leaf->IsInActiveList(), step.active);
        EXPECT_EQ(Events(), step.events);
    }
}

// A leaf moved while an activation pass is under way: moved by its own component during its own
// deactivation it is still refused as re-entrant; moved by another object's component (its own
// pass not running) between active parents it wakes nothing; under the object being deactivated
// the move is refused.
TEST_F(GameObjectTest, ReparentingALeafDuringAnActivationPass)
{
    struct Row
    {
        const char* name;
        bool movedByItself;
        bool underTheDeactivated;
        int refusals;
        bool moveRefused;
        bool leafActive;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"by its own component", true, false, 1, false, false, {"Deactivate0 leaf"}},
        {"by another's, between active parents", false, false, 0, false, true, {"Deactivate0 other"}},
        {"by another's, under the deactivated", false, true, 0, true, true, {"Deactivate0 other"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* a = MakeGO("a");
        GameObject* b = MakeGO("b");
        GameObject* other = MakeGO("other");
        GameObject* leaf = MakeGO("leaf", a);
        Probe* leafProbe = AddProbe(leaf, "leaf");
        Probe* otherProbe = AddProbe(other, "other");
        GameObject* deactivated = row.movedByItself ? leaf : other;
        GameObject* to = row.underTheDeactivated ? other : b;
        Probe* mover = row.movedByItself ? leafProbe : otherProbe;
        mover->onDeactivate = [leaf, to](Probe& self, int) {
            self.onDeactivate = nullptr;
            T(leaf)->SetParent(T(to));
        };
        Events().clear();
        const std::string log = CaptureLogOf([&] { deactivated->Deactivate(); });
        EXPECT_EQ(CountOf(log, "GameObject is already being activated or deactivated."), row.refusals);
        EXPECT_EQ(CountOf(log, "Cannot change GameObject hierarchy while activating or deactivating the parent."),
                  row.moveRefused ? 1 : 0);
        EXPECT_EQ(T(leaf)->GetParent(), row.moveRefused ? T(a) : T(to));
        EXPECT_EQ(leaf->IsActive(), row.leafActive);
        EXPECT_EQ(leaf->ComputeActiveInHierarchy(), row.leafActive);
        EXPECT_EQ(leaf->IsInActiveList(), row.leafActive);
        EXPECT_EQ(leaf->GetActivationState(), 0u);
        EXPECT_EQ(Events(), row.events);
    }
}

TEST_F(GameObjectTest, DestroyImmediateRefusesTransformRemoval)
{
    GameObject* go = MakeGO("Player");
    Transform* t = T(go);
    std::string log = CaptureLogOf([&] { DestroyObjectImmediate(t, false); });
    EXPECT_NE(log.find("Can't destroy Transform component of 'Player'. If you want to destroy the game object, please "
                       "call 'Destroy' on the game object instead. Destroying the transform component is not "
                       "allowed."),
              std::string::npos);
    log = CaptureLogOf([&] { DestroyObjectImmediate(t, true); });
    EXPECT_NE(log.find("Can't destroy Transform component of 'Player'."), std::string::npos);
    EXPECT_EQ(T(go), t);
    EXPECT_TRUE(Alive(t->GetInstanceID()));

    // A component another one requires (FlareLayer needs Camera) stays too.
    CameraProbe* camera = AddProbe<CameraProbe>(go, "camera");
    AddProbe<FlareProbe>(go, "flare");
    log = CaptureLogOf([&] { DestroyObjectImmediate(camera, false); });
    EXPECT_NE(log.find("FlareLayer"), std::string::npos);
    EXPECT_TRUE(Alive(camera->GetInstanceID()));
}

TEST_F(GameObjectTest, DestroyImmediateComponentOrderAndSelfDestroyingScript)
{
    GameObject* go = MakeGO("go");
    Probe* a = AddProbe(go, "a");
    Probe* b = AddProbe(go, "b");
    const int32_t aID = a->GetInstanceID();
    Events().clear();
    DestroyObjectImmediate(a);
    EXPECT_EQ(Events(), std::vector<std::string>({"Deactivate1 a", "WillDestroy a", "OnDidRemoveComponent b"}));
    EXPECT_FALSE(Alive(aID));
    EXPECT_EQ(go->GetComponentCount(), 2);

    // b destroys itself from its own Deactivate: it is not removed or deleted a second time.
    const int32_t bID = b->GetInstanceID();
    b->onDeactivate = [go](Probe& self, int mode) {
        if (mode != kWillDestroySingleComponentDeactivate)
            return;
        self.onDeactivate = nullptr;
        go->RemoveComponentAtIndex(go->GetComponentIndex(&self));
        DeleteObject(&self);
    };
    Events().clear();
    DestroyObjectImmediate(b);
    EXPECT_FALSE(Alive(bID));
    EXPECT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(std::count(Events().begin(), Events().end(), std::string("WillDestroy b")), 0);
}

TEST_F(GameObjectTest, DestroyImmediateRefusals)
{
    GameObject* go = MakeGO("go");
    Probe* p = AddProbe(go, "p");
    std::string log;
    {
        ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | kDisableImmediateDestruction));
        log = CaptureLogOf([&] {
            DestroyObjectImmediate(p);
            DestroyObjectImmediate(go);
        });
    }
    EXPECT_NE(log.find("Destroying components immediately is not permitted during physics trigger/contact"),
              std::string::npos);
    EXPECT_NE(log.find("Destroying GameObjects immediately is not permitted during physics trigger/contact"),
              std::string::npos);
    go->SetActivationStateInternal(kDeactivatingComponents);
    log = CaptureLogOf([&] {
        DestroyObjectImmediate(p);
        DestroyObjectImmediate(go);
    });
    EXPECT_NE(log.find("Cannot destroy Component while GameObject is being activated or deactivated."),
              std::string::npos);
    EXPECT_NE(log.find("Cannot destroy GameObject while it is being activated or deactivated."), std::string::npos);
    go->SetActivationStateInternal(kBeingDestroyed);
    log = CaptureLogOf([&] { DestroyObjectImmediate(p); });
    EXPECT_NE(log.find("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable "
                       "or OnDestroy."),
              std::string::npos);
    go->SetActivationStateInternal(0);

    GameObject* child = MakeGO("child", go);
    go->SetActivationStateInternal(kActivatingChildren);
    log = CaptureLogOf([&] { DestroyObjectImmediate(child); });
    EXPECT_NE(log.find("Cannot destroy GameObject while it's parent is being activated or deactivated."),
              std::string::npos);
    go->SetActivationStateInternal(0);
    EXPECT_TRUE(Alive(child->GetInstanceID()));
    EXPECT_TRUE(Alive(p->GetInstanceID()));
}

TEST_F(GameObjectTest, DestroyImmediateGameObjectHierarchy)
{
    GameObject* root = MakeGO("root");
    GameObject* child = MakeGO("child", root);
    GameObject* leaf = MakeGO("leaf", child);
    AddProbe(child, "child");
    AddProbe(leaf, "leaf");
    const int32_t ids[] = {child->GetInstanceID(), leaf->GetInstanceID(), T(leaf)->GetInstanceID()};
    Events().clear();
    DestroyObjectImmediate(child);
    // Deactivation (deepest first), then the destruction notices of the marked objects.
    ASSERT_GE(Events().size(), 4u);
    EXPECT_EQ(Events()[0], "Deactivate2 leaf");
    EXPECT_EQ(Events()[1], "Deactivate2 child");
    EXPECT_EQ(Events()[2], "WillDestroy child");
    EXPECT_EQ(Events()[3], "WillDestroy leaf");
    for (int32_t id : ids)
        EXPECT_FALSE(Alive(id));
    EXPECT_TRUE(T(root)->GetChildren().empty());
    EXPECT_TRUE(root->IsActive());
}

TEST_F(GameObjectTest, DestroyImmediateOtherObjects)
{
    Probe* detached = static_cast<Probe*>(Object::Produce(TypeOf<Probe>(), 0, kMemBaseObject, 0));
    detached->tag = "d";
    const int32_t id = detached->GetInstanceID();
    DestroyObjectImmediate(detached);
    EXPECT_EQ(Events(), std::vector<std::string>({"WillDestroy d"}));
    EXPECT_FALSE(Alive(id));
    DataAsset* asset = static_cast<DataAsset*>(Object::Produce(TypeOf<DataAsset>(), 0, kMemBaseObject, 0));
    const int32_t assetID = asset->GetInstanceID();
    DestroyObjectImmediate(asset);
    EXPECT_FALSE(Alive(assetID));
    DestroyObjectImmediate(nullptr);
}
