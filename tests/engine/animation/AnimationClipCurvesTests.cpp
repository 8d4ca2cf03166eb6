#include <gtest/gtest.h>
#include <cmath>
#include "engine/animation/AnimationClipCurves.h"
#include "engine/core/math/CurveBuilding.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace AnimationClipCurvesTests
{
using cliptest::U32At;
using kinemotest::CountingAllocator;
using kinemotest::ReadRecord;
using kinemotest::WriteRecord;

QuaternionCurve MakeRotationCurve(const float* times, int count)
{
    QuaternionCurve c;
    for (int i = 0; i < count; ++i)
    {
        KeyframeT<Quaternionf> key(times[i], Quaternionf(0, std::sin(times[i]), 0, std::cos(times[i])));
        key.inSlope = key.outSlope = Quaternionf(0, 0.5f, 0, -0.25f);
        c.curve.m_Curve.push_back(key);
    }
    return c;
}

TEST(ClipCurveRecords, QuaternionCurveStreamLayoutAndRoundTrip)
{
    CountingAllocator allocator;
    const float times[3] = {0.0f, 0.5f, 1.0f};
    QuaternionCurve in = MakeRotationCurve(times, 3);
    in.path = "Root/Spine";
    in.curve.m_PreInfinity = 1;
    in.curve.m_PostInfinity = 0;
    in.curve.m_RotationOrder = 2;
    dynamic_array<uint8_t> bytes = WriteRecord<BinaryWriteTransfer>(in, allocator);
    ASSERT_EQ(bytes.size(), 4u + 156u + 12u + 4u + 10u + 2u);
    EXPECT_EQ(U32At(bytes, 0), 3u);
    EXPECT_EQ(cliptest::F32At(bytes, 4 + 52), 0.5f); // second key's time
    EXPECT_EQ(U32At(bytes, 160), 1u);
    EXPECT_EQ(U32At(bytes, 168), 2u);
    EXPECT_EQ(U32At(bytes, 172), 10u);
    EXPECT_EQ(bytes[186], 0);
    EXPECT_EQ(bytes[187], 0);

    QuaternionCurve out;
    out.curve.Evaluate(0.3f); // fills a cache that the read must drop
    ASSERT_TRUE(ReadRecord<BinaryReadTransfer>(bytes, out, allocator));
    ASSERT_EQ(out.curve.GetKeyCount(), 3);
    EXPECT_EQ(out.path, in.path);
    EXPECT_EQ(out.curve.GetKey(2).value, in.curve.GetKey(2).value);
    EXPECT_EQ(out.curve.m_PreInfinity, 1);
    EXPECT_EQ(out.curve.m_RotationOrder, 2);
    EXPECT_NEAR(out.curve.Evaluate(0.5f).y, std::sin(0.5f), 1e-6f);
}

TEST(ClipCurveRecords, NewCurvesTakeTheDefaults)
{
    QuaternionCurve q;
    FloatCurve f;
    EXPECT_EQ(q.curve.GetKeyCount(), 0);
    EXPECT_EQ(q.curve.m_PreInfinity, 2);
    EXPECT_EQ(q.curve.m_PostInfinity, 2);
    EXPECT_EQ(q.curve.m_RotationOrder, 4);
    EXPECT_EQ(f.classID, nullptr);
    EXPECT_EQ(f.hash, 0u);
}

TEST(ClipCurveRecords, FloatCurveClassTypes)
{
    CountingAllocator allocator;
    struct Case
    {
        int32_t storedID;
        const Type* expected; // null: none, or a placeholder when the id is not -1
    };
    const Case cases[] = {{-1, nullptr}, {4, &TypeStorage::Transform}, {95, &TypeStorage::Animator}, {31337, nullptr}};
    for (const Case& c : cases)
    {
        FloatCurve in;
        in.attribute = "m_LocalPosition.x";
        in.classID = ClassTypeFromStoredID(c.storedID);
        dynamic_array<uint8_t> bytes = WriteRecord<BinaryWriteTransfer>(in, allocator);
        // curve (4 + 12), attribute (4 + 17 + 3 pad), path (4), class id, script (12)
        ASSERT_EQ(bytes.size(), 16u + 24u + 4u + 4u + 12u) << c.storedID;
        EXPECT_EQ(int32_t(U32At(bytes, 44)), c.storedID);
        FloatCurve out;
        out.classID = &TypeStorage::Camera;
        ASSERT_TRUE(ReadRecord<BinaryReadTransfer>(bytes, out, allocator));
        if (c.expected != nullptr || c.storedID == -1)
            EXPECT_EQ(out.classID, c.expected) << c.storedID;
        else
            ASSERT_NE(out.classID, nullptr);
        // Written back, the same id.
        dynamic_array<uint8_t> again = WriteRecord<BinaryWriteTransfer>(out, allocator);
        EXPECT_EQ(int32_t(U32At(again, 44)), c.storedID);
    }
}

TEST(ClipCurveRecords, PPtrCurveKeysAreSixteenBytes)
{
    CountingAllocator allocator;
    PPtrCurve in;
    in.curve.push_back(PPtrKeyframe{0.25f, PPtr<Object>()});
    in.curve.push_back(PPtrKeyframe{0.75f, PPtr<Object>()});
    in.attribute = "m_Sprite";
    dynamic_array<uint8_t> bytes = WriteRecord<BinaryWriteTransfer>(in, allocator);
    EXPECT_EQ(U32At(bytes, 0), 2u);
    EXPECT_EQ(cliptest::F32At(bytes, 4), 0.25f);
    EXPECT_EQ(cliptest::F32At(bytes, 20), 0.75f);
    EXPECT_EQ(U32At(bytes, 36), 8u); // attribute length straight after the keys
    PPtrCurve out;
    ASSERT_TRUE(ReadRecord<BinaryReadTransfer>(bytes, out, allocator));
    ASSERT_EQ(out.curve.size(), 2u);
    EXPECT_EQ(out.curve[1].time, 0.75f);
    EXPECT_EQ(out.attribute, in.attribute);
}

TEST(ClipCurveRecords, ACountLargerThanTheDataIsRefusedWithoutAllocating)
{
    CountingAllocator allocator;
    dynamic_array<uint8_t> bytes;
    const uint32_t words[] = {0x10000000u, 0, 0, 0, 0};
    bytes.assign(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + sizeof(words));
    QuaternionCurve out;
    EXPECT_FALSE(ReadRecord<BinaryReadTransfer>(bytes, out, allocator));
    EXPECT_EQ(out.curve.GetKeyCount(), 0);
}

// ---- packed rotation curves ------------------------------------------------------------------

TEST(CompressedRotationCurves, IdentityRotationPacksAsTheWorkedExample)
{
    QuaternionCurve c;
    c.curve.m_Curve.push_back(KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    CompressedAnimationCurve packed;
    CompressQuaternionCurve(c, packed);
    ASSERT_EQ(packed.m_Values.m_NumItems, 1u);
    ASSERT_EQ(packed.m_Values.m_Data.size(), 4u);
    uint32_t bits = 0;
    std::memcpy(&bits, packed.m_Values.m_Data.data(), 4);
    EXPECT_EQ(bits & 7u, 3u);            // index 3, sign clear
    EXPECT_EQ((bits >> 3) & 511u, 255u); // x in 9 bits
    EXPECT_EQ((bits >> 12) & 1023u, 511u);
    EXPECT_EQ((bits >> 22) & 1023u, 511u);

    QuaternionCurve out;
    ASSERT_TRUE(DecompressQuaternionCurve(packed, out));
    const Quaternionf q = out.curve.GetKey(0).value;
    EXPECT_NEAR(q.x, -0.00196f, 1e-5f);
    EXPECT_NEAR(q.y, -0.00098f, 1e-5f);
    EXPECT_NEAR(q.z, -0.00098f, 1e-5f);
    EXPECT_NEAR(q.w, std::sqrt(1.0f - q.x * q.x - q.y * q.y - q.z * q.z), 1e-6f);
}

TEST(CompressedRotationCurves, KeyTimesPackAsHundredthSteps)
{
    const float times[3] = {0.0f, 0.5f, 1.0f};
    QuaternionCurve c = MakeRotationCurve(times, 3);
    CompressedAnimationCurve packed;
    CompressQuaternionCurve(c, packed);
    EXPECT_EQ(packed.m_Times.m_BitSize, 6);
    uint32_t items[3];
    ASSERT_TRUE(packed.m_Times.UnpackInts(items));
    EXPECT_EQ(items[0], 0u);
    EXPECT_EQ(items[1], 50u);
    EXPECT_EQ(items[2], 50u);
    QuaternionCurve out;
    ASSERT_TRUE(DecompressQuaternionCurve(packed, out));
    EXPECT_FLOAT_EQ(out.curve.GetKey(1).time, 0.5f);
    EXPECT_FLOAT_EQ(out.curve.GetKey(2).time, 1.0f);

    // Negative times come back shifted to start at 0.
    const float negative[2] = {-0.5f, 0.5f};
    CompressQuaternionCurve(MakeRotationCurve(negative, 2), packed);
    ASSERT_TRUE(DecompressQuaternionCurve(packed, out));
    EXPECT_FLOAT_EQ(out.curve.GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(out.curve.GetKey(1).time, 1.0f);
}

TEST(CompressedRotationCurves, EqualSlopesStoreNoBitsAndReadBackExactly)
{
    const float times[2] = {0.0f, 1.0f};
    QuaternionCurve c = MakeRotationCurve(times, 2);
    for (int i = 0; i < 2; ++i)
        c.curve.GetKey(i).inSlope = c.curve.GetKey(i).outSlope = Quaternionf(0.3f, 0.3f, 0.3f, 0.3f);
    CompressedAnimationCurve packed;
    CompressQuaternionCurve(c, packed);
    EXPECT_EQ(packed.m_Slopes.m_BitSize, 0);
    EXPECT_TRUE(packed.m_Slopes.m_Data.empty());
    QuaternionCurve out;
    ASSERT_TRUE(DecompressQuaternionCurve(packed, out));
    EXPECT_EQ(out.curve.GetKey(1).outSlope.z, 0.3f);
}

TEST(CompressedRotationCurves, QuaternionCurvesRoundTrip)
{
    QuaternionCurve c;
    KeyframeT<Quaternionf> keys[3];
    keys[0] = KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1));
    keys[1] = KeyframeT<Quaternionf>(0.5f, Quaternionf(0, 0.7071f, 0, 0.7071f));
    keys[2] = KeyframeT<Quaternionf>(1.25f, Quaternionf(0, 1, 0, 0));
    keys[1].inSlope = Quaternionf(0.1f, 0.2f, 0.3f, 0.4f);
    keys[1].outSlope = Quaternionf(std::nanf(""), 0, 0, 0);
    c.curve.Assign(keys, keys + 3);
    c.curve.m_PreInfinity = 1;
    c.curve.m_PostInfinity = 0;
    c.path = "Hips";
    CompressedAnimationCurve packed;
    CompressQuaternionCurve(c, packed);
    EXPECT_EQ(packed.m_Slopes.m_NumItems, 12u); // no in slope is NaN: in slopes only
    QuaternionCurve out;
    ASSERT_TRUE(DecompressQuaternionCurve(packed, out));
    ASSERT_EQ(out.curve.GetKeyCount(), 3);
    EXPECT_EQ(out.path, "Hips");
    EXPECT_NEAR(out.curve.GetKey(2).time, 1.25f, 1e-5f);
    EXPECT_NEAR(out.curve.GetKey(1).value.y, 0.7071f, 0.005f);
    EXPECT_NEAR(out.curve.GetKey(1).inSlope.z, 0.3f, 0.02f);
    EXPECT_NEAR(out.curve.GetKey(1).outSlope.z, 0.3f, 0.02f); // out = in
    EXPECT_EQ(out.curve.m_PreInfinity, 1);
}

TEST(CompressedRotationCurves, DamagedStreamsAreRefusedAndLeaveTheCurve)
{
    const float times[3] = {0.0f, 0.4f, 0.9f};
    CompressedAnimationCurve good;
    CompressQuaternionCurve(MakeRotationCurve(times, 3), good);
    struct Case
    {
        const char* what;
        void (*damage)(CompressedAnimationCurve&);
    };
    const Case cases[] = {
        {"times shorter than their items", [](CompressedAnimationCurve& c) { c.m_Times.m_Data.resize_initialized(0); }},
        {"bit size above 32", [](CompressedAnimationCurve& c) { c.m_Times.m_BitSize = 200; }},
        {"values not four bytes a key", [](CompressedAnimationCurve& c) { c.m_Values.m_Data.resize_initialized(8); }},
        {"value count differs", [](CompressedAnimationCurve& c) { c.m_Values.m_NumItems = 2; }},
        {"slopes not 4 or 8 a key", [](CompressedAnimationCurve& c) { c.m_Slopes.m_NumItems = 13; }},
        {"slope data short", [](CompressedAnimationCurve& c) { c.m_Slopes.m_Data.resize_initialized(2); }},
        {"huge key count", [](CompressedAnimationCurve& c) { c.m_Times.m_NumItems = 0xFFFFFFF0u; }},
    };
    for (const Case& c : cases)
    {
        CompressedAnimationCurve damaged = good;
        c.damage(damaged);
        QuaternionCurve out;
        out.path = "untouched";
        EXPECT_FALSE(DecompressQuaternionCurve(damaged, out)) << c.what;
        EXPECT_EQ(out.path, "untouched") << c.what;
        EXPECT_EQ(out.curve.GetKeyCount(), 0) << c.what;
    }
}

TEST(CompressedRotationCurves, StoredFormsOfThePackedVectors)
{
    CountingAllocator allocator;
    const float times[2] = {0.0f, 0.5f};
    CompressedAnimationCurve packed;
    CompressQuaternionCurve(MakeRotationCurve(times, 2), packed);
    packed.m_Path = "A";
    dynamic_array<uint8_t> bytes = WriteRecord<BinaryWriteTransfer>(packed, allocator);
    // path (4 + 1 + 3), times: items, byte count, 2 data bytes (two 6-bit items) + 2 pad,
    // bit size + 3 pad; values: items, byte count, 8 bytes and nothing more.
    size_t at = 8;
    EXPECT_EQ(U32At(bytes, at), 2u);
    EXPECT_EQ(U32At(bytes, at + 4), 2u);
    EXPECT_EQ(bytes[at + 12], 6u);
    at += 16;
    EXPECT_EQ(U32At(bytes, at), 2u);
    EXPECT_EQ(U32At(bytes, at + 4), 8u);
    at += 16;
    EXPECT_EQ(U32At(bytes, at), 8u); // slopes: 4 a key
    CompressedAnimationCurve back;
    ASSERT_TRUE(ReadRecord<BinaryReadTransfer>(bytes, back, allocator));
    QuaternionCurve out;
    ASSERT_TRUE(DecompressQuaternionCurve(back, out));
    EXPECT_EQ(out.curve.GetKeyCount(), 2);
}
} // namespace AnimationClipCurvesTests

