#include <gtest/gtest.h>
#include <cstring>
#include <new>
#include <thread>
#include <vector>
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/kinemo/ValueNames.h"
#include "engine/core/utility/CRC32.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace animationsetbindingstests
{
using kinemo::AnimationSet;

const uint32_t kHips = 0x1234u;
const uint32_t kSpine = 0x2222u;

GenericBinding Binding(uint32_t path, uint32_t attribute, int32_t typeID, uint8_t customType = 0, uint8_t pptr = 0)
{
    GenericBinding b;
    b.path = path;
    b.attribute = attribute;
    b.typeID = typeID;
    b.customType = customType;
    b.isPPtrCurve = pptr;
    return b;
}

// A clip whose muscle clip has `readCurves` streamed curves and the given constants after them.
AnimationClip* MakeClip(const char* name, const std::vector<GenericBinding>& bindings, uint32_t readCurves,
                        const std::vector<float>& constants, int32_t indexSlot = -1)
{
    AnimationClip* clip = cliptest::NewClip(name);
    kinemo::memory::ChainedAllocator& allocator = clip->GetClipAllocator();
    kinemo::ClipMuscleConstant* muscle =
        new (allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16)) kinemo::ClipMuscleConstant();
    kinemo::Clip* curves = new (allocator.Allocate(sizeof(kinemo::Clip), 16)) kinemo::Clip();
    curves->m_StreamedClip.curveCount = readCurves;
    if (!constants.empty())
    {
        float* data = static_cast<float*>(allocator.Allocate(sizeof(float) * constants.size(), 4));
        std::memcpy(data, constants.data(), sizeof(float) * constants.size());
        curves->m_ConstantClip.dataSize = uint32_t(constants.size());
        curves->m_ConstantClip.data.Set(data);
    }
    muscle->m_Clip.Set(curves);
    if (indexSlot >= 0)
        muscle->m_IndexArray[indexSlot] = 0;
    clip->SetMuscleClip(muscle, 4096);
    for (const GenericBinding& b : bindings)
        clip->GetBindingConstant().genericBindings.push_back(b);
    return clip;
}

