// The CPU base map: four 512 x 512 splat textures blended into a 1024 x 1024 base map (and its
// metallic map) by one 512 x 512 alphamap, in gamma and in linear space, through
// SplatDatabase::RecalculateBasemap, against a minimal hand loop blending the same pixels (same
// mip level, same fixed-point steps) into the same textures and rebuilding the same mip chains
// (its base map checked equal to the engine's before timing).
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/terrain/TerrainData.h"

namespace bench_terrain_basemap
{
constexpr int kSplatSize = 512;
constexpr int kBaseSize = 1024;
constexpr float kTile = 64.0f;

PlayerSettings* g_Settings = nullptr;

void Start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    RegisterTextureClasses();
    TerrainData::RegisterClassImplementation();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    g_Settings = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
    SetManagerPtr(kPlayerSettingsSlot, g_Settings);
}

Texture2D* MakeTexture(int size, bool mips, uint32_t seed, int32_t colorSpace)
{
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    texture->InitTexture(size, size, kTexFormatRGBA32, mips ? kTextureCreateMipMaps : 0, 1, -1, 0);
    std::vector<ColorRGBA32> pixels(size_t(size) * size);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const uint32_t v = uint32_t(i) * 2654435761u + seed;
        pixels[i] = ColorRGBA32(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), 255);
    }
    texture->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
    texture->SetStoredColorSpaceNoApply(colorSpace);
    texture->Apply(mips, false);
    return texture;
}

// A terrain of 1024 x 1024 with four splats tiled every 64 units and one alphamap.
TerrainData* MakeTerrain(bool linear)
{
    Start();
    g_Settings->m_ActiveColorSpace = linear ? 1 : 0;
    TerrainData* data =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    Heightmap& map = data->GetHeightmap();
    map.m_Levels = 6;
    map.EnsureResolution();
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.m_BaseMapResolution = kBaseSize;
    splats.m_AlphamapResolution = kSplatSize;
    splats.m_MaterialRequiresSmoothness = false;
    for (int s = 0; s < 4; ++s)
    {
        SplatPrototype splat;
        splat.texture = MakeTexture(kSplatSize, true, uint32_t(s) * 977u, linear ? 1 : 0)->GetInstanceID();
        splat.tileSize = Vector2f(kTile, kTile);
        splat.specularMetallic = Vector4f(0.2f * s, 0.1f, 0.3f, 0.25f * s);
        splats.m_Splats.push_back(splat);
    }
    terrainfields::Texture2DReference alphamap;
    alphamap.instanceID = MakeTexture(kSplatSize, false, 12345u, 0)->GetInstanceID();
    splats.m_AlphaTextures.push_back(alphamap);
    return data;
}

void Destroy(TerrainData* data)
{
    SplatDatabase& splats = data->GetSplatDatabase();
    std::vector<int32_t> ids;
    for (const SplatPrototype& s : splats.m_Splats)
        ids.push_back(s.texture);
    ids.push_back(splats.m_AlphaTextures[0].instanceID);
    DeleteObject(data);
    for (int32_t id : ids)
        DeleteObject(FindObjectInInstanceIDMap(id));
}

void BM_RecalculateBasemap(benchmark::State& state)
{
    TerrainData* data = MakeTerrain(state.range(0) != 0);
    for (auto _ : state)
    {
        data->GetSplatDatabase().RecalculateBasemap(false);
        benchmark::DoNotOptimize(data->GetSplatDatabase().GetMetallicBasemap());
    }
    Destroy(data);
}
BENCHMARK(BM_RecalculateBasemap)->Arg(0)->Arg(1)->ArgNames({"linear"})->Unit(benchmark::kMillisecond);

