#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "tests/engine/object/ObjectTestSupport.h"
#include "tests/engine/object/transform/TransformTestSupport.h"

TEST_F(TransformTest, WorldAndLocalRoundTripsUnderNonUniformScale)
{
    Transform* root = Make("root");
    Transform* child = Make("child", root);
    Transform* leaf = Make("leaf", child);
    root->EnsureHierarchy();
    EXPECT_EQ(root->GetPosition(), root->GetLocalPosition());
    root->SetLocalPositionRotationAndScale(Vector3f(1, 2, 3), NormalizeSafe(Quaternionf(0.1f, 0.3f, 0.2f, 0.9f)),
                                           Vector3f(2, 0.5f, 3));
    child->SetLocalPositionRotationAndScale(Vector3f(-1, 4, 0.5f), NormalizeSafe(Quaternionf(0.4f, 0.1f, 0, 0.8f)),
                                            Vector3f(1, 3, 0.25f));
    leaf->SetLocalPosition(Vector3f(0.3f, -0.2f, 1.0f));

    const Vector3f world(5, -3, 2);
    leaf->SetPosition(world);
    ExpectNear3(leaf->GetPosition(), world, 1e-3f);
    const Vector3f p(0.7f, -1.1f, 2.5f);
    ExpectNear3(leaf->InverseTransformPoint(leaf->TransformPoint(p)), p, 1e-3f);
    ExpectNear3(leaf->InverseTransformVector(leaf->TransformVector(p)), p, 1e-3f);
    ExpectNear3(leaf->TransformPoint(p), leaf->GetLocalToWorldMatrix().MultiplyPoint3(p), 1e-3f);

    Matrix4x4f l2w = root->GetLocalToWorldMatrix(), w2l = root->GetWorldToLocalMatrix(), product;
    MultiplyMatrices4x4(w2l, l2w, product);
    EXPECT_TRUE(product.IsIdentity(1e-4f));
    ExpectNear3(child->GetWorldToLocalMatrix().MultiplyPoint3(child->TransformPoint(p)), p, 1e-3f);

    // A rotation set in world space reads back.
    const Quaternionf q = NormalizeSafe(Quaternionf(0.2f, -0.5f, 0.1f, 0.7f));
    Transform* unscaledRoot = Make("u");
    Transform* unscaledChild = Make("uc", unscaledRoot);
    unscaledRoot->EnsureHierarchy();
    unscaledRoot->SetLocalRotation(NormalizeSafe(Quaternionf(0.3f, 0.1f, 0.4f, 0.8f)));
    unscaledChild->SetRotation(q);
    const Quaternionf r = unscaledChild->GetRotation();
    EXPECT_NEAR(std::fabs(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w), 1.0f, 1e-4f);
}

TEST_F(TransformTest, MirroredParentFlipsChildRotation)
{
    Transform* parent = Make("parent");
    Transform* child = Make("child", parent);
    parent->EnsureHierarchy();
    parent->SetLocalScale(Vector3f(-1, 1, 1));
    const float h = std::sqrt(0.5f);
    child->SetLocalRotation(Quaternionf(0, h, 0, h));
    const Quaternionf r = child->GetRotation();
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, -h, 1e-6f);
    EXPECT_NEAR(r.z, 0.0f, 1e-6f);
    EXPECT_NEAR(r.w, h, 1e-6f);
    // A direction ignores scale magnitudes but follows the mirror.
    ExpectNear3(child->TransformDirection(Vector3f(0, 0, 1)), Vector3f(-1, 0, 0), 1e-5f);
}

TEST_F(TransformTest, TransformTypesAndTheirCombination)
{
    Transform* parent = Make("parent");
    Transform* child = Make("child", parent);
    parent->EnsureHierarchy();
    struct Case
    {
        Vector3f scale;
        uint32_t type;
    } cases[] = {{Vector3f(2, 2, 2), 1},       {Vector3f(1, 1, 1.00005f), 0}, {Vector3f(1, 2, 1), 2},
                 {Vector3f(-1, 1, 1), 6},      {Vector3f(-1, -1, -1), 6},     {Vector3f(-0.0f, 1, 1), 6}};
    for (const Case& c : cases)
    {
        child->SetLocalScale(c.scale);
        EXPECT_EQ(child->GetHierarchy()->transformTypes[child->GetNodeIndex()], c.type) << c.scale.x;
    }
    parent->SetLocalScale(Vector3f(-1, 1, 1));
    child->SetLocalScale(Vector3f(1, -1, 1));
    EXPECT_EQ(child->GetTransformType(), 2u);

    ClearReceived();
    GO(child).handlesChanged = true;
    child->SupportedMessagesChanged(true);
    child->SetLocalScale(Vector3f(1, -1, 1));
    EXPECT_TRUE(GO(child).received.empty());
}

