// Custom render textures on the recording device: defaults, the stored form, zone arrays and
// batches (pixel-space default zone, batches of 16 and swap breaks, wrapped copies), zone
// space conversion, the second buffer, dependencies and the manager's lists, dependency order
// and slices (cube face mask, 3D slices from zones, zones outside the volume clamped).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/CustomRenderTexture.h"
#include "engine/graphics/textures/CustomRenderTextureUpdater.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace customrendertexture_tests
{
using texture_tests::TextureTest;

class CustomRenderTextureTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
    }
    void TearDown() override
    {
        for (CustomRenderTexture* t : crts)
            if (FindObjectInInstanceIDMap(t->GetInstanceID()) == t)
                DeleteObject(t);
        crts.clear();
        DestroyCustomRenderTextureUpdater();
        TextureTest::TearDown();
    }
    CustomRenderTexture* Make(int32_t w = 256, int32_t h = 128)
    {
        Object* o = Object::Produce(&TypeStorage::CustomRenderTexture, 0, kMemBaseObject, kCreateObjectDefault);
        o->Reset();
        CustomRenderTexture* t = static_cast<CustomRenderTexture*>(o);
        t->SetWidth(w);
        t->SetHeight(h);
        crts.push_back(t);
        return t;
    }
    static UpdateZoneInfo Zone(float cx, float cy, float sx, float sy, int32_t pass = -1, bool swap = false)
    {
        UpdateZoneInfo z;
        z.updateZoneCenter = Vector3f(cx, cy, 0.5f);
        z.updateZoneSize = Vector3f(sx, sy, 1.0f);
        z.passIndex = pass;
        z.needSwap = swap;
        return z;
    }
    std::vector<CustomRenderTexture*> crts;
};

