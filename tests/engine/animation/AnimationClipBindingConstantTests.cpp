#include <gtest/gtest.h>
#include "engine/animation/AnimationClipBindingConstant.h"
#include "engine/animation/AnimationEvent.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace AnimationClipBindingConstantTests
{
using cliptest::U32At;
using kinemotest::CountingAllocator;

TEST(GenericBinding, StreamsAsTwentyEightBytes)
{
    CountingAllocator allocator;
    AnimationClipBindingConstant in;
    GenericBinding b;
    b.path = 0x11223344u;
    b.attribute = 2;
    b.typeID = 4;
    b.customType = 10;
    b.isPPtrCurve = 1;
    in.genericBindings.push_back(b);
    in.genericBindings.push_back(GenericBinding());
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(in, allocator);
    ASSERT_EQ(bytes.size(), 4u + 2u * 28u + 4u);
    EXPECT_EQ(U32At(bytes, 4), 0x11223344u);
    EXPECT_EQ(U32At(bytes, 24), 4u);
    EXPECT_EQ(bytes[28], 10);
    EXPECT_EQ(bytes[29], 1);
    EXPECT_EQ(int32_t(U32At(bytes, 4 + 28 + 20)), -1);

    AnimationClipBindingConstant out;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, out, allocator));
    ASSERT_EQ(out.genericBindings.size(), 2u);
    EXPECT_EQ(out.genericBindings[0].attribute, 2u);
    EXPECT_EQ(out.genericBindings[0].customType, 10);
    EXPECT_EQ(out.genericBindings[1].typeID, -1);
    EXPECT_TRUE(out.pptrCurveMapping.empty());

    // An empty constant is two zero counts.
    AnimationClipBindingConstant empty;
    dynamic_array<uint8_t> none = kinemotest::WriteRecord<BinaryWriteTransfer>(empty, allocator);
    ASSERT_EQ(none.size(), 8u);
    EXPECT_EQ(U32At(none, 0), 0u);
    EXPECT_EQ(U32At(none, 4), 0u);
}

// The first stored form named the class as "classID", a registry type.
TEST(GenericBinding, VersionOneClassIDBecomesTheTypeID)
{
    CountingAllocator allocator;
    GenericBinding in;
    struct Case
    {
        int32_t storedClassID;
        bool stored;
        int32_t expected;
    };
    const Case cases[] = {{4, true, 4}, {-1, true, -1}, {4, false, -1}};
    for (const Case& c : cases)
    {
        in.typeID = c.storedClassID;
        dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(in, allocator);
        TypeTree tree;
        kinemotest::BuildRecordTree(in, tree);
        ASSERT_EQ(tree.GetNodes()[0].m_Version, 2);
        tree.GetMutableNode(0).m_Version = 1;
        const int node = cliptest::FindNode(tree, "typeID");
        ASSERT_GE(node, 0);
        TypeTreeIterator it(&tree, size_t(node));
        tree.SetFieldName(it, c.stored ? "classID" : "unknownField");
        tree.SetTypeName(it, "Type*");
        GenericBinding out;
        out.typeID = 77;
        ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, out, allocator));
        EXPECT_EQ(out.typeID, c.expected) << c.storedClassID << " " << c.stored;
    }
}

TEST(AnimationEvent, StoredFieldsInOrder)
{
    CountingAllocator allocator;
    AnimationEvent in;
    in.time = 0.5f;
    in.functionName = "Step";
    in.data = "left";
    in.floatParameter = 2.5f;
    in.intParameter = -3;
    in.messageOptions = 1;
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(in, allocator);
    // time, "Step", "left" (4 + 4 each), reference (12), three values.
    ASSERT_EQ(bytes.size(), 4u + 8u + 8u + 12u + 12u);
    EXPECT_EQ(cliptest::F32At(bytes, 32), 2.5f);
    EXPECT_EQ(int32_t(U32At(bytes, 36)), -3);
    AnimationEvent out;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, out, allocator));
    EXPECT_EQ(out.functionName, "Step");
    EXPECT_EQ(out.data, "left");
    EXPECT_EQ(out.time, 0.5f);
    EXPECT_EQ(out.messageOptions, 1);
    EXPECT_EQ(out.stateSender, nullptr);
}
} // namespace AnimationClipBindingConstantTests
