#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/module/AnimatorBindingSupport.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"

namespace AnimatorBindingSupportTests
{
uint32_t Crc(const char* text)
{
    return CRC32End(CRC32Update(CRC32Begin(), text, std::strlen(text)));
}

// Quaternion of rotations about x, y, z (radians) applied in the given order.
void Compose(const float angles[3], int order, float out[4])
{
    static const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    float q[4] = {0, 0, 0, 1};
    for (int step = 0; step < 3; ++step)
    {
        const int axis = kAxes[order][step];
        float r[4] = {0, 0, 0, std::cos(angles[axis] * 0.5f)};
        r[axis] = std::sin(angles[axis] * 0.5f);
        // q = r * q (the later rotation on the left).
        const float x = r[3] * q[0] + r[0] * q[3] + r[1] * q[2] - r[2] * q[1];
        const float y = r[3] * q[1] - r[0] * q[2] + r[1] * q[3] + r[2] * q[0];
        const float z = r[3] * q[2] + r[0] * q[1] - r[1] * q[0] + r[2] * q[3];
        const float w = r[3] * q[3] - r[0] * q[0] - r[1] * q[1] - r[2] * q[2];
        q[0] = x, q[1] = y, q[2] = z, q[3] = w;
    }
    std::memcpy(out, q, sizeof(q));
}

TEST(AnimatorBindingSupport, QuaternionToEulerInvertsEveryOrder)
{
    const float cases[][3] = {{0.3f, -0.7f, 1.1f}, {-2.5f, 0.2f, 0.4f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.2f, -3.0f}};
    for (int order = 0; order < 6; ++order)
        for (const auto& angles : cases)
        {
            float q[4], euler[3], back[4];
            Compose(angles, order, q);
            QuaternionToEuler(q, order, euler);
            Compose(euler, order, back);
            // The same rotation (q or -q).
            const float dot = q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3];
            EXPECT_NEAR(std::fabs(dot), 1.0f, 2e-5f) << "order " << order << " " << angles[0];
        }
    // Gimbal lock (the middle axis at a right angle) still gives a rotation that composes back.
    const float locked[3] = {1.5707963f, 0.4f, 0.0f};
    float q[4], euler[3], back[4];
    Compose(locked, 4, q);
    QuaternionToEuler(q, 4, euler);
    Compose(euler, 4, back);
    EXPECT_NEAR(std::fabs(q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3]), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(euler[1], 0.0f);
}

class HierarchyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = moduletest::MakeObject("Root");
        a = moduletest::MakeObject("A", root);
        b = moduletest::MakeObject("B", a);
        twin = moduletest::MakeObject("A", root); // same path as `a`
    }
    void TearDown() override { moduletest::DestroyHierarchy(root); }
    GameObject* root = nullptr;
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    GameObject* twin = nullptr;
};

TEST_F(HierarchyTest, PathHashesAndNodesDepthFirst)
{
    const uint32_t ids[] = {Crc("A/B"), Crc("A"), Crc("A")};
    dynamic_array<TransformRecord> records(kMemTempAlloc);
    CollectTransformRecords(root->GetTransform(), nullptr, ids, 3, records);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].pathHash, Crc(""));
    EXPECT_EQ(records[0].transform, &root->GetTransform());
    EXPECT_EQ(records[0].skeletonNode, -1);
    EXPECT_EQ(records[1].pathHash, Crc("A"));
    EXPECT_EQ(records[1].skeletonNode, 1); // the first equal id
    EXPECT_EQ(records[2].pathHash, Crc("A/B"));
    EXPECT_EQ(records[2].transform, &b->GetTransform());
    EXPECT_EQ(records[2].skeletonNode, 0);
    EXPECT_EQ(records[3].pathHash, Crc("A"));
    EXPECT_EQ(records[3].transform, &twin->GetTransform());
}

