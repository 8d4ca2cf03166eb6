#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/animation/kinemo/ValueArray.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace ValueArrayTests
{
using namespace kinemo;
using kinemotest::CountingAllocator;

// A constant from a list of types; ids are 100 + element index, indices per type.
ValueArrayConstant* MakeConstant(std::initializer_list<uint32_t> types, memory::Allocator& allocator)
{
    ValueArrayConstant* c = CreateValueArrayConstant(kLastType, uint32_t(types.size()), allocator);
    uint32_t perType[16] = {};
    uint32_t i = 0;
    for (uint32_t t : types)
    {
        uint32_t slotType = t == kTriggerType ? kBoolType : t;
        c->m_ValueArray[i] = ValueConstant{100 + i, t, perType[slotType]++};
        ++i;
    }
    return c;
}

TEST(ValueArray, CreateCarvesOneBlockWithDefaults)
{
    CountingAllocator allocator;
    ValueArrayConstant* c = MakeConstant({kPositionType, kQuaternionType, kScaleType, kFloatType, kFloatType,
                                          kIntType, kBoolType, kTriggerType, 2, 5},
                                         allocator);
    size_t before = allocator.m_Allocations;
    ValueArray* v = CreateValueArray(c, allocator);
    EXPECT_EQ(allocator.m_Allocations, before + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 64, 0u);
    EXPECT_EQ(v->m_PositionCount, 1u);
    EXPECT_EQ(v->m_FloatCount, 2u);
    EXPECT_EQ(v->m_BoolCount, 2u);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(v);
    // Layout: header, then 16-aligned vectors, floats, ints, bools.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(v->m_PositionValues.Get()) - base, 96);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(v->m_QuaternionValues.Get()) - base, 112);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(v->m_FloatValues.Get()) - base, 144);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(v->m_BoolValues.Get()) - base, 156);
    EXPECT_EQ(v->m_PositionValues[0].w, 0.0f);
    EXPECT_EQ(v->m_QuaternionValues[0].w, 1.0f);
    EXPECT_EQ(v->m_ScaleValues[0].x, 1.0f);
    EXPECT_EQ(v->m_ScaleValues[0].w, 0.0f);
    EXPECT_FALSE(v->m_BoolValues[1]);

    ValueArrayConstant* odd = MakeConstant({2, 5}, allocator);
    ValueArray* empty = CreateValueArray(odd, allocator);
    EXPECT_TRUE(empty->m_PositionValues.IsNull() && empty->m_BoolValues.IsNull() && empty->m_FloatCount == 0);
    ValueArray* floats = CreateFloatValueArray(c, allocator);
    EXPECT_EQ(floats->m_FloatCount, 2u);
    EXPECT_EQ(floats->m_PositionCount, 0u);
    DestroyValueArray(v, allocator);
    DestroyValueArray(nullptr, allocator);
}

TEST(ValueArray, CreateInsideInPlaceBufferIsExactlySized)
{
    CountingAllocator counting;
    ValueArrayConstant* c = MakeConstant({2, 5}, counting);
    alignas(64) uint8_t buffer[96];
    memory::InPlaceAllocator exact(buffer, sizeof(buffer));
    EXPECT_EQ(static_cast<void*>(CreateValueArray(c, exact)), static_cast<void*>(buffer));
    memory::InPlaceAllocator tooSmall(buffer, 95);
    EXPECT_EQ(CreateValueArray(c, tooSmall), nullptr);
}

TEST(ValueArray, FindValueIndexAndCopies)
{
    CountingAllocator allocator;
    EXPECT_EQ(FindValueIndex(nullptr, 1), -1);
    ValueArrayConstant* empty = CreateValueArrayConstant(kFloatType, 0, allocator);
    EXPECT_EQ(FindValueIndex(empty, 0), -1);
    ValueArrayConstant* c = MakeConstant({kFloatType, kFloatType, kFloatType}, allocator);
    c->m_ValueArray[2].m_ID = 101;
    EXPECT_EQ(FindValueIndex(c, 101), 1);
    EXPECT_EQ(FindValueIndex(c, 7), -1);

    ValueArrayConstant* five = MakeConstant({kFloatType, kFloatType, kFloatType, kFloatType, kFloatType}, allocator);
    ValueArray* src = CreateValueArray(c, allocator);
    ValueArray* dst = CreateValueArray(five, allocator);
    for (uint32_t i = 0; i < 3; ++i)
        src->m_FloatValues[i] = float(i + 1);
    dst->m_FloatValues[3] = 9.0f;
    ValueArrayCopy(*src, *dst);
    EXPECT_EQ(dst->m_FloatValues[2], 3.0f);
    EXPECT_EQ(dst->m_FloatValues[3], 9.0f);

    ValueArrayConstant* copy = CopyValueArrayConstant(*c, allocator);
    EXPECT_EQ(copy->m_ValueArray[2].m_ID, 101u);
    DestroyValueArrayConstant(copy, allocator);
    DestroyValueArrayConstant(nullptr, allocator);
}

TEST(ValueArray, CopyByMapSkipsOtherTypesAndUnmapped)
{
    CountingAllocator allocator;
    ValueArrayConstant* from = MakeConstant({kFloatType, kIntType, kFloatType}, allocator);
    ValueArrayConstant* to = MakeConstant({kFloatType, kFloatType, kFloatType}, allocator);
    ValueArray* a = CreateValueArray(from, allocator);
    ValueArray* b = CreateValueArray(to, allocator);
    a->m_FloatValues[0] = 1.0f;
    a->m_FloatValues[1] = 2.0f;
    a->m_IntValues[0] = 5;
    int32_t map[3] = {2, 1, -1}; // dst 0 <- src 2 (float), dst 1 <- src 1 (int: skipped), dst 2 unmapped
    b->m_FloatValues[1] = 7.0f;
    b->m_FloatValues[2] = 8.0f;
    ValueArrayCopyByMap(*from, *a, *to, *b, map);
    EXPECT_EQ(b->m_FloatValues[0], 2.0f);
    EXPECT_EQ(b->m_FloatValues[1], 7.0f);
    EXPECT_EQ(b->m_FloatValues[2], 8.0f);
    int32_t reverse[3] = {1, -1, 0}; // src 0 -> dst 1, src 2 -> dst 0
    ValueArrayCopyByMapReverse(*from, *a, *to, *b, reverse);
    EXPECT_EQ(b->m_FloatValues[1], 1.0f);
    EXPECT_EQ(b->m_FloatValues[0], 2.0f);
}

TEST(ValueArray, MaskAlgebra)
{
    CountingAllocator allocator;
    ValueArrayConstant* c = MakeConstant({kPositionType, kQuaternionType, kFloatType, kFloatType, kIntType, kBoolType},
                                         allocator);
    ValueArrayMask* m = CreateValueArrayMask(c, allocator);
    ValueArrayMask* n = CreateValueArrayMask(c, allocator);
    EXPECT_EQ(m->m_FloatCount, 2u);
    EXPECT_EQ(m->m_FloatValues[1], 0);
    ValueArrayMaskSetTQS(0, -1, -1, *m, true);
    m->m_FloatValues[0] = 1;
    n->m_FloatValues[1] = 1;
    ValueArrayMaskOr(*m, *n);
    EXPECT_EQ(n->m_PositionValues[0], 1);
    EXPECT_EQ(n->m_FloatValues[0], 1);
    EXPECT_EQ(n->m_FloatValues[1], 1);
    ValueArrayMaskAnd(*m, *n);
    EXPECT_EQ(n->m_FloatValues[1], 0);
    ValueArrayMaskInvert(*n);
    EXPECT_EQ(n->m_FloatValues[1], 1);
    EXPECT_EQ(n->m_PositionValues[0], 0);
    EXPECT_EQ(n->m_QuaternionValues[0], 1);
    ValueArrayMaskClearFloats(*n);
    EXPECT_EQ(n->m_FloatValues[1], 0);
    EXPECT_EQ(n->m_IntValues[0], 1);
    ValueArrayMaskCopyTQS(0, 0, -1, *m, *n);
    EXPECT_EQ(n->m_PositionValues[0], 1);
    EXPECT_EQ(n->m_QuaternionValues[0], 0);
    DestroyValueArrayMask(m, allocator);
    DestroyValueArrayMask(nullptr, allocator);
    ValueArrayWeight* w = CreateValueArrayWeight(c, allocator);
    EXPECT_EQ(w->m_FloatCount, 2u);
    EXPECT_EQ(w->m_FloatValues[1], 0.0f);
    DestroyValueArrayWeight(w, allocator);
}

// Every single flag, in the eight-flag steps and in the tail of each array, is seen; a
// cleared mask and an empty one have none.
TEST(ValueArray, MaskAnySeesEachSingleFlag)
{
    CountingAllocator allocator;
    std::vector<uint32_t> types = {kPositionType, kPositionType, kQuaternionType, kScaleType, kIntType, kBoolType};
    for (int i = 0; i < 19; ++i)
        types.push_back(kFloatType);
    ValueArrayConstant* c = CreateValueArrayConstant(kLastType, uint32_t(types.size()), allocator);
    uint32_t perType[16] = {};
    for (uint32_t i = 0; i < types.size(); ++i)
        c->m_ValueArray[i] = ValueConstant{100 + i, types[i], perType[types[i] == kTriggerType ? kBoolType : types[i]]++};
    ValueArrayMask* m = CreateValueArrayMask(c, allocator);
    ASSERT_EQ(m->m_FloatCount, 19u);
    EXPECT_FALSE(ValueArrayMaskAny(*m));
    struct Array
    {
        uint8_t* flags;
        uint32_t count;
    };
    const Array arrays[] = {{m->m_PositionValues.Get(), m->m_PositionCount},
                            {m->m_QuaternionValues.Get(), m->m_QuaternionCount},
                            {m->m_ScaleValues.Get(), m->m_ScaleCount},
                            {m->m_FloatValues.Get(), m->m_FloatCount},
                            {m->m_IntValues.Get(), m->m_IntCount}};
    for (const Array& a : arrays)
        for (uint32_t i = 0; i < a.count; ++i)
        {
            a.flags[i] = 1;
            EXPECT_TRUE(ValueArrayMaskAny(*m)) << "flag " << i << " of an array of " << a.count;
            ValueArrayMaskClear(*m);
            EXPECT_FALSE(ValueArrayMaskAny(*m));
        }
    ValueArrayMask empty;
    EXPECT_FALSE(ValueArrayMaskAny(empty));
    DestroyValueArrayMask(m, allocator);
    DestroyValueArrayConstant(c, allocator);
}

struct BlendFixture
{
    CountingAllocator allocator;
    ValueArrayConstant* constant;
    ValueArray *a, *b, *out, *defaults;
    ValueArrayMask *mask, *written;
    ValueArrayWeight* weights;
    BlendFixture()
    {
        constant = MakeConstant({kPositionType, kQuaternionType, kScaleType, kFloatType, kIntType, kBoolType}, allocator);
        a = CreateValueArray(constant, allocator);
        b = CreateValueArray(constant, allocator);
        out = CreateValueArray(constant, allocator);
        defaults = CreateValueArray(constant, allocator);
        mask = CreateValueArrayMask(constant, allocator);
        written = CreateValueArrayMask(constant, allocator);
        weights = CreateValueArrayWeight(constant, allocator);
        ValueArrayMaskFill(*mask, true);
    }
};

TEST(ValueArrayBlend, IntegerAccumulationKeepsFirstOnTies)
{
    struct Case
    {
        float w1, w2;
        int32_t expected;
    } cases[] = {{0.4f, 0.4f, 1}, {0.4f, 0.6f, 2}, {0.6f, 0.4f, 1}};
    for (const Case& c : cases)
    {
        BlendFixture f;
        f.a->m_IntValues[0] = 1;
        f.b->m_IntValues[0] = 2;
        ValueArrayAccumulate(*f.a, *f.mask, *f.out, *f.written, *f.weights, c.w1);
        ValueArrayAccumulate(*f.b, *f.mask, *f.out, *f.written, *f.weights, c.w2);
        EXPECT_EQ(f.out->m_IntValues[0], c.expected) << c.w1 << " " << c.w2;
    }
}

TEST(ValueArrayBlend, AccumulateAndFinishWithDefaults)
{
    BlendFixture f;
    f.out->m_FloatValues[0] = 50.0f; // stale: reset on first contribution
    f.a->m_FloatValues[0] = 2.0f;
    f.a->m_PositionValues[0] = math::float3{4, 0, 0, 0};
    f.defaults->m_FloatValues[0] = 10.0f;
    f.defaults->m_PositionValues[0] = math::float3{0, 8, 0, 0};
    float s = std::sqrt(0.5f);
    f.a->m_QuaternionValues[0] = math::float4{0, 0, -s, -s}; // opposite hemisphere to the default
    ValueArrayAccumulate(*f.a, *f.mask, *f.out, *f.written, *f.weights, 0.25f);
    EXPECT_EQ(f.out->m_FloatValues[0], 0.5f);
    EXPECT_EQ(f.weights->m_FloatValues[0], 0.25f);
    ValueArrayFinishAccumulate(f.defaults, *f.mask, *f.weights, *f.out);
    EXPECT_EQ(f.out->m_FloatValues[0], 0.5f + 7.5f);
    EXPECT_EQ(f.out->m_PositionValues[0].x, 1.0f);
    EXPECT_EQ(f.out->m_PositionValues[0].y, 6.0f);
    // 0.25 of the rotation plus 0.75 of the identity aligned to it, normalized.
    math::float4 q = f.out->m_QuaternionValues[0];
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    EXPECT_NEAR(len, 1.0f, 1e-6f);
    EXPECT_LT(q.w, 0.0f);
    EXPECT_NEAR(q.z / q.w, (0.25f * s) / (0.25f * s + 0.75f), 1e-5f);

    // Weight already 1: only normalize.
    BlendFixture g;
    g.a->m_QuaternionValues[0] = math::float4{0, 0, 0, 2};
    ValueArrayAccumulate(*g.a, *g.mask, *g.out, *g.written, *g.weights, 1.0f);
    g.defaults->m_QuaternionValues[0] = math::float4{1, 0, 0, 0};
    ValueArrayFinishAccumulate(g.defaults, *g.mask, *g.weights, *g.out);
    EXPECT_EQ(g.out->m_QuaternionValues[0].x, 0.0f);
    EXPECT_NEAR(g.out->m_QuaternionValues[0].w, 1.0f, 1e-6f);
}

TEST(ValueArrayBlend, LayerBlendRules)
{
    struct Case
    {
        float w;
        bool written;
        int32_t expected;
    } intCases[] = {{0.5f, false, 0}, {0.51f, true, 7}};
    for (const Case& c : intCases)
    {
        BlendFixture f;
        f.b->m_IntValues[0] = 7;
        ValueArrayLayerBlend(*f.defaults, *f.b, *f.mask, false, *f.out, *f.written, c.w);
        EXPECT_EQ(f.out->m_IntValues[0], c.expected);
        EXPECT_EQ(f.written->m_IntValues[0] != 0, c.written);
    }
    // Override at weight 1 copies without normalizing.
    BlendFixture f;
    f.b->m_QuaternionValues[0] = math::float4{0, 0, 0, 3};
    f.b->m_PositionValues[0] = math::float3{1, 2, 3, 0};
    ValueArrayLayerBlend(*f.defaults, *f.b, *f.mask, false, *f.out, *f.written, 1.0f);
    EXPECT_EQ(f.out->m_QuaternionValues[0].w, 3.0f);
    EXPECT_EQ(f.out->m_PositionValues[0].z, 3.0f);
    EXPECT_EQ(f.written->m_PositionValues[0], 1);
    // Additive at weight 0 keeps positions; rotations multiply by (0,0,0,+-1).
    BlendFixture g;
    g.out->m_PositionValues[0] = math::float3{5, 5, 5, 0};
    g.written->m_PositionValues[0] = 1;
    g.written->m_QuaternionValues[0] = 1;
    float s = std::sqrt(0.5f);
    g.out->m_QuaternionValues[0] = math::float4{s, 0, 0, s};
    g.b->m_PositionValues[0] = math::float3{9, 9, 9, 0};
    g.b->m_QuaternionValues[0] = math::float4{0.6f, 0, 0, -0.8f};
    ValueArrayLayerBlend(*g.defaults, *g.b, *g.mask, true, *g.out, *g.written, 0.0f);
    EXPECT_EQ(g.out->m_PositionValues[0].x, 5.0f);
    EXPECT_NEAR(g.out->m_QuaternionValues[0].x, -s, 1e-6f);
    EXPECT_NEAR(g.out->m_QuaternionValues[0].w, -s, 1e-6f);
}

// Many slots of each kind, holes in the mask and slots the layer finds written: the whole-array
// mix gives, bit for bit, what the one-slot forms give slot by slot, and leaves masked-off slots
// of every kind (floats and integers too) as they were.
TEST(ValueArrayBlend, WholeArrayMixGivesTheOneSlotFormsBitForBit)
{
    const uint32_t n = 37;
    struct Case
    {
        bool additive;
        float layerWeight;
        bool withDefaults;
    } cases[] = {{false, 0.6f, true}, {true, 0.35f, true}, {false, 1.0f, false}, {true, 1.0f, false}};
    for (const Case& c : cases)
    {
        CountingAllocator allocator;
        std::vector<uint32_t> types;
        for (uint32_t t : {kPositionType, kQuaternionType, kScaleType, kFloatType, kIntType})
            types.insert(types.end(), n, t);
        ValueArrayConstant* constant = CreateValueArrayConstant(kLastType, uint32_t(types.size()), allocator);
        uint32_t perType[16] = {};
        for (uint32_t i = 0; i < types.size(); ++i)
            constant->m_ValueArray[i] = ValueConstant{100 + i, types[i], perType[types[i]]++};
        ValueArray* in[2] = {CreateValueArray(constant, allocator), CreateValueArray(constant, allocator)};
        ValueArray* defaults = CreateValueArray(constant, allocator);
        ValueArray* layer = CreateValueArray(constant, allocator);
        ValueArrayMask* mask = CreateValueArrayMask(constant, allocator);
        ValueArray* out[2];
        ValueArrayMask* written[2];
        ValueArrayWeight* weights[2];
        for (int side = 0; side < 2; ++side)
        {
            out[side] = CreateValueArray(constant, allocator);
            written[side] = CreateValueArrayMask(constant, allocator);
            weights[side] = CreateValueArrayWeight(constant, allocator);
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            const float a = 0.37f * float(i) - 3.0f;
            for (int k = 0; k < 2; ++k)
            {
                const float b = a + 1.7f * float(k);
                in[k]->m_PositionValues[i] = math::float3{b, -0.5f * b, 2.0f * b, 0};
                in[k]->m_ScaleValues[i] = math::float3{1 + 0.1f * b, 1, 0.5f, 0};
                // Odd slots of the second input in the other hemisphere: the mix turns them.
                const float sign = k == 1 && i % 2 ? -1.0f : 1.0f;
                in[k]->m_QuaternionValues[i] = math::float4{sign * std::sin(b), 0, 0, sign * std::cos(b)};
                in[k]->m_FloatValues[i] = b;
                in[k]->m_IntValues[i] = int32_t(i) + 10 * k;
            }
            defaults->m_PositionValues[i] = math::float3{0, a, 0, 0};
            defaults->m_QuaternionValues[i] = math::float4{0, std::sin(0.2f * a), 0, std::cos(0.2f * a)};
            layer->m_PositionValues[i] = math::float3{a, a, -a, 0};
            layer->m_QuaternionValues[i] = math::float4{0, 0, std::sin(a), std::cos(a)};
            layer->m_ScaleValues[i] = math::float3{2, 2, 2, 0};
            layer->m_IntValues[i] = 1000 + int32_t(i);
            layer->m_FloatValues[i] = 0.5f * a;
            mask->m_PositionValues[i] = i % 3 != 0;
            mask->m_QuaternionValues[i] = i % 4 != 1;
            mask->m_ScaleValues[i] = i % 5 != 2;
            mask->m_FloatValues[i] = i % 2 == 0;
            mask->m_IntValues[i] = i % 3 == 1;
        }
        for (int side = 0; side < 2; ++side)
            for (uint32_t i = 0; i < n; ++i)
            {
                out[side]->m_PositionValues[i] = math::float3{-9, -9, -9, 0};
                out[side]->m_QuaternionValues[i] = math::float4{0, 0, 0, -9};
                out[side]->m_ScaleValues[i] = math::float3{-9, -9, -9, 0};
                out[side]->m_FloatValues[i] = -9.0f;
                out[side]->m_IntValues[i] = -9;
            }
        const float w[2] = {0.3f, 0.45f};
        const ValueArray* d = c.withDefaults ? defaults : nullptr;
        // The whole arrays; the layer blends only the second input's slots as written, the
        // first input's only for even slots (the rest from the defaults).
        ValueArrayMaskClear(*written[0]);
        ValueArrayAccumulate(*in[0], *mask, *out[0], *written[0], *weights[0], w[0]);
        ValueArrayAccumulate(*in[1], *mask, *out[0], *written[0], *weights[0], w[1]);
        ValueArrayFinishAccumulate(d, *mask, *weights[0], *out[0]);
        for (uint32_t i = 1; i < n; i += 2)
            ValueArrayMaskClearTQS(int32_t(i), int32_t(i), int32_t(i), *written[0]);
        ValueArrayLayerBlend(*defaults, *layer, *mask, c.additive, *out[0], *written[0], c.layerWeight);
        // Slot by slot.
        ValueArrayMaskClear(*written[1]);
        for (uint32_t i = 0; i < n; ++i)
        {
            const int32_t s = int32_t(i);
            ValueArrayAccumulateTQS(s, s, s, *in[0], *mask, *out[1], *written[1], *weights[1], w[0]);
            ValueArrayAccumulateTQS(s, s, s, *in[1], *mask, *out[1], *written[1], *weights[1], w[1]);
            ValueArrayFinishAccumulateTQS(s, s, s, d, *mask, *weights[1], *out[1]);
            if (i % 2)
                ValueArrayMaskClearTQS(s, s, s, *written[1]);
            ValueArrayLayerBlendTQS(s, s, s, *defaults, *layer, *mask, c.additive, *out[1], c.layerWeight, *written[1]);
        }
        const auto same = [](const void* x, const void* y, size_t bytes) { return std::memcmp(x, y, bytes) == 0; };
        EXPECT_TRUE(same(out[0]->m_PositionValues.Get(), out[1]->m_PositionValues.Get(), n * 16)) << c.additive;
        EXPECT_TRUE(same(out[0]->m_QuaternionValues.Get(), out[1]->m_QuaternionValues.Get(), n * 16)) << c.additive;
        EXPECT_TRUE(same(out[0]->m_ScaleValues.Get(), out[1]->m_ScaleValues.Get(), n * 16)) << c.additive;
        EXPECT_TRUE(same(written[0]->m_PositionValues.Get(), written[1]->m_PositionValues.Get(), 3 * n));
        EXPECT_TRUE(same(weights[0]->m_PositionValues.Get(), weights[1]->m_PositionValues.Get(), n * 4));
        EXPECT_TRUE(same(weights[0]->m_QuaternionValues.Get(), weights[1]->m_QuaternionValues.Get(), n * 4));
        EXPECT_TRUE(same(weights[0]->m_ScaleValues.Get(), weights[1]->m_ScaleValues.Get(), n * 4));
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!mask->m_PositionValues[i])
            {
                EXPECT_EQ(out[0]->m_PositionValues[i].x, -9.0f) << i;
            }
            if (!mask->m_QuaternionValues[i])
            {
                EXPECT_EQ(out[0]->m_QuaternionValues[i].w, -9.0f) << i;
            }
            if (!mask->m_ScaleValues[i])
            {
                EXPECT_EQ(out[0]->m_ScaleValues[i].x, -9.0f) << i;
            }
            if (!mask->m_FloatValues[i])
            {
                EXPECT_EQ(out[0]->m_FloatValues[i], -9.0f) << i;
            }
            else if (!c.withDefaults)
            {
                const float mixed = w[0] * in[0]->m_FloatValues[i] + w[1] * in[1]->m_FloatValues[i];
                EXPECT_EQ(out[0]->m_FloatValues[i],
                          c.additive ? layer->m_FloatValues[i] * c.layerWeight + mixed : layer->m_FloatValues[i])
                    << i;
            }
            if (!mask->m_IntValues[i])
            {
                EXPECT_EQ(out[0]->m_IntValues[i], -9) << i;
            }
            else
            {
                // The layer's past half its weight, else the heavier input's.
                EXPECT_EQ(out[0]->m_IntValues[i], (c.layerWeight > 0.5f ? layer : in[1])->m_IntValues[i]) << i;
            }
        }
    }
}