TEST_F(TransformTest, DegenerateInputsStayFinite)
{
    Transform* parent = Make("parent");
    Transform* child = Make("child", parent);
    parent->EnsureHierarchy();
    child->SetLocalRotation(Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(child->GetLocalRotation(), Quaternionf(0, 0, 0, 1));
    parent->SetLocalScale(Vector3f(0, 1, 1));
    const Vector3f v = child->InverseTransformPoint(Vector3f(5, 2, 3));
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_FALSE(std::isnan(v.y));

    child->SetLocalEulerAngles(Vector3f(90, 0, 0), 4);
    const Quaternionf q = child->GetLocalRotation();
    EXPECT_NEAR(q.x, 0.70710677f, 1e-4f);
    EXPECT_NEAR(q.y, 0.0f, 1e-5f);
    EXPECT_NEAR(q.z, 0.0f, 1e-5f);
    EXPECT_NEAR(q.w, 0.70710677f, 1e-4f);

    child->SetLocalRotation(Quaternionf(0, 0, 0, 1));
    parent->SetLocalScale(Vector3f(1, 1, 1));
    child->RotateAroundWorldAxis(Vector3f(0, 0, 2), float(M_PI) * 0.5f);
    ExpectNear3(child->TransformDirection(Vector3f(1, 0, 0)), Vector3f(0, 1, 0), 1e-4f);
}

TEST_F(TransformTest, ReparentingKeepsWorldValuesAndMovesNodes)
{
    Transform* scaled = Make("scaled");
    Transform* self = Make("self", scaled);
    Transform* selfChild = Make("selfChild", self);
    Make("selfGrandchild", selfChild);
    scaled->EnsureHierarchy();
    scaled->SetLocalScale(Vector3f(2, 2, 2));
    scaled->SetLocalPosition(Vector3f(1, 0, 0));
    self->SetLocalPosition(Vector3f(1, 1, 0));
    self->SetLocalScale(Vector3f(1, 1.5f, 1));
    const Vector3f world = self->GetPosition();

    Transform* plain = Make("plain");
    plain->EnsureHierarchy();
    EXPECT_TRUE(self->SetParent(plain, WorldPositionStays));
    ExpectNear3(self->GetPosition(), world);
    ExpectNear3(self->GetLocalScale(), Vector3f(2, 3, 2));
    EXPECT_EQ(plain->GetHierarchyCount(), 4u);
    EXPECT_EQ(scaled->GetHierarchyCount(), 1u);
    ExpectConsistent(plain);
    ExpectConsistent(scaled);

    // Back to a root: the subtree gets its own block of exactly its size.
    EXPECT_TRUE(self->SetParent(nullptr, WorldPositionStays));
    EXPECT_EQ(self->GetHierarchyCapacity(), 3u);
    ExpectNear3(self->GetPosition(), world);
    ExpectConsistent(self);
    // ...and from a root back under another tree; the old block goes away.
    EXPECT_TRUE(self->SetParent(scaled, LocalValuesStay));
    EXPECT_EQ(scaled->GetHierarchyCount(), 4u);
    ExpectConsistent(scaled);
}

TEST_F(TransformTest, SetParentRefusals)
{
    Transform* root = Make("root");
    Transform* child = Make("child", root);
    Transform* other = Make("other");
    root->EnsureHierarchy();
    other->EnsureHierarchy();
    ClearReceived();
    EXPECT_TRUE(child->SetParent(root));
    EXPECT_TRUE(GO(child).received.empty());
    EXPECT_FALSE(root->SetParent(child));
    EXPECT_FALSE(root->SetParent(root));
    EXPECT_EQ(child->GetParent(), root);

    SetState(other, 0x10);
    std::string log = CaptureLogOf([&] { EXPECT_FALSE(child->SetParent(other)); });
    EXPECT_TRUE(log.empty());
    SetState(other, 0x01);
    log = CaptureLogOf([&] { EXPECT_FALSE(child->SetParent(other)); });
    EXPECT_NE(log.find("Cannot change GameObject hierarchy while activating or deactivating the parent."),
              std::string::npos);
    EXPECT_EQ(child->GetParent(), root);
    ExpectConsistent(root);
}

TEST_F(TransformTest, SiblingOrderFollowsInTheDepthFirstRun)
{
    Transform* root = Make("root");
    Transform* a = Make("a", root);
    Make("a1", a);
    Transform* b = Make("b", root);
    Transform* c = Make("c", root);
    root->EnsureHierarchy();
    ClearReceived();
    a->SetSiblingIndex(-1);
    EXPECT_EQ(a->GetSiblingIndex(), 2);
    EXPECT_EQ(GO(root).CountOf("OnTransformChildrenChanged"), 1);
    ExpectConsistent(root);
    c->SetAsFirstSibling();
    EXPECT_EQ(root->GetChildren()[0], c);
    EXPECT_EQ(root->GetChildren()[1], b);
    ExpectConsistent(root);
    ClearReceived();
    c->SetSiblingIndex(0);
    EXPECT_EQ(GO(root).CountOf("OnTransformChildrenChanged"), 0);
    EXPECT_EQ(root->GetSiblingIndex(), 0);
}

TEST_F(TransformTest, FindPathsAndQueries)
{
    Transform* root = Make("root");
    Transform* a1 = Make("a", root);
    Transform* a2 = Make("a", root);
    Transform* b = Make("b", a2);
    Transform* leaf = Make("leaf", b);
    root->EnsureHierarchy();
    (void)a1;
    EXPECT_EQ(root->Find("a/b"), b);
    EXPECT_EQ(root->Find(""), root);
    EXPECT_EQ(root->Find(".."), nullptr);
    EXPECT_EQ(b->Find("../../a"), a1);
    EXPECT_EQ(FindGameObjectByPath("/"), nullptr);
    EXPECT_EQ(FindGameObjectByPath("/root/a/b/leaf"), leaf);
    EXPECT_EQ(FindGameObjectByPath("/a"), nullptr);
    EXPECT_EQ(root->GetPath(root), core::string(""));
    EXPECT_EQ(b->GetPath(root), core::string("a/b"));
    EXPECT_EQ(leaf->GetPath(nullptr), core::string("root/a/b/leaf"));
    EXPECT_TRUE(leaf->IsChildOf(leaf));
    EXPECT_TRUE(leaf->IsChildOf(root));
    EXPECT_FALSE(root->IsChildOf(leaf));
    EXPECT_EQ(leaf->GetDepth(), 3);
}

TEST_F(TransformTest, DestroyedTransformsGiveBackTheirNodes)
{
    Transform* root = Make("root");
    Transform* a = Make("a", root);
    Make("a1", a);
    Transform* b = Make("b", root);
    root->EnsureHierarchy();
    a->RemoveFromParentForDestroy(true);
    EXPECT_EQ(root->GetHierarchyCount(), 2u);
    EXPECT_EQ(root->GetChildren().size(), 1u);
    EXPECT_EQ(root->GetChildren()[0], b);
    ExpectConsistent(root);
    // The freed slots are reused by the next arrival without growth.
    Transform* c = Make("c");
    Make("c1", c);
    c->EnsureHierarchy();
    EXPECT_TRUE(c->SetParent(b, LocalValuesStay));
    EXPECT_EQ(root->GetHierarchyCapacity(), 4u);
    ExpectConsistent(root);
}

TEST_F(TransformTest, ConsistencyCheckRepairsLoadedData)
{
    Transform* parent = Make("parent");
    Transform* child = Make("child", parent);
    Transform* stranger = Make("stranger");
    Transform* misplaced = Make("misplaced", stranger);
    parent->m_Children.push_back(child);
    parent->m_Children.push_back(nullptr);
    parent->m_Children.push_back(misplaced);
    parent->m_LocalRotation = Quaternionf(0, 0, 0, 0);
    child->m_LocalRotation = Quaternionf(0, 0, 2, 0);
    child->m_LocalPosition = Vector3f(std::numeric_limits<float>::quiet_NaN(), 1, 2);
    std::string log = CaptureLogOf([&] {
        parent->CheckConsistency();
        child->CheckConsistency();
    });
    EXPECT_EQ(parent->m_LocalRotation, Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(child->m_LocalRotation, Quaternionf(0, 0, 1, 0));
    EXPECT_EQ(child->m_LocalPosition, Vector3f(0, 1, 2));
    ASSERT_EQ(parent->m_Children.size(), 1u);
    EXPECT_EQ(parent->m_Children[0], child);
    EXPECT_NE(log.find("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links "
                       "from parent"),
              std::string::npos);
    EXPECT_NE(log.find("CheckConsistency: Transform child can't be loaded"), std::string::npos);
    EXPECT_NE(log.find("CheckConsistency: Transform child has another parent"), std::string::npos);

    parent->PostLoad(0);
    stranger->PostLoad(0);
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(0, 1, 2));
    // Writing reads the live node values, not the ones last loaded.
    child->SetLocalPosition(Vector3f(4, 5, 6));
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(4, 5, 6));
}

