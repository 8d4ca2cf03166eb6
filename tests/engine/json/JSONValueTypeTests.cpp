#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Object.h"
#include "engine/object/PersistentManagerHooks.h"
#include "tests/engine/json/JSONTestSupport.h"

namespace jsonvalue_tests
{
int32_t FakeInstanceID(const ObjectIdentifier& identifier)
{
    return int32_t(identifier.serializedFileIndex * 1000 + identifier.localIdentifierInFile);
}

struct HooksScope
{
    PersistentManagerHooks saved;
    HooksScope()
    {
        saved = GetPersistentManagerHooks();
        PersistentManagerHooks hooks = saved;
        hooks.objectIdentifierToInstanceID = &FakeInstanceID;
        SetPersistentManagerHooks(hooks);
    }
    ~HooksScope() { SetPersistentManagerHooks(saved); }
};

bool SameGradient(const Gradient& a, const Gradient& b)
{
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        if (a.m_Key[i] != b.m_Key[i] || a.m_ColorTime[i] != b.m_ColorTime[i] || a.m_AlphaTime[i] != b.m_AlphaTime[i])
            return false;
    return a.m_NumColorKeys == b.m_NumColorKeys && a.m_NumAlphaKeys == b.m_NumAlphaKeys && a.m_Mode == b.m_Mode;
}

bool SameKey(const Keyframe& a, const Keyframe& b)
{
    return a.time == b.time && a.value == b.value && a.inSlope == b.inSlope && a.outSlope == b.outSlope;
}

// One field of every type the transfers support.
struct Everything
{
    bool flag = false;
    int8_t s8 = 0;
    uint8_t u8 = 0;
    int16_t s16 = 0;
    uint16_t u16 = 0;
    int32_t s32 = 0;
    uint32_t u32 = 0;
    int64_t s64 = 0;
    uint64_t u64 = 0;
    uint64_t hex = 0;
    float f = 0;
    double d = 0;
    core::string text;
    Vector2f v2;
    Vector3f v3;
    Vector4f v4;
    Quaternionf q;
    ColorRGBAf color;
    ColorRGBA32 color32;
    Rectf rect;
    AABB box;
    Matrix4x4f matrix;
    BitField mask;
    PropertyName property;
    Keyframe key;
    AnimationCurve curve;
    Gradient gradient;
    RectOffset offset;
    PPtr<Object> reference;
    dynamic_array<float> floats = dynamic_array<float>(kMemTempAlloc);
    dynamic_array<Vector3f> points = dynamic_array<Vector3f>(kMemTempAlloc);
    dynamic_array<BitField> masks = dynamic_array<BitField>(kMemTempAlloc);
    std::vector<AnimationCurve> curves;
    std::vector<Gradient> gradients;
    std::vector<RectOffset> offsets;
    std::vector<PPtr<Object>> references;
    std::vector<core::string> texts;

    template <typename TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(flag, "flag");
        t.Transfer(s8, "s8");
        t.Transfer(u8, "u8", kJSONMetaBoolean);
        t.Transfer(s16, "s16");
        t.Transfer(u16, "u16");
        t.Transfer(s32, "s32");
        t.Transfer(u32, "u32");
        t.Transfer(s64, "s64");
        t.Transfer(u64, "u64");
        t.Transfer(hex, "hex", kJSONMetaHexInt64);
        t.Transfer(f, "f");
        t.Transfer(d, "d");
        t.Transfer(text, "text");
        t.Transfer(v2, "v2");
        t.Transfer(v3, "v3");
        t.Transfer(v4, "v4");
        t.Transfer(q, "q");
        t.Transfer(color, "color");
        t.Transfer(color32, "color32");
        t.Transfer(rect, "rect");
        t.Transfer(box, "box");
        t.Transfer(matrix, "matrix");
        t.Transfer(mask, "mask");
        t.Transfer(property, "property");
        t.Transfer(key, "key");
        t.Transfer(curve, "curve");
        t.Transfer(gradient, "gradient");
        t.Transfer(offset, "offset");
        t.Transfer(reference, "reference");
        t.TransferSTLStyleArray(floats, "floats");
        t.TransferSTLStyleArray(points, "points");
        t.TransferSTLStyleArray(masks, "masks");
        t.TransferSTLStyleArray(curves, "curves");
        t.TransferSTLStyleArray(gradients, "gradients");
        t.TransferSTLStyleArray(offsets, "offsets");
        t.TransferSTLStyleArray(references, "references");
        t.TransferSTLStyleArray(texts, "texts");
    }
};
} // namespace jsonvalue_tests

