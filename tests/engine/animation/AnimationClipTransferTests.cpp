#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace AnimationClipTransferTests
{
using namespace cliptest;

const uint32_t kOmitCompressed = 0x2000000;

QuaternionCurve RotationCurve(const char* path, float angle)
{
    QuaternionCurve c;
    c.path = path;
    for (int i = 0; i < 3; ++i)
    {
        const float a = angle * float(i) * 0.5f;
        c.curve.AddKey(KeyframeT<Quaternionf>(float(i) * 0.5f, Quaternionf(0, std::sin(a), 0, std::cos(a))));
    }
    return c;
}

// A clip with every kind of curve, an event and a binding table.
AnimationClip* MakeFullClip()
{
    AnimationClip* clip = NewClip("Spin");
    clip->SetSampleRate(30.0f); // first: a rate change drops the binding table
    clip->GetRotationCurves().push_back(RotationCurve("Body/Arm", 1.0f));
    Vector3Curve position;
    position.path = "Body";
    position.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(1, 2, 3)));
    position.curve.AddKey(KeyframeT<Vector3f>(1.0f, Vector3f(4, 5, 6)));
    clip->GetPositionCurves().push_back(position);
    clip->GetEulerCurves().push_back(position);
    clip->GetScaleCurves().push_back(position);
    FloatCurve f;
    f.attribute = "m_Intensity";
    f.path = "Body/Light";
    f.classID = &TypeStorage::Camera;
    f.curve.AddKey(KeyframeT<float>(0.25f, 1.0f));
    clip->GetFloatCurves().push_back(f);
    PPtrCurve p;
    p.attribute = "m_Sprite";
    p.curve.push_back(PPtrKeyframe{0.5f, PPtr<Object>()});
    clip->GetPPtrCurves().push_back(p);
    AnimationEvent e;
    e.time = 0.75f;
    e.functionName = "Footstep";
    clip->AddEvent(e);
    GenericBinding b;
    b.path = 99;
    b.attribute = 1;
    b.typeID = 4;
    clip->GetBindingConstant().genericBindings.push_back(b);
    clip->SetWrapMode(2);
    clip->SetBounds(AABB(Vector3f(0, 1, 0), Vector3f(2, 2, 2)));
    return clip;
}

void ExpectSameCurves(AnimationClip& a, AnimationClip& b)
{
    ASSERT_EQ(a.GetRotationCurves().size(), b.GetRotationCurves().size());
    for (size_t i = 0; i < a.GetRotationCurves().size(); ++i)
    {
        EXPECT_EQ(a.GetRotationCurves()[i].path, b.GetRotationCurves()[i].path);
        ASSERT_EQ(a.GetRotationCurves()[i].curve.GetKeyCount(), b.GetRotationCurves()[i].curve.GetKeyCount());
    }
    ASSERT_EQ(b.GetPositionCurves().size(), 1u);
    EXPECT_EQ(b.GetPositionCurves()[0].curve.GetKey(1).value.z, 6.0f);
    ASSERT_EQ(b.GetEulerCurves().size(), 1u);
    ASSERT_EQ(b.GetScaleCurves().size(), 1u);
    ASSERT_EQ(b.GetFloatCurves().size(), 1u);
    EXPECT_EQ(b.GetFloatCurves()[0].attribute, "m_Intensity");
    EXPECT_EQ(b.GetFloatCurves()[0].classID, &TypeStorage::Camera);
    ASSERT_EQ(b.GetPPtrCurves().size(), 1u);
    EXPECT_EQ(b.GetPPtrCurves()[0].attribute, "m_Sprite");
    ASSERT_EQ(b.GetEvents().size(), 1u);
    EXPECT_EQ(b.GetEvents()[0].functionName, "Footstep");
    ASSERT_EQ(b.GetBindingConstant().genericBindings.size(), 1u);
    EXPECT_EQ(b.GetBindingConstant().genericBindings[0].path, 99u);
    EXPECT_EQ(b.GetSampleRate(), 30.0f);
    EXPECT_EQ(b.GetWrapMode(), 2);
    EXPECT_EQ(b.GetBounds().extent.y, 2.0f);
    EXPECT_STREQ(b.GetName(), a.GetName());
}

