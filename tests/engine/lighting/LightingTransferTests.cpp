#include <gtest/gtest.h>
#include <cmath>
#include "engine/core/containers/DynamicArray.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace lightingtransfertests
{
// Stored data of an older light: only the fields the upgrades look at.
struct OldLight
{
    int32_t version = 2;
    float intensity = 0.5f;
    float spotAngle = 30.0f;
    bool withActuallyLightmapped = false;
    bool actuallyLightmapped = false;
    float temperature = 1000.0f;
    bool useTemperature = true;
    static const char* GetTypeString() { return "Light"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(intensity, "m_Intensity");
        transfer.Transfer(spotAngle, "m_SpotAngle");
        if (withActuallyLightmapped)
            transfer.Transfer(actuallyLightmapped, "m_ActuallyLightmapped");
        transfer.Align();
        transfer.Transfer(temperature, "m_ColorTemperature");
        transfer.Transfer(useTemperature, "m_UseColorTemperature");
        transfer.Align();
    }
};

struct OldRenderSettings
{
    int32_t version = 1;
    bool withAmbientLight = true;
    ColorRGBAf ambientLight{0.2f, 0.4f, 0.6f, 1.0f};
    float ambientIntensity = 1.0f;
    bool withMixed = false;
    ColorRGBAf mixed{0.9f, 0.8f, 0.7f, 1.0f};
    ColorRGBAf sky{0.5f, 0.5f, 0.5f, 1.0f};
    int32_t ambientMode = 1;
    static const char* GetTypeString() { return "RenderSettings"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(sky, "m_AmbientSkyColor");
        transfer.Transfer(ambientIntensity, "m_AmbientIntensity");
        transfer.Transfer(ambientMode, "m_AmbientMode");
        if (withAmbientLight)
            transfer.Transfer(ambientLight, "m_AmbientLight");
        if (withMixed)
            transfer.Transfer(mixed, "m_MixedShadowColor");
    }
};

// Writes `old` with its own type tree and reads it into `target` by that tree.
template <typename Old>
void ReadOld(Old& old, Object& target)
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
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", Old::GetTypeString(), nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

// Binary write of `source`, binary read into `target`.
void RoundTrip(Object& source, Object& target)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        source.Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    target.Transfer(read);
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    EXPECT_EQ(read.GetCachedReader().End(), buffer.size());
}

class LightingTransferTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
        lightingtestsupport::ClearProjectSettings();
    }
    // A light on no game object: a read of another light's data must not adopt its object.
    Light* MakeLight()
    {
        Light* l = static_cast<Light*>(Object::Produce(&TypeStorage::Light, 0, kMemBaseObject, kCreateObjectDefault));
        l->Reset();
        m_Objects.push_back(l);
        return l;
    }
    RenderSettings* MakeSettings()
    {
        RenderSettings* s = static_cast<RenderSettings*>(
            Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
        s->Reset();
        m_Objects.push_back(s);
        return s;
    }
    std::vector<Object*> m_Objects;
};
} // namespace lightingtransfertests

using lightingtransfertests::LightingTransferTest;