TEST_F(TransformTest, RectTransformDefaultsAndLayout)
{
    RectTransform* fresh = Make<RectTransform>("fresh");
    EXPECT_EQ(fresh->GetAnchorMin(), Vector2f(0.5f, 0.5f));
    EXPECT_EQ(fresh->GetAnchorMax(), Vector2f(0.5f, 0.5f));
    EXPECT_EQ(fresh->GetAnchoredPosition(), Vector2f(0, 0));
    EXPECT_EQ(fresh->GetSizeDelta(), Vector2f(100, 100));
    EXPECT_EQ(fresh->GetPivot(), Vector2f(0.5f, 0.5f));
    EXPECT_TRUE(fresh->IsRectDirty());
    EXPECT_FALSE(fresh->GetResetPositionPending());
    EXPECT_EQ(fresh->GetCachedRect(), (RectT{0, 0, 0, 0}));
    EXPECT_EQ(fresh->GetMemoryLabel(), kMemTransform);

    Transform* plain = Make("plain");
    RectTransform* panel = Make<RectTransform>("panel", plain);
    RectTransform* stretch = Make<RectTransform>("stretch", panel, true);
    plain->PostLoad(0);
    panel->PostLoad(0);
    stretch->PostLoad(0);
    EXPECT_EQ(panel->GetRect(), (RectT{-50, -50, 100, 100}));
    ExpectNear3(panel->GetLocalPosition(), Vector3f(0, 0, 0));
    stretch->SetAnchorMin(Vector2f(0, 0));
    stretch->SetAnchorMax(Vector2f(1, 1));
    stretch->SetSizeDelta(Vector2f(0, 0));
    EXPECT_EQ(stretch->GetRect(), (RectT{-50, -50, 100, 100}));
    ExpectNear3(stretch->GetLocalPosition(), Vector3f(0, 0, 0));

    // Growing the parent propagates to the stretched child.
    panel->SetSizeDelta(Vector2f(200, 100));
    EXPECT_EQ(stretch->GetRect().width, 200.0f);
    EXPECT_GE(GO(stretch).CountOf("OnRectTransformDimensionsChange"), 1);

    ClearReceived();
    float next = std::nextafter(0.5f, 1.0f);
    stretch->SetPivot(Vector2f(next, 0.5f));
    EXPECT_TRUE(GO(stretch).received.empty());

    // A foreign position change moves the anchored position; layout-made ones do not.
    stretch->SetLocalPosition(stretch->GetLocalPosition() + Vector3f(5, 0, 0));
    EXPECT_NEAR(stretch->GetAnchoredPosition().x, 5.0f, 1e-4f);
    stretch->OnTransformChanged(PositionChanged | ChangedByRectLayout);
    EXPECT_NEAR(stretch->GetAnchoredPosition().x, 5.0f, 1e-4f);
}