namespace AnimationClipCurvesTests
{
TEST(ClipCurveOperations, LoopFrameOfARotationContinuesTheSignAndCopyRangeCuts)
{
    AnimationCurveQuat curve;
    curve.AddKey(KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    curve.AddKey(KeyframeT<Quaternionf>(1.0f, Quaternionf(0, 0.7071f, 0, -0.7071f)));
    AddLoopFrame(curve, 2.0f);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(2).time, 2.0f);
    EXPECT_EQ(curve.GetKey(2).value.w, -1.0f);

    AnimationCurveVec3 vectors;
    vectors.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    vectors.AddKey(KeyframeT<Vector3f>(1.0f, Vector3f(2, 0, 0)));
    AddLoopFrame(vectors, 2.0f);
    EXPECT_EQ(vectors.GetKey(2).value.x, 0.0f);
    AnimationCurveVec3 cut;
    ASSERT_TRUE(CopyRange(vectors, cut, 0.5f, 1.0f));
    EXPECT_EQ(cut.GetKey(0).time, 0.0f);
    EXPECT_FALSE(CopyRange(vectors, cut, 1.0f, 1.0005f));
    EXPECT_EQ(vectors.EvaluateClamp(5.0f).x, 0.0f);

    AnimationCurve channel;
    channel.AddKey(KeyframeT<float>(0.0f, 3.0f));
    AnimationCurveVec3 merged;
    SetVector3CurveComponent(channel, 1, merged, Vector3f(9, 9, 9));
    ASSERT_EQ(merged.GetKeyCount(), 1);
    EXPECT_EQ(merged.GetKey(0).value.y, 3.0f);
    EXPECT_EQ(merged.GetKey(0).value.x, 9.0f);
}
} // namespace AnimationClipCurvesTests

