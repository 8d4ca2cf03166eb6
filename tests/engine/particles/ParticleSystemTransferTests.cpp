#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/math/Gradient.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/particles/GradientTransfer.h"
#include "engine/particles/ParticleSystem.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace particlesystemtransfertests
{
ParticleSystem* MakeDetached()
{
    ParticleSystem* s = static_cast<ParticleSystem*>(
        Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    s->Reset();
    return s;
}

dynamic_array<uint8_t> Write(Object& o)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    o.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <class Reader>
bool Read(Object& o, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    Reader read(options);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    o.Transfer(read);
    const bool ok = !read.GetCachedReader().IsOutOfBounds() && read.GetCachedReader().End() == buffer.size();
    return ok;
}

bool ReadTree(Object& o, const TypeTree& tree, dynamic_array<uint8_t>& buffer, const char* type)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", type, nullptr, 0);
    o.Transfer(read);
    read.EndTransfer();
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

// Reads data of an older layout (described by its own tree) into a system.
template <class Old>
void ReadOld(Old& old, ParticleSystem& target)
{
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    EXPECT_TRUE(ReadTree(target, stored, buffer, "ParticleSystem"));
}

Keyframe Key(float t, float v)
{
    return Keyframe(t, v);
}

// Many fields away from their defaults, inside the ranges the checks keep.
void Customize(ParticleSystem& s)
{
    ParticleSystemSettings& set = s.GetSettings();
    set.lengthInSec = 3.5f;
    set.simulationSpeed = 2.0f;
    set.looping = false;
    set.playOnAwake = false;
    set.useUnscaledTime = true;
    set.autoRandomSeed = false;
    set.randomSeed = 99;
    set.moveWithTransform = 2;
    set.scalingMode = 0;
    set.startDelay.Set(kMinMaxCurveTwoConstants, 1.5f);
    set.startDelay.minScalar = 0.5f;
    ParticleSystemModules& m = s.GetModules();
    m.initial.startLifetime.Set(kMinMaxCurveTwoCurves, 3.0f);
    Keyframe keys[3] = {Key(0, 1), Key(0.4f, 2), Key(1, 0.5f)};
    m.initial.startLifetime.GetMaxCurve().Assign(keys, keys + 3);
    m.initial.startLifetime.RefreshOptimized();
    m.initial.startColor.Reset(kMinMaxGradientTwoGradients);
    m.initial.startColor.GetMinGradient().m_Key[0] = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    m.initial.startColor.GetMaxGradient().m_NumColorKeys = 3;
    m.initial.maxNumParticles = 321;
    m.initial.size3D = true;
    m.shape.type = 13;
    m.shape.m_Scale = Vector3f(2, 3, 4);
    m.shape.arc.value = 90.0f;
    m.shape.arc.speed.Set(kMinMaxCurveCurve, 2.0f);
    m.emission.rateOverTime.Set(kMinMaxCurveConstant, 25.0f);
    m.emission.m_BurstCount = 3;
    m.emission.m_Bursts[2].minCount = 5;
    m.emission.m_Bursts[2].maxCount = 9;
    m.emission.m_Bursts[2].time = 1.0f;
    m.size.enabled = true;
    m.color.gradient.Reset(kMinMaxGradientRandomColor);
    m.uv.tilesX = 4;
    m.uv.sprites.push_back(ParticleSpriteData());
    m.noise.enabled = true;
    m.noise.octaves = 3;
    m.collision.collidesWith.m_Bits = 0x55u;
    m.collision.quality = 2;
    m.trigger.inside = 2;
    m.sub.subEmitters.resize(2);
    m.sub.subEmitters[1].type = 1;
    m.lights.maxLights = 5;
    m.trail.enabled = true;
    m.trail.colorOverTrail.Reset(kMinMaxGradientTwoColors);
    m.trail.colorOverTrail.minColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    m.customData.mode[1] = 2;
    m.customData.vectorComponentCount[0] = 2;
    m.customData.vectors[1][3].Set(kMinMaxCurveConstant, 6.0f);
}

// Stored data of older systems: only the fields the conversions look at.
struct OldInitialModule
{
    int32_t version = 1;
    bool enabled = true;
    float inheritVelocity = 0.5f;
    int32_t maxNumParticles = 77;
    static const char* GetTypeString() { return "InitialModule"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(maxNumParticles, "maxNumParticles");
        transfer.Transfer(inheritVelocity, "inheritVelocity");
    }
};

struct OldBursts
{
    int32_t burstCount = 50;
    int32_t stored = 12;
    static const char* GetTypeString() { return "EmissionModule"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(4);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(burstCount, "m_BurstCount");
        dynamic_array<ParticleSystemEmissionBurst> bursts(kMemTempAlloc);
        bursts.resize(size_t(stored));
        for (int i = 0; i < stored; ++i)
            bursts[i].minCount = uint32_t(i);
        transfer.Transfer(bursts, "m_Bursts");
    }
};

struct OldSystem
{
    int32_t version = 1;
    float lengthInSec = 5.0f;
    float startDelay = 2.5f; // a float up to version 1
    bool moveWithTransform = true; // a bool up to version 4
    bool withSeed = true;
    uint32_t randomSeed = 0;
    bool withInitial = false;
    OldInitialModule initial;
    bool withBursts = false;
    OldBursts bursts;
    static const char* GetTypeString() { return "ParticleSystem"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(lengthInSec, "lengthInSec");
        if (version <= 1)
            transfer.Transfer(startDelay, "startDelay");
        transfer.Transfer(moveWithTransform, "moveWithTransform");
        transfer.Align();
        if (withSeed)
            transfer.Transfer(randomSeed, "randomSeed");
        if (withInitial)
            transfer.Transfer(initial, "InitialModule");
        if (withBursts)
            transfer.Transfer(bursts, "EmissionModule");
    }
};

// A MinMaxCurve of version 1 in two-constant mode: its constants are the curves' first keys.
struct OldCurve
{
    uint16_t state = kMinMaxCurveTwoConstants;
    float scalar = 2.0f;
    float minScalar = 0.0f;
    AnimationCurve minCurve;
    AnimationCurve maxCurve;
    static const char* GetTypeString() { return "MinMaxCurve"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(state, "minMaxState");
        transfer.Align();
        transfer.Transfer(scalar, "scalar");
        transfer.Transfer(minScalar, "minScalar");
        transfer.Transfer(maxCurve, "maxCurve");
        transfer.Transfer(minCurve, "minCurve");
    }
};

struct PackedColorField
{
    uint32_t rgba;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rgba, "rgba");
    }
};