TEST(JSONValueTypes, EveryTypeSurvivesAWriteThenReadRoundTrip)
{
    jsonvalue_tests::Everything in;
    in.flag = true;
    in.s8 = -100;
    in.u8 = 1;
    in.s16 = -30000;
    in.u16 = 65000;
    in.s32 = -2000000000;
    in.u32 = 4000000000u;
    in.s64 = -9000000000000LL;
    in.u64 = 18000000000000000000ull;
    in.hex = 0x0123456789ABCDEFull;
    in.f = 0.1f;
    in.d = -1e300;
    in.text = "h\xc3\xa9llo \"q\"";
    in.v2 = Vector2f(1, 2);
    in.v3 = Vector3f(3, 4, 5);
    in.v4 = Vector4f{6, 7, 8, 9};
    in.q = Quaternionf(0.1f, 0.2f, 0.3f, 0.9f);
    in.color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    in.color32 = ColorRGBA32(1, 2, 3, 255);
    in.rect = Rectf{1, 2, 3, 4};
    in.box = AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2));
    for (int i = 0; i < 16; ++i)
        in.matrix.m_Data[i] = float(i) * 1.5f;
    in.mask.m_Bits = 0xFFFFFF20u;
    in.property.id = 17;
    in.key = Keyframe(0.5f, 2.0f);
    in.key.inSlope = INFINITY;
    in.curve.AddKey(Keyframe(0.0f, 1.0f));
    in.curve.AddKey(Keyframe(1.0f, 3.0f));
    in.curve.m_PreInfinity = 0;
    in.gradient.m_Key[5] = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    in.gradient.m_ColorTime[5] = 1234;
    in.gradient.m_AlphaTime[6] = 4321;
    in.gradient.m_Mode = 1;
    in.offset = RectOffset{1, -2, 3, -4};
    in.reference = PPtr<Object>(-77);
    in.floats.push_back(NAN);
    in.floats.push_back(-0.0f);
    in.points.push_back(Vector3f(1, 2, 3));
    in.masks.push_back(BitField{0x21});
    in.curves.resize(2);
    in.curves[1].AddKey(Keyframe(2.0f, 2.0f));
    in.gradients.resize(1);
    in.gradients[0].m_NumAlphaKeys = 3;
    in.offsets.push_back(RectOffset{5, 6, 7, 8});
    in.references.push_back(PPtr<Object>(5));
    in.texts.push_back("x");

    JSONWriteTransfer w;
    in.Transfer(w);
    std::string text = jsontest::Output(w);
    jsonvalue_tests::Everything out;
    JSONReadTransfer r(text.c_str(), 0, kMemTempAlloc, false);
    out.Transfer(r);
    std::string back;
    {
        JSONWriteTransfer w2;
        out.Transfer(w2);
        back = jsontest::Output(w2);
    }
    EXPECT_EQ(back, text);

    EXPECT_EQ(out.flag, in.flag);
    EXPECT_EQ(out.s8, in.s8);
    EXPECT_EQ(out.u8, in.u8);
    EXPECT_EQ(out.s16, in.s16);
    EXPECT_EQ(out.u16, in.u16);
    EXPECT_EQ(out.s32, in.s32);
    EXPECT_EQ(out.u32, in.u32);
    EXPECT_EQ(out.s64, in.s64);
    EXPECT_EQ(out.u64, in.u64);
    EXPECT_EQ(out.hex, in.hex);
    EXPECT_EQ(out.f, in.f);
    EXPECT_EQ(out.d, in.d);
    EXPECT_STREQ(out.text.c_str(), in.text.c_str());
    EXPECT_EQ(out.v2, in.v2);
    EXPECT_EQ(out.v3, in.v3);
    EXPECT_EQ(memcmp(&out.v4, &in.v4, sizeof(Vector4f)), 0);
    EXPECT_EQ(memcmp(&out.q, &in.q, sizeof(Quaternionf)), 0);
    EXPECT_EQ(out.color, in.color);
    EXPECT_EQ(out.color32, in.color32);
    EXPECT_EQ(memcmp(&out.rect, &in.rect, sizeof(Rectf)), 0);
    EXPECT_EQ(out.box, in.box);
    EXPECT_EQ(memcmp(out.matrix.m_Data, in.matrix.m_Data, sizeof(in.matrix.m_Data)), 0);
    EXPECT_EQ(out.mask.m_Bits, in.mask.m_Bits);
    EXPECT_EQ(out.property.id, 17);
    EXPECT_TRUE(jsonvalue_tests::SameKey(out.key, in.key));
    ASSERT_EQ(out.curve.GetKeyCount(), 2);
    EXPECT_TRUE(jsonvalue_tests::SameKey(out.curve.GetKey(1), in.curve.GetKey(1)));
    EXPECT_EQ(out.curve.m_PreInfinity, 0);
    EXPECT_TRUE(jsonvalue_tests::SameGradient(out.gradient, in.gradient));
    EXPECT_EQ(memcmp(&out.offset, &in.offset, sizeof(RectOffset)), 0);
    EXPECT_EQ(out.reference.GetInstanceID(), -77);
    ASSERT_EQ(out.floats.size(), 2u);
    EXPECT_TRUE(std::isnan(out.floats[0]));
    ASSERT_EQ(out.masks.size(), 1u);
    EXPECT_EQ(out.masks[0].m_Bits, 0x21u); // written as version 2: not widened
    ASSERT_EQ(out.curves.size(), 2u);
    EXPECT_EQ(out.curves[1].GetKeyCount(), 1);
    ASSERT_EQ(out.gradients.size(), 1u);
    EXPECT_EQ(out.gradients[0].m_NumAlphaKeys, 3);
    ASSERT_EQ(out.offsets.size(), 1u);
    EXPECT_EQ(out.offsets[0].bottom, 8);
    ASSERT_EQ(out.references.size(), 1u);
    EXPECT_EQ(out.references[0].GetInstanceID(), 5);
    ASSERT_EQ(out.texts.size(), 1u);
}

