// The splat layers at run time on real Texture2D pixels: alphamaps checked, read and created, the
// base map of known splat colours and weights, the metallic/specular map, missing and unreadable
// splat textures, non-power-of-two splat textures wrapping inside their pixels, and the base maps
// made on the loading thread and finished on the main thread.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace splatdatabasetests
{
class SplatDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        // A 17 x 17 field of scale 1: the terrain is 16 x 16.
        data->GetHeightmap().m_Levels = 0;
        data->GetHeightmap().EnsureResolution();
        splats().m_AlphamapResolution = 16;
        splats().m_BaseMapResolution = 16;
        log.Clear();
    }
    void TearDown() override
    {
        DeleteObject(data);
        for (int32_t id : textures)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DeleteObject(o);
    }
    SplatDatabase& splats() { return data->GetSplatDatabase(); }

    // A readable RGBA texture of the given pixels (rows bottom first), without mip maps.
    Texture2D* MakeTexture(int32_t width, int32_t height, const std::vector<ColorRGBA32>& pixels,
                           const char* name = "splat", int32_t format = kTexFormatRGBA32)
    {
        Texture2D* texture = terraintestsupport::MakeTexture(width, height, pixels, name, format);
        textures.push_back(texture->GetInstanceID());
        return texture;
    }
    Texture2D* MakeFilled(int32_t width, int32_t height, ColorRGBA32 color, const char* name = "splat",
                          int32_t format = kTexFormatRGBA32)
    {
        return MakeTexture(width, height, std::vector<ColorRGBA32>(size_t(width) * height, color), name, format);
    }
    void AddSplat(Texture2D* texture, float tile = 16.0f)
    {
        SplatPrototype splat;
        splat.texture = texture != nullptr ? texture->GetInstanceID() : 0;
        splat.tileSize = Vector2f(tile, tile);
        splats().m_Splats.push_back(splat);
    }
    void AddAlphamap(Texture2D* texture)
    {
        terrainfields::Texture2DReference reference;
        reference.instanceID = texture != nullptr ? texture->GetInstanceID() : 0;
        splats().m_AlphaTextures.push_back(reference);
    }
    static std::vector<ColorRGBA32> Pixels(Texture2D& texture)
    {
        std::vector<ColorRGBA32> out(size_t(texture.GetDataWidth()) * texture.GetDataHeight());
        EXPECT_TRUE(texture.GetPixels32(0, out.data(), int32_t(out.size())));
        return out;
    }
    static std::vector<std::string> Messages() { return terraintestsupport::LogCapture::Messages(); }

    TerrainData* data = nullptr;
    std::vector<int32_t> textures;
    terraintestsupport::LogCapture log;
};

bool SameColor(const ColorRGBA32& a, const ColorRGBA32& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST_F(SplatDatabaseTest, WithoutSplatsTheBaseMapIsWhiteAndTheMetallicMapBlack)
{
    splats().m_BaseMapResolution = 32;
    splats().PostLoad();
    Texture2D* base = splats().GetBasemap();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetDataWidth(), 32);
    EXPECT_TRUE(base->HasMipMap());
    EXPECT_EQ(base->GetTextureFormat(), kTexFormatRGBA32);
    EXPECT_EQ(base->GetHideFlags(), 61u);
    EXPECT_EQ(base->GetWrapModeU(), 1);
    EXPECT_EQ(base->GetWrapModeW(), 1);
    for (const ColorRGBA32& p : Pixels(*base))
        ASSERT_TRUE(SameColor(p, ColorRGBA32(255, 255, 255, 255)));
    Texture2D* metallic = splats().GetMetallicBasemap();
    ASSERT_NE(metallic, nullptr);
    EXPECT_EQ(metallic->GetDataWidth(), 8) << "min(alphamap resolution 16, 32 / 4)";
    for (const ColorRGBA32& p : Pixels(*metallic))
        ASSERT_EQ(p.r + p.g + p.b, 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SplatDatabaseTest, AMissingAlphamapIsCreatedWithAllWeightOnTheFirstSplat)
{
    AddSplat(MakeFilled(4, 4, ColorRGBA32(200, 100, 50, 255)));
    splats().m_Splats[0].specularMetallic = Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
    AddAlphamap(nullptr);
    splats().PostLoad();
    ASSERT_EQ(splats().m_AlphaTextures.size(), 1u);
    Texture2D* alphamap = static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats().m_AlphaTextures[0].instanceID));
    ASSERT_NE(alphamap, nullptr);
    textures.push_back(alphamap->GetInstanceID());
    EXPECT_STREQ(alphamap->GetName(), "SplatAlpha 1");
    EXPECT_EQ(alphamap->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_EQ(alphamap->GetDataWidth(), 16);
    for (const ColorRGBA32& p : Pixels(*alphamap))
        ASSERT_TRUE(SameColor(p, ColorRGBA32(255, 0, 0, 0)));
    // The base map is the splat alone: (c x 255) >> 8 per channel.
    for (const ColorRGBA32& p : Pixels(*splats().GetBasemap()))
        ASSERT_TRUE(SameColor(p, ColorRGBA32(199, 99, 49, 254)));
    // Metallic 1 gives white at full weight, alpha forced opaque.
    for (const ColorRGBA32& p : Pixels(*splats().GetMetallicBasemap()))
        ASSERT_TRUE(SameColor(p, ColorRGBA32(254, 254, 254, 254)));
    EXPECT_TRUE(Messages().empty());
}

