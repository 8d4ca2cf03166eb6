// What a terrain's splat layers hold on the device (a recording device that keeps every uploaded
// texture, so its bytes are what a real device would hold): an alphamap that holds nothing is drawn
// with the one small zero texture and has no device texture of its own, so a 2.6 KB terrain stating
// 32 layers at 2048 holds what its one non-empty alphamap and its base maps need; real painted
// layers hold what they need and are drawn as themselves; a write after the first frame gives the
// written alphamap its device texture at the next update, and one a reload gave an empty alphamap
// is given back.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/terrain/SplatMaterials.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/RecordingDeviceSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace splatdevicecosttests
{
int32_t Id(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

class SplatDeviceCostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        device = terraintestsupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        device->SetRecording(false);
        InitializeBuiltinTextures();
        mapper = terraintestsupport::InstallSplatShaders(names, "Test/Cost", objects);
    }
    void TearDown() override
    {
        terraintestsupport::DestroyObjects(objects);
        if (mapper != nullptr)
        {
            SetManagerPtr(kScriptMapperSlot, nullptr);
            DeleteObject(mapper);
        }
        ResetBuiltinTexturesForTests();
        terraintestsupport::RemoveRecordingDevice();
    }
    // A painted alphamap as an editor saves one: mip maps, readable, weights that vary over the
    // terrain (a ramp across x shared between its four layers, different for each alphamap).
    Texture2D* MakePaintedAlphamap(int32_t size, int index)
    {
        Texture2D* texture =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        objects.push_back(texture->GetInstanceID());
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(size, size, kTexFormatARGB32, kTextureCreateMipMaps, 1, -1, 0));
        std::vector<ColorRGBA32> pixels(size_t(size) * size_t(size));
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
            {
                const uint8_t a = uint8_t((x * 255) / (size - 1)), b = uint8_t(255 - a);
                pixels[size_t(y) * size_t(size) + size_t(x)] =
                    (index + y) % 2 == 0 ? ColorRGBA32(a, b, 0, 0) : ColorRGBA32(0, 0, a, b);
            }
        texture->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        texture->SetWrapMode(1);
        texture->Apply(true, false);
        return texture;
    }

    // A terrain data made in code stating `layers` splats of `splat` at the given alphamap and
    // base-map resolutions, loaded (its missing alphamaps made, its base maps computed).
    TerrainData* MakeStatedTerrain(size_t layers, int32_t alphamapResolution, int32_t baseMapResolution, int32_t splat)
    {
        TerrainData* data = static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        SplatDatabase& splats = data->GetSplatDatabase();
        splats.m_Splats.resize_initialized(layers);
        for (SplatPrototype& prototype : splats.m_Splats)
        {
            prototype.texture = splat;
            prototype.tileSize = Vector2f(16, 16);
        }
        splats.m_AlphamapResolution = alphamapResolution;
        splats.m_BaseMapResolution = baseMapResolution;
        data->GetHeightmap().m_Levels = 0;
        data->GetHeightmap().EnsureResolution();
        data->PostLoad(0);
        return data;
    }

    RecordingGfxDevice* device = nullptr;
    ScriptMapper* mapper = nullptr;
    TerrainShaderNames names;
    std::vector<int32_t> objects;
};