TEST_F(TransformTest, RectTransformKeepsWorldPlacementWhenReparented)
{
    Transform* canvas = Make("canvas");
    RectTransform* small = Make<RectTransform>("small", canvas);
    RectTransform* big = Make<RectTransform>("big", canvas);
    RectTransform* item = Make<RectTransform>("item", small);
    canvas->PostLoad(0);
    small->PostLoad(0);
    big->PostLoad(0);
    item->PostLoad(0);
    big->SetSizeDelta(Vector2f(200, 200));
    big->SetAnchoredPosition(Vector2f(30, -10));
    item->SetAnchoredPosition(Vector2f(7, 3));
    const Vector3f world = item->GetPosition();
    const RectT before = item->GetRect();
    EXPECT_TRUE(item->SetParent(big, WorldPositionStays));
    ExpectNear3(item->GetPosition(), world);
    EXPECT_NEAR(item->GetRect().width, before.width, 1e-4f);
    EXPECT_NEAR(item->GetRect().height, before.height, 1e-4f);
}

// With the local values kept, a rect transform keeps its anchors, anchored position, size delta
// and pivot wherever it goes (lists that park and show cells by re-parenting rely on it); its rect
// and local position follow the new parent's rect. The expected values come from the rect model
// itself: the anchored span of the parent's rect plus the size delta, the pivot at the anchors'
// pivot-weighted point plus the anchored position; a parent that is not a rect counts as a zero
// rect at the origin.
TEST_F(TransformTest, RectTransformKeepsItsLocalValuesWhenReparentedWithThem)
{
    enum class Target
    {
        Sibling,
        OtherTree,
        PlainParent,
        NoParent
    };
    struct Case
    {
        const char* name;
        Target target;
        Vector2f anchorMin, anchorMax, pivot;
        Vector3f targetScale;
        float targetTurn; // about z, radians
        bool fromRoot;
    };
    const Case cases[] = {
        {"to a larger sibling", Target::Sibling, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {1, 1, 1}, 0, false},
        {"stretched, to a larger sibling", Target::Sibling, {0, 0}, {1, 1}, {0.5f, 0.5f}, {1, 1, 1}, 0, false},
        {"top-anchored row, off-centre pivot", Target::Sibling, {0, 1}, {1, 1}, {0.5f, 1}, {1, 1, 1}, 0, false},
        {"to a scaled and turned sibling", Target::Sibling, {0.2f, 0.1f}, {0.6f, 0.9f}, {0, 0}, {2, 0.5f, 1}, 0.7f,
         false},
        {"into another tree", Target::OtherTree, {0, 0}, {1, 1}, {0.5f, 0.5f}, {3, 3, 1}, 0.3f, false},
        {"from a root into a rect", Target::Sibling, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {1, 1, 1}, 0, true},
        {"under a plain transform", Target::PlainParent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {1.5f, 1.5f, 1}, 0.2f, false},
        {"out to a root", Target::NoParent, {0.25f, 0}, {0.75f, 1}, {0.5f, 0.5f}, {1, 1, 1}, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform* canvas = Make("canvas");
        canvas->EnsureHierarchy();
        canvas->SetLocalPosition(Vector3f(40, -20, 0));
        RectTransform* small = Make<RectTransform>("small", canvas);
        RectTransform* big = Make<RectTransform>("big", canvas);
        Transform* otherRoot = Make("other");
        RectTransform* other = Make<RectTransform>("otherRect", otherRoot);
        Transform* plain = Make("plain", canvas);
        RectTransform* item = Make<RectTransform>("item", c.fromRoot ? nullptr : small);
        for (Transform* t : {canvas, static_cast<Transform*>(small), static_cast<Transform*>(big), otherRoot,
                             static_cast<Transform*>(other), plain, static_cast<Transform*>(item)})
            t->PostLoad(0);
        small->SetSizeDelta(Vector2f(80, 60));
        small->SetAnchoredPosition(Vector2f(-15, 5));
        big->SetSizeDelta(Vector2f(300, 500));
        big->SetAnchoredPosition(Vector2f(30, -10));
        other->SetSizeDelta(Vector2f(120, 40));
        RectTransform* rectTarget = c.target == Target::OtherTree ? other : c.target == Target::Sibling ? big : nullptr;
        Transform* target = rectTarget ? rectTarget : c.target == Target::PlainParent ? plain : nullptr;
        if (target)
        {
            target->SetLocalScale(c.targetScale);
            target->SetLocalRotation(Quaternionf(0, 0, std::sin(c.targetTurn / 2), std::cos(c.targetTurn / 2)));
        }
        item->SetAnchorMin(c.anchorMin);
        item->SetAnchorMax(c.anchorMax);
        item->SetPivot(c.pivot);
        item->SetSizeDelta(Vector2f(24, 12));
        item->SetAnchoredPosition(Vector2f(7, -3));
        item->SetLocalScale(Vector3f(1.25f, 0.75f, 1));
        const Vector3f localScale = item->GetLocalScale();
        const Quaternionf localRotation = item->GetLocalRotation();

        ASSERT_TRUE(item->SetParent(target, LocalValuesStay));

        EXPECT_EQ(item->GetAnchorMin(), c.anchorMin);
        EXPECT_EQ(item->GetAnchorMax(), c.anchorMax);
        EXPECT_EQ(item->GetPivot(), c.pivot);
        EXPECT_EQ(item->GetSizeDelta(), Vector2f(24, 12));
        EXPECT_EQ(item->GetAnchoredPosition(), Vector2f(7, -3));
        EXPECT_EQ(item->GetLocalScale(), localScale);
        EXPECT_EQ(item->GetLocalRotation(), localRotation);
        const RectT parentRect = rectTarget ? rectTarget->GetRect() : RectT{0, 0, 0, 0};
        float size[2], local[2];
        for (int axis = 0; axis < 2; ++axis)
        {
            const float min = axis == 0 ? c.anchorMin.x : c.anchorMin.y;
            const float max = axis == 0 ? c.anchorMax.x : c.anchorMax.y;
            const float pivot = axis == 0 ? c.pivot.x : c.pivot.y;
            const float start = axis == 0 ? parentRect.x : parentRect.y;
            const float span = axis == 0 ? parentRect.width : parentRect.height;
            size[axis] = span * (max - min) + (axis == 0 ? 24.0f : 12.0f);
            local[axis] = start + span * (min + (max - min) * pivot) + (axis == 0 ? 7.0f : -3.0f);
        }
        const RectT rect = item->GetRect();
        EXPECT_NEAR(rect.width, size[0], 1e-3f);
        EXPECT_NEAR(rect.height, size[1], 1e-3f);
        EXPECT_NEAR(rect.x, -c.pivot.x * size[0], 1e-3f);
        EXPECT_NEAR(rect.y, -c.pivot.y * size[1], 1e-3f);
        EXPECT_NEAR(item->GetLocalPosition().x, local[0], 1e-3f);
        EXPECT_NEAR(item->GetLocalPosition().y, local[1], 1e-3f);
        ExpectConsistent(target ? target->GetRoot() : item);
    }
}

// A rect transform's world corners: its rect's corners through its local-to-world placement.
namespace
{
void RectWorldCorners(RectTransform& t, Vector3f out[4])
{
    const RectT r = t.GetRect();
    const Vector3f local[4] = {Vector3f(r.x, r.y, 0), Vector3f(r.x, r.y + r.height, 0),
                               Vector3f(r.x + r.width, r.y + r.height, 0), Vector3f(r.x + r.width, r.y, 0)};
    for (int i = 0; i < 4; ++i)
        out[i] = t.TransformPoint(local[i]);
}
} // namespace

// The two forms of a rect's move, each against what it keeps: with the world placement kept the
// item's four world corners stay where they were (stretched or not, into a scaled or turned rect,
// under a plain transform, out to a root); with the local values kept the item's rect follows its
// new parent's, and so do its own children's, stretched over it.
TEST_F(TransformTest, RectTransformMovesKeepWhatTheirFormSays)
{
    enum class Target
    {
        ScaledRect,
        PlainParent,
        NoParent
    };
    struct Case
    {
        const char* name;
        Target target;
        Vector2f anchorMin, anchorMax;
        Vector3f targetScale;
        float targetTurn;
    };
    const Case cases[] = {
        {"point anchors, into a scaled rect", Target::ScaledRect, {0.5f, 0.5f}, {0.5f, 0.5f}, {2, 2, 1}, 0},
        {"stretched, into a scaled and turned rect", Target::ScaledRect, {0, 0}, {1, 1}, {3, 3, 1}, 0.6f},
        // Unevenly scaled and turned would need a skew to keep the corners: no local placement has one.
        {"stretched, into an unevenly scaled rect", Target::ScaledRect, {0, 0}, {1, 1}, {0.5f, 3, 1}, 0},
        {"stretched on one axis, under a plain transform", Target::PlainParent, {0, 0.5f}, {1, 0.5f}, {1.5f, 1.5f, 1},
         0.2f},
        {"stretched, out to a root", Target::NoParent, {0.2f, 0.1f}, {0.8f, 0.7f}, {1, 1, 1}, 0},
    };
    for (const bool keepWorld : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (keepWorld ? ", world kept" : ", local values kept"));
            Transform* canvas = Make("canvas");
            canvas->EnsureHierarchy();
            canvas->SetLocalScale(Vector3f(0.5f, 0.5f, 1));
            RectTransform* small = Make<RectTransform>("small", canvas);
            RectTransform* big = Make<RectTransform>("big", canvas);
            Transform* plain = Make("plain", canvas);
            RectTransform* item = Make<RectTransform>("item", small);
            RectTransform* inner = Make<RectTransform>("inner", item);
            for (Transform* t : {canvas, static_cast<Transform*>(small), static_cast<Transform*>(big), plain,
                                 static_cast<Transform*>(item), static_cast<Transform*>(inner)})
                t->PostLoad(0);
            small->SetSizeDelta(Vector2f(80, 60));
            small->SetAnchoredPosition(Vector2f(-15, 5));
            big->SetSizeDelta(Vector2f(300, 500));
            big->SetAnchoredPosition(Vector2f(30, -10));
            Transform* target = c.target == Target::ScaledRect ? big : c.target == Target::PlainParent ? plain : nullptr;
            if (target)
            {
                target->SetLocalScale(c.targetScale);
                target->SetLocalRotation(Quaternionf(0, 0, std::sin(c.targetTurn / 2), std::cos(c.targetTurn / 2)));
            }
            item->SetAnchorMin(c.anchorMin);
            item->SetAnchorMax(c.anchorMax);
            item->SetSizeDelta(Vector2f(24, 12));
            item->SetAnchoredPosition(Vector2f(7, -3));
            // The inner rect fills the item less a margin of 2 all round.
            inner->SetAnchorMin(Vector2f(0, 0));
            inner->SetAnchorMax(Vector2f(1, 1));
            inner->SetSizeDelta(Vector2f(-4, -4));
            Vector3f before[4];
            RectWorldCorners(*item, before);

            ASSERT_TRUE(item->SetParent(target, keepWorld ? WorldPositionStays : LocalValuesStay));

            const RectT rect = item->GetRect();
            if (keepWorld)
            {
                Vector3f after[4];
                RectWorldCorners(*item, after);
                for (int i = 0; i < 4; ++i)
                    ExpectNear3(after[i], before[i], 1e-3f);
            }
            else
            {
                const RectT parentRect = target == big ? big->GetRect() : RectT{0, 0, 0, 0};
                EXPECT_NEAR(rect.width, parentRect.width * (c.anchorMax.x - c.anchorMin.x) + 24, 1e-3f);
                EXPECT_NEAR(rect.height, parentRect.height * (c.anchorMax.y - c.anchorMin.y) + 12, 1e-3f);
            }
            EXPECT_NEAR(inner->GetRect().width, rect.width - 4, 1e-3f);
            EXPECT_NEAR(inner->GetRect().height, rect.height - 4, 1e-3f);
            ExpectNear3(inner->GetPosition(), item->TransformPoint(Vector3f(rect.x + rect.width / 2,
                                                                            rect.y + rect.height / 2, 0)),
                        1e-3f);
            ExpectConsistent(target ? target->GetRoot() : item);
        }
}