// Alphamaps made for a terrain data go with it; one it was given stays. Load and destroy cycles once
// left one live texture each.
TEST_F(SplatDatabaseTest, AlphamapsItMadeAreDestroyedWithTheDataAndGivenOnesStay)
{
    Texture2D* given = MakeFilled(16, 16, ColorRGBA32(0, 255, 0, 0), "given");
    Texture2D* splat = MakeFilled(4, 4, ColorRGBA32(10, 20, 30, 255));
    auto liveTextures = [] {
        ObjectArray found(kMemTempAlloc);
        FindObjectsOfType(&TypeStorage::Texture2D, found, false);
        return found.size();
    };
    const size_t before = liveTextures();
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        TerrainData* cycled = static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        cycled->GetHeightmap().m_Levels = 0;
        cycled->GetHeightmap().EnsureResolution();
        SplatDatabase& s = cycled->GetSplatDatabase();
        s.m_AlphamapResolution = 16;
        s.m_BaseMapResolution = 16;
        // Six splats need two alphamaps: the first given, the second made.
        for (int i = 0; i < 6; ++i)
        {
            SplatPrototype prototype;
            prototype.texture = splat->GetInstanceID();
            prototype.tileSize = Vector2f(16.0f, 16.0f);
            s.m_Splats.push_back(prototype);
        }
        terrainfields::Texture2DReference reference;
        reference.instanceID = given->GetInstanceID();
        s.m_AlphaTextures.push_back(reference);
        s.PostLoad();
        ASSERT_EQ(s.m_AlphaTextures.size(), 2u);
        EXPECT_EQ(s.m_AlphaTextures[0].instanceID, given->GetInstanceID());
        const int32_t made = s.m_AlphaTextures[1].instanceID;
        Object* madeObject = FindObjectInInstanceIDMap(made);
        ASSERT_NE(madeObject, nullptr);
        EXPECT_STREQ(madeObject->GetName(), "SplatAlpha 2");
        EXPECT_FALSE(s.m_AlphaTextures[0].created);
        EXPECT_TRUE(s.m_AlphaTextures[1].created);
        DeleteObject(cycled);
        EXPECT_EQ(FindObjectInInstanceIDMap(made), nullptr) << "cycle " << cycle;
        ASSERT_EQ(FindObjectInInstanceIDMap(given->GetInstanceID()), given);
    }
    EXPECT_EQ(liveTextures(), before);
}

TEST_F(SplatDatabaseTest, TwoSplatColoursBlendByTheirAlphamapWeights)
{
    AddSplat(MakeFilled(8, 8, ColorRGBA32(255, 0, 0, 255)));
    AddSplat(MakeFilled(8, 8, ColorRGBA32(0, 0, 255, 255)));
    splats().m_Splats[0].specularMetallic = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
    splats().m_Splats[1].specularMetallic = Vector4f(0.0f, 1.0f, 0.0f, 0.0f);
    splats().m_MaterialRequiresMetallic = false;
    // Left half 128/127, right half all on the second splat.
    std::vector<ColorRGBA32> weights(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            weights[size_t(y) * 16 + x] = x < 8 ? ColorRGBA32(128, 127, 0, 0) : ColorRGBA32(0, 255, 0, 0);
    AddAlphamap(MakeTexture(16, 16, weights, "alpha"));
    splats().PostLoad();
    const std::vector<ColorRGBA32> base = Pixels(*splats().GetBasemap());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const ColorRGBA32 expected = x < 8 ? ColorRGBA32(127, 0, 126, 253) : ColorRGBA32(0, 0, 254, 254);
            ASSERT_TRUE(SameColor(base[size_t(y) * 16 + x], expected)) << x << "," << y;
        }
    // The specular colours (metallic not required) at the 4 x 4 map's texels.
    const std::vector<ColorRGBA32> metallic = Pixels(*splats().GetMetallicBasemap());
    ASSERT_EQ(metallic.size(), 16u);
    EXPECT_TRUE(SameColor(metallic[0], ColorRGBA32(127, 126, 0, 253)));
    EXPECT_TRUE(SameColor(metallic[3], ColorRGBA32(0, 254, 0, 254)));
}

TEST_F(SplatDatabaseTest, MissingAndUnreadableSplatTexturesContributeWhiteWithTheirMessage)
{
    Texture2D* locked = MakeFilled(4, 4, ColorRGBA32(10, 20, 30, 255), "Locked Rock");
    locked->SetIsReadable(false);
    Texture2D* normal = MakeFilled(4, 4, ColorRGBA32(128, 128, 255, 255), "Bumps");
    AddSplat(locked);
    AddSplat(nullptr);
    splats().m_Splats[1].normalMap = normal->GetInstanceID();
    AddSplat(nullptr);
    // Weights: all on the first splat.
    AddAlphamap(MakeFilled(16, 16, ColorRGBA32(255, 0, 0, 0), "alpha"));
    splats().PostLoad();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "TerrainData is missing splat texture 0(Locked Rock), make sure it is marked for "
                              "read/write in the importer.",
                              "TerrainData is missing splat texture 1(but has normal map Bumps)",
                              "TerrainData is missing splat texture 2."}));
    for (const auto& e : log.Entries())
        EXPECT_EQ(e.instanceID, data->GetInstanceID());
    for (const ColorRGBA32& p : Pixels(*splats().GetBasemap()))
        ASSERT_TRUE(SameColor(p, ColorRGBA32(254, 254, 254, 254)));
}