TEST(JSONValueTypes, WrittenFormsOfVersionedAndMatrixTypes)
{
    Rectf rect{1, 2, 3, 4};
    EXPECT_EQ(jsontest::WriteField(rect),
              "{\"v\":{\"serializedVersion\":\"2\",\"x\":1.0,\"y\":2.0,\"width\":3.0,\"height\":4.0}}");
    BitField mask{5};
    EXPECT_EQ(jsontest::WriteField(mask), "{\"v\":{\"serializedVersion\":\"2\",\"m_Bits\":5}}");
    Keyframe key(1.0f, 2.0f);
    EXPECT_EQ(jsontest::WriteField(key), "{\"v\":{\"serializedVersion\":\"2\",\"time\":1.0,\"value\":2.0,"
                                         "\"inSlope\":0.0,\"outSlope\":0.0}}");
    Matrix4x4f m;
    m.Get(0, 1) = 5;
    std::string text = jsontest::WriteField(m);
    EXPECT_NE(text.find("\"e00\":0.0,\"e01\":5.0,\"e02\":0.0"), std::string::npos) << text;
    RectOffset offset{1, 2, 3, 4};
    EXPECT_EQ(jsontest::WriteField(offset), "{\"v\":{\"m_Left\":1,\"m_Right\":2,\"m_Top\":3,\"m_Bottom\":4}}");
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 1.0f));
    EXPECT_EQ(jsontest::WriteField(curve),
              "{\"v\":{\"serializedVersion\":\"2\",\"m_Curve\":[{\"serializedVersion\":\"2\",\"time\":0.0,"
              "\"value\":1.0,\"inSlope\":0.0,\"outSlope\":0.0}],\"m_PreInfinity\":2,\"m_PostInfinity\":2,"
              "\"m_RotationOrder\":4}}");
    Gradient gradient;
    std::string g = jsontest::WriteField(gradient);
    EXPECT_EQ(g.find("{\"v\":{\"serializedVersion\":\"2\",\"key0\":{\"r\":1.0,"), 0u) << g;
    EXPECT_NE(g.find("\"key7\":{\"r\":0.0,\"g\":0.0,\"b\":0.0,\"a\":0.0},\"ctime0\":0,\"ctime1\":65535"),
              std::string::npos);
    EXPECT_NE(g.find("\"atime7\":0,\"m_Mode\":0,\"m_NumColorKeys\":2,\"m_NumAlphaKeys\":2}}"), std::string::npos);
}