TEST(ValueArrayBlend, SubtractSelfGivesIdentityAndAddDelta)
{
    BlendFixture f;
    float s = std::sqrt(0.5f);
    f.a->m_PositionValues[0] = math::float3{1, 2, 3, 0};
    f.a->m_QuaternionValues[0] = math::float4{0, s, 0, s};
    f.a->m_FloatValues[0] = 4.0f;
    ValueArrayCopy(*f.a, *f.out);
    ValueArraySubtract(*f.a, *f.mask, *f.out);
    EXPECT_EQ(f.out->m_PositionValues[0].x, 0.0f);
    EXPECT_EQ(f.out->m_FloatValues[0], 0.0f);
    EXPECT_NEAR(f.out->m_QuaternionValues[0].w, 1.0f, 1e-6f);
    EXPECT_NEAR(f.out->m_QuaternionValues[0].y, 0.0f, 1e-6f);

    // out = identity; delta between a and identity at weight 1 gives a's rotation.
    ValueArrayAddDelta(*f.a, *f.b, *f.mask, *f.out, 1.0f);
    EXPECT_NEAR(f.out->m_QuaternionValues[0].y, s, 1e-6f);
    EXPECT_EQ(f.out->m_FloatValues[0], 4.0f);
    math::xform ref = math::IdentityXform();
    ref.t = math::float3{1, 1, 1, 0};
    ValueArraySubtractTQS(0, -1, -1, ref, *f.out);
    EXPECT_EQ(f.out->m_PositionValues[0].x, 0.0f);
}