TEST_F(LightingTransferTest, LightBinaryRoundTripAndTypeTree)
{
    namespace d = lightingtransfertests;
    Light* source = MakeLight();
    source->SetType(kLightSpot);
    source->SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    source->SetIntensity(2.5f);
    source->SetRange(12.0f);
    source->SetSpotAngle(45.0f);
    source->SetCookieSize(7.0f);
    source->SetShadows(2);
    source->SetShadowBias(0.2f);
    source->SetDrawHalo(true);
    source->SetAlreadyLightmapped(true);
    source->SetRenderMode(1);
    source->SetCullingMask(0x5u);
    source->SetAreaSize(Vector2f(2.0f, 3.0f));
    source->SetBounceIntensity(0.5f);
    source->SetColorTemperature(4000.0f);
    source->SetUseColorTemperature(true);
    Light* target = MakeLight();
    const SharedLightData* held = target->AcquireLightData();
    d::RoundTrip(*source, *target);
    // Reading made the record unique: the job's record kept its values.
    EXPECT_NE(held, &target->GetLightData());
    EXPECT_EQ(held->m_Intensity, 1.0f);
    held->Release();
    const SharedLightData& a = source->GetLightData();
    const SharedLightData& b = target->GetLightData();
    EXPECT_EQ(b.m_Type, kLightSpot);
    EXPECT_EQ(b.m_Color, a.m_Color);
    EXPECT_EQ(b.m_Intensity, 2.5f);
    EXPECT_EQ(b.m_Range, 12.0f);
    EXPECT_EQ(b.m_SpotAngle, 45.0f);
    EXPECT_EQ(b.m_CookieSize, 7.0f);
    EXPECT_EQ(b.m_Shadows.m_Type, 2);
    EXPECT_FLOAT_EQ(b.m_Shadows.m_Bias, 0.2f);
    EXPECT_EQ(b.m_DrawHalo, 1);
    EXPECT_EQ(b.m_BakingOutput.lightmappingMask, 0x20002);
    EXPECT_EQ(b.m_RenderMode, 1);
    EXPECT_EQ(b.m_CullingMask, 0x5u);
    EXPECT_EQ(b.m_AreaSize.y, 3.0f);
    EXPECT_EQ(b.m_BounceIntensity, 0.5f);
    EXPECT_EQ(b.m_ColorTemperature, 4000.0f);
    EXPECT_EQ(b.m_UseColorTemperature, 1);

    // The type tree: version 8, the culling mask as a BitField of version 2.
    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    const TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_Version, 8);
    const TypeTreeIterator mask = root.FindChild("m_CullingMask");
    ASSERT_FALSE(mask.IsNull());
    EXPECT_STREQ(mask.Type(), "BitField");
    EXPECT_EQ(mask.GetNode().m_Version, 2);
    EXPECT_EQ(mask.FindChild("m_Bits").GetNode().m_MetaFlag & 0x400001u, 0x400001u);
    ASSERT_FALSE(root.FindChild("m_AreaSize").IsNull());
    EXPECT_EQ(root.FindChild("m_AreaSize").GetNode().m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_FALSE(root.FindChild("m_BakingOutput").IsNull());
}

TEST_F(LightingTransferTest, OldLightVersionsAreUpgraded)
{
    namespace d = lightingtransfertests;
    lightingtestsupport::UseColorSpace(0);
    d::OldLight v2;
    Light* a = MakeLight();
    d::ReadOld(v2, *a);
    EXPECT_EQ(a->GetCookieSize(), 60.0f);
    EXPECT_EQ(a->GetIntensity(), 1.0f); // 0.5 doubled
    EXPECT_EQ(a->GetColorTemperature(), 6570.0f);
    EXPECT_FALSE(a->GetUseColorTemperature());

    d::OldLight v5;
    v5.version = 5;
    v5.intensity = 0.25f;
    Light* b = MakeLight();
    d::ReadOld(v5, *b);
    EXPECT_FLOAT_EQ(b->GetIntensity(), 0.5f);
    EXPECT_EQ(b->GetCookieSize(), 10.0f); // read from data that has none: unchanged
    lightingtestsupport::UseColorSpace(1);
    Light* c = MakeLight();
    d::ReadOld(v5, *c);
    EXPECT_NEAR(c->GetIntensity(), 0.7354f, 1e-4f);
    v5.intensity = 0.5f;
    Light* c1 = MakeLight();
    d::ReadOld(v5, *c1);
    EXPECT_EQ(c1->GetIntensity(), 1.0f);

    d::OldLight v6;
    v6.version = 6;
    v6.withActuallyLightmapped = true;
    v6.actuallyLightmapped = true;
    Light* e = MakeLight();
    d::ReadOld(v6, *e);
    EXPECT_TRUE(e->IsBaked());
    EXPECT_EQ(e->GetLightData().m_BakingOutput.lightmappingMask, 0x20002);
    EXPECT_EQ(e->GetLightData().m_BakingOutput.occlusionMaskChannel, -1);
    EXPECT_EQ(e->GetIntensity(), 0.5f); // version 6 keeps the intensity

    d::OldLight v7;
    v7.version = 7;
    Light* f = MakeLight();
    d::ReadOld(v7, *f);
    EXPECT_EQ(f->GetColorTemperature(), 6570.0f);
    EXPECT_FALSE(f->GetUseColorTemperature());

    d::OldLight v8;
    v8.version = 8;
    Light* g = MakeLight();
    d::ReadOld(v8, *g);
    EXPECT_EQ(g->GetColorTemperature(), 1000.0f);
    EXPECT_TRUE(g->GetUseColorTemperature());
}