TEST(JSONValueTypes, MembersAreOptionalAndCompositesOfAnotherKindAreLeftAlone)
{
    Vector3f v(7, 8, 9);
    EXPECT_TRUE(jsontest::ReadField("{\"y\":2}", v));
    EXPECT_EQ(v, Vector3f(7, 2, 9));
    EXPECT_TRUE(jsontest::ReadField("5", v));
    EXPECT_EQ(v, Vector3f(7, 2, 9));

    Matrix4x4f m;
    EXPECT_TRUE(jsontest::ReadField("{\"e01\":5}", m));
    EXPECT_EQ(m.m_Data[4], 5.0f);

    ColorRGBAf c(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_TRUE(jsontest::ReadField("{\"g\":\"0.5\"}", c));
    EXPECT_EQ(c, ColorRGBAf(0.1f, 0.5f, 0.3f, 0.4f));

    PropertyName p;
    EXPECT_TRUE(jsontest::ReadField("{\"id\":\"17\"}", p));
    EXPECT_EQ(p.id, 17);

    RectOffset offset{1, 2, 3, 4};
    EXPECT_TRUE(jsontest::ReadField("{\"m_Top\":9}", offset));
    EXPECT_EQ(offset.left, 1);
    EXPECT_EQ(offset.right, 2);
    EXPECT_EQ(offset.top, 9);
    EXPECT_EQ(offset.bottom, 4);

    AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    EXPECT_TRUE(jsontest::ReadField("{\"m_Extent\":{\"z\":0}}", box));
    EXPECT_EQ(box, AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 0)));
}

TEST(JSONValueTypes, LayerMasksOfVersionOneAreWidened)
{
    struct Case
    {
        const char* json;
        uint32_t expected;
    } cases[] = {{"{\"m_Bits\":33}", 33u | 0xFFFF0000u},
                 {"{\"m_Bits\":33,\"serializedVersion\":2}", 33u},
                 {"{\"m_Bits\":33,\"serializedVersion\":\"2\"}", 33u},
                 {"{\"m_Bits\":1}", 1u},
                 {"{\"m_Bits\":1,\"serializedVersion\":2}", 1u},
                 {"{\"m_Bits\":33,\"serializedVersion\":\"1\"}", 33u | 0xFFFF0000u}};
    for (const Case& c : cases)
    {
        BitField mask{0};
        EXPECT_TRUE(jsontest::ReadField(c.json, mask));
        EXPECT_EQ(mask.m_Bits, c.expected) << c.json;
    }
    // The array's elements share its level: the first element's version holds for all.
    dynamic_array<BitField> masks(kMemTempAlloc);
    EXPECT_TRUE(jsontest::ReadField("[{\"m_Bits\":33},{\"m_Bits\":33,\"serializedVersion\":2}]", masks));
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0].m_Bits, 33u | 0xFFFF0000u);
    EXPECT_EQ(masks[1].m_Bits, 33u | 0xFFFF0000u);
}