TEST_F(CustomRenderTextureTest, DefaultsAndStoredFormRoundTrip)
{
    CustomRenderTexture* a = Make();
    EXPECT_EQ(a->GetInitializationMode(), kCustomRenderTextureOnDemand);
    EXPECT_EQ(a->GetUpdateMode(), kCustomRenderTextureOnLoad);
    EXPECT_EQ(a->GetCubemapFaceMask(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(a->GetInitializationColor().r, 1.0f);
    EXPECT_FLOAT_EQ(a->GetInitializationColor().a, 1.0f);
    EXPECT_FALSE(a->GetDoubleBuffered());
    EXPECT_TRUE(a->AreZonesDirty());
    // A zone made by growing the list is the whole texture with the default pass.
    a->ResizeUpdateZones(1);
    EXPECT_FLOAT_EQ(a->GetUpdateZones()[0].updateZoneCenter.x, 0.5f);
    EXPECT_FLOAT_EQ(a->GetUpdateZones()[0].updateZoneSize.z, 1.0f);
    EXPECT_EQ(a->GetUpdateZones()[0].passIndex, -1);

    const UpdateZoneInfo zones[2] = {Zone(0.25f, 0.75f, 0.1f, 0.2f, 2, true), Zone(0.5f, 0.5f, 1.0f, 1.0f)};
    a->SetUpdateZones(zones, 2);
    a->SetInitializationMode(kCustomRenderTextureRealtime);
    a->SetUpdateMode(kCustomRenderTextureOnDemand);
    a->SetInitializationSource(kCustomRenderTextureInitMaterial);
    a->SetInitializationColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    a->SetUpdatePeriod(0.5f);
    a->SetShaderPass(3);
    a->SetCubemapFaceMask(5);
    a->SetDoubleBuffered(true);
    a->SetWrapUpdateZones(true);
    a->SetUpdateZoneSpace(kCustomRenderTextureZonePixel);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    CustomRenderTexture* b = Make(4, 4);
    ReadObjectFromBuffer(*b, buffer);
    EXPECT_EQ(b->GetWidth(), 256);
    EXPECT_EQ(b->GetInitializationMode(), kCustomRenderTextureRealtime);
    EXPECT_EQ(b->GetUpdateMode(), kCustomRenderTextureOnDemand);
    EXPECT_EQ(b->GetInitializationSource(), kCustomRenderTextureInitMaterial);
    EXPECT_FLOAT_EQ(b->GetInitializationColor().b, 0.3f);
    EXPECT_FLOAT_EQ(b->GetUpdatePeriod(), 0.5f);
    EXPECT_EQ(b->GetShaderPass(), 3u);
    EXPECT_EQ(b->GetCubemapFaceMask(), 5u);
    EXPECT_TRUE(b->GetDoubleBuffered());
    EXPECT_TRUE(b->GetWrapUpdateZones());
    EXPECT_EQ(b->GetUpdateZoneSpace(), kCustomRenderTextureZonePixel);
    EXPECT_EQ(b->GetCurrentUpdateZoneSpace(), kCustomRenderTextureZoneNormalized);
    ASSERT_EQ(b->GetUpdateZones().size(), 2u);
    EXPECT_FLOAT_EQ(b->GetUpdateZones()[0].updateZoneCenter.y, 0.75f);
    EXPECT_FLOAT_EQ(b->GetUpdateZones()[0].updateZoneSize.y, 0.2f);
    EXPECT_EQ(b->GetUpdateZones()[0].passIndex, 2);
    EXPECT_TRUE(b->GetUpdateZones()[0].needSwap);
    EXPECT_FALSE(b->GetUpdateZones()[1].needSwap);

    // A truncated stored form reads no zones past its end.
    buffer.resize_uninitialized(buffer.size() - 12);
    CustomRenderTexture* c = Make(4, 4);
    ReadObjectFromBuffer(*c, buffer);
    EXPECT_LE(c->GetUpdateZones().size(), 2u);
}

TEST_F(CustomRenderTextureTest, ZoneSpaceConversionAndThePixelSpaceDefaultZone)
{
    CustomRenderTexture* t = Make(256, 128);
    t->SetVolumeDepth(1);
    const UpdateZoneInfo zone = Zone(0.5f, 0.5f, 0.25f, 0.5f);
    t->SetUpdateZones(&zone, 1);
    t->SetUpdateZoneSpace(kCustomRenderTextureZonePixel);
    t->CheckConsistency();
    EXPECT_EQ(t->GetCurrentUpdateZoneSpace(), kCustomRenderTextureZonePixel);
    EXPECT_FLOAT_EQ(t->GetUpdateZones()[0].updateZoneCenter.x, 128.0f);
    EXPECT_FLOAT_EQ(t->GetUpdateZones()[0].updateZoneCenter.y, 64.0f);
    EXPECT_FLOAT_EQ(t->GetUpdateZones()[0].updateZoneSize.x, 64.0f);
    EXPECT_FLOAT_EQ(t->GetUpdateZones()[0].updateZoneSize.y, 64.0f);
    t->SetUpdateZoneSpace(kCustomRenderTextureZoneNormalized);
    t->CheckConsistency();
    EXPECT_FLOAT_EQ(t->GetUpdateZones()[0].updateZoneCenter.x, 0.5f);
    EXPECT_FLOAT_EQ(t->GetUpdateZones()[0].updateZoneSize.y, 0.5f);

    // No zones in pixel space: one zone over the whole texture, centred.
    CustomRenderTexture* p = Make(256, 128);
    p->SetUpdateZoneSpace(kCustomRenderTextureZonePixel);
    p->CheckConsistency();
    p->RebuildZoneArrays();
    ASSERT_EQ(p->GetZoneCenters().size(), 1u);
    EXPECT_FLOAT_EQ(p->GetZoneCenters()[0].x, 128.0f);
    EXPECT_FLOAT_EQ(p->GetZoneCenters()[0].y, 64.0f);
    EXPECT_FLOAT_EQ(p->GetZoneCenters()[0].z, 0.5f);
    EXPECT_FLOAT_EQ(p->GetZoneSizesAndRotations()[0].x, 256.0f);
    EXPECT_FLOAT_EQ(p->GetZoneSizesAndRotations()[0].y, 128.0f);
    ASSERT_EQ(p->GetUpdateBatches().size(), 1u);
    EXPECT_EQ(p->GetUpdateBatches()[0].passIndex, -1);
    EXPECT_FALSE(p->AreZonesDirty());
}

TEST_F(CustomRenderTextureTest, BatchesHoldSixteenZonesAndASwapOpensOne)
{
    struct Case
    {
        int swapAt; // -1: none
        std::vector<int> counts;
    } cases[] = {{-1, {16, 4}}, {8, {8, 12}}, {0, {16, 4}}, {16, {16, 4}}};
    for (const Case& c : cases)
    {
        CustomRenderTexture* t = Make();
        std::vector<UpdateZoneInfo> zones;
        for (int i = 0; i < 20; ++i)
            zones.push_back(Zone(0.5f, 0.5f, 0.1f, 0.1f, -1, i == c.swapAt));
        t->SetUpdateZones(zones.data(), int32_t(zones.size()));
        t->RebuildZoneArrays();
        const dynamic_array<CustomRenderTextureBatch>& b = t->GetUpdateBatches();
        ASSERT_EQ(b.size(), c.counts.size()) << "swap at " << c.swapAt;
        for (size_t i = 0; i < b.size(); ++i)
            EXPECT_EQ(b[i].zoneCount, c.counts[i]) << "swap at " << c.swapAt << " batch " << i;
        ASSERT_EQ(t->GetZonePrimitiveIDs().size(), 20u);
        EXPECT_FLOAT_EQ(t->GetZonePrimitiveIDs()[19], 19.0f);
    }
    // Passes: -1 and the texture's own pass share a batch, another pass opens one.
    CustomRenderTexture* t = Make();
    t->SetShaderPass(1);
    const UpdateZoneInfo zones[4] = {Zone(0.5f, 0.5f, 1, 1, -1), Zone(0.5f, 0.5f, 1, 1, 1), Zone(0.5f, 0.5f, 1, 1, 2),
                                     Zone(0.5f, 0.5f, 1, 1, 2)};
    t->SetUpdateZones(zones, 4);
    t->RebuildZoneArrays();
    ASSERT_EQ(t->GetUpdateBatches().size(), 2u);
    EXPECT_EQ(t->GetUpdateBatches()[0].zoneCount, 2);
    EXPECT_EQ(t->GetUpdateBatches()[1].passIndex, 2);
    EXPECT_EQ(t->GetUpdateBatches()[1].zoneCount, 2);
}

TEST_F(CustomRenderTextureTest, WrappedZonesRepeatOnTheOppositeSide)
{
    CustomRenderTexture* t = Make();
    t->SetWrapUpdateZones(true);
    UpdateZoneInfo zone = Zone(0.95f, 0.5f, 0.2f, 0.2f);
    zone.rotation = 0.3f;
    t->SetUpdateZones(&zone, 1);
    t->RebuildZoneArrays();
    ASSERT_EQ(t->GetZoneCenters().size(), 2u);
    EXPECT_NEAR(t->GetZoneCenters()[1].x, -0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(t->GetZoneCenters()[1].y, 0.5f);
    EXPECT_FLOAT_EQ(t->GetZoneSizesAndRotations()[1].w, 0.3f);
    EXPECT_FLOAT_EQ(t->GetZonePrimitiveIDs()[1], 0.0f);

    // A corner zone gets its two edge copies and the diagonal one, in the stated order.
    UpdateZoneInfo corner = Zone(0.02f, 0.98f, 0.1f, 0.1f);
    t->SetUpdateZones(&corner, 1);
    t->RebuildZoneArrays();
    ASSERT_EQ(t->GetZoneCenters().size(), 4u);
    EXPECT_NEAR(t->GetZoneCenters()[1].x, 1.02f, 1e-6f); // (+1, 0)
    EXPECT_NEAR(t->GetZoneCenters()[2].y, -0.02f, 1e-6f); // (0, -1)
    EXPECT_NEAR(t->GetZoneCenters()[3].x, 1.02f, 1e-6f); // (+1, -1)
    EXPECT_NEAR(t->GetZoneCenters()[3].y, -0.02f, 1e-6f);

    // In pixel space the shift is the texture's size.
    CustomRenderTexture* p = Make(256, 128);
    p->SetWrapUpdateZones(true);
    UpdateZoneInfo pz = Zone(0.95f, 0.5f, 0.2f, 0.2f);
    p->SetUpdateZones(&pz, 1);
    p->SetUpdateZoneSpace(kCustomRenderTextureZonePixel);
    p->CheckConsistency();
    p->RebuildZoneArrays();
    ASSERT_EQ(p->GetZoneCenters().size(), 2u);
    EXPECT_NEAR(p->GetZoneCenters()[1].x, 0.95f * 256.0f - 256.0f, 1e-3f);
}

TEST_F(CustomRenderTextureTest, SecondBufferFollowsTheTexture)
{
    CustomRenderTexture* t = Make(64, 32);
    t->SetName("Water");
    t->SetDoubleBuffered(true);
    t->SyncSecondBuffer();
    RenderTexture* second = t->GetSecondBuffer();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName(), "Water_2");
    EXPECT_EQ(second->GetWidth(), 64);
    EXPECT_EQ(second->GetHeight(), 32);
    EXPECT_EQ(second->GetHideFlags(), 61u);
    t->SyncSecondBuffer();
    EXPECT_EQ(t->GetSecondBuffer(), second);
    // A width change makes a new one.
    t->SetWidth(128);
    t->SyncSecondBuffer();
    ASSERT_NE(t->GetSecondBuffer(), nullptr);
    EXPECT_EQ(t->GetSecondBuffer()->GetWidth(), 128);
    EXPECT_STREQ(t->GetSecondBuffer()->GetName(), "Water_2");
    t->SetDoubleBuffered(false);
    t->SyncSecondBuffer();
    EXPECT_EQ(t->GetSecondBuffer(), nullptr);
}

TEST_F(CustomRenderTextureTest, ManagerListsFollowTheModes)
{
    CreateCustomRenderTextureUpdater();
    CustomRenderTextureUpdater& u = *GetCustomRenderTextureUpdaterPtr();
    CustomRenderTexture* t = Make();
    t->SetInitializationMode(kCustomRenderTextureOnLoad);
    t->SetUpdateMode(kCustomRenderTextureRealtime);
    u.Register(*t);
    u.Register(*t);
    EXPECT_EQ(u.GetAll().size(), 1u);
    EXPECT_EQ(u.GetInitOnce().size(), 1u);
    EXPECT_EQ(u.GetUpdateEveryFrame().size(), 1u);
    EXPECT_TRUE(u.GetUpdateOnce().empty());
    t->SetInitializationMode(kCustomRenderTextureRealtime);
    t->SetUpdateMode(kCustomRenderTextureOnDemand);
    EXPECT_TRUE(u.GetInitOnce().empty());
    EXPECT_EQ(u.GetInitEveryFrame().size(), 1u);
    EXPECT_TRUE(u.GetUpdateEveryFrame().empty());
    // Every-frame initialisation ignores requests; on-demand updates take one.
    u.RequestInitialize(*t);
    EXPECT_TRUE(u.GetInitOnce().empty());
    u.RequestUpdate(*t);
    u.RequestUpdate(*t);
    EXPECT_EQ(u.GetUpdateOnce().size(), 1u);
    u.Unregister(*t);
    EXPECT_TRUE(u.GetAll().empty());
    EXPECT_TRUE(u.GetInitEveryFrame().empty());
    EXPECT_TRUE(u.GetUpdateOnce().empty());
}

TEST_F(CustomRenderTextureTest, DependencyOrderPutsATextureAfterThoseItReads)
{
    CustomRenderTexture* a = Make();
    CustomRenderTexture* b = Make();
    CustomRenderTexture* c = Make();
    CustomRenderTexture* d = Make();
    // a reads b through its initial texture, b reads c; d reads nothing.
    a->SetInitializationTexture(b);
    b->SetInitializationTexture(c);
    for (CustomRenderTexture* t : {a, b, c, d})
        t->RefreshDependencies();
    EXPECT_TRUE(a->DependsOn(c->GetInstanceID()));
    EXPECT_FALSE(c->DependsOn(a->GetInstanceID()));
    ASSERT_EQ(c->GetDependents().size(), 1u);
    EXPECT_EQ(c->GetDependents()[0], b->GetInstanceID());
    dynamic_array<CustomRenderTexture*> list(kMemTempAlloc);
    for (CustomRenderTexture* t : {a, d, b, c})
        list.push_back(t);
    CustomRenderTextureUpdater::SortByDependencies(list);
    ASSERT_EQ(list.size(), 4u);
    auto at = [&list](CustomRenderTexture* t) { return std::find(list.begin(), list.end(), t) - list.begin(); };
    EXPECT_LT(at(c), at(b));
    EXPECT_LT(at(b), at(a));
    EXPECT_LT(at(d), at(a));
    // A cycle keeps every texture once.
    c->SetInitializationTexture(a);
    c->RefreshDependencies();
    CustomRenderTextureUpdater::SortByDependencies(list);
    for (CustomRenderTexture* t : {a, b, c, d})
        EXPECT_EQ(std::count(list.begin(), list.end(), t), 1) << t->GetInstanceID();
    // A texture never depends on itself; destroying one clears the links of the others.
    d->SetInitializationTexture(d);
    d->RefreshDependencies();
    EXPECT_TRUE(d->GetDependencies().empty());
    b->ClearDependents();
    EXPECT_TRUE(a->GetDependencies().empty());
    EXPECT_EQ(a->GetStoredInitMaterialHash(), 0);
}

TEST_F(CustomRenderTextureTest, UpdateSlicesFromFaceMaskAndZonesClampedToTheVolume)
{
    dynamic_array<int32_t> slices(kMemTempAlloc);
    CustomRenderTexture* cube = Make(16, 16);
    cube->SetDimension(kTextureDimensionCube);
    cube->SetCubemapFaceMask(0x5);
    CustomRenderTextureUpdater::CollectUpdateSlices(*cube, slices);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0], 0);
    EXPECT_EQ(slices[1], 2);

    CustomRenderTexture* volume = Make(16, 16);
    volume->SetDimension(kTextureDimension3D);
    volume->SetVolumeDepth(8);
    CustomRenderTextureUpdater::CollectUpdateSlices(*volume, slices);
    EXPECT_EQ(slices.size(), 8u);
    UpdateZoneInfo zone;
    zone.updateZoneCenter = Vector3f(0.5f, 0.5f, 0.5f);
    zone.updateZoneSize = Vector3f(1.0f, 1.0f, 0.25f);
    volume->SetUpdateZones(&zone, 1);
    CustomRenderTextureUpdater::CollectUpdateSlices(*volume, slices);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0], 3);
    EXPECT_EQ(slices[1], 4);

    // Zones reaching outside the volume never name a slice it does not have.
    struct Case
    {
        float center, size;
        int32_t first, count;
    } cases[] = {{1.5f, 2.0f, 4, 4}, {-2.0f, 1.0f, 0, 0}, {0.0f, 0.5f, 0, 2}, {5.0f, 1.0f, 0, 0}, {0.5f, 1e9f, 0, 8}};
    for (const Case& c : cases)
    {
        zone.updateZoneCenter.z = c.center;
        zone.updateZoneSize.z = c.size;
        volume->SetUpdateZones(&zone, 1);
        CustomRenderTextureUpdater::CollectUpdateSlices(*volume, slices);
        ASSERT_EQ(int32_t(slices.size()), c.count) << c.center << " " << c.size;
        for (int32_t s : slices)
        {
            EXPECT_GE(s, 0);
            EXPECT_LT(s, 8);
        }
        if (c.count > 0)
        {
            EXPECT_EQ(slices[0], c.first) << c.center;
        }
    }
    // Zones from a file without a place (NaN) cover nothing; a stored depth beyond any device's
    // textures is walked only as deep as the device's largest texture.
    zone.updateZoneCenter.z = std::nanf("");
    volume->SetUpdateZones(&zone, 1);
    CustomRenderTextureUpdater::CollectUpdateSlices(*volume, slices);
    EXPECT_TRUE(slices.empty());
    volume->SetUpdateZones(nullptr, 0);
    volume->SetVolumeDepth(0x7FFFFFF0);
    CustomRenderTextureUpdater::CollectUpdateSlices(*volume, slices);
    EXPECT_LE(slices.size(), size_t(std::max(GetGraphicsCaps().maxTextureSize, 2048)));
    EXPECT_FALSE(slices.empty());

    CustomRenderTexture* flat = Make(16, 16);
    CustomRenderTextureUpdater::CollectUpdateSlices(*flat, slices);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0], 0);
}
} // namespace customrendertexture_tests