namespace
{
uint32_t FloatBits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
} // namespace

// The world scale is read on its own paths (roots, and one walk for deeper nodes); it must give
// the very bits of the world scale matrix's diagonal, including for mirrors, zero and infinite
// scales, where any shortcut (returning the local scale) would differ.
TEST_F(TransformTest, WorldScaleIsBitIdenticalToTheScaleMatrixDiagonal)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        Quaternionf rotation;
        Vector3f scale;
    };
    const Case cases[] = {
        {Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1)},
        {Quaternionf(0, 0, 0, 1), Vector3f(2, -0.5f, 3)},
        {NormalizeSafe(Quaternionf(0.1f, 0.3f, 0.2f, 0.9f)), Vector3f(2, 0.5f, 3)},
        {NormalizeSafe(Quaternionf(0.4f, -0.1f, 0.7f, 0.2f)), Vector3f(-1, 1, -4)},
        {NormalizeSafe(Quaternionf(0.2f, 0.2f, 0.1f, 0.9f)), Vector3f(0, 1, 1e-20f)},
        {Quaternionf(0, 0, 0, 1), Vector3f(inf, 1, -0.0f)},
        {NormalizeSafe(Quaternionf(0.3f, 0, 0, 0.95f)), Vector3f(inf, 2, 1)},
    };
    for (const Case& r : cases)
        for (const Case& c : cases)
        {
            Transform* root = Make("root");
            Transform* child = Make("child", root);
            Transform* leaf = Make("leaf", child);
            root->EnsureHierarchy();
            root->SetLocalRotation(r.rotation);
            root->SetLocalScale(r.scale);
            child->SetLocalRotation(c.rotation);
            child->SetLocalScale(c.scale);
            leaf->SetLocalRotation(r.rotation);
            leaf->SetLocalScale(c.scale);
            for (Transform* t : {root, child, leaf})
            {
                const Vector3f s = t->GetWorldScale();
                const Matrix3x3f m = t->GetWorldScaleMatrix();
                EXPECT_EQ(FloatBits(s.x), FloatBits(m.Get(0, 0)));
                EXPECT_EQ(FloatBits(s.y), FloatBits(m.Get(1, 1)));
                EXPECT_EQ(FloatBits(s.z), FloatBits(m.Get(2, 2)));
            }
        }
}