TEST_F(SplatDeviceCostTest, AStatedLayerThatHoldsNothingHoldsNoDeviceTexture)
{
    struct Case
    {
        const char* what;
        size_t layers;
        size_t given;      // painted alphamaps given at the front; the rest are made at the load
        size_t heldByMaps; // alphamaps with a device texture of their own
    };
    const Case cases[] = {
        {"32 stated layers, nothing given (as the 2.6 KB terrain)", 32, 0, 1},
        {"8 real painted layers", 8, 2, 2},
        {"1 layer, nothing given", 1, 0, 1},
        {"32 real painted layers", 32, 8, 8},
        {"12 layers, the first alphamap painted", 12, 1, 1},
    };
    const int32_t size = 2048;
    const uint64_t alphamapBytes = ComputeTextureSize(size, size, kTexFormatARGB32);
    const uint64_t baseMapBytes =
        ComputeTextureSize(size, size, kTexFormatRGBA32) + ComputeTextureSize(size / 4, size / 4, kTexFormatRGBA32);
    const int32_t control = Id("_Control");
    Texture2D* grass =
        terraintestsupport::MakeTexture(4, 4, std::vector<ColorRGBA32>(16, ColorRGBA32(90, 140, 60, 255)), "grass");
    objects.push_back(grass->GetInstanceID());
    const int32_t splatTexture = grass->GetInstanceID();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t maps = (c.layers + 3) / 4;
        TerrainData* written = static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        written->GetSplatDatabase().m_Splats.resize_initialized(c.layers);
        for (SplatPrototype& splat : written->GetSplatDatabase().m_Splats)
        {
            splat.texture = splatTexture;
            splat.tileSize = Vector2f(16, 16);
        }
        written->GetSplatDatabase().m_AlphamapResolution = size;
        written->GetSplatDatabase().m_BaseMapResolution = size;
        written->GetHeightmap().m_Levels = 0;
        written->GetHeightmap().EnsureResolution();
        std::vector<Texture2D*> given;
        for (size_t i = 0; i < c.given; ++i)
        {
            given.push_back(MakePaintedAlphamap(size, int(i)));
            terrainfields::Texture2DReference reference;
            reference.instanceID = given.back()->GetInstanceID();
            written->GetSplatDatabase().m_AlphaTextures.push_back(reference);
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*written, bytes);
        DeleteObject(written);

        const uint64_t before = device->GetTextureBytes();
        TerrainData* loaded = static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        ReadObjectFromBuffer(*loaded, bytes);
        SplatDatabase& splats = loaded->GetSplatDatabase();
        splats.PostLoad();
        ASSERT_EQ(splats.m_AlphaTextures.size(), maps);
        // The given alphamaps were on the device before the load: count them with the made ones.
        const uint64_t loadedBytes = device->GetTextureBytes() - before + c.given * alphamapBytes;
        EXPECT_EQ(loadedBytes, c.heldByMaps * alphamapBytes + baseMapBytes) << "the load sends no empty alphamap";
        SplatMaterials set;
        set.Update(loaded, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
        const uint64_t held = device->GetTextureBytes() - before + c.given * alphamapBytes;
        std::printf("[ cost     ] %s: %.1f MB on the device (%zu of %zu alphamaps)\n", c.what, double(held) / 1e6,
                    c.heldByMaps, maps);
        EXPECT_EQ(held, c.heldByMaps * alphamapBytes + baseMapBytes);

        // Every pass draws: a non-empty alphamap as itself, on the device; an empty one with the zero
        // texture.
        dynamic_array<Material*> passes(kMemTempAlloc);
        set.CollectPassMaterials(passes);
        ASSERT_EQ(passes.size(), maps);
        std::vector<Texture2D*> alphamaps;
        size_t drawnAsThemselves = 0;
        for (size_t i = 0; i < maps; ++i)
        {
            SCOPED_TRACE(i);
            alphamaps.push_back(
                static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_AlphaTextures[i].instanceID)));
            ASSERT_NE(alphamaps[i], nullptr);
            Texture* bound = passes[i]->GetTexture(control);
            ASSERT_NE(bound, nullptr);
            EXPECT_NE(device->FindTexture(bound->GetTextureID()), nullptr) << "what a pass binds is on the device";
            const bool empty = i >= std::max<size_t>(c.given, 1);
            EXPECT_EQ(splats.IsEmptyAlphamap(i), empty);
            EXPECT_EQ(bound, empty ? static_cast<Texture*>(GetBlackTexture()) : static_cast<Texture*>(alphamaps[i]));
            drawnAsThemselves += bound == alphamaps[i] ? 1 : 0;
        }
        EXPECT_EQ(drawnAsThemselves, c.heldByMaps);

        if (c.heldByMaps < maps)
        {
            // A write after the first frame: the written alphamap is drawn as itself from the next
            // update and holds its own device texture; the other empty ones still hold none.
            Texture2D& painted = *alphamaps[c.heldByMaps];
            std::vector<ColorRGBA32> weights(size_t(size) * size_t(size), ColorRGBA32(0, 255, 0, 0));
            painted.SetPixels32(0, weights.data(), int32_t(weights.size()));
            painted.Apply(true, false);
            set.Update(loaded, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
            EXPECT_FALSE(splats.IsEmptyAlphamap(c.heldByMaps));
            EXPECT_EQ(passes[c.heldByMaps]->GetTexture(control), &painted);
            const uint64_t afterPaint = device->GetTextureBytes();
            EXPECT_EQ(afterPaint - before + c.given * alphamapBytes, (c.heldByMaps + 1) * alphamapBytes + baseMapBytes);
            for (size_t i = c.heldByMaps + 1; i < maps; ++i)
                EXPECT_EQ(passes[i]->GetTexture(control), GetBlackTexture()) << i;

            // A reload of every texture (a quality change) sends the empty ones too; the next update
            // gives their device textures back.
            Texture::ReloadAll(true, true, false);
            EXPECT_GT(device->GetTextureBytes(), afterPaint);
            set.Update(loaded, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
            EXPECT_EQ(device->GetTextureBytes(), afterPaint);
            EXPECT_EQ(passes[c.heldByMaps]->GetTexture(control), &painted);

            // Written back to nothing: the next base-map computation (which scans every alphamap)
            // gives it the zero record again, and the next update its device texture.
            std::fill(weights.begin(), weights.end(), ColorRGBA32(0, 0, 0, 0));
            painted.SetPixels32(0, weights.data(), int32_t(weights.size()));
            painted.Apply(true, false);
            splats.SetBasemapDirty();
            splats.RecalculateBasemap(false);
            set.Update(loaded, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
            EXPECT_TRUE(splats.IsEmptyAlphamap(c.heldByMaps));
            EXPECT_EQ(passes[c.heldByMaps]->GetTexture(control), GetBlackTexture());
            EXPECT_EQ(device->GetTextureBytes() - before + c.given * alphamapBytes,
                      c.heldByMaps * alphamapBytes + baseMapBytes);
            // A painted one that still shows a layer keeps its own.
            if (c.given > 0)
            {
                EXPECT_EQ(passes[0]->GetTexture(control), alphamaps[0]);
            }
        }
        set.Reset();
        DeleteObject(loaded);
        for (Texture2D* texture : given)
        {
            objects.erase(std::find(objects.begin(), objects.end(), texture->GetInstanceID()));
            DeleteObject(texture);
        }
        EXPECT_EQ(device->GetTextureBytes(), before - c.given * alphamapBytes) << "the made ones leave the device";
    }
}
} // namespace splatdevicecosttests