// The same pixels blended by hand: the splats' mip 3 (64 x 64: 16 tiles over 1024 texels), read
// each pass, power-of-two wrapping by mask, one weight texel per two base texels.
void BM_HandLoop(benchmark::State& state)
{
    const bool linear = state.range(0) != 0;
    TerrainData* data = MakeTerrain(linear);
    SplatDatabase& splats = data->GetSplatDatabase();
    Texture2D* base = MakeTexture(kBaseSize, true, 1u, 0);
    Texture2D* metallic = MakeTexture(kBaseSize / 4, true, 2u, 0);
    Texture2D* alpha = static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_AlphaTextures[0].instanceID));
    const int mipSize = 64;
    const uint32_t step = uint32_t(16.0 * mipSize / kBaseSize * 65536.0), mask = uint32_t(mipSize) * 65536u - 1u;
    std::vector<ColorRGBA32> sources[4];
    std::vector<ColorRGBA32> weights(size_t(kSplatSize) * kSplatSize);
    ImageReference image;
    const auto blend = [&]
    {
        for (int s = 0; s < 4; ++s)
        {
            Texture2D* t = static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_Splats[s].texture));
            sources[s].resize(size_t(mipSize) * mipSize);
            t->GetPixels32(3, sources[s].data(), int32_t(sources[s].size()));
        }
        alpha->GetPixels32(0, weights.data(), int32_t(weights.size()));
        base->GetWriteImageReference(image, 0, 0);
        for (int y = 0; y < kBaseSize; ++y)
        {
            ColorRGBA32* row = reinterpret_cast<ColorRGBA32*>(image.GetRowPtr(y));
            const uint32_t zp = ((step / 2 + uint32_t(y) * step) & mask) >> 16;
            const ColorRGBA32* w = weights.data() + size_t(y / 2) * kSplatSize;
            uint32_t xp = step / 2;
            for (int x = 0; x < kBaseSize; ++x, xp = (xp + step) & mask)
            {
                const ColorRGBA32& wt = w[x / 2];
                const uint8_t ws[4] = {wt.r, wt.g, wt.b, wt.a};
                const size_t texel = size_t(zp) * mipSize + (xp >> 16);
                if (linear)
                {
                    float sum[4] = {0, 0, 0, 0};
                    for (int s = 0; s < 4; ++s)
                    {
                        const ColorRGBA32& c = sources[s][texel];
                        const float f = ws[s] * (1.0f / 255.0f);
                        const float ch[4] = {c.r * (1.0f / 255.0f), c.g * (1.0f / 255.0f), c.b * (1.0f / 255.0f),
                                             c.a * (1.0f / 255.0f)};
                        for (int k = 0; k < 4; ++k)
                            sum[k] += f * ch[k] * ch[k];
                    }
                    // Four weights can sum past one: the channel saturates.
                    uint8_t out[4];
                    for (int k = 0; k < 4; ++k)
                        out[k] = uint8_t(std::min(255.0f, std::sqrt(sum[k]) * 255.0f));
                    row[x] = ColorRGBA32(out[0], out[1], out[2], out[3]);
                }
                else
                {
                    uint32_t sum[4] = {0, 0, 0, 0};
                    for (int s = 0; s < 4; ++s)
                    {
                        const ColorRGBA32& c = sources[s][texel];
                        sum[0] += (uint32_t(c.r) * ws[s]) >> 8;
                        sum[1] += (uint32_t(c.g) * ws[s]) >> 8;
                        sum[2] += (uint32_t(c.b) * ws[s]) >> 8;
                        sum[3] += (uint32_t(c.a) * ws[s]) >> 8;
                    }
                    row[x] = ColorRGBA32(uint8_t(std::min(255u, sum[0])), uint8_t(std::min(255u, sum[1])),
                                         uint8_t(std::min(255u, sum[2])), uint8_t(std::min(255u, sum[3])));
                }
            }
        }
        // The 256 x 256 metallic map: per splat colour times its weight.
        ImageReference m;
        metallic->GetWriteImageReference(m, 0, 0);
        for (int y = 0; y < kBaseSize / 4; ++y)
        {
            ColorRGBA32* row = reinterpret_cast<ColorRGBA32*>(m.GetRowPtr(y));
            const ColorRGBA32* w = weights.data() + size_t(y * 2) * kSplatSize;
            for (int x = 0; x < kBaseSize / 4; ++x)
            {
                const ColorRGBA32& wt = w[x * 2];
                const uint8_t ws[4] = {wt.r, wt.g, wt.b, wt.a};
                uint32_t v = 0;
                for (int s = 0; s < 4; ++s)
                    v += (uint32_t(64 * s) * ws[s]) >> 8;
                row[x] = ColorRGBA32(uint8_t(v), uint8_t(v), uint8_t(v), 255);
            }
        }
        base->RebuildMipMap();
        metallic->RebuildMipMap();
    };
    // Same work: the blended pixels must be the engine's.
    splats.RecalculateBasemap(false);
    blend();
    std::vector<ColorRGBA32> mine(size_t(kBaseSize) * kBaseSize), engine(mine.size());
    base->GetPixels32(0, mine.data(), int32_t(mine.size()));
    splats.GetBasemap()->GetPixels32(0, engine.data(), int32_t(engine.size()));
    if (std::memcmp(mine.data(), engine.data(), mine.size() * sizeof(ColorRGBA32)) != 0)
        state.SkipWithError("the hand loop's pixels differ from the engine's");
    for (auto _ : state)
    {
        blend();
        benchmark::DoNotOptimize(image.GetImageData());
    }
    DeleteObject(base);
    DeleteObject(metallic);
    Destroy(data);
}
BENCHMARK(BM_HandLoop)->Arg(0)->Arg(1)->ArgNames({"linear"})->Unit(benchmark::kMillisecond);
} // namespace bench_terrain_basemap

BENCHMARK_MAIN();