TEST(ValueArrayTransfer, RoundTripsThroughEveryReader)
{
    CountingAllocator allocator;
    ValueArrayConstant* c = MakeConstant({kFloatType, kIntType, kQuaternionType}, allocator);
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*c, allocator);
    ASSERT_EQ(bytes.size(), 4u + 3 * 12);

    ValueArrayConstant binary;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, binary, allocator));
    ASSERT_EQ(binary.m_Count, 3u);
    EXPECT_EQ(binary.m_ValueArray[2].m_ID, 102u);
    EXPECT_EQ(binary.m_ValueArray[2].m_Type, uint32_t(kQuaternionType));

    dynamic_array<uint8_t> swappedBytes;
    {
        MemoryCacheWriter cacher(swappedBytes);
        SwappedBinaryWriteTransfer w;
        w.GetCachedWriter().InitWrite(cacher);
        ValueArrayConstant& source = *c;
        kinemo::BlobArrayRef<ValueConstant> ref(source.m_ValueArray, source.m_Count, &allocator);
        w.Transfer(ref, "m_ValueArray");
        w.GetCachedWriter().CompleteWriting();
    }
    ValueArrayConstant swapped;
    ASSERT_TRUE(kinemotest::ReadRecord<SwappedBinaryReadTransfer>(swappedBytes, swapped, allocator));
    ASSERT_EQ(swapped.m_Count, 3u);
    EXPECT_EQ(swapped.m_ValueArray[1].m_Index, 0u);
    EXPECT_EQ(swapped.m_ValueArray[1].m_ID, 101u);

    TypeTree tree;
    kinemotest::BuildRecordTree(*c, tree);
    ValueArrayConstant viaTree;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, viaTree, allocator));
    ASSERT_EQ(viaTree.m_Count, 3u);
    EXPECT_EQ(viaTree.m_ValueArray[2].m_ID, 102u);
    EXPECT_EQ(viaTree.m_ValueArray[0].m_Type, uint32_t(kFloatType));
}