TEST(AnimationClipTransfer, EmptyClipByteStream)
{
    AnimationClip* clip = NewClip("Walk");
    dynamic_array<uint8_t> bytes = WriteClip(*clip);
    // A default muscle clip's stream, for comparison.
    kinemotest::CountingAllocator allocator;
    kinemo::ClipMuscleConstant defaults;
    dynamic_array<uint8_t> muscle = kinemotest::WriteRecord<BinaryWriteTransfer>(defaults, allocator);
    ASSERT_EQ(bytes.size(), 8u + 4u + 7u * 4u + 4u + 4u + 24u + 4u + muscle.size() + 12u);
    EXPECT_EQ(U32At(bytes, 0), 4u);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "Walk", 4), 0);
    EXPECT_EQ(bytes[8], 0);  // legacy
    EXPECT_EQ(bytes[9], 0);  // compressed
    EXPECT_EQ(bytes[10], 1); // high-quality curve
    EXPECT_EQ(bytes[11], 0); // pad
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(U32At(bytes, 12 + 4 * size_t(i)), 0u) << i;
    EXPECT_EQ(F32At(bytes, 40), 60.0f);
    EXPECT_EQ(U32At(bytes, 44), 0u);
    EXPECT_EQ(U32At(bytes, 72), 0u); // muscle clip size
    EXPECT_EQ(std::memcmp(bytes.data() + 76, muscle.data(), muscle.size()), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(U32At(bytes, 76 + muscle.size() + 4 * size_t(i)), 0u);
    // The writer attached a default constant to the clip.
    ASSERT_NE(clip->GetMuscleClipPointer(), nullptr);
    EXPECT_FALSE(clip->HasMuscleClip());

    // Read into a new clip: the defaults come back.
    AnimationClip* back = NewClip("Other");
    ASSERT_TRUE(ReadClip(*back, bytes));
    EXPECT_STREQ(back->GetName(), "Walk");
    ASSERT_NE(back->GetMuscleClipPointer(), nullptr);
    EXPECT_EQ(back->GetMuscleClipPointer()->m_StopTime, 1.0f);
    EXPECT_EQ(back->GetMuscleClipPointer()->m_IndexArray[160], -1);
    EXPECT_TRUE(back->GetMuscleClipPointer()->m_KeepOriginalPositionY);
    DestroyClip(back);
    DestroyClip(clip);
}

TEST(AnimationClipTransfer, RoundTripsThroughTheBinaryAndTypeTreeReaders)
{
    AnimationClip* clip = MakeFullClip();
    dynamic_array<uint8_t> bytes = WriteClip(*clip);
    AnimationClip* binary = NewClip("x");
    ASSERT_TRUE(ReadClip(*binary, bytes));
    ExpectSameCurves(*clip, *binary);

    TypeTree tree;
    BuildClipTree(*clip, tree);
    EXPECT_EQ(tree.GetNodes()[0].m_Version, 6);
    const int compressed = FindNode(tree, "m_Compressed");
    ASSERT_GE(compressed, 0);
    EXPECT_EQ(tree.GetNodes()[compressed].m_MetaFlag & 16u, 16u);
    const int rotations = FindNode(tree, "m_RotationCurves");
    ASSERT_GE(rotations, 0);
    EXPECT_EQ(tree.GetNodes()[rotations].m_MetaFlag & 1u, 1u);
    const int center = FindNode(tree, "m_Center");
    ASSERT_GE(center, 0);
    EXPECT_EQ(tree.GetNodes()[center].m_MetaFlag & 0x200000u, 0x200000u);
    AnimationClip* viaTree = NewClip("y");
    ASSERT_TRUE(ReadClipWithTree(*viaTree, tree, bytes));
    ExpectSameCurves(*clip, *viaTree);

    // Writing the read clips again gives the same bytes.
    EXPECT_TRUE(SameBytes(WriteClip(*binary), bytes));
    DestroyClip(viaTree);
    DestroyClip(binary);
    DestroyClip(clip);
}

TEST(AnimationClipTransfer, CompressedRotationCurvesRoundTrip)
{
    AnimationClip* clip = MakeFullClip();
    clip->GetRotationCurves().push_back(RotationCurve("Body/Leg", -2.0f));
    clip->SetCompressed(true);
    dynamic_array<uint8_t> bytes = WriteClip(*clip);
    const size_t rotationCount = 4 + 4 + 4; // after "Spin" and the three flags
    EXPECT_EQ(U32At(bytes, rotationCount), 0u);
    EXPECT_EQ(U32At(bytes, rotationCount + 4), 2u);
    AnimationClip* back = NewClip("x");
    ASSERT_TRUE(ReadClip(*back, bytes));
    EXPECT_TRUE(back->IsCompressed());
    ExpectSameCurves(*clip, *back);
    ASSERT_EQ(back->GetRotationCurves().size(), 2u);
    const Quaternionf q = back->GetRotationCurves()[1].curve.GetKey(2).value;
    EXPECT_NEAR(q.y, std::sin(-2.0f), 0.003f);
    EXPECT_NEAR(q.w, std::cos(-2.0f), 0.003f);

    TypeTree tree;
    BuildClipTree(*clip, tree);
    AnimationClip* viaTree = NewClip("y");
    ASSERT_TRUE(ReadClipWithTree(*viaTree, tree, bytes));
    EXPECT_EQ(viaTree->GetRotationCurves().size(), 2u);
    DestroyClip(viaTree);
    DestroyClip(back);
    DestroyClip(clip);
}