TEST_F(SplatDatabaseTest, AlphamapsAreCheckedAgainstTheResolution)
{
    AddSplat(MakeFilled(4, 4, ColorRGBA32(255, 255, 255, 255)));
    for (int i = 0; i < 4; ++i)
        AddSplat(MakeFilled(4, 4, ColorRGBA32(0, 0, 0, 255)));
    splats().m_AlphamapResolution = 32;
    AddAlphamap(MakeFilled(16, 16, ColorRGBA32(255, 0, 0, 0), "first"));
    AddAlphamap(MakeFilled(8, 8, ColorRGBA32(0, 0, 0, 0), "second"));
    dynamic_array<uint8_t> weights(kMemTempAlloc);
    splats().ReadAlphamapWeights(weights, false);
    EXPECT_EQ(splats().m_AlphamapResolution, 16) << "the first alphamap sets it";
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "splatdatabase alphamap 0 texture size doesn't match alphamap resolution setting: please resave "
                  "the terrain asset.",
                  "splatdatabase alphamap 1 texture size doesn't match to other alphamap textures.",
                  "splatdatabase alphamap 1 is invalid"}));
    ASSERT_EQ(weights.size(), 16u * 16u * 5u);
    EXPECT_EQ(weights[0], 255);
    EXPECT_EQ(weights[4], 0) << "the invalid alphamap's splat reads zero";
    // A null alphamap is reported as such.
    log.Clear();
    splats().m_AlphaTextures[1].instanceID = 0;
    splats().ReadAlphamapWeights(weights, false);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"splatdatabase alphamap 1 is null",
                                                    "splatdatabase alphamap 1 is invalid"}));
}

// The first alphamap sets the resolution, but only within the alphamap resolutions: a given one
// past them (a texture may be 8192 a side) had the weights sized by it, a byte a texel a splat.
TEST_F(SplatDatabaseTest, AFirstAlphamapPastTheResolutionsDoesNotSetIt)
{
    for (int i = 0; i < 5; ++i)
        AddSplat(MakeFilled(4, 4, ColorRGBA32(255, 255, 255, 255)));
    struct Row
    {
        int32_t side;
        int32_t resolution; // what the weights are read at
    };
    for (const Row& row : {Row{kMaximumSplatResolution + 1, 32}, Row{kMinimumSplatResolution - 1, 32},
                           Row{kMaximumSplatResolution, kMaximumSplatResolution}})
    {
        SCOPED_TRACE(row.side);
        log.Clear();
        splats().m_AlphaTextures.clear();
        splats().m_AlphamapResolution = 32;
        AddAlphamap(MakeFilled(row.side, row.side, ColorRGBA32(255, 0, 0, 0), "given"));
        dynamic_array<uint8_t> weights(kMemTempAlloc);
        splats().ReadAlphamapWeights(weights, false);
        EXPECT_EQ(splats().m_AlphamapResolution, row.resolution);
        EXPECT_EQ(weights.size(), size_t(row.resolution) * size_t(row.resolution) * 5u);
        const bool taken = row.resolution == row.side;
        const std::vector<std::string> refused = {
            "splatdatabase alphamap 0 texture size " + std::to_string(row.side) +
                " is outside the alphamap resolutions (16 to 2048): it is not read.",
            "splatdatabase alphamap 0 is invalid"};
        const std::vector<std::string> adopted = {
            "splatdatabase alphamap 0 texture size doesn't match alphamap resolution setting: please resave the "
            "terrain asset."};
        EXPECT_EQ(Messages(), taken ? adopted : refused);
        ASSERT_FALSE(weights.empty());
        EXPECT_EQ(weights[0], taken ? 255 : 0);
    }
}

TEST_F(SplatDatabaseTest, NonPowerOfTwoSplatTexturesWrapInsideTheirPixels)
{
    // Three columns of distinct colours, tiled twice across the terrain.
    const ColorRGBA32 columns[3] = {ColorRGBA32(250, 0, 0, 255), ColorRGBA32(0, 250, 0, 255),
                                    ColorRGBA32(0, 0, 250, 255)};
    std::vector<ColorRGBA32> pixels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            pixels.push_back(columns[x]);
    AddSplat(MakeTexture(3, 3, pixels), 8.0f);
    AddAlphamap(MakeFilled(16, 16, ColorRGBA32(255, 0, 0, 0), "alpha"));
    splats().PostLoad();
    const std::vector<ColorRGBA32> base = Pixels(*splats().GetBasemap());
    // Steps of 2 x 3 / 16 texels from half a step in: the column is the position modulo 3.
    const int64_t step = 2 * 3 * 65536 / 16;
    for (int x = 0; x < 16; ++x)
    {
        const int column = int(((step / 2 + x * step) % (3 * 65536)) >> 16);
        const ColorRGBA32& c = columns[column];
        EXPECT_TRUE(SameColor(base[size_t(x)], ColorRGBA32(uint8_t(c.r * 255 >> 8), uint8_t(c.g * 255 >> 8),
                                                           uint8_t(c.b * 255 >> 8), 254)))
            << x;
    }
}