namespace splatdevicecosttests
{
// Whatever happened to a made alphamap since the load, every pass binds a control texture that is
// on the device: a texture that is not (a write not yet applied, the alphamaps of another terrain
// data that draws them with the zero texture) is sampled by the OpenGL ES device as its default
// texture, (0, 0, 0, 1), so the fourth layer of the pass would cover the whole terrain. A write not
// yet applied draws what was drawn before it (nothing); one applied draws itself.
TEST_F(SplatDeviceCostTest, EveryPassBindsAControlTextureThatIsOnTheDevice)
{
    const int32_t size = 64;
    const int32_t control = Id("_Control");
    Texture2D* grass =
        terraintestsupport::MakeTexture(4, 4, std::vector<ColorRGBA32>(16, ColorRGBA32(90, 140, 60, 255)), "grass");
    objects.push_back(grass->GetInstanceID());
    auto alphamapOf = [](TerrainData& data, size_t i) {
        return static_cast<Texture2D*>(
            FindObjectInInstanceIDMap(data.GetSplatDatabase().m_AlphaTextures[i].instanceID));
    };
    auto write = [&](Texture2D& alphamap, ColorRGBA32 weight, bool apply)
    {
        std::vector<ColorRGBA32> pixels(size_t(size) * size_t(size), weight);
        alphamap.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        if (apply)
            alphamap.Apply(true, false);
    };
    const ColorRGBA32 layer = ColorRGBA32(0, 0, 0, 255); // the fourth layer of the pass
    struct Case
    {
        const char* what;
        // After the first update of `data`'s set: what the game does (`frame` updates that set
        // again); returns the terrain data whose set is checked (`data` or one made from it).
        std::function<TerrainData*(TerrainData& data, const std::function<void()>& frame)> act;
        bool secondDrawnAsItself; // else with the zero texture
    };
    const Case cases[] = {
        {"a made alphamap written and not applied",
         [&](TerrainData& data, const std::function<void()>&)
         {
             write(*alphamapOf(data, 1), layer, false);
             return &data;
         },
         false},
        {"written, applied, back to nothing and shared again, then written and not applied",
         [&](TerrainData& data, const std::function<void()>& frame)
         {
             write(*alphamapOf(data, 1), layer, true);
             write(*alphamapOf(data, 1), ColorRGBA32(0, 0, 0, 0), true);
             data.GetSplatDatabase().SetBasemapDirty();
             data.GetSplatDatabase().RecalculateBasemap(false);
             EXPECT_TRUE(data.GetSplatDatabase().IsEmptyAlphamap(1));
             frame(); // which gives its device texture back
             EXPECT_FALSE(alphamapOf(data, 1)->IsUploaded());
             write(*alphamapOf(data, 1), layer, false);
             return &data;
         },
         false},
        {"painted, back to nothing, painted again and applied",
         [&](TerrainData& data, const std::function<void()>&)
         {
             write(*alphamapOf(data, 1), layer, true);
             write(*alphamapOf(data, 1), ColorRGBA32(0, 0, 0, 0), true);
             data.GetSplatDatabase().SetBasemapDirty();
             data.GetSplatDatabase().RecalculateBasemap(false);
             write(*alphamapOf(data, 1), layer, true);
             return &data;
         },
         true},
        {"a clone of the terrain data (its alphamaps are the source's)",
         [&](TerrainData& data, const std::function<void()>&)
         {
             Object* clone = CloneObject(data);
             EXPECT_NE(clone, nullptr);
             return clone != nullptr ? static_cast<TerrainData*>(clone) : &data;
         },
         false},
        {"a clone, after a reload of every texture sent the source's empty alphamaps",
         [&](TerrainData& data, const std::function<void()>&)
         {
             Object* clone = CloneObject(data);
             EXPECT_NE(clone, nullptr);
             Texture::ReloadAll(true, true, false);
             EXPECT_TRUE(alphamapOf(data, 1)->IsUploaded());
             return clone != nullptr ? static_cast<TerrainData*>(clone) : &data;
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TerrainData* data = MakeStatedTerrain(12, size, size, grass->GetInstanceID());
        SplatMaterials first;
        first.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
        TerrainData* drawn = c.act(*data, [&] { first.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f); });
        SplatMaterials set;
        for (int frame = 0; frame < 2; ++frame)
        {
            SCOPED_TRACE(frame);
            // The checked set first, as a terrain culled before the source's is.
            set.Update(drawn, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
            first.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
            dynamic_array<Material*> passes(kMemTempAlloc);
            set.CollectPassMaterials(passes);
            ASSERT_EQ(passes.size(), 3u);
            for (size_t i = 0; i < passes.size(); ++i)
            {
                SCOPED_TRACE(i);
                Texture* bound = passes[i]->GetTexture(control);
                ASSERT_NE(bound, nullptr);
                EXPECT_NE(device->FindTexture(bound->GetTextureID()), nullptr) << "what a pass binds is on the device";
                const bool itself = i == 0 || (i == 1 && c.secondDrawnAsItself);
                EXPECT_EQ(bound, itself ? static_cast<Texture*>(alphamapOf(*drawn, i))
                                        : static_cast<Texture*>(GetBlackTexture()));
            }
        }
        set.Reset();
        first.Reset();
        if (drawn != data)
            DeleteObject(drawn);
        DeleteObject(data);
    }
}
} // namespace splatdevicecosttests

namespace splatdevicecosttests
{
// A made alphamap that ends up holding nothing by the game's hand without a base-map computation
// (applied without a write, which rebuilds its mip maps on a copy of its own; or written with
// zeros) holds nothing again from the next update: no pixels of its own, no device texture, drawn
// with the zero texture. One written with a layer keeps both and is drawn as itself.
TEST_F(SplatDeviceCostTest, AMadeAlphamapThatHoldsNothingAgainHoldsNothingFromTheNextUpdate)
{
    const int32_t size = 256;
    const int32_t control = Id("_Control");
    Texture2D* grass =
        terraintestsupport::MakeTexture(4, 4, std::vector<ColorRGBA32>(16, ColorRGBA32(90, 140, 60, 255)), "grass");
    objects.push_back(grass->GetInstanceID());
    struct Case
    {
        const char* what;
        bool write;
        ColorRGBA32 weight;
        bool updateMipMaps;
        bool holdsNothing;
    };
    const Case cases[] = {
        {"applied without a write, mip maps rebuilt", false, ColorRGBA32(0, 0, 0, 0), true, true},
        {"applied without a write, mip maps kept", false, ColorRGBA32(0, 0, 0, 0), false, true},
        {"written with zeros and applied", true, ColorRGBA32(0, 0, 0, 0), true, true},
        {"written with a layer and applied", true, ColorRGBA32(0, 0, 1, 0), true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TerrainData* data = MakeStatedTerrain(12, size, size, grass->GetInstanceID());
        SplatDatabase& splats = data->GetSplatDatabase();
        SplatMaterials set;
        set.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
        const uint64_t before = device->GetTextureBytes();
        Texture2D& alphamap = *static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_AlphaTextures[1].instanceID));
        if (c.write)
        {
            std::vector<ColorRGBA32> pixels(size_t(size) * size_t(size), c.weight);
            alphamap.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        }
        alphamap.Apply(c.updateMipMaps, false);
        for (int frame = 0; frame < 2; ++frame)
        {
            SCOPED_TRACE(frame);
            set.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
            dynamic_array<Material*> passes(kMemTempAlloc);
            set.CollectPassMaterials(passes);
            ASSERT_EQ(passes.size(), 3u);
            EXPECT_EQ(splats.IsEmptyAlphamap(1), c.holdsNothing);
            EXPECT_EQ(device->GetTextureBytes() - before,
                      c.holdsNothing ? 0 : ComputeTextureSize(size, size, kTexFormatARGB32));
            EXPECT_EQ(passes[1]->GetTexture(control),
                      c.holdsNothing ? static_cast<Texture*>(GetBlackTexture()) : static_cast<Texture*>(&alphamap));
            EXPECT_TRUE(splats.IsEmptyAlphamap(2));
        }
        std::vector<ColorRGBA32> read(size_t(size) * size_t(size));
        ASSERT_TRUE(alphamap.GetPixels32(0, read.data(), int32_t(read.size())));
        EXPECT_EQ(std::count_if(read.begin(), read.end(), [&](const ColorRGBA32& p) { return !(p == c.weight); }), 0);
        set.Reset();
        DeleteObject(data);
    }
}
} // namespace splatdevicecosttests

namespace splatdevicecosttests
{
// The stated layers that hold nothing cost one zero record for the process at each alphamap
// resolution, not one per terrain data: many terrains at once (a scene of tiles) share it, and
// when the last of them goes nothing holds it any more.
TEST_F(SplatDeviceCostTest, TerrainDatasAtOneResolutionShareOneZeroRecord)
{
    Texture2D* grass =
        terraintestsupport::MakeTexture(4, 4, std::vector<ColorRGBA32>(16, ColorRGBA32(90, 140, 60, 255)), "grass");
    objects.push_back(grass->GetInstanceID());
    struct Case
    {
        int32_t resolution;
        size_t layers;
        size_t terrains;
    };
    const Case cases[] = {{96, 32, 8}, {160, 8, 2}, {96, 5, 1}};
    // The device gives back pixel records through the texture module's hook, which the graphics
    // tests before may have taken away: without it a destroyed texture keeps its record.
    const GfxModuleHooks hooks = GetGfxModuleHooks();
    GfxModuleHooks releasing = hooks;
    if (releasing.releaseSharedTextureData == nullptr)
        releasing.releaseSharedTextureData = [](SharedTextureData* data)
        { static_cast<TextureImageData*>(data)->Release(); };
    SetGfxModuleHooks(releasing);
    const size_t before = SplatDatabase::CountZeroRecords();
    std::vector<TerrainData*> terrains;
    std::vector<std::vector<const TextureImageData*>> records(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k)
        for (size_t t = 0; t < cases[k].terrains; ++t)
        {
            TerrainData* data = MakeStatedTerrain(cases[k].layers, cases[k].resolution, 16, grass->GetInstanceID());
            terrains.push_back(data);
            SplatDatabase& splats = data->GetSplatDatabase();
            for (size_t i = 1; i < splats.m_AlphaTextures.size(); ++i)
            {
                EXPECT_TRUE(splats.IsEmptyAlphamap(i));
                records[k].push_back(
                    static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_AlphaTextures[i].instanceID))
                        ->GetImageData());
            }
        }
    std::vector<const TextureImageData*> held;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        SCOPED_TRACE(k);
        ASSERT_FALSE(records[k].empty());
        EXPECT_EQ(std::count(records[k].begin(), records[k].end(), records[k][0]), std::ptrdiff_t(records[k].size()))
            << "one zero record at " << cases[k].resolution;
        EXPECT_EQ(records[k][0], records[cases[k].resolution == 96 ? 0 : 1][0]);
        if (std::find(held.begin(), held.end(), records[k][0]) == held.end())
            held.push_back(records[k][0]);
    }
    EXPECT_EQ(held.size(), 2u) << "one record for each resolution";
    EXPECT_EQ(SplatDatabase::CountZeroRecords(), before + 2);
    for (TerrainData* data : terrains)
        DeleteObject(data);
    EXPECT_EQ(SplatDatabase::CountZeroRecords(), before) << "nothing holds them once the terrains are gone";
    SetGfxModuleHooks(hooks);
}
} // namespace splatdevicecosttests