TEST(AnimationClipTransfer, OptionLeavesOutTheCompressedCurvesOfACompressedClip)
{
    AnimationClip* clip = MakeFullClip();
    // Uncompressed: the option changes nothing.
    EXPECT_TRUE(SameBytes(WriteClip(*clip, kOmitCompressed), WriteClip(*clip)));
    clip->SetCompressed(true);
    dynamic_array<uint8_t> bytes = WriteClip(*clip, kOmitCompressed);
    const size_t rotationCount = 12;
    EXPECT_EQ(U32At(bytes, rotationCount), 0u);
    EXPECT_EQ(U32At(bytes, rotationCount + 4), 1u); // straight on to the Euler curves
    AnimationClip* back = NewClip("x");
    ASSERT_TRUE(ReadClip(*back, bytes, kOmitCompressed));
    EXPECT_TRUE(back->GetRotationCurves().empty());
    EXPECT_EQ(back->GetEulerCurves().size(), 1u);
    EXPECT_EQ(back->GetEvents().size(), 1u);

    TypeTree tree;
    BuildClipTree(*clip, tree, kOmitCompressed);
    EXPECT_LT(FindNode(tree, "m_CompressedRotationCurves"), 0);
    AnimationClip* viaTree = NewClip("y");
    ASSERT_TRUE(ReadClipWithTree(*viaTree, tree, bytes, kOmitCompressed));
    EXPECT_TRUE(viaTree->GetRotationCurves().empty());
    EXPECT_EQ(viaTree->GetEvents().size(), 1u);
    DestroyClip(viaTree);
    DestroyClip(back);
    DestroyClip(clip);
}

TEST(AnimationClipTransfer, ADamagedCompressedCurveIsDroppedAndTheOthersLoad)
{
    AnimationClip* clip = MakeFullClip();
    clip->GetRotationCurves().push_back(RotationCurve("Body/Leg", 0.5f));
    clip->SetCompressed(true);
    dynamic_array<uint8_t> bytes = WriteClip(*clip);
    // First compressed curve: path "Body/Arm" (4 + 8), then its times: items, byte count.
    const size_t firstCurve = 12 + 4 + 4;
    const size_t timesItems = firstCurve + 12;
    const uint32_t lie = 1000;
    std::memcpy(bytes.data() + timesItems, &lie, 4);
    LogCapture log;
    AnimationClip* back = NewClip("x");
    ASSERT_TRUE(ReadClip(*back, bytes));
    ASSERT_EQ(back->GetRotationCurves().size(), 1u);
    EXPECT_EQ(back->GetRotationCurves()[0].path, "Body/Leg");
    EXPECT_TRUE(log.ContainsPart("compressed rotation curve 'Body/Arm' is damaged"));
    DestroyClip(back);
    DestroyClip(clip);
}

// Older stored versions: the root curve renames (4 and lower) and the animation type (5 and lower).
class StoredVersionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clip = NewClip("Old");
        FloatCurve f;
        f.classID = &TypeStorage::Animator;
        f.attribute = "MotionQ.w";
        clip->GetFloatCurves().push_back(f);
        f.classID = &TypeStorage::Transform;
        clip->GetFloatCurves().push_back(f);
        clip->SetLegacy(false);
        bytes = WriteClip(*clip);
        BuildClipTree(*clip, tree);
    }
    void TearDown() override
    {
        DestroyClip(clip);
        SetFindHumanCurveFunction(nullptr);
    }
    AnimationClip* ReadAt(int version)
    {
        tree.GetMutableNode(0).m_Version = uint16_t(version);
        AnimationClip* out = NewClip("read");
        EXPECT_TRUE(ReadClipWithTree(*out, tree, bytes));
        return out;
    }
    // Adds "m_AnimationType" as the last stored field.
    void StoreAnimationType(int32_t type)
    {
        TypeTreeIterator field = tree.AddChild(tree.Root());
        tree.SetTypeName(field, "int");
        tree.SetFieldName(field, "m_AnimationType");
        tree.GetMutableNode(tree.GetNodeCount() - 1).m_ByteSize = 4;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&type);
        bytes.insert(bytes.end(), p, p + 4);
    }
    AnimationClip* clip = nullptr;
    dynamic_array<uint8_t> bytes;
    TypeTree tree;
};