// A pool keeps its idle objects under a root placed at the identity under its owner: moving
// between the two keeps the world pose exactly (the local values stay); between parents placed
// otherwise the world pose is kept by recomputing the local values.
TEST_F(TransformTest, ReparentingBetweenParentsOfOneWorldPlacementKeepsThePoseExactly)
{
    struct Case
    {
        const char* name;
        Vector3f rootPosition;
        Vector3f rootScale;
        bool sharePlacement;
    };
    const Case cases[] = {
        {"root at the identity", Vector3f(0, 0, 0), Vector3f(1, 1, 1), true},
        {"root moved", Vector3f(0, 2, 0), Vector3f(1, 1, 1), false},
        {"root scaled", Vector3f(0, 0, 0), Vector3f(1, 2, 1), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform* owner = Make("owner");
        Transform* root = Make("root", owner);
        Transform* self = Make("self", owner);
        owner->EnsureHierarchy();
        owner->SetLocalPositionRotationAndScale(Vector3f(3, -1, 7), NormalizeSafe(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f)),
                                                Vector3f(2, 0.5f, 3));
        root->SetLocalPositionRotationAndScale(c.rootPosition, Quaternionf::identity(), c.rootScale);
        self->SetLocalPositionRotationAndScale(Vector3f(0.3f, 1.7f, -2.1f),
                                               NormalizeSafe(Quaternionf(0.4f, -0.1f, 0.3f, 0.8f)), Vector3f(1, 1.5f, 1));
        const Vector3f position = self->GetPosition(), localPosition = self->GetLocalPosition();
        const Quaternionf localRotation = self->GetLocalRotation();
        for (Transform* parent : {root, owner})
        {
            ASSERT_TRUE(self->SetParent(parent, WorldPositionStays));
            EXPECT_EQ(self->GetParent(), parent);
            ExpectNear3(self->GetPosition(), position, 1e-4f);
            ExpectConsistent(owner);
            if (c.sharePlacement)
            {
                EXPECT_EQ(self->GetPosition(), position);
                EXPECT_EQ(self->GetLocalPosition(), localPosition);
                EXPECT_EQ(self->GetLocalRotation(), localRotation);
            }
        }
        if (!c.sharePlacement)
            ExpectNear3(self->GetLocalPosition(), localPosition, 1e-4f);
    }
}