TEST(JSONValueTypes, ObjectReferencesWithAndWithoutFileIdentifiers)
{
    jsonvalue_tests::HooksScope hooks;
    struct Case
    {
        const char* json;
        uint32_t options;
        int32_t expected;
    } cases[] = {
        {"{\"m_FileID\":1234}", 0, 1234},
        {"{\"m_FileID\":1234,\"m_PathID\":99}", 0, 1234},
        {"{\"m_PathID\":99}", 0, 55},
        {"{\"m_FileID\":1234}", kJSONOptionFileIdentifiers, 0},
        {"{\"m_FileID\":2,\"m_PathID\":7}", kJSONOptionFileIdentifiers, 2007},
        {"{\"m_PathID\":7}", kJSONOptionFileIdentifiers, 7},
    };
    for (const Case& c : cases)
    {
        PPtr<Object> reference(55);
        EXPECT_TRUE(jsontest::ReadField(c.json, reference, 0, c.options));
        EXPECT_EQ(reference.GetInstanceID(), c.expected) << c.json << " " << c.options;
    }
}

TEST(JSONValueTypes, NewArrayElementsStartAtZero)
{
    dynamic_array<Quaternionf> quaternions(kMemTempAlloc);
    EXPECT_TRUE(jsontest::ReadField("[{\"x\":1}, 5]", quaternions));
    ASSERT_EQ(quaternions.size(), 2u);
    EXPECT_EQ(quaternions[0].x, 1.0f);
    EXPECT_EQ(quaternions[0].w, 0.0f);
    EXPECT_EQ(quaternions[1].w, 0.0f);

    dynamic_array<Matrix4x4f> matrices(kMemTempAlloc);
    EXPECT_TRUE(jsontest::ReadField("[null]", matrices));
    ASSERT_EQ(matrices.size(), 1u);
    for (float f : matrices[0].m_Data)
        EXPECT_EQ(f, 0.0f);

    std::vector<Gradient> gradients;
    EXPECT_TRUE(jsontest::ReadField("[7]", gradients));
    ASSERT_EQ(gradients.size(), 1u);
    EXPECT_TRUE(jsonvalue_tests::SameGradient(gradients[0], Gradient()));

    std::vector<AnimationCurve> curves;
    EXPECT_TRUE(jsontest::ReadField("[{}]", curves));
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].m_PreInfinity, 2);
    EXPECT_EQ(curves[0].m_RotationOrder, 4);
}

TEST(JSONValueTypes, CurveKeysAreReadAsAnArrayAndTheCacheIsResetAfterEveryRead)
{
    AnimationCurve curve;
    EXPECT_TRUE(jsontest::ReadField(
        "{\"m_Curve\":[{\"time\":0,\"value\":1},7,{\"time\":2,\"value\":3,\"inSlope\":\"0.5\"}],\"m_PostInfinity\":1}",
        curve));
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_TRUE(jsonvalue_tests::SameKey(curve.GetKey(1), Keyframe()));
    EXPECT_EQ(curve.GetKey(2).inSlope, 0.5f);
    EXPECT_EQ(curve.m_PostInfinity, 1);
    EXPECT_EQ(curve.m_PreInfinity, 2);

    curve.GetKey(1) = Keyframe(1.0f, 9.0f);
    EXPECT_TRUE(jsontest::ReadField("{\"m_Curve\":[{},7,{}]}", curve));
    EXPECT_TRUE(jsonvalue_tests::SameKey(curve.GetKey(1), Keyframe(1.0f, 9.0f)));

    curve.Evaluate(0.5f);
    ASSERT_NE(curve.m_Cache.time, INFINITY);
    EXPECT_TRUE(jsontest::ReadField("{}", curve));
    EXPECT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.m_Cache.time, INFINITY);

    jsontest::LogCapture log;
    EXPECT_TRUE(jsontest::ReadField("{\"m_Curve\":{}}", curve));
    EXPECT_EQ(log.Count("Unexpected node type."), 1);
    EXPECT_EQ(curve.GetKeyCount(), 3);
}