struct OldGradientColors
{
    uint16_t state = kMinMaxGradientTwoColors;
    PackedColorField lo{0xFF0000FFu}; // opaque red
    bool withMax = false;
    PackedColorField hi{0x80402010u};
    static const char* GetTypeString() { return "MinMaxGradient"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(state, "minMaxState");
        transfer.Align();
        transfer.Transfer(lo, "minColor");
        if (withMax)
            transfer.Transfer(hi, "maxColor");
    }
};

template <class Old, class Value>
void ReadOldValue(Old& old, Value& value)
{
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(old);
    EXPECT_TRUE(ReadWithTree(stored, buffer, value));
}

class ParticleTransferTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
    }
    ParticleSystem* Make()
    {
        ParticleSystem* s = MakeDetached();
        m_Objects.push_back(s);
        return s;
    }
    std::vector<Object*> m_Objects;
};
} // namespace particlesystemtransfertests

using particlesystemtransfertests::ParticleTransferTest;

TEST_F(ParticleTransferTest, RoundTripsInEveryForm)
{
    namespace d = particlesystemtransfertests;
    ParticleSystem* source = Make();
    d::Customize(*source);
    dynamic_array<uint8_t> bytes = d::Write(*source);
    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);

    ParticleSystem* binary = Make();
    ASSERT_TRUE(d::Read<BinaryReadTransfer>(*binary, bytes, 0));
    ParticleSystem* typed = Make();
    ASSERT_TRUE(d::ReadTree(*typed, tree, bytes, "ParticleSystem"));
    dynamic_array<uint8_t> swappedBytes = bytes;
    ASSERT_TRUE(SwapBytesWithTree(tree, swappedBytes));
    ASSERT_NE(std::memcmp(swappedBytes.data(), bytes.data(), bytes.size()), 0);
    ParticleSystem* swapped = Make();
    ASSERT_TRUE(d::Read<SwappedBinaryReadTransfer>(*swapped, swappedBytes, kSwapEndianess));
    for (ParticleSystem* copy : {binary, typed, swapped})
    {
        dynamic_array<uint8_t> again = d::Write(*copy);
        ASSERT_EQ(again.size(), bytes.size());
        EXPECT_EQ(std::memcmp(again.data(), bytes.data(), bytes.size()), 0);
        EXPECT_EQ(copy->GetModules().emission.m_BurstCount, 3);
        EXPECT_EQ(copy->GetModules().emission.m_Bursts[2].maxCount, 9u);
        EXPECT_TRUE(copy->GetModules().initial.startLifetime.IsOptimized());
        EXPECT_EQ(copy->GetRandomSeed(), 99u);
        EXPECT_EQ(copy->GetModules().initial.startColor.GetMinGradient().m_Key[0].g, 0.5f);
    }

    // A new system written and read back over the customized one gives every default again.
    ParticleSystem* fresh = Make();
    dynamic_array<uint8_t> defaults = d::Write(*fresh);
    ASSERT_TRUE(d::Read<BinaryReadTransfer>(*binary, defaults, 0));
    dynamic_array<uint8_t> back = d::Write(*binary);
    ASSERT_EQ(back.size(), defaults.size());
    EXPECT_EQ(std::memcmp(back.data(), defaults.data(), defaults.size()), 0);
    EXPECT_EQ(binary->GetModules().emission.m_BurstCount, 0);
    EXPECT_EQ(binary->GetModules().sub.subEmitters.size(), 0u);
}