TEST_F(SplatDatabaseTest, BaseMapsMadeOnTheLoadingThreadAreFinishedOnTheMainThread)
{
    AddSplat(MakeFilled(4, 4, ColorRGBA32(100, 100, 100, 255)));
    // The threaded pass gives up while an alphamap is missing.
    AddAlphamap(nullptr);
    splats().RecalculateBasemap(true);
    EXPECT_EQ(splats().GetBasemap(), nullptr);
    EXPECT_EQ(splats().GetMetallicBasemap(), nullptr);

    splats().m_AlphaTextures[0].instanceID = MakeFilled(16, 16, ColorRGBA32(255, 0, 0, 0), "alpha")->GetInstanceID();
    splats().RecalculateBasemap(true);
    ASSERT_NE(splats().GetMetallicBasemap(), nullptr);
    EXPECT_EQ(splats().GetMetallicBasemap()->GetInstanceID(), 0) << "no instance id off the main thread";
    EXPECT_EQ(splats().GetBasemap(), nullptr);
    splats().PostLoad();
    Texture2D* base = splats().GetBasemap();
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->GetInstanceID(), 0);
    EXPECT_EQ(FindObjectInInstanceIDMap(base->GetInstanceID()), base);
    EXPECT_EQ(base->GetHideFlags(), 61u);
    EXPECT_NE(splats().GetMetallicBasemap()->GetInstanceID(), 0);
    for (const ColorRGBA32& p : Pixels(*base))
        ASSERT_TRUE(SameColor(p, ColorRGBA32(99, 99, 99, 254)));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SplatDatabaseTest, SRGBSplatsBlendLinearlyInALinearProjectAfterAColourSpaceChange)
{
    PlayerSettings* settings = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
    SetManagerPtr(kPlayerSettingsSlot, settings);
    settings->m_ActiveColorSpace = 0;
    Texture2D* red = MakeFilled(4, 4, ColorRGBA32(200, 0, 0, 255));
    Texture2D* blue = MakeFilled(4, 4, ColorRGBA32(0, 0, 100, 255));
    red->SetStoredColorSpaceNoApply(1);
    blue->SetStoredColorSpaceNoApply(1);
    AddSplat(red);
    AddSplat(blue);
    AddAlphamap(MakeFilled(16, 16, ColorRGBA32(128, 127, 0, 0), "alpha"));
    splats().PostLoad();
    // Gamma: (c x weight) >> 8 per splat.
    EXPECT_TRUE(SameColor(Pixels(*splats().GetBasemap())[0], ColorRGBA32(100, 0, 49, 253)));
    EXPECT_EQ(splats().m_ColorSpace, 0);

    settings->m_ActiveColorSpace = 1;
    Texture2D* base = splats().GetBasemap();
    EXPECT_EQ(splats().m_ColorSpace, 1);
    EXPECT_EQ(base->GetStoredColorSpace(), 1);
    auto linear = [](float c1, float c2) {
        const float w1 = 128.0f / 255.0f, w2 = 127.0f / 255.0f;
        const float a = c1 / 255.0f, b = c2 / 255.0f;
        return uint8_t(std::sqrt(w1 * a * a + w2 * b * b) * 255.0f);
    };
    const ColorRGBA32 expected(linear(200, 0), 0, linear(0, 100), linear(255, 255));
    for (const ColorRGBA32& p : Pixels(*base))
        ASSERT_TRUE(SameColor(p, expected)) << int(p.r) << " " << int(p.b) << " " << int(p.a);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    QUARN_DELETE(settings, kMemDefault);
}

TEST_F(SplatDatabaseTest, ResolutionsOutsideTheirRangeAreClampedOnRead)
{
    splats().m_AlphamapResolution = 100000;
    splats().m_BaseMapResolution = 3;
    data->CheckConsistency();
    EXPECT_EQ(splats().m_AlphamapResolution, 2048);
    EXPECT_EQ(splats().m_BaseMapResolution, 16);
    EXPECT_EQ(log.Entries().size(), 2u);
}

size_t LiveTextureCount()
{
    ObjectArray found(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::Texture2D, found, false);
    return found.size();
}

// A stated splat count makes an alphamap per four splats at load and weighs each base-map texel by
// every splat: a 16 KB file of 256 splats whose alphamaps resolve to nothing would make 64
// alphamaps of 2048 x 2048 (1 GB). The count is bounded by what the pass materials draw, read through the
// binary transfers as a file is.
TEST_F(SplatDatabaseTest, AStatedSplatCountBoundsTheAlphamapsALoadMakes)
{
    struct Case
    {
        size_t splats;
        int32_t resolution;
        size_t keptSplats;
        size_t madeAlphamaps;
        bool message;
    };
    const Case cases[] = {
        {256, 2048, 32, 8, true}, // the reproduction
        {33, 16, 32, 8, true},
        {100000, 16, 32, 8, true},
        {32, 16, 32, 8, false},
        {5, 16, 5, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.splats);
        TerrainData* written =
            static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        written->GetSplatDatabase().m_Splats.resize_initialized(c.splats);
        written->GetSplatDatabase().m_AlphamapResolution = c.resolution;
        written->GetHeightmap().m_Levels = 0;
        written->GetHeightmap().EnsureResolution();
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*written, bytes);
        DeleteObject(written);

        TerrainData* loaded =
            static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        log.Clear();
        const size_t before = LiveTextureCount();
        ReadObjectFromBuffer(*loaded, bytes);
        loaded->GetSplatDatabase().PostLoad();
        SplatDatabase& s = loaded->GetSplatDatabase();
        EXPECT_EQ(s.m_Splats.size(), c.keptSplats);
        EXPECT_EQ(s.m_AlphaTextures.size(), c.madeAlphamaps);
        // The made alphamaps and the two base maps.
        EXPECT_EQ(LiveTextureCount() - before, c.madeAlphamaps + 2);
        bool named = false;
        for (const std::string& m : Messages())
            named = named || m.find("splat layers") != std::string::npos;
        EXPECT_EQ(named, c.message);
        DeleteObject(loaded);
        EXPECT_EQ(LiveTextureCount(), before);
    }
}

