// The line appearance block: defaults, validation, copy-on-write sharing with a holder, strip
// vertex counts and strides, the stored form and the conversion of version-1 widths and colours.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/graphics/lines/LineParameters.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/GradientTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/lines/LinesTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace lineparameters_tests
{
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new lines_support::LinesEnvironment);

ColorRGBA32 ColorAt(const LineParameters& p, float t)
{
    const float times[4] = {t, t, t, t};
    ColorRGBA32 out[4];
    p.colorGradient.Evaluate(times, out);
    return out[0];
}

// Version-1 data: the two widths and two packed colours beside the later fields.
struct OldParameters
{
    int32_t version = 1;
    bool withLegacy = true;
    float startWidth = 0.5f;
    float endWidth = 0.1f;
    uint32_t startColor = 0xFF0000FFu; // opaque red
    uint32_t endColor = 0x80FF0000u;   // half-transparent blue
    int32_t corners = 3;
    struct Packed
    {
        uint32_t rgba;
        static const char* GetTypeString() { return "ColorRGBA"; }
        template <class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(rgba, "rgba");
        }
    };
    static const char* GetTypeString() { return "LineParameters"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(corners, "numCornerVertices");
        if (withLegacy)
        {
            transfer.Transfer(startWidth, "startWidth");
            transfer.Transfer(endWidth, "endWidth");
            Packed s{startColor}, e{endColor};
            transfer.Transfer(s, "m_StartColor");
            transfer.Transfer(e, "m_EndColor");
        }
    }
};

LineParameters* ReadOld(OldParameters& old)
{
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(old);
    LineParameters* p = LineParameters::Create(kMemRenderer);
    EXPECT_TRUE(ReadWithTree(stored, bytes, *p));
    return p;
}
} // namespace lineparameters_tests