TEST(JSONValueTypes, GradientReadTakesTheFloatOrTheBytePathByVersion)
{
    const char* cases[] = {"{\"serializedVersion\":1,\"key0\":{\"r\":255,\"g\":0,\"b\":0,\"a\":128}}",
                           "{\"serializedVersion\":\"1\",\"key0\":{\"r\":255,\"g\":0,\"b\":0,\"a\":128}}",
                           "{\"key0\":{\"r\":255,\"g\":0,\"b\":0,\"a\":128}}"};
    for (const char* json : cases)
    {
        Gradient g;
        EXPECT_TRUE(jsontest::ReadField(json, g));
        EXPECT_EQ(g.m_Key[0], ColorRGBAf(1.0f, 0.0f, 0.0f, 128.0f / 255.0f)) << json;
    }
    Gradient g;
    EXPECT_TRUE(jsontest::ReadField("{\"serializedVersion\":\"2\",\"key0\":{\"r\":0.5,\"a\":255}}", g));
    EXPECT_EQ(g.m_Key[0], ColorRGBAf(0.5f, 1.0f, 1.0f, 255.0f));
}

TEST(JSONValueTypes, GradientBytePathKeepsAbsentChannelsAndKeysOfEachKey)
{
    Gradient g;
    g.m_Key[0] = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    g.m_Key[1] = ColorRGBAf(0.6f, 0.7f, 0.8f, 0.9f);
    g.m_Key[2] = ColorRGBAf(0.11f, 0.12f, 0.13f, 0.14f);
    EXPECT_TRUE(jsontest::ReadField("{\"key0\":{\"r\":255},\"key1\":{\"g\":0},\"key3\":5}", g));
    EXPECT_EQ(g.m_Key[0], ColorRGBAf(1.0f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(g.m_Key[1], ColorRGBAf(0.6f, 0.0f, 0.8f, 0.9f));
    EXPECT_EQ(g.m_Key[2], ColorRGBAf(0.11f, 0.12f, 0.13f, 0.14f));
    EXPECT_EQ(g.m_Key[3], ColorRGBAf(0, 0, 0, 0));
}

TEST(JSONValueTypes, GradientKeyCountsBelowTwoAreRepaired)
{
    Gradient g;
    g.m_Key[0] = ColorRGBAf(0.2f, 0.4f, 0.6f, 0.8f);
    g.m_Key[1] = ColorRGBAf(0.9f, 0.9f, 0.9f, 0.3f);
    g.m_ColorTime[0] = 100;
    g.m_AlphaTime[1] = 500;
    EXPECT_TRUE(jsontest::ReadField("{\"serializedVersion\":\"2\",\"m_NumColorKeys\":1,\"m_NumAlphaKeys\":3}", g));
    EXPECT_EQ(g.m_NumColorKeys, 2);
    EXPECT_EQ(g.m_Key[1], ColorRGBAf(0.2f, 0.4f, 0.6f, 0.3f));
    EXPECT_EQ(g.m_ColorTime[0], 0);
    EXPECT_EQ(g.m_ColorTime[1], 65535);
    EXPECT_EQ(g.m_NumAlphaKeys, 3);
    EXPECT_EQ(g.m_AlphaTime[1], 500);

    Gradient a;
    a.m_Key[0].a = 0.25f;
    EXPECT_TRUE(jsontest::ReadField("{\"serializedVersion\":\"2\",\"m_NumAlphaKeys\":0}", a));
    EXPECT_EQ(a.m_NumAlphaKeys, 2);
    EXPECT_EQ(a.m_Key[1].a, 0.25f);
    EXPECT_EQ(a.m_AlphaTime[1], 65535);
    EXPECT_EQ(a.m_Key[1].r, 1.0f);
}