namespace AnimationClipCurvesTests
{
TEST(ClipCurveRecords, TypeTreesCarryTheStoredNamesSizesAndFlags)
{
    struct Expected
    {
        const char* name;
        const char* type;
        int32_t byteSize;
        uint32_t flags; // must all be set
    };
    TypeTree tree;
    FloatCurve f;
    kinemotest::BuildRecordTree(f, tree);
    const Expected floatNodes[] = {
        {"curve", "AnimationCurve", -1, 0}, {"m_Curve", "vector", -1, 1}, {"m_RotationOrder", "int", 4, 1},
        {"classID", "Type*", 4, 0},         {"script", "PPtr<ManagedScript>", -1, 0}, {"m_PathID", "SInt64", 8, 1},
    };
    for (const Expected& e : floatNodes)
    {
        const int node = cliptest::FindNode(tree, e.name);
        ASSERT_GE(node, 0) << e.name;
        const TypeTreeNode& n = tree.GetNodes()[size_t(node)];
        EXPECT_STREQ(tree.GetString(n.m_TypeStrOffset), e.type) << e.name;
        if (e.byteSize != -1)
        {
            EXPECT_EQ(n.m_ByteSize, e.byteSize) << e.name;
        }
        EXPECT_EQ(n.m_MetaFlag & e.flags, e.flags) << e.name;
    }
    EXPECT_EQ(tree.GetNodes()[size_t(cliptest::FindNode(tree, "curve"))].m_Version, 2);

    QuaternionCurve q;
    kinemotest::BuildRecordTree(q, tree);
    const int value = cliptest::FindNode(tree, "value");
    ASSERT_GE(value, 0);
    EXPECT_STREQ(tree.GetString(tree.GetNodes()[size_t(value)].m_TypeStrOffset), "Quaternionf");
    EXPECT_EQ(tree.GetNodes()[size_t(value)].m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_EQ(tree.GetNodes()[size_t(cliptest::FindNode(tree, "data"))].m_Version, 2); // "Keyframe"

    // Form B of a packed vector has no bit size.
    CompressedAnimationCurve c;
    kinemotest::BuildRecordTree(c, tree);
    int bitSizes = 0;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        bitSizes += std::strcmp(tree.GetString(tree.GetNodes()[i].m_NameStrOffset), "m_BitSize") == 0;
    EXPECT_EQ(bitSizes, 2);
}
} // namespace AnimationClipCurvesTests