TEST_F(StoredVersionTest, MotionCurvesOfTheAnimatorBecomeRootCurvesUpToVersionFour)
{
    AnimationClip* v4 = ReadAt(4);
    EXPECT_EQ(v4->GetFloatCurves()[0].attribute, "RootQ.w");
    EXPECT_EQ(v4->GetFloatCurves()[1].attribute, "MotionQ.w");
    AnimationClip* v5 = ReadAt(5);
    EXPECT_EQ(v5->GetFloatCurves()[0].attribute, "MotionQ.w");
    SetFindHumanCurveFunction([](uint32_t) { return 30; });
    AnimationClip* human = ReadAt(4);
    EXPECT_EQ(human->GetFloatCurves()[0].attribute, "MotionQ.w");
    DestroyClip(human);
    DestroyClip(v5);
    DestroyClip(v4);
}

TEST_F(StoredVersionTest, AnimationTypeDecidesLegacyUpToVersionFive)
{
    AnimationClip* absent = ReadAt(5);
    EXPECT_TRUE(absent->IsLegacy());
    AnimationClip* current = ReadAt(6);
    EXPECT_FALSE(current->IsLegacy());
    StoreAnimationType(2);
    AnimationClip* typed = ReadAt(5);
    EXPECT_FALSE(typed->IsLegacy());
    DestroyClip(typed);
    DestroyClip(current);
    DestroyClip(absent);
}

TEST_F(StoredVersionTest, TheFormerCompressionFieldNameIsRead)
{
    clip->SetCompressed(true);
    bytes = WriteClip(*clip);
    BuildClipTree(*clip, tree);
    const int node = FindNode(tree, "m_Compressed");
    ASSERT_GE(node, 0);
    tree.SetFieldName(TypeTreeIterator(&tree, size_t(node)), "m_UseCompression");
    AnimationClip* out = ReadAt(6);
    EXPECT_TRUE(out->IsCompressed());
    DestroyClip(out);
}

TEST(AnimationClipTransfer, ADamagedMuscleClipSizeReservesNothingHuge)
{
    AnimationClip* clip = MakeFullClip();
    TypeTree tree;
    BuildClipTree(*clip, tree);
    dynamic_array<uint8_t> bytes = WriteClip(*clip); // attaches the default constant
    // Find the size field: write with a marker size and search for it.
    kinemo::ClipMuscleConstant* constant = clip->GetMuscleClipPointer();
    ASSERT_NE(constant, nullptr);
    clip->SetMuscleClip(constant, 0x5EEDF00Du);
    bytes = WriteClip(*clip);
    size_t at = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        if (U32At(bytes, i) == 0x5EEDF00Du)
            at = i;
    ASSERT_NE(at, 0u);
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(bytes.data() + at, &huge, 4);
    AnimationClip* back = NewClip("x");
    ASSERT_TRUE(ReadClip(*back, bytes));
    ASSERT_NE(back->GetMuscleClipPointer(), nullptr);
    EXPECT_EQ(back->GetMuscleClipSize(), huge);
    EXPECT_LE(back->GetClipAllocator().GetLastBlockCapacity(), 65536u);
    AnimationClip* viaTree = NewClip("y");
    ASSERT_TRUE(ReadClipWithTree(*viaTree, tree, bytes));
    EXPECT_LE(viaTree->GetClipAllocator().GetLastBlockCapacity(), 65536u);
    DestroyClip(viaTree);
    DestroyClip(back);
    DestroyClip(clip);
}

TEST(AnimationClipTransfer, ADamagedMuscleClipIsDroppedWithAnError)
{
    AnimationClip* clip = NewClip("Broken");
    dynamic_array<uint8_t> bytes = WriteClip(*clip);
    kinemo::ClipMuscleConstant* constant = clip->GetMuscleClipPointer();
    ASSERT_NE(constant, nullptr);
    constant->m_IndexArray[100] = 7; // no curve 7
    bytes = WriteClip(*clip);
    LogCapture log;
    AnimationClip* back = NewClip("x");
    ASSERT_TRUE(ReadClip(*back, bytes));
    EXPECT_EQ(back->GetMuscleClipPointer(), nullptr);
    EXPECT_EQ(back->GetMuscleClipSize(), 0u);
    EXPECT_FALSE(back->GetClipAllocator().HasBlocks());
    EXPECT_TRUE(back->IsEmpty());
    EXPECT_TRUE(log.ContainsPart("Animation clip 'Broken' has a damaged muscle clip"));
    DestroyClip(back);
    DestroyClip(clip);
}