// A read over a terrain data replaces its alphamap entries: the alphamaps it had made go then, and
// a given one named by the new entries is never taken for one of them.
TEST_F(SplatDatabaseTest, AReadOverMadeAlphamapsDestroysThemAndKeepsTheGivenOnes)
{
    Texture2D* given = MakeFilled(16, 16, ColorRGBA32(0, 255, 0, 0), "given");
    AddSplat(MakeFilled(4, 4, ColorRGBA32(10, 20, 30, 255)));
    AddAlphamap(nullptr);
    splats().PostLoad();
    const int32_t made = splats().m_AlphaTextures[0].instanceID;
    ASSERT_NE(FindObjectInInstanceIDMap(made), nullptr);

    TerrainData* source =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    source->GetHeightmap().m_Levels = 0;
    source->GetHeightmap().EnsureResolution();
    source->GetSplatDatabase().m_Splats.resize_initialized(1);
    terrainfields::Texture2DReference reference;
    reference.instanceID = given->GetInstanceID();
    source->GetSplatDatabase().m_AlphaTextures.push_back(reference);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*source, bytes);
    DeleteObject(source);

    ReadObjectFromBuffer(*data, bytes);
    EXPECT_EQ(FindObjectInInstanceIDMap(made), nullptr);
    ASSERT_EQ(splats().m_AlphaTextures.size(), 1u);
    EXPECT_EQ(splats().m_AlphaTextures[0].instanceID, given->GetInstanceID());
    EXPECT_FALSE(splats().m_AlphaTextures[0].created);
    DeleteObject(data);
    data = nullptr;
    EXPECT_EQ(FindObjectInInstanceIDMap(given->GetInstanceID()), given);
    data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
}
// What the terrain datas of the process make from their files (missing alphamaps, zero records,
// base maps) has one total: a 2.6 KB terrain data stating 32 layers at 2048 made 83 MB, each
// further one 42.7 MB, and one a texel smaller than the last a zero record of its own besides
// (64 to 76 MB each), with no end. Past the large terrains' part of the total a load makes them at
// the least resolution and says so; a terrain of a real size (513 x 513 heights, 4 layers at 512,
// its base map at 1024) loaded after them is made whole. Resident memory is measured.
using testsupport::ResidentBytes;

// A terrain data stating `layers` splats of `splat` at the given resolutions, written to its
// stored form and read back into a new one, then loaded.
TerrainData* LoadStatedTerrain(size_t layers, int32_t alphamap, int32_t baseMap, int levels, int32_t splat)
{
    TerrainData* written =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    SplatDatabase& s = written->GetSplatDatabase();
    s.m_Splats.resize_initialized(layers);
    for (SplatPrototype& prototype : s.m_Splats)
    {
        prototype.texture = splat;
        prototype.tileSize = Vector2f(16, 16);
    }
    s.m_AlphamapResolution = alphamap;
    s.m_BaseMapResolution = baseMap;
    written->GetHeightmap().m_Levels = levels;
    written->GetHeightmap().EnsureResolution();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*written, bytes);
    DeleteObject(written);
    TerrainData* loaded =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectFromBuffer(*loaded, bytes);
    loaded->GetSplatDatabase().PostLoad();
    return loaded;
}