TEST_F(LightingTransferTest, RenderSettingsRoundTripAndUpgrades)
{
    namespace d = lightingtransfertests;
    RenderSettings* source = MakeSettings();
    source->SetFogMode(1);
    source->SetLinearFogStart(5.0f);
    source->SetAmbientEquatorColor(ColorRGBAf(0.3f, 0.3f, 0.3f, 1.0f));
    source->SetHaloStrength(0.8f);
    source->SetSubtractiveShadowColor(ColorRGBAf(0.1f, 0.1f, 0.2f, 1.0f));
    SphericalHarmonicsL2 probe;
    probe.Clear();
    probe.sh[26] = 0.125f;
    source->SetAmbientProbe(probe);
    RenderSettings* target = MakeSettings();
    d::RoundTrip(*source, *target);
    EXPECT_EQ(target->GetFogMode(), 1);
    EXPECT_EQ(target->GetLinearFogStart(), 5.0f);
    EXPECT_EQ(target->GetAmbientEquatorColor(), ColorRGBAf(0.3f, 0.3f, 0.3f, 1.0f));
    EXPECT_EQ(target->GetHaloStrength(), 0.8f);
    EXPECT_EQ(target->GetSubtractiveShadowColor(), ColorRGBAf(0.1f, 0.1f, 0.2f, 1.0f));
    EXPECT_EQ(target->GetAmbientProbe().sh[26], 0.125f);

    lightingtestsupport::UseColorSpace(0);
    d::OldRenderSettings v1;
    v1.ambientIntensity = 0.5f;
    RenderSettings* a = MakeSettings();
    d::ReadOld(v1, *a);
    // Version 1: the single ambient colour fills all three, flat mode; then scaled by intensity.
    EXPECT_EQ(a->GetAmbientMode(), 3);
    EXPECT_EQ(a->GetAmbientSkyColor(), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.5f));
    EXPECT_EQ(a->GetAmbientGroundColor(), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.5f));

    d::OldRenderSettings v7;
    v7.version = 7;
    v7.withAmbientLight = false;
    v7.withMixed = true;
    RenderSettings* b = MakeSettings();
    d::ReadOld(v7, *b);
    EXPECT_EQ(b->GetSubtractiveShadowColor(), ColorRGBAf(0.9f, 0.8f, 0.7f, 1.0f));
    EXPECT_EQ(b->GetAmbientSkyColor(), ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));

    d::OldRenderSettings v5;
    v5.version = 5;
    v5.withAmbientLight = false;
    v5.ambientIntensity = 0.25f;
    lightingtestsupport::UseColorSpace(1);
    RenderSettings* c = MakeSettings();
    d::ReadOld(v5, *c);
    // Mode 1 keeps the intensity; the reflection intensity is always converted (1 stays 1).
    EXPECT_FLOAT_EQ(c->GetAmbientIntensity(), 0.25f);
    EXPECT_EQ(c->GetReflectionIntensity(), 1.0f);
    EXPECT_EQ(c->GetAmbientSkyColor(), ColorRGBAf(0.125f, 0.125f, 0.125f, 0.25f));
    v5.ambientMode = 0;
    RenderSettings* e = MakeSettings();
    d::ReadOld(v5, *e);
    EXPECT_NEAR(e->GetAmbientIntensity(), LightingLinearToGamma(0.25f), 1e-6f);
}