TEST_F(ParticleTransferTest, StoredLayout)
{
    namespace d = particlesystemtransfertests;
    ParticleSystem* s = Make();
    s->GetModules().initial.enabled = false;
    TypeTree tree;
    GenerateTypeTree(*s, tree, 0);
    const TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_Version, 5);
    // Settings in their order, then the modules in the stored order.
    const char* const expected[] = {"m_GameObject", "lengthInSec", "simulationSpeed", "looping", "prewarm",
                                    "playOnAwake", "useUnscaledTime", "autoRandomSeed", "useRigidbodyForVelocity",
                                    "startDelay", "moveWithTransform", "moveWithCustomTransform", "scalingMode",
                                    "randomSeed", "InitialModule", "ShapeModule", "EmissionModule", "SizeModule",
                                    "RotationModule", "ColorModule", "UVModule", "VelocityModule",
                                    "InheritVelocityModule", "ForceModule", "ExternalForcesModule",
                                    "ClampVelocityModule", "NoiseModule", "SizeBySpeedModule",
                                    "RotationBySpeedModule", "ColorBySpeedModule", "CollisionModule",
                                    "TriggerModule", "SubModule", "LightsModule", "TrailModule", "CustomDataModule"};
    size_t i = 0;
    for (TypeTreeIterator c = root.Children(); !c.IsNull(); c = c.Next(), ++i)
    {
        ASSERT_LT(i, sizeof(expected) / sizeof(expected[0]));
        EXPECT_STREQ(c.Name(), expected[i]);
    }
    EXPECT_EQ(i, sizeof(expected) / sizeof(expected[0]));
    EXPECT_STREQ(root.FindChild("InitialModule").Type(), "InitialModule");
    EXPECT_EQ(root.FindChild("InitialModule").GetNode().m_Version, 3);
    EXPECT_EQ(root.FindChild("ShapeModule").GetNode().m_Version, 5);
    EXPECT_EQ(root.FindChild("EmissionModule").GetNode().m_Version, 4);
    EXPECT_EQ(root.FindChild("CollisionModule").GetNode().m_Version, 3);
    EXPECT_EQ(root.FindChild("SubModule").GetNode().m_Version, 2);
    EXPECT_STREQ(root.FindChild("startDelay").Type(), "MinMaxCurve");
    EXPECT_EQ(root.FindChild("startDelay").GetNode().m_Version, 2);
    EXPECT_STREQ(root.FindChild("ShapeModule.m_Mesh").Type(), "PPtr<Mesh>");
    EXPECT_STREQ(root.FindChild("CollisionModule.collidesWith").Type(), "BitField");
    EXPECT_FALSE(root.FindChild("CustomDataModule.vector1_3").IsNull());
    EXPECT_FALSE(root.FindChild("ColorModule.gradient.maxGradient.atime7").IsNull());

    // The initial module is stored enabled even when switched off in memory.
    dynamic_array<uint8_t> bytes = d::Write(*s);
    ParticleSystem* back = Make();
    back->GetModules().initial.enabled = false;
    ASSERT_TRUE(d::Read<BinaryReadTransfer>(*back, bytes, 0));
    EXPECT_TRUE(back->GetModules().initial.enabled);
}