// Moves back and forth between an owner and its child placed at the identity, under owners whose
// placement the recomputation handles worst (mirrored, sheared, flattened to a plane, a scaled
// grand parent moved in between): the world pose stays as it was and the local values exactly.
TEST_F(TransformTest, ReparentingBetweenParentsOfOneWorldPlacementUnderAnyOwnerScale)
{
    struct Case
    {
        const char* name;
        Vector3f grandScale;
        Vector3f ownerScale;
        Vector3f selfScale;
        bool rootIsRect;
    };
    const Case cases[] = {
        {"mirrored owner", Vector3f(1, 1, 1), Vector3f(-2, 1, -1), Vector3f(1, 2, 1), false},
        {"mirrored owner and self", Vector3f(1, 1, 1), Vector3f(-1, 1, 1), Vector3f(1, -1, 1), false},
        {"sheared by a scaled grand parent", Vector3f(3, 1, 0.25f), Vector3f(1, 1, 1), Vector3f(1, 1.5f, 1), false},
        {"mirrored grand parent", Vector3f(-3, 1, 1), Vector3f(2, 1, 1), Vector3f(1, 1.5f, 1), false},
        {"owner flattened to a plane", Vector3f(1, 1, 1), Vector3f(0, 1, 1), Vector3f(1, 1, 1), false},
        {"root a rect transform", Vector3f(1, 1, 1), Vector3f(2, 0.5f, 3), Vector3f(1, 1.5f, 1), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform* grand = Make("grand");
        Transform* owner = Make("owner", grand);
        Transform* root = c.rootIsRect ? Make<RectTransform>("root", owner) : Make("root", owner);
        Transform* self = Make("self", owner);
        grand->EnsureHierarchy();
        grand->SetLocalPositionRotationAndScale(Vector3f(1, 2, 3), NormalizeSafe(Quaternionf(0.3f, -0.2f, 0.5f, 0.7f)),
                                                c.grandScale);
        owner->SetLocalPositionRotationAndScale(Vector3f(3, -1, 7), NormalizeSafe(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f)),
                                                c.ownerScale);
        self->SetLocalPositionRotationAndScale(Vector3f(0.3f, 1.7f, -2.1f),
                                               NormalizeSafe(Quaternionf(0.4f, -0.1f, 0.3f, 0.8f)), c.selfScale);
        const Vector3f localPosition = self->GetLocalPosition(), localScale = self->GetLocalScale();
        const Quaternionf localRotation = self->GetLocalRotation();
        const Vector3f position = self->GetPosition(), scale = self->GetWorldScale();
        for (Transform* parent : {root, owner, root, owner})
        {
            ASSERT_TRUE(self->SetParent(parent, WorldPositionStays));
            EXPECT_EQ(self->GetPosition(), position);
            EXPECT_EQ(self->GetWorldScale(), scale);
            EXPECT_EQ(self->GetLocalPosition(), localPosition);
            EXPECT_EQ(self->GetLocalRotation(), localRotation);
            EXPECT_EQ(self->GetLocalScale(), localScale);
        }
        // The grand parent moved since the last move: the root still places as the owner does.
        grand->SetLocalPositionRotationAndScale(Vector3f(-4, 2, 1), NormalizeSafe(Quaternionf(-0.3f, 0.2f, 0.5f, 0.7f)),
                                                c.grandScale);
        const Vector3f movedPosition = self->GetPosition(), movedScale = self->GetWorldScale();
        ASSERT_TRUE(self->SetParent(root, WorldPositionStays));
        EXPECT_EQ(self->GetPosition(), movedPosition);
        EXPECT_EQ(self->GetWorldScale(), movedScale);
        EXPECT_EQ(self->GetLocalScale(), localScale);
        ExpectConsistent(grand);
    }
}