namespace remaporder
{
struct Seen
{
    int32_t id;
    uint32_t flags;
};
class Recorder : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        seen.push_back({instanceID, metaFlags});
        return instanceID;
    }
    std::vector<Seen> seen;
};
} // namespace remaporder

TEST(AnimationClipTransfer, ReferenceRemapVisitsTheReferencesInStoredOrder)
{
    AnimationClip* clip = NewClip("Refs");
    FloatCurve f;
    f.script = 11;
    clip->GetFloatCurves().push_back(f);
    PPtrCurve p;
    p.curve.push_back(PPtrKeyframe{0.0f, PPtr<Object>(21)});
    p.curve.push_back(PPtrKeyframe{1.0f, PPtr<Object>(22)});
    p.script = 23;
    clip->GetPPtrCurves().push_back(p);
    GenericBinding b;
    b.script = 31;
    clip->GetBindingConstant().genericBindings.push_back(b);
    clip->GetBindingConstant().pptrCurveMapping.push_back(PPtr<Object>(41));
    AnimationEvent e;
    e.objectReferenceParameter = PPtr<Object>(51);
    clip->AddEvent(e);

    remaporder::Recorder recorder;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&recorder);
    clip->Transfer(transfer);
    const int32_t expected[] = {11, 21, 22, 23, 31, 41, 51};
    ASSERT_EQ(recorder.seen.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(recorder.seen[i].id, expected[i]) << i;
    EXPECT_EQ(recorder.seen[0].flags & 1u, 1u); // inside "m_FloatCurves"
    EXPECT_EQ(recorder.seen[6].flags & 1u, 1u); // inside "m_Events"
    DestroyClip(clip);
}
} // namespace AnimationClipTransferTests

namespace AnimationClipTransferTests
{
// The byte-swapped reader on a clip written in the other byte order: every 4-byte value
// reversed, the name's bytes and the single-byte flags left as they are.
TEST(AnimationClipTransfer, SwappedReaderReadsDataOfTheOtherByteOrder)
{
    AnimationClip* clip = NewClip("Abc");
    clip->SetSampleRate(24.0f);
    clip->SetWrapMode(2);
    clip->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    clip->SetLegacy(true);
    dynamic_array<uint8_t> bytes = WriteClip(*clip);
    kinemo::ClipMuscleConstant* constant = clip->GetMuscleClipPointer();
    ASSERT_NE(constant, nullptr);
    kinemotest::CountingAllocator allocator;
    const size_t muscleSize = kinemotest::WriteRecord<BinaryWriteTransfer>(*constant, allocator).size();
    const size_t muscleStart = 76; // after the name ("Abc" and its pad) and the size field
    const size_t boolsStart = muscleStart + muscleSize - 12;
    auto swapWord = [&](size_t at) {
        std::swap(bytes[at], bytes[at + 3]);
        std::swap(bytes[at + 1], bytes[at + 2]);
    };
    swapWord(0);
    for (size_t at = 12; at < boolsStart; at += 4)
        swapWord(at);
    for (size_t at = muscleStart + muscleSize; at < bytes.size(); at += 4)
        swapWord(at);
    AnimationClip* back = NewClip("x");
    ASSERT_TRUE(ReadClipSwapped(*back, bytes));
    EXPECT_STREQ(back->GetName(), "Abc");
    EXPECT_TRUE(back->IsLegacy());
    EXPECT_EQ(back->GetSampleRate(), 24.0f);
    EXPECT_EQ(back->GetWrapMode(), 2);
    EXPECT_EQ(back->GetBounds().center.z, 3.0f);
    EXPECT_EQ(back->GetBounds().extent.x, 4.0f);
    ASSERT_NE(back->GetMuscleClipPointer(), nullptr);
    EXPECT_EQ(back->GetMuscleClipPointer()->m_StopTime, 1.0f);
    EXPECT_EQ(back->GetMuscleClipPointer()->m_IndexArray[7], -1);
    EXPECT_TRUE(back->GetMuscleClipPointer()->m_StartAtOrigin);
    DestroyClip(back);
    DestroyClip(clip);
}
} // namespace AnimationClipTransferTests