TEST_F(ParticleTransferTest, CurveFieldsOnlyForTheModesThatUseThem)
{
    namespace d = particlesystemtransfertests;
    MinMaxCurve constant;
    constant.Set(kMinMaxCurveConstant, 3.0f);
    constant.GetMaxCurve(); // a slot exists but the mode does not use it
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(constant);
    // mode, padding, two scalars, then two empty curves (count, wraps and order).
    EXPECT_EQ(bytes.size(), 2u + 2u + 8u + 2u * 16u);

    // Stored curves under a constant mode are read and dropped.
    MinMaxCurve keyed;
    keyed.Set(kMinMaxCurveTwoCurves, 1.0f);
    dynamic_array<uint8_t> keyedBytes = WriteValue<BinaryWriteTransfer>(keyed);
    keyedBytes[0] = kMinMaxCurveConstant;
    keyedBytes[1] = 0;
    MinMaxCurve read;
    read.Set(kMinMaxCurveConstant, 0.0f);
    size_t consumed = 0;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(keyedBytes, read, 0, &consumed));
    EXPECT_EQ(consumed, keyedBytes.size());
    EXPECT_EQ(read.GetMaxSlot(), nullptr);
    EXPECT_EQ(read.GetMinSlot(), nullptr);
    EXPECT_EQ(read.Evaluate(0.5f, 0.5f), 1.0f);

    // Version 1 two-constant data: minScalar 3 * 2, scalar 4 * 2.
    d::OldCurve old;
    Keyframe three(0, 3), four(0, 4);
    old.minCurve.Assign(&three, &three + 1);
    old.maxCurve.Assign(&four, &four + 1);
    MinMaxCurve converted;
    d::ReadOldValue(old, converted);
    EXPECT_EQ(converted.GetMode(), kMinMaxCurveTwoConstants);
    EXPECT_EQ(converted.minScalar, 6.0f);
    EXPECT_EQ(converted.scalar, 8.0f);
    // Without keys both become 0.
    d::OldCurve bare;
    MinMaxCurve zero;
    d::ReadOldValue(bare, zero);
    EXPECT_EQ(zero.minScalar, 0.0f);
    EXPECT_EQ(zero.scalar, 0.0f);
}