TEST(ValueNames, TableIdsAreTheNamesCrc)
{
    const kinemo::ValueName* table = kinemo::GetValueNameTable();
    EXPECT_EQ(table, kinemo::GetValueNameTable());
    EXPECT_STREQ(table[43].name, "GravityWeight");
    EXPECT_STREQ(table[0].name, "T");
    EXPECT_STREQ(table[102].name, "DynamicCurve");
    // The bitwise reflected CRC-32, independent of the core's table.
    for (uint32_t i : {0u, 43u, 67u, 102u})
    {
        uint32_t crc = 0xFFFFFFFFu;
        for (const char* c = table[i].name; *c; ++c)
        {
            crc ^= uint8_t(*c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
        }
        EXPECT_EQ(kinemo::GetValueNameId(i), ~crc) << table[i].name;
    }
    EXPECT_EQ(kinemo::GetValueNameId(103), 0u);
}

TEST(ValueNames, FirstUseFromSeveralThreads)
{
    std::vector<const kinemo::ValueName*> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = kinemo::GetValueNameTable(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const kinemo::ValueName* table : seen)
    {
        EXPECT_EQ(table, seen[0]);
        EXPECT_EQ(table[43].id, kinemo::GetValueNameId(kinemo::kGravityWeightValueName));
    }
}

TEST(AnimationSet, CreateAndDestroy)
{
    kinemotest::CountingAllocator allocator;
    AnimationSet* empty = kinemo::CreateAnimationSet(0, allocator);
    EXPECT_EQ(empty->clips, nullptr);
    EXPECT_EQ(empty->gravityWeightIndex, -1);
    EXPECT_EQ(empty->animatorField, -1);
    kinemo::DestroyAnimationSet(empty, allocator);

    AnimationSet* set = kinemo::CreateAnimationSet(3, allocator);
    ASSERT_EQ(set->clipCount, 3u);
    EXPECT_EQ(set->clips[2].binding.floatCurve, nullptr);
    int32_t table[2] = {1, 2};
    set->clips[1].binding.intTable = reinterpret_cast<const uint8_t*>(table);
    const size_t before = allocator.m_Frees;
    kinemo::DestroyAnimationSet(set, allocator);
    EXPECT_EQ(allocator.m_Frees - before, 2u); // the entries and the record: never the int table
    kinemo::DestroyAnimationSet(nullptr, allocator);
}

TEST(AnimationSetBindings, CurveCountsPerBinding)
{
    EXPECT_EQ(GetBindingCurveCount(2u), 4u);
    EXPECT_EQ(GetBindingCurveCount(1u), 3u);
    EXPECT_EQ(GetBindingCurveCount(3u), 3u);
    EXPECT_EQ(GetBindingCurveCount(4u), 3u);
    EXPECT_EQ(GetBindingCurveCount(9u), 1u);
    EXPECT_EQ(GetBindingCurveCount(Binding(1, 2, 114)), 1u);
    // Euler and quaternion rotation of one path are one binding and hash alike.
    EXPECT_TRUE(SameAnimationBinding(Binding(kHips, 2, 4), Binding(kHips, 4, 4, 12)));
    EXPECT_EQ(AnimationBindingHash(Binding(kHips, 2, 4)), AnimationBindingHash(Binding(kHips, 4, 4, 12)));
    EXPECT_FALSE(SameAnimationBinding(Binding(kHips, 1, 4), Binding(kHips, 1, 4, 1)));
    EXPECT_FALSE(SameAnimationBinding(Binding(kHips, 1, 4), Binding(kHips, 1, 5)));
}

TEST(AnimationSetBindings, SharedPositionsRotationsConstantsAndFloats)
{
    const uint32_t gravity = kinemo::GetValueNameId(kinemo::kGravityWeightValueName);
    // Clip A: Hips position (streamed 0-2), Hips quaternion (streamed 3-6), a float (streamed 7),
    // then Spine scale constant (1, 1, 1).
    AnimationClip* a = MakeClip("A",
                                {Binding(kHips, 1, 4), Binding(kHips, 2, 4), Binding(0, gravity, 95),
                                 Binding(kSpine, 3, 4)},
                                8, {1.0f, 1.0f, 1.0f}, 0);
    // Clip B: Hips Euler rotation order 2 (streamed 0-2), Hips position (streamed 3-5), a float of
    // another class, a muscle binding, then Spine scale constant differing by 2e-6 from A's, and
    // Spine position constant.
    AnimationClip* b = MakeClip("B",
                                {Binding(kHips, 4, 4, 12), Binding(kHips, 1, 4), Binding(0, 77, 23),
                                 Binding(0, 20, 95, 8), Binding(kSpine, 3, 4), Binding(kSpine, 1, 4)},
                                8, {1.000002f, 1.0f, 1.0f, 5.0f, 6.0f, 7.0f});
    AnimationClip* clips[] = {a, b, nullptr};
    kinemotest::CountingAllocator allocator;
    AnimationSetBindings* bindings = CreateAnimationSetBindings(clips, 3, allocator);
    ASSERT_NE(bindings, nullptr);
    AnimationSet* set = bindings->animationSet;
    ASSERT_EQ(set->clipCount, 3u);
    EXPECT_EQ(set->animatorField, 4);
    EXPECT_EQ(set->hasRootMotion, 1); // A has a motion curve

    // Transforms: positions Hips, Spine; rotation Hips; scale Spine.
    ASSERT_EQ(bindings->transformBindingCount, 4u);
    EXPECT_EQ(bindings->transformBindings[0].path, kHips);
    EXPECT_EQ(bindings->transformBindings[1].path, kSpine);
    EXPECT_EQ(bindings->transformBindings[1].attribute, 1u);
    EXPECT_EQ(bindings->transformBindings[2].attribute, 2u);
    EXPECT_EQ(bindings->transformBindings[3].attribute, 3u);
    // Spine's scale differs by 2e-6: animated, so every transform counts; Spine's position is
    // constant in the one clip that has it.
    EXPECT_EQ(bindings->animatedTransformCount, 4u);
    ASSERT_EQ(bindings->constantValueCount, 3u);
    EXPECT_EQ(bindings->constantValues[0], 5.0f);
    EXPECT_EQ(bindings->constantValues[2], 7.0f);

    // Floats sort by class: 23 before 95; the muscle binding is no value.
    ASSERT_EQ(bindings->floatBindingCount, 2u);
    EXPECT_EQ(bindings->floatBindings[0].typeID, 23);
    EXPECT_EQ(bindings->floatBindings[1].attribute, gravity);
    EXPECT_EQ(bindings->objectBindingCount, 0u);
    EXPECT_EQ(set->gravityWeightIndex, 1);
    ASSERT_EQ(set->values->m_Count, 6u);
    EXPECT_EQ(set->values->m_ValueArray[2].m_Type, uint32_t(kinemo::kPositionType));
    EXPECT_EQ(set->values->m_ValueArray[3].m_Index, 1u);
    EXPECT_EQ(set->values->m_ValueArray[4].m_Type, uint32_t(kinemo::kQuaternionType));
    EXPECT_EQ(set->values->m_ValueArray[5].m_Type, uint32_t(kinemo::kScaleType));

    // Each clip maps the shared Hips position to its own curve number.
    const kinemo::ClipValueBinding& mapA = set->clips[0].binding;
    const kinemo::ClipValueBinding& mapB = set->clips[1].binding;
    EXPECT_EQ(mapA.positionCurve[0], 0);
    EXPECT_EQ(mapB.positionCurve[0], 3);
    EXPECT_EQ(mapA.positionCurve[1], kinemo::kUnboundCurve);
    EXPECT_EQ(mapB.positionCurve[1], 11);
    EXPECT_EQ(mapA.rotationCurve[0], 3);
    EXPECT_EQ(mapA.eulerCurve[0], kinemo::kUnboundCurve);
    EXPECT_EQ(mapB.rotationCurve[0], kinemo::kUnboundCurve);
    EXPECT_EQ(mapB.eulerCurve[0], 0);
    EXPECT_EQ(mapB.rotationOrder[0], 2);
    EXPECT_EQ(mapA.floatCurve[1], 7);
    EXPECT_EQ(mapB.floatCurve[0], 6);
    EXPECT_EQ(mapA.intCurve, nullptr);
    EXPECT_EQ(set->clips[0].evaluationCurveCount, 11u); // A's scale is animated across clips
    EXPECT_EQ(set->clips[1].evaluationCurveCount, 11u); // B's Spine position is constant
    EXPECT_EQ(set->clips[2].clip, nullptr);
    EXPECT_EQ(set->clips[2].binding.positionCurve, nullptr);

    DestroyAnimationSetBindings(bindings, allocator);
    DestroyAnimationSetBindings(nullptr, allocator);
    EXPECT_EQ(allocator.m_Frees, allocator.m_Allocations);
    cliptest::DestroyClip(a);
    cliptest::DestroyClip(b);
}

TEST(AnimationSetBindings, ConstantsWithinToleranceStayConstant)
{
    AnimationClip* a = MakeClip("A", {Binding(kHips, 1, 4), Binding(kSpine, 1, 4)}, 3, {1.0f, 2.0f, 3.0f});
    AnimationClip* b = MakeClip("B", {Binding(kSpine, 1, 4)}, 0, {1.0000005f, 2.0f, 3.0f});
    AnimationClip* clips[] = {a, b};
    kinemotest::CountingAllocator allocator;
    AnimationSetBindings* bindings = CreateAnimationSetBindings(clips, 2, allocator);
    EXPECT_EQ(bindings->animatedTransformCount, 1u);
    ASSERT_EQ(bindings->constantValueCount, 3u);
    EXPECT_EQ(bindings->constantValues[0], 1.0f);
    EXPECT_EQ(bindings->animationSet->gravityWeightIndex, -1);
    EXPECT_EQ(bindings->animationSet->hasRootMotion, 0);
    DestroyAnimationSetBindings(bindings, allocator);
    cliptest::DestroyClip(a);
    cliptest::DestroyClip(b);
}

TEST(AnimationSetBindings, ClipsThatCannotTakePart)
{
    cliptest::LogCapture log;
    AnimationClip* bare = cliptest::NewClip("Bare"); // no muscle clip
    bare->GetBindingConstant().genericBindings.push_back(Binding(kHips, 1, 4));
    // More binding curves than the muscle clip has values: refused with an error.
    AnimationClip* short_ = MakeClip("Short", {Binding(kHips, 1, 4), Binding(kHips, 2, 4)}, 3, {});
    AnimationClip* clips[] = {bare, short_};
    kinemotest::CountingAllocator allocator;
    AnimationSetBindings* bindings = CreateAnimationSetBindings(clips, 2, allocator);
    EXPECT_EQ(bindings->transformBindingCount, 0u);
    EXPECT_EQ(bindings->animationSet->values->m_Count, 0u);
    EXPECT_EQ(bindings->animationSet->gravityWeightIndex, -1);
    EXPECT_EQ(bindings->animationSet->clips[0].clip, bare);
    EXPECT_EQ(bindings->animationSet->clips[1].binding.positionCurve, nullptr);
    EXPECT_TRUE(log.ContainsPart("Animation clip 'Short' cannot be played"));
    DestroyAnimationSetBindings(bindings, allocator);

    // 65536 curves cannot be numbered by the 16-bit maps: that clip is left out too.
    std::vector<GenericBinding> many;
    for (uint32_t i = 0; i < 16384; ++i)
        many.push_back(Binding(1000 + i, 2, 4));
    AnimationClip* huge = MakeClip("Huge", many, 65536, {});
    AnimationClip* hugeOnly[] = {huge};
    AnimationSetBindings* none = CreateAnimationSetBindings(hugeOnly, 1, allocator);
    EXPECT_EQ(none->transformBindingCount, 0u);
    EXPECT_EQ(none->animationSet->clips[0].binding.rotationCurve, nullptr);
    EXPECT_TRUE(log.ContainsPart("Animation clip 'Huge' cannot be played"));
    DestroyAnimationSetBindings(none, allocator);
    cliptest::DestroyClip(huge);

    // References resolve through the object model; a dead reference gives a null clip.
    PPtr<AnimationClip> refs[] = {PPtr<AnimationClip>(short_), PPtr<AnimationClip>(987654)};
    bindings = CreateAnimationSetBindingsFromClipRefs(refs, 2, allocator);
    EXPECT_EQ(bindings->animationSet->clips[0].clip, short_);
    EXPECT_EQ(bindings->animationSet->clips[1].clip, nullptr);
    DestroyAnimationSetBindings(bindings, allocator);
    cliptest::DestroyClip(bare);
    cliptest::DestroyClip(short_);
}

} // namespace animationsetbindingstests