TEST(LineParameters, DefaultsAndResetGiveOneKeyWhiteAndNoExtras)
{
    LineParameters* p = LineParameters::Create(kMemRenderer);
    EXPECT_EQ(p->refCount.load(), 1);
    EXPECT_EQ(p->memLabel, kMemRenderer);
    EXPECT_EQ(p->widthMultiplier, 1.0f);
    ASSERT_EQ(p->widthCurve.GetKeyCount(), 1);
    EXPECT_EQ(p->widthCurve.GetKey(0).time, 0.0f);
    EXPECT_EQ(p->widthCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(p->colorGradient.m_NumColorKeys, 2);
    EXPECT_EQ(p->colorGradient.m_NumAlphaKeys, 2);
    EXPECT_EQ(lineparameters_tests::ColorAt(*p, 0.5f), ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(p->GetStripVertexStride(), 24u);
    p->generateLightingData = true;
    EXPECT_EQ(p->GetStripVertexStride(), 52u);
    p->numCornerVertices = 4;
    p->widthMultiplier = 3;
    p->SetWidthCurveKeys(2, 1);
    p->Reset();
    EXPECT_EQ(p->widthCurve.GetKeyCount(), 1);
    EXPECT_EQ(p->widthMultiplier, 1.0f);
    EXPECT_EQ(p->numCornerVertices, 0);
    EXPECT_FALSE(p->generateLightingData);
    p->Release();
}

TEST(LineParameters, ValidationClampsMultiplierAndVertexCounts)
{
    struct Case
    {
        float multiplier;
        int32_t corners, caps;
        float expectMultiplier;
        int32_t expectCorners, expectCaps;
    };
    const Case cases[] = {
        {-2.0f, 200, -5, 0.0f, 90, 0},
        {std::numeric_limits<float>::quiet_NaN(), -5, 200, 0.0f, 0, 90},
        {0.0f, 90, 0, 0.0f, 90, 0},
        {0.25f, 3, 1, 0.25f, 3, 1},
    };
    for (const Case& c : cases)
    {
        LineParameters* p = LineParameters::Create(kMemRenderer);
        p->widthMultiplier = c.multiplier;
        p->numCornerVertices = c.corners;
        p->numCapVertices = c.caps;
        p->Validate();
        EXPECT_EQ(p->widthMultiplier, c.expectMultiplier) << c.multiplier;
        EXPECT_EQ(p->numCornerVertices, c.expectCorners);
        EXPECT_EQ(p->numCapVertices, c.expectCaps);
        p->Release();
    }
}

TEST(LineParameters, StripVertexCounts)
{
    struct Case
    {
        int32_t n, corners, caps, expect;
    };
    const Case cases[] = {{2, 0, 0, 4}, {10, 2, 0, 52}, {10, 0, 3, 40}, {10, -4, 0, 20}, {3, 1, 1, 6 + 2 + 12}};
    LineParameters* p = LineParameters::Create(kMemRenderer);
    for (const Case& c : cases)
    {
        p->numCornerVertices = c.corners;
        p->numCapVertices = c.caps;
        EXPECT_EQ(p->GetStripVertexCount(c.n), c.expect) << c.n << " " << c.corners << " " << c.caps;
        EXPECT_EQ(p->GetStripVertexCount64(c.n), uint64_t(c.expect));
    }
    // Beyond 32 bits the 64-bit count stays exact and the 32-bit one saturates.
    p->numCornerVertices = 90;
    p->numCapVertices = 0;
    EXPECT_EQ(p->GetStripVertexCount64(20000000), uint64_t(40000000) + 180ull * 19999998ull);
    EXPECT_EQ(p->GetStripVertexCount(20000000), 0x7FFFFFFF);
    p->Release();
}

TEST(LineParameters, UnshareCopiesWhileAHolderKeepsTheOldBlock)
{
    LineParameters* owner = LineParameters::Create(kMemRenderer);
    owner->widthMultiplier = 2.0f;
    owner->SetWidthCurveKeys(1.0f, 0.5f);
    // Alone: the block itself.
    EXPECT_EQ(LineParameters::Unshare(owner), owner);
    // A job's reference: the owner gets a deep copy, the job keeps the old values.
    LineParameters* job = owner;
    job->AddRef();
    owner = LineParameters::Unshare(owner);
    ASSERT_NE(owner, job);
    EXPECT_EQ(job->refCount.load(), 1);
    EXPECT_EQ(owner->refCount.load(), 1);
    EXPECT_EQ(owner->memLabel, kMemRenderer);
    owner->widthMultiplier = 5.0f;
    owner->widthCurve.GetKey(1).value = 9.0f;
    EXPECT_EQ(job->widthMultiplier, 2.0f);
    EXPECT_EQ(job->widthCurve.GetKey(1).value, 0.5f);
    EXPECT_EQ(owner->widthCurve.GetKeyCount(), 2);
    job->Release();
    owner->Release();
}

TEST(LineParameters, StoredFormRoundTripsAndVersionOneConverts)
{
    namespace t = lineparameters_tests;
    LineParameters* source = LineParameters::Create(kMemRenderer);
    source->widthMultiplier = 0.75f;
    source->SetWidthCurveKeys(1.0f, 0.25f);
    source->numCornerVertices = 4;
    source->numCapVertices = 2;
    source->alignment = 1;
    source->textureMode = 3;
    source->generateLightingData = true;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(*source);
    EXPECT_EQ(bytes.size() % 4, 0u); // aligned after the last field
    LineParameters* back = LineParameters::Create(kMemRenderer);
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, *back));
    EXPECT_EQ(back->widthMultiplier, 0.75f);
    ASSERT_EQ(back->widthCurve.GetKeyCount(), 2);
    EXPECT_EQ(back->widthCurve.GetKey(1).value, 0.25f);
    EXPECT_EQ(back->numCornerVertices, 4);
    EXPECT_EQ(back->numCapVertices, 2);
    EXPECT_EQ(back->alignment, 1);
    EXPECT_EQ(back->textureMode, 3);
    EXPECT_TRUE(back->generateLightingData);
    // The type tree names the fields in order.
    TypeTree tree;
    BuildTree(*source, tree);
    const char* names[] = {"widthMultiplier", "widthCurve", "colorGradient", "numCornerVertices",
                           "numCapVertices",  "alignment",  "textureMode",   "generateLightingData"};
    int i = 0;
    for (TypeTreeIterator c = tree.Root().Children(); !c.IsNull(); c = c.Next(), ++i)
        EXPECT_STREQ(c.Name(), names[i]);
    EXPECT_EQ(i, 8);
    // Version 2 through the type tree keeps its values.
    LineParameters* viaTree = LineParameters::Create(kMemRenderer);
    ASSERT_TRUE(ReadWithTree(tree, bytes, *viaTree));
    EXPECT_EQ(viaTree->widthMultiplier, 0.75f);
    EXPECT_EQ(viaTree->textureMode, 3);
    source->Release();
    back->Release();
    viaTree->Release();

    // Version 1: widths 0.5 and 0.1 keep the multiplier at 1; the colours become the gradient.
    t::OldParameters narrow;
    LineParameters* a = t::ReadOld(narrow);
    EXPECT_EQ(a->widthMultiplier, 1.0f);
    ASSERT_EQ(a->widthCurve.GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(a->widthCurve.GetKey(0).value, 0.5f);
    EXPECT_FLOAT_EQ(a->widthCurve.GetKey(1).value, 0.1f);
    EXPECT_EQ(a->widthCurve.GetKey(1).time, 1.0f);
    EXPECT_EQ(a->numCornerVertices, 3);
    EXPECT_EQ(t::ColorAt(*a, 0.0f), ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(t::ColorAt(*a, 1.0f), ColorRGBA32(0, 0, 255, 128));
    a->Release();
    // Widths 4 and 2: multiplier 4, keys 1 and 0.5.
    t::OldParameters wide;
    wide.startWidth = 4.0f;
    wide.endWidth = 2.0f;
    LineParameters* b = t::ReadOld(wide);
    EXPECT_EQ(b->widthMultiplier, 4.0f);
    EXPECT_FLOAT_EQ(b->widthCurve.GetKey(0).value, 1.0f);
    EXPECT_FLOAT_EQ(b->widthCurve.GetKey(1).value, 0.5f);
    b->Release();
    // Version-1 data without the legacy fields converts from width 1 and white.
    t::OldParameters bare;
    bare.withLegacy = false;
    LineParameters* c = t::ReadOld(bare);
    EXPECT_EQ(c->widthMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(c->widthCurve.GetKey(1).value, 1.0f);
    EXPECT_EQ(t::ColorAt(*c, 1.0f), ColorRGBA32(255, 255, 255, 255));
    c->Release();
    // Version 2 is never converted, even with the legacy fields present.
    t::OldParameters current;
    current.version = 2;
    LineParameters* e = t::ReadOld(current);
    EXPECT_EQ(e->widthCurve.GetKeyCount(), 1);
    EXPECT_EQ(e->widthCurve.GetKey(0).value, 1.0f);
    e->Release();
}