TEST_F(SplatDatabaseTest, TheTerrainDatasOfTheProcessMakeABoundedTotal)
{
    Texture2D* grass = MakeFilled(4, 4, ColorRGBA32(90, 140, 60, 255), "grass");
    struct Case
    {
        const char* what;
        int stated;
        int32_t smallerEach; // each stated terrain's alphamaps this many texels smaller than the last
    };
    const Case cases[] = {
        {"twelve terrain datas stating 32 layers at 2048", 12, 0},
        {"twelve terrain datas stating 32 layers, each a texel smaller than the last", 12, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        const uint64_t madeBefore = SplatDatabase::MadeBytesInProcess();
        const size_t before = ResidentBytes();
        std::vector<TerrainData*> terrains;
        for (int k = 0; k < c.stated; ++k)
            terrains.push_back(LoadStatedTerrain(32, 2048 - c.smallerEach * k, 2048, 0, grass->GetInstanceID()));
        TerrainData* real = LoadStatedTerrain(4, 512, 1024, 5, grass->GetInstanceID());
        const size_t grown = ResidentBytes() - before;
        std::printf("[ terrain ] %s and a real one: resident memory +%.1f MB, %.1f MB made\n", c.what,
                    double(grown) / 1048576.0, double(SplatDatabase::MadeBytesInProcess() - madeBefore) / 1048576.0);
        EXPECT_EQ(real->GetHeightmap().m_Width, 513);
        EXPECT_EQ(real->GetSplatDatabase().m_AlphamapResolution, 512);
        EXPECT_EQ(real->GetSplatDatabase().m_BaseMapResolution, 1024);
        ASSERT_NE(real->GetSplatDatabase().GetBasemap(), nullptr);
        EXPECT_EQ(real->GetSplatDatabase().GetBasemap()->GetDataWidth(), 1024);
        // The large ones hold at most their part; the real one and the refused ones' least maps besides.
        EXPECT_LE(SplatDatabase::MadeBytesInProcess() - madeBefore, kMaxLargeMadeSplatBytes + (uint64_t(16) << 20));
        if (testsupport::kResidentIsTheProgramsOwn)
        {
            EXPECT_LT(grown, size_t(kMaxLargeMadeSplatBytes + (uint64_t(64) << 20)));
        }
        int refused = 0;
        for (const std::string& m : Messages())
            refused += m.find("past what the process's terrain data may make") != std::string::npos ? 1 : 0;
        EXPECT_GT(refused, 0);
        EXPECT_LT(refused, c.stated);
        for (TerrainData* t : terrains)
            if (t->GetSplatDatabase().m_BaseMapResolution != 2048)
            {
                EXPECT_EQ(t->GetSplatDatabase().m_BaseMapResolution, kMinimumSplatResolution);
                EXPECT_EQ(t->GetSplatDatabase().m_AlphamapResolution, kMinimumSplatResolution);
            }
        DeleteObject(real);
        for (TerrainData* t : terrains)
            DeleteObject(t);
        EXPECT_EQ(SplatDatabase::MadeBytesInProcess(), madeBefore) << "given back as the terrains go";
    }
}

// The zero records of terrain datas at different alphamap resolutions are views of one block of
// zeros, never written: sixteen stating 32 layers at sixteen resolutions each made a zero record
// of their own besides their first alphamap (twice what the first costs), admitted under the
// totals. Resident memory is measured (not counted), with a row of real terrains that must load
// whole beside them.
TEST_F(SplatDatabaseTest, ZeroRecordsAtManyResolutionsCostOneBlock)
{
    Texture2D* grass = MakeFilled(4, 4, ColorRGBA32(90, 140, 60, 255), "grass");
    struct Case
    {
        const char* what;
        size_t layers;
        int32_t first; // the first terrain's alphamap resolution
        int32_t step;  // each next one's change
        int32_t baseMap;
        int levels;
        int count;
        bool hostile;
    };
    const Case cases[] = {
        {"four real ones of 513 x 513 heights, 4 layers at 512, base maps at 1024", 4, 512, 0, 1024, 5, 4, false},
        {"four real ones of 513 x 513 heights, 8 layers at 512, base maps at 1024", 8, 512, 0, 1024, 5, 4, false},
        {"sixteen stating 32 layers, each a texel smaller than the last", 32, 1024, -1, 16, 0, 16, true},
        {"sixteen stating 32 layers, each a texel larger than the last", 32, 1009, 1, 16, 0, 16, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        const uint64_t madeBefore = SplatDatabase::MadeBytesInProcess();
        // Pages freed by earlier rows are given back first, so the growth is this row's.
        malloc_trim(0);
        const size_t before = ResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        std::vector<TerrainData*> terrains;
        uint64_t firstAlphamaps = 0;
        for (int k = 0; k < c.count; ++k)
        {
            const int32_t resolution = c.first + c.step * k;
            terrains.push_back(LoadStatedTerrain(c.layers, resolution, c.baseMap, c.levels, grass->GetInstanceID()));
            firstAlphamaps += uint64_t(resolution) * uint64_t(resolution) * 4 * 4 / 3;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t grown = ResidentBytes() - before;
        std::printf("[ terrain ] %s: resident memory +%.1f MB (their first alphamaps %.1f MB), %.1f MB made, %.2f s\n",
                    c.what, double(grown) / 1048576.0, double(firstAlphamaps) / 1048576.0,
                    double(SplatDatabase::MadeBytesInProcess() - madeBefore) / 1048576.0, seconds);
        for (int k = 0; k < c.count; ++k)
        {
            const SplatDatabase& s = terrains[size_t(k)]->GetSplatDatabase();
            // Every one is made as stated: the totals are not what keeps these small.
            EXPECT_EQ(s.m_AlphamapResolution, c.first + c.step * k);
            EXPECT_EQ(s.m_BaseMapResolution, c.baseMap);
            EXPECT_EQ(s.m_AlphaTextures.size(), (c.layers + 3) / 4);
            if (!c.hostile)
            {
                EXPECT_EQ(terrains[size_t(k)]->GetHeightmap().m_Width, 513);
                ASSERT_NE(terrains[size_t(k)]->GetSplatDatabase().GetBasemap(), nullptr);
                EXPECT_EQ(terrains[size_t(k)]->GetSplatDatabase().GetBasemap()->GetDataWidth(), c.baseMap);
            }
        }
        for (const std::string& m : Messages())
            EXPECT_EQ(m.find("past what the process's terrain data may make"), std::string::npos) << m;
        if (c.hostile)
        {
            // Each holds its first alphamap; the zero records of all of them take no pages.
            if (testsupport::kResidentIsTheProgramsOwn)
            {
                EXPECT_LT(grown, size_t(firstAlphamaps + firstAlphamaps / 8 + (uint64_t(8) << 20)));
            }
            EXPECT_LT(SplatDatabase::MadeBytesInProcess() - madeBefore,
                      firstAlphamaps + firstAlphamaps / 4 + (uint64_t(24) << 20));
        }
        for (TerrainData* t : terrains)
            DeleteObject(t);
        EXPECT_EQ(SplatDatabase::MadeBytesInProcess(), madeBefore) << "given back as the terrains go";
    }
}
} // namespace splatdatabasetests

namespace splatdatabasetests
{
// The base map's cost follows what it draws: the splats some alphamap texel shows. A terrain
// stating 32 layers at the largest resolutions (2.6 KB) took 4.3 s and 209 MB with every texel
// weighed by every layer; layers no texel shows are neither read nor blended. The drawn ones
// blend as before.
TEST_F(SplatDatabaseTest, TheBaseMapCostFollowsTheSplatsItDraws)
{
    struct Case
    {
        const char* what;
        size_t layers;
        std::vector<ColorRGBA32> given; // alphamaps given (the rest are made: all weight on layer 0)
        size_t drawn;
        ColorRGBA32 base;
    };
    const Case cases[] = {
        {"32 layers, every alphamap made", 32, {}, 1, ColorRGBA32(199, 99, 49, 254)},
        // (c x w) >> 8 summed over the drawn splats.
        {"32 layers, the first alphamap split between its four", 32, {ColorRGBA32(64, 64, 64, 63)}, 4,
         ColorRGBA32(199, 99, 48, 251)},
        {"5 layers, the first and third shown", 5, {ColorRGBA32(128, 0, 127, 0), ColorRGBA32(0, 0, 0, 0)}, 2,
         ColorRGBA32(199, 99, 49, 253)},
        {"2 layers, none shown", 2, {ColorRGBA32(0, 0, 0, 0)}, 0, ColorRGBA32(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        splats().m_Splats.clear();
        splats().m_AlphaTextures.clear();
        splats().m_AlphamapResolution = 64;
        splats().m_BaseMapResolution = 64;
        Texture2D* colour = MakeFilled(4, 4, ColorRGBA32(200, 100, 50, 255));
        for (size_t i = 0; i < c.layers; ++i)
            AddSplat(colour);
        for (const ColorRGBA32& weights : c.given)
            AddAlphamap(MakeFilled(64, 64, weights, "given"));
        splats().PostLoad();
        for (const terrainfields::Texture2DReference& made : splats().m_AlphaTextures)
            textures.push_back(made.instanceID);
        const SplatDatabase::BasemapCost& cost = splats().GetLastBasemapCost();
        EXPECT_EQ(cost.splatsDrawn, c.drawn);
        EXPECT_EQ(cost.weightBytes, size_t(64) * 64 * c.drawn);
        EXPECT_EQ(cost.blends, uint64_t(c.drawn) * (64 * 64 + 16 * 16));
        const std::vector<ColorRGBA32> base = Pixels(*splats().GetBasemap());
        ASSERT_FALSE(base.empty());
        for (const ColorRGBA32& p : base)
            ASSERT_TRUE(SameColor(p, c.base)) << int(p.r) << " " << int(p.g) << " " << int(p.b) << " " << int(p.a);
    }
}
} // namespace splatdatabasetests

namespace splatdatabasetests
{
// Made alphamaps cost what their weights hold: past the first (all weight on splat 0), every one
// holds zeros and shares one pixel record, so a 2.6 KB terrain stating 32 layers at 2048 makes two
// records (43 MB with mip maps) instead of eight (171 MB). Each still reads back as its own R_a x R_a
// texture, a given alphamap is never shared, a write reaches only the alphamap written, and the
// base map scans a shared record once.
TEST_F(SplatDatabaseTest, MadeAlphamapsShareTheirZeroWeightsUntilWritten)
{
    struct Case
    {
        const char* what;
        size_t layers;
        int32_t resolution;
        std::vector<ColorRGBA32> given; // alphamaps given at the front (the rest are made)
        int32_t written;                // an alphamap written after the load, or -1
        size_t madeRecords;             // distinct pixel records among the made alphamaps
        size_t reads;                   // alphamap pixel reads of the base map (scan, then weights)
    };
    const Case cases[] = {
        {"32 layers at 2048, nothing given", 32, 2048, {}, -1, 2, 3},
        {"32 layers at 64, the first given", 32, 64, {ColorRGBA32(10, 20, 30, 40)}, -1, 1, 3},
        {"8 layers at 64, both given", 8, 64, {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(5, 6, 7, 8)}, -1, 0, 4},
        {"32 layers at 64, a made zero alphamap written", 32, 64, {}, 5, 3, 3},
        {"32 layers at 64, the made first alphamap written", 32, 64, {}, 0, 2, 3},
    };
    const ColorRGBA32 paint(9, 8, 7, 6);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TerrainData* written =
            static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        written->GetSplatDatabase().m_Splats.resize_initialized(c.layers);
        written->GetSplatDatabase().m_AlphamapResolution = c.resolution;
        written->GetSplatDatabase().m_BaseMapResolution = 16;
        written->GetHeightmap().m_Levels = 0;
        written->GetHeightmap().EnsureResolution();
        std::vector<int32_t> given;
        for (const ColorRGBA32& weights : c.given)
        {
            terrainfields::Texture2DReference reference;
            reference.instanceID = MakeFilled(c.resolution, c.resolution, weights, "given")->GetInstanceID();
            written->GetSplatDatabase().m_AlphaTextures.push_back(reference);
            given.push_back(reference.instanceID);
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*written, bytes);
        DeleteObject(written);

        TerrainData* loaded =
            static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        log.Clear();
        ReadObjectFromBuffer(*loaded, bytes);
        SplatDatabase& s = loaded->GetSplatDatabase();
        s.PostLoad();
        const size_t maps = (c.layers + 3) / 4;
        ASSERT_EQ(s.m_AlphaTextures.size(), maps);
        std::vector<Texture2D*> alphamaps;
        for (const terrainfields::Texture2DReference& entry : s.m_AlphaTextures)
        {
            alphamaps.push_back(static_cast<Texture2D*>(FindObjectInInstanceIDMap(entry.instanceID)));
            ASSERT_NE(alphamaps.back(), nullptr);
        }
        std::vector<const TextureImageData*> records;
        for (size_t i = c.given.size(); i < maps; ++i)
            if (std::find(records.begin(), records.end(), alphamaps[i]->GetImageData()) == records.end())
                records.push_back(alphamaps[i]->GetImageData());
        for (size_t i = 0; i < c.given.size(); ++i)
        {
            EXPECT_EQ(s.m_AlphaTextures[i].instanceID, given[i]);
            EXPECT_EQ(std::find(records.begin(), records.end(), alphamaps[i]->GetImageData()), records.end());
        }
        // The weights before any write: what the base map read, and every texel is the same.
        EXPECT_EQ(s.GetLastBasemapCost().splatsDrawn, c.given.empty() ? 1u : 4u * c.given.size());
        // The zero alphamaps sharing a record are scanned once, not once each.
        EXPECT_EQ(s.GetLastBasemapCost().alphamapsRead, c.reads);
        if (c.written >= 0)
        {
            std::vector<ColorRGBA32> colours(size_t(c.resolution) * c.resolution, paint);
            alphamaps[size_t(c.written)]->SetPixels32(0, colours.data(), int32_t(colours.size()));
            alphamaps[size_t(c.written)]->Apply(true, false);
            const TextureImageData* record = alphamaps[size_t(c.written)]->GetImageData();
            if (std::find(records.begin(), records.end(), record) == records.end())
                records.push_back(record);
            // The base map then draws what was written: its four splats, and splat 0 where it still is.
            s.RecalculateBasemap(false);
            EXPECT_EQ(s.GetLastBasemapCost().splatsDrawn, c.written == 0 ? 4u : 5u);
        }
        EXPECT_EQ(records.size(), c.madeRecords);

        std::vector<ColorRGBA32> pixels(size_t(c.resolution) * c.resolution);
        for (size_t i = 0; i < maps; ++i)
        {
            SCOPED_TRACE(i);
            Texture2D& alphamap = *alphamaps[i];
            ColorRGBA32 expected = i == 0 ? ColorRGBA32(255, 0, 0, 0) : ColorRGBA32(0, 0, 0, 0);
            if (i < c.given.size())
                expected = c.given[i];
            if (int32_t(i) == c.written)
                expected = paint;
            EXPECT_EQ(alphamap.GetDataWidth(), c.resolution);
            EXPECT_EQ(alphamap.GetDataHeight(), c.resolution);
            if (i >= c.given.size())
            {
                EXPECT_TRUE(s.m_AlphaTextures[i].created);
                EXPECT_EQ(alphamap.GetTextureFormat(), kTexFormatARGB32);
                EXPECT_TRUE(alphamap.HasMipMap());
                EXPECT_EQ(alphamap.GetWrapModeU(), 1);
                EXPECT_EQ(std::string(alphamap.GetName()), "SplatAlpha " + std::to_string(maps));
            }
            ASSERT_TRUE(alphamap.GetPixels32(0, pixels.data(), int32_t(pixels.size())));
            for (const ColorRGBA32& p : pixels)
                ASSERT_TRUE(SameColor(p, expected)) << int(p.r) << " " << int(p.g) << " " << int(p.b) << " " << int(p.a);
            // The smallest level of a made one too (1 x 1): a shared record's mip maps are its zeros.
            if (i >= c.given.size())
            {
                ColorRGBA32 last;
                ASSERT_TRUE(alphamap.GetPixels32(alphamap.CountDataMipmaps() - 1, &last, 1));
                EXPECT_TRUE(SameColor(last, expected));
            }
        }
        for (const std::string& m : Messages())
            EXPECT_EQ(m.find("alphamap"), std::string::npos) << m;
        DeleteObject(loaded);
    }
}
} // namespace splatdatabasetests

namespace splatdatabasetests
{
// A made alphamap written back to nothing goes back to the shared zero record at the next base-map
// computation on the main thread (its own pixels and device texture are given back); one that
// still weighs a layer, one the scan cannot read, and one some of whose channels carry no layer
// (so were not scanned) keep their own pixels.
TEST_F(SplatDatabaseTest, AMadeAlphamapWrittenBackToNothingSharesTheZeroRecordAgain)
{
    struct Case
    {
        const char* what;
        size_t layers;
        ColorRGBA32 written; // into made alphamap 1
        bool resizeFirst;    // the first alphamap (and so the resolution) made 32 x 32 since
        bool sharesAgain;
    };
    const Case cases[] = {
        {"written back to zeros", 12, ColorRGBA32(0, 0, 0, 0), false, true},
        {"written with a layer", 12, ColorRGBA32(0, 0, 9, 0), false, false},
        {"written with a layer, unreadable: the first alphamap made 32 x 32 since", 12, ColorRGBA32(0, 0, 9, 0), true,
         false},
        {"6 layers, zeros in its two layers and weights in the two channels without one", 6, ColorRGBA32(0, 0, 7, 7),
         false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        splats().m_Splats.clear();
        splats().m_AlphaTextures.clear();
        splats().m_AlphamapResolution = 16;
        Texture2D* colour = MakeFilled(4, 4, ColorRGBA32(200, 100, 50, 255));
        for (size_t i = 0; i < c.layers; ++i)
            AddSplat(colour);
        splats().PostLoad();
        ASSERT_GE(splats().m_AlphaTextures.size(), 2u);
        for (const terrainfields::Texture2DReference& made : splats().m_AlphaTextures)
            textures.push_back(made.instanceID);
        Texture2D& alphamap =
            *static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats().m_AlphaTextures[1].instanceID));
        ASSERT_TRUE(splats().IsEmptyAlphamap(1));
        // A write copies first: then it holds pixels of its own, whatever they are.
        std::vector<ColorRGBA32> pixels(16 * 16, ColorRGBA32(0, 0, 0, 1));
        alphamap.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        alphamap.Apply(true, false);
        EXPECT_FALSE(splats().IsEmptyAlphamap(1));
        std::fill(pixels.begin(), pixels.end(), c.written);
        alphamap.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        alphamap.Apply(true, false);
        if (c.resizeFirst)
        {
            Texture2D& first =
                *static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats().m_AlphaTextures[0].instanceID));
            ASSERT_TRUE(first.ResizeWithFormat(32, 32, kTexFormatARGB32, true));
            splats().m_AlphamapResolution = 32;
        }
        log.Clear();
        splats().RecalculateBasemap(false);
        EXPECT_EQ(splats().IsEmptyAlphamap(1), c.sharesAgain);
        std::vector<ColorRGBA32> read(16 * 16);
        ASSERT_TRUE(alphamap.GetPixels32(0, read.data(), int32_t(read.size())));
        for (const ColorRGBA32& p : read)
            ASSERT_TRUE(SameColor(p, c.written)) << int(p.r) << " " << int(p.g) << " " << int(p.b) << " " << int(p.a);
        // The other made ones still share the record and read as zeros.
        if (splats().m_AlphaTextures.size() > 2)
        {
            EXPECT_TRUE(splats().IsEmptyAlphamap(2));
        }
        splats().m_AlphamapResolution = 16;
    }
}
} // namespace splatdatabasetests