TEST_F(ParticleTransferTest, GradientsFromDataAndOlderColours)
{
    namespace d = particlesystemtransfertests;
    // Key counts beyond eight are held to eight; fewer than two are completed.
    Gradient g;
    g.m_NumColorKeys = 200;
    g.m_NumAlphaKeys = 1;
    g.m_Key[0] = ColorRGBAf(0.2f, 0.3f, 0.4f, 0.5f);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(g);
    EXPECT_EQ(bytes.size(), 168u);
    Gradient back;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, back));
    EXPECT_EQ(back.m_NumColorKeys, 8);
    EXPECT_EQ(back.m_NumAlphaKeys, 2);
    EXPECT_EQ(back.m_AlphaTime[1], 65535);
    const float times[4] = {0.0f, 0.5f, 1.0f, 0.9f};
    ColorRGBA32 out[4];
    back.Evaluate(times, out);

    // Version-1 colours are 32-bit; a missing one is opaque white.
    d::OldGradientColors old;
    MinMaxGradient colors;
    colors.maxColor = ColorRGBAf(0, 0, 0, 0);
    d::ReadOldValue(old, colors);
    EXPECT_EQ(colors.GetMode(), kMinMaxGradientTwoColors);
    EXPECT_EQ(colors.minColor, ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ(colors.maxColor, ColorRGBAf(1, 1, 1, 1));
    old.withMax = true;
    MinMaxGradient both;
    d::ReadOldValue(old, both);
    EXPECT_FLOAT_EQ(both.maxColor.r, 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(both.maxColor.a, 128.0f / 255.0f);
}

TEST_F(ParticleTransferTest, OlderSystemVersions)
{
    namespace d = particlesystemtransfertests;
    // Version 1: the delay float, no scaling mode, the initial module's inherited velocity.
    d::OldSystem v1;
    v1.withInitial = true;
    ParticleSystem* a = Make();
    d::ReadOld(v1, *a);
    EXPECT_EQ(a->GetStartDelay().GetMode(), kMinMaxCurveConstant);
    EXPECT_EQ(a->GetStartDelayScalar(), 2.5f);
    EXPECT_EQ(a->GetScalingMode(), 2);
    EXPECT_EQ(a->GetMoveWithTransform(), 0);
    EXPECT_TRUE(a->GetAutoRandomSeed());
    EXPECT_EQ(a->GetMaxNumParticles(), 77);
    EXPECT_TRUE(a->GetModules().inheritVelocity.enabled);
    EXPECT_EQ(a->GetModules().inheritVelocity.m_Curve.scalar, 0.5f);
    EXPECT_TRUE(a->GetPlayback().scalingModeChanged);

    v1.initial.inheritVelocity = 0.0f;
    ParticleSystem* a0 = Make();
    d::ReadOld(v1, *a0);
    EXPECT_FALSE(a0->GetModules().inheritVelocity.enabled);

    // Version 4: the simulation space was a bool; true reads 0, false 1.
    d::OldSystem v4;
    v4.version = 4;
    ParticleSystem* b = Make();
    d::ReadOld(v4, *b);
    EXPECT_EQ(b->GetMoveWithTransform(), 0);
    EXPECT_EQ(b->GetScalingMode(), 1);
    v4.moveWithTransform = false;
    ParticleSystem* c = Make();
    d::ReadOld(v4, *c);
    EXPECT_EQ(c->GetMoveWithTransform(), 1);
    // A version-4 initial module carries no inherited velocity to convert.
    EXPECT_FALSE(c->GetModules().inheritVelocity.enabled);

    // Version 3: the seed decides the automatic seed.
    struct SeedCase
    {
        bool stored;
        uint32_t seed;
        bool autoSeed;
    };
    const SeedCase seeds[] = {{true, 0, true}, {true, 7, false}, {false, 0, true}};
    for (const SeedCase& sc : seeds)
    {
        d::OldSystem v3;
        v3.version = 3;
        v3.withSeed = sc.stored;
        v3.randomSeed = sc.seed;
        ParticleSystem* s = Make();
        s->SetRandomSeed(1234); // auto off before the read
        d::ReadOld(v3, *s);
        EXPECT_EQ(s->GetRandomSeed(), sc.seed);
        EXPECT_EQ(s->GetAutoRandomSeed(), sc.autoSeed);
    }
}

TEST_F(ParticleTransferTest, ValidationAndBadInput)
{
    namespace d = particlesystemtransfertests;
    struct Case
    {
        float length, speed, delay;
        bool looping, prewarm;
        float expectLength, expectSpeed, expectDelay;
        bool expectPrewarm;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {0.0f, 500.0f, -3.0f, true, false, 0.1f, 100.0f, 0.0f, false},
        {1e9f, -1.0f, 2.0f, false, true, 100000.0f, 0.0f, 2.0f, false},
        {2.0f, 1.0f, 4.0f, true, true, 2.0f, 1.0f, 0.0f, true},
        {nan, nan, nan, true, false, 0.1f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* s = Make();
        ParticleSystemSettings& set = s->GetSettings();
        set.lengthInSec = c.length;
        set.simulationSpeed = c.speed;
        set.startDelay.Set(kMinMaxCurveConstant, c.delay);
        set.looping = c.looping;
        set.prewarm = c.prewarm;
        dynamic_array<uint8_t> bytes = d::Write(*s); // the write validates too
        ParticleSystem* r = Make();
        ASSERT_TRUE(d::Read<BinaryReadTransfer>(*r, bytes, 0));
        EXPECT_EQ(r->GetLengthInSec(), c.expectLength);
        EXPECT_EQ(r->GetSimulationSpeed(), c.expectSpeed);
        EXPECT_EQ(r->GetStartDelayScalar(), c.expectDelay);
        EXPECT_EQ(r->GetPrewarm(), c.expectPrewarm);
    }

    // Burst counts from data: more than eight stored bursts keep eight.
    d::OldSystem many;
    many.version = 5;
    many.withSeed = false;
    many.withBursts = true;
    ParticleSystem* s = Make();
    d::ReadOld(many, *s);
    EXPECT_EQ(s->GetModules().emission.m_BurstCount, 8);
    EXPECT_EQ(s->GetModules().emission.m_Bursts[7].minCount, 7u);
    // A negative count with an empty list keeps none.
    many.bursts.burstCount = -4;
    many.bursts.stored = 0;
    ParticleSystem* none = Make();
    d::ReadOld(many, *none);
    EXPECT_EQ(none->GetModules().emission.m_BurstCount, 0);
    // A negative count in memory writes no bursts.
    ParticleSystem* w = Make();
    w->GetModules().emission.m_BurstCount = -5;
    dynamic_array<uint8_t> bytes = d::Write(*w);
    ParticleSystem* r = Make();
    ASSERT_TRUE(d::Read<BinaryReadTransfer>(*r, bytes, 0));
    EXPECT_EQ(r->GetModules().emission.m_BurstCount, 0);

    // Truncated data: the reader stops in bounds and the system stays usable.
    ParticleSystem* full = Make();
    d::Customize(*full);
    dynamic_array<uint8_t> whole = d::Write(*full);
    for (size_t cut : {size_t(3), whole.size() / 3, whole.size() - 5})
    {
        dynamic_array<uint8_t> part(kMemTempAlloc);
        part.assign(whole.begin(), whole.begin() + cut);
        ParticleSystem* t = Make();
        EXPECT_FALSE(d::Read<BinaryReadTransfer>(*t, part, 0));
        EXPECT_LE(t->GetModules().emission.m_BurstCount, 8);
        EXPECT_GE(t->GetLengthInSec(), 0.1f);
    }
}