TEST_F(HierarchyTest, ReadingAndCountingAgainstDefaults)
{
    a->GetTransform().SetLocalPosition(Vector3f(1, 2, 3));
    b->GetTransform().SetLocalScale(Vector3f(2, 2, 2));
    const TransformBindingKey bindings[] = {{Crc("A"), kTransformBindingPosition},
                                            {Crc("A/B"), kTransformBindingScale},
                                            {Crc("A"), 9}, // not a transform kind: skipped
                                            {Crc("A/B"), kTransformBindingRotation}};
    Transform* bound[] = {&a->GetTransform(), &b->GetTransform(), &a->GetTransform(), &b->GetTransform()};
    // Defaults: position (1,2,3), scale (1,1,1), one slot for kind 9, rotation identity.
    float defaults[] = {1, 2, 3, 1, 1, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(CountBindingsDifferentFromDefaults(bindings, 4, 10, bound, nullptr, nullptr, defaults, 11, 0), 12u);
    defaults[3] = defaults[4] = defaults[5] = 2.0f;
    EXPECT_EQ(CountBindingsDifferentFromDefaults(bindings, 4, 10, bound, nullptr, nullptr, defaults, 11, 0), 10u);
    // A destroyed (null) transform is skipped but still advances the defaults.
    bound[0] = nullptr;
    defaults[0] = 9.0f;
    EXPECT_EQ(CountBindingsDifferentFromDefaults(bindings, 4, 10, bound, nullptr, nullptr, defaults, 11, 0), 10u);
}

TEST_F(HierarchyTest, DestroyedObjectsAreClearedFromTheBindings)
{
    Object* references[] = {&a->GetTransform(), &b->GetTransform(), &b->GetTransform()};
    BoundObjectReferences list;
    list.references = references;
    list.count = 3;
    RegisterBoundObjectCallbacks(list);
    RegisterBoundObjectCallbacks(list); // registered once per object and list
    BoundObjectEventCallback(&list, &a->GetTransform(), 1); // other events are ignored
    EXPECT_EQ(references[0], &a->GetTransform());
    DestroyObjectImmediate(b);
    b = nullptr;
    EXPECT_EQ(references[0], &a->GetTransform());
    EXPECT_EQ(references[1], nullptr);
    EXPECT_EQ(references[2], nullptr);
    UnregisterBoundObjectCallbacks(list);
}
} // namespace AnimatorBindingSupportTests

namespace AnimatorBindingSupportTests
{
TEST(AnimatorBindingSupport, BindingsAreNumberedPerKindAndNode)
{
    // A three-node skeleton (ids of "", "A", "A/B") built by the runtime core.
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::skeleton::Skeleton* skeleton = kinemo::skeleton::CreateSkeleton(3, 0, allocator);
    const uint32_t ids[3] = {Crc(""), Crc("A"), Crc("A/B")};
    for (uint32_t i = 0; i < 3; ++i)
        skeleton->m_ID.Get()[i] = ids[i];
    const TransformBindingKey bindings[] = {
        {Crc("A"), kTransformBindingPosition}, {Crc("A/B"), kTransformBindingRotation},
        {Crc("Z"), kTransformBindingPosition}, // no node: counted, not stored
        {Crc("A/B"), kTransformBindingPosition}, {Crc("A"), kTransformBindingEuler},
        {Crc("A"), 7},                          // not a transform kind
        {Crc("A/B"), kTransformBindingScale}};
    NodeBindingIndices nodes[3];
    NumberTransformBindings(bindings, 7, nullptr, *skeleton, nodes);
    EXPECT_EQ(nodes[0].position, -1);
    EXPECT_EQ(nodes[1].position, 0);
    EXPECT_EQ(nodes[1].rotation, 1);
    EXPECT_EQ(nodes[1].scale, -1);
    EXPECT_EQ(nodes[2].position, 2);
    EXPECT_EQ(nodes[2].rotation, 0);
    EXPECT_EQ(nodes[2].scale, 0);

    // Given records per binding replace the search.
    TransformRecord record{Crc("A"), nullptr, 0};
    const TransformRecord* records[1] = {&record};
    NodeBindingIndices viaRecords[3];
    NumberTransformBindings(bindings, 1, records, *skeleton, viaRecords);
    EXPECT_EQ(viaRecords[0].position, 0);
    EXPECT_EQ(viaRecords[1].position, -1);
    kinemo::skeleton::DestroySkeleton(skeleton, allocator);
}
} // namespace AnimatorBindingSupportTests