TEST_F(TransformTest, RotatingAboutAnAxisAndLookingAlongADirectionKeepTheirDirectionWhateverTheirLength)
{
    // Axes and directions a script hands over: unit, short, and differences of far positions whose
    // squares overflow the float range (past about 1.8e19 on one axis).
    struct Row
    {
        Vector3f axis;
        Vector3f turnedX; // where the x axis goes after a quarter turn about the axis
    };
    const Row rows[] = {
        {Vector3f(0, 0, 2), Vector3f(0, 1, 0)},         {Vector3f(0, 0, 1e-3f), Vector3f(0, 1, 0)},
        {Vector3f(0, 0, 3e19f), Vector3f(0, 1, 0)},     {Vector3f(0, -1e30f, 0), Vector3f(0, 0, 1)},
        {Vector3f(0, 0, 3e38f), Vector3f(0, 1, 0)},     {Vector3f(2e19f, 0, 0), Vector3f(1, 0, 0)},
    };
    Transform* t = Make("turned");
    t->EnsureHierarchy();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.axis.x) + "," + std::to_string(r.axis.y) + "," + std::to_string(r.axis.z));
        t->SetLocalRotation(Quaternionf(0, 0, 0, 1));
        t->RotateAroundWorldAxis(r.axis, float(M_PI) * 0.5f);
        ExpectNear3(t->TransformDirection(Vector3f(1, 0, 0)), r.turnedX, 1e-4f);
        Quaternionf look;
        const Vector3f forward = r.axis;
        if (!LookRotationToQuaternion(forward, Vector3f(0.6f, 0.8f, 0), look) &&
            !LookRotationToQuaternion(forward, Vector3f(1, 0, 0), look))
        {
            ADD_FAILURE() << "no look rotation";
            continue;
        }
        const double fx = forward.x, fy = forward.y, fz = forward.z, l = std::sqrt(fx * fx + fy * fy + fz * fz);
        ExpectNear3(RotateVectorByQuat(look, Vector3f(0, 0, 1)), Vector3f(float(fx / l), float(fy / l), float(fz / l)),
                    1e-4f);
    }
}

TEST_F(TransformTest, ARotationOfAnyLengthIsStoredAsItsUnitRotationWhetherSetOrLoaded)
{
    // One rotation at lengths from short to past the float squares' range, set through the
    // transform (a script's value) and repaired as loaded data (a stored file's value).
    const double raw[4] = {0.2, 0.5, 0.2, 0.8}, n = std::sqrt(0.04 + 0.25 + 0.04 + 0.64);
    const Quaternionf unit(float(raw[0] / n), float(raw[1] / n), float(raw[2] / n), float(raw[3] / n));
    const float lengths[] = {1, 1e-3f, 2, 1e3f, 1e18f, 1e20f, 1e37f, 3e38f};
    Transform* set = Make("set");
    set->EnsureHierarchy();
    for (const float k : lengths)
    {
        SCOPED_TRACE(k);
        const Quaternionf scaled(unit.x * k, unit.y * k, unit.z * k, unit.w * k);
        set->SetLocalRotation(Quaternionf(0, 0, 0, 1));
        set->SetLocalRotation(scaled);
        Transform* loaded = Make("loaded");
        loaded->m_LocalRotation = scaled;
        loaded->CheckConsistency();
        for (const Quaternionf& q : {set->GetLocalRotation(), loaded->m_LocalRotation})
        {
            EXPECT_NEAR(q.x, unit.x, 1e-5f);
            EXPECT_NEAR(q.y, unit.y, 1e-5f);
            EXPECT_NEAR(q.z, unit.z, 1e-5f);
            EXPECT_NEAR(q.w, unit.w, 1e-5f);
        }
    }
}