TEST(ValueArrayTransfer, CountLargerThanTheDataIsRefusedWithoutAllocating)
{
    CountingAllocator allocator;
    dynamic_array<uint8_t> bytes;
    uint32_t huge = 0x10000000u;
    bytes.resize_initialized(16, 0);
    memcpy(bytes.data(), &huge, 4);
    size_t before = allocator.m_Bytes;
    ValueArrayConstant c;
    EXPECT_FALSE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, c, allocator));
    EXPECT_EQ(c.m_Count, 0u);
    EXPECT_TRUE(c.m_ValueArray.IsNull());
    EXPECT_LT(allocator.m_Bytes - before, 64u);

    // Empty array: count 0, nothing allocated, null pointer.
    dynamic_array<uint8_t> zero;
    zero.resize_initialized(4, 0);
    ValueArrayConstant e;
    size_t allocations = allocator.m_Allocations;
    EXPECT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(zero, e, allocator));
    EXPECT_EQ(allocator.m_Allocations, allocations);
    EXPECT_TRUE(e.m_ValueArray.IsNull());
}

TEST(ValueArrayTransfer, FloatArraysReadInBulkAndBoolsNeverSwap)
{
    CountingAllocator allocator;
    ValueArrayConstant* c = MakeConstant({kFloatType, kFloatType, kBoolType, kPositionType}, allocator);
    ValueArray* v = CreateValueArray(c, allocator);
    v->m_FloatValues[1] = 1.5f;
    v->m_BoolValues[0] = true;
    v->m_PositionValues[0] = math::float3{1, 2, 3, 0};
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*v, allocator);
    // positions 4 + 12, quats 4, scales 4, floats 4 + 8, ints 4, bools 4 + 1
    EXPECT_EQ(bytes.size(), 16u + 4 + 4 + 12 + 4 + 5);
    ValueArray back;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, back, allocator));
    EXPECT_EQ(back.m_FloatValues[1], 1.5f);
    EXPECT_TRUE(back.m_BoolValues[0]);
    EXPECT_EQ(back.m_PositionValues[0].z, 3.0f);

    dynamic_array<uint8_t> swappedBytes = WriteValue<SwappedBinaryWriteTransfer>(*v);
    ValueArray swapped;
    ASSERT_TRUE(kinemotest::ReadRecord<SwappedBinaryReadTransfer>(swappedBytes, swapped, allocator));
    EXPECT_EQ(swapped.m_FloatValues[1], 1.5f);
    EXPECT_TRUE(swapped.m_BoolValues[0]);
    EXPECT_EQ(swapped.m_PositionValues[0].y, 2.0f);
}

} // namespace ValueArrayTests
