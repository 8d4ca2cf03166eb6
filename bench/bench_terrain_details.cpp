// Detail patch meshes: every patch of a 16 x 16 grid (8 x 8 cells, two grass quads per cell) built
// into a mesh at densities 1 and 0.5 through DetailDatabase::BuildPatchMesh, against a minimal hand
// loop doing the same per-cell seeding, dithered counts, placement on the heightmap, noise tint and
// rotation into plain position, colour and index arrays, in the same run. The hand loop also
// writes the ground normals and both uv sets the mesh carries, so both produce the same data.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/terrain/DetailDatabase.h"
#include "engine/terrain/TerrainData.h"

namespace
{
constexpr int kPatches = 16, kSamples = 8;

struct World
{
    TerrainData* data = nullptr;
    World()
    {
        InitializeObjectModelRuntime();
        RegisterMeshClass();
        TerrainData::RegisterClassImplementation();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        Heightmap& h = data->GetHeightmap();
        h.m_Levels = 4;
        h.m_Heights.clear_dealloc();
        h.EnsureResolution();
        h.m_Scale = Vector3f(1.0f, 30.0f, 1.0f);
        for (int x = 0; x < h.m_Width; ++x)
            for (int z = 0; z < h.m_Height; ++z)
                h.SetSample(x, z, int16_t(12000 + 8000 * std::sin(x * 0.05) * std::cos(z * 0.04)));
        h.RefreshPatches(0, 0, h.m_Width, h.m_Height);
        DetailDatabase& db = data->GetDetailDatabase();
        DetailPrototype p;
        p.renderMode = 2;
        const Vector3f corners[4] = {{-0.5f, 0.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
        for (const Vector3f& c : corners)
        {
            p.vertices.push_back(c);
            p.normals.push_back(Vector3f(0.0f, 0.0f, -1.0f));
            p.uvs.push_back(Vector2f(c.x + 0.5f, c.y));
            p.colors.push_back(ColorRGBA32(255, 255, 255, 255));
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            p.triangles.push_back(i);
        db.m_DetailPrototypes.push_back(p);
        db.m_PatchCount = kPatches;
        db.m_PatchSamples = kSamples;
        db.m_Patches.resize(size_t(kPatches) * kPatches);
        for (DetailPatch& patch : db.m_Patches)
        {
            patch.layerIndices.push_back(0);
            patch.numberOfObjects.resize_initialized(size_t(kSamples) * kSamples, 2);
        }
    }
};
World& GetWorld()
{
    static World world;
    return world;
}

void BM_BuildPatchMeshes(benchmark::State& state)
{
    World& w = GetWorld();
    const float density = float(state.range(0)) / 100.0f;
    DetailDatabase& db = w.data->GetDetailDatabase();
    const Vector3f size = w.data->GetHeightmap().GetSize();
    for (auto _ : state)
    {
        for (int pz = 0; pz < kPatches; ++pz)
            for (int px = 0; px < kPatches; ++px)
            {
                Mesh* mesh = db.BuildPatchMesh(px, pz, size, 2, density);
                benchmark::DoNotOptimize(mesh);
                DeleteObject(mesh);
            }
    }
}

// The generator, the dither and the instance loop written out over plain arrays.
struct Xorshift
{
    uint32_t x, y, z, w;
    void Seed(uint32_t s)
    {
        x = s;
        y = 1812433253u * x + 1u;
        z = 1812433253u * y + 1u;
        w = 1812433253u * z + 1u;
    }
    float Unit()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return float(w & 0x7FFFFFu) / 8388607.0f;
    }
};
constexpr uint8_t kBayer[8][8] = {{1, 49, 13, 61, 4, 52, 16, 64},  {33, 17, 45, 29, 36, 20, 48, 32},
                                  {9, 57, 5, 53, 12, 60, 8, 56},   {41, 25, 37, 21, 44, 28, 40, 24},
                                  {3, 51, 15, 63, 2, 50, 14, 62},  {35, 19, 47, 31, 34, 18, 46, 30},
                                  {11, 59, 7, 55, 10, 58, 6, 54},  {43, 27, 39, 23, 42, 26, 38, 22}};

void BM_HandLoop(benchmark::State& state)
{
    World& w = GetWorld();
    const float density = float(state.range(0)) / 100.0f;
    const DetailDatabase& db = w.data->GetDetailDatabase();
    const Heightmap& h = w.data->GetHeightmap();
    const Vector3f size = h.GetSize();
    const DetailPrototype& p = db.m_DetailPrototypes[0];
    std::vector<Vector3f> positions;
    std::vector<ColorRGBA32> colours;
    std::vector<uint16_t> indices;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uv0, uv1;
    Xorshift random{};
    const float step = 1.0f / float(kPatches * kSamples);
    const auto build = [&](int px, int pz)
    {
                const DetailPatch& patch = db.m_Patches[size_t(px + pz * kPatches)];
                positions.clear();
                colours.clear();
                indices.clear();
                normals.clear();
                uv0.clear();
                uv1.clear();
                for (int r = 0; r < kSamples; ++r)
                    for (int c = 0; c < kSamples; ++c)
                    {
                        const int k = patch.numberOfObjects[size_t(r * kSamples + c)];
                        random.Seed(uint32_t((px * kPatches + pz) * 1013 + r * kSamples + c));
                        const int n = int(float(k) * density + (float(kBayer[c & 7][r & 7]) - 0.5f) / 64.0f);
                        for (int i = 0; i < n; ++i)
                        {
                            const float u = float(px) / kPatches + float(c) * step + random.Unit() * step;
                            const float v = float(pz) / kPatches + float(r) * step + random.Unit() * step;
                            const Vector3f at(u * size.x, h.InterpolateHeight(u, v), v * size.z);
                            const float t =
                                (QuarnEngine::ImprovedPerlinNoise2D(p.noiseSpread * at.x, p.noiseSpread * at.z) + 0.69f) /
                                1.483f;
                            auto byte = [](float f) { return uint8_t(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f)); };
                            const ColorRGBA32 tint(byte(p.healthyColor.r * t + p.dryColor.r * (1 - t)),
                                                   byte(p.healthyColor.g * t + p.dryColor.g * (1 - t)),
                                                   byte(p.healthyColor.b * t + p.dryColor.b * (1 - t)),
                                                   byte(p.healthyColor.a * t + p.dryColor.a * (1 - t)));
                            const float angle = 6.2831855f * random.Unit();
                            const float cs = std::cos(angle), sn = std::sin(angle);
                            const Vector3f ground = h.InterpolateNormal(u, v);
                            const float width = p.minWidth * (1 - t) + p.maxWidth * t;
                            const float tall = p.minHeight * (1 - t) + p.maxHeight * t;
                            const uint16_t base = uint16_t(positions.size());
                            for (size_t j = 0; j < p.vertices.size(); ++j)
                            {
                                const Vector3f& s = p.vertices[j];
                                const float sx = s.x * width, sz = s.z * width;
                                positions.push_back(Vector3f(at.x + sx * cs + sz * sn, at.y + s.y * tall, at.z + sz * cs - sx * sn));
                                colours.push_back(ColorRGBA32(uint8_t(((tint.r + 1u) * p.colors[j].r) >> 8),
                                                              uint8_t(((tint.g + 1u) * p.colors[j].g) >> 8),
                                                              uint8_t(((tint.b + 1u) * p.colors[j].b) >> 8),
                                                              uint8_t(((tint.a + 1u) * p.colors[j].a) >> 8)));
                                normals.push_back(ground);
                                uv0.push_back(p.uvs[j]);
                                uv1.push_back(Vector2f(u, v));
                            }
                            for (uint16_t index : p.triangles)
                                indices.push_back(uint16_t(index + base));
                        }
                    }
    };
    // Same work: every patch must come out as the engine's mesh.
    DetailDatabase& engine = w.data->GetDetailDatabase();
    for (int pz = 0; pz < kPatches; ++pz)
        for (int px = 0; px < kPatches; ++px)
        {
            build(px, pz);
            Mesh* mesh = engine.BuildPatchMesh(px, pz, size, 2, density);
            const size_t count = mesh != nullptr ? mesh->GetVertexCount() : 0;
            std::vector<Vector3f> theirPositions(count);
            std::vector<ColorRGBA32> theirColours(count);
            dynamic_array<int32_t> theirIndices;
            if (mesh != nullptr)
            {
                mesh->ExtractVertexArray(theirPositions.data());
                mesh->ExtractColorArray(theirColours.data());
                mesh->GetTriangles(theirIndices);
                DeleteObject(mesh);
            }
            bool same = count == positions.size() && theirIndices.size() == indices.size();
            for (size_t i = 0; same && i < count; ++i)
                same = std::fabs(theirPositions[i].x - positions[i].x) <= 1e-4f &&
                       std::fabs(theirPositions[i].y - positions[i].y) <= 1e-4f &&
                       std::fabs(theirPositions[i].z - positions[i].z) <= 1e-4f &&
                       std::memcmp(&theirColours[i], &colours[i], sizeof(ColorRGBA32)) == 0;
            for (size_t i = 0; same && i < indices.size(); ++i)
                same = theirIndices[i] == int32_t(indices[i]);
            if (!same)
            {
                state.SkipWithError("the hand loop's patch differs from the engine's mesh");
                return;
            }
        }
    for (auto _ : state)
    {
        for (int pz = 0; pz < kPatches; ++pz)
            for (int px = 0; px < kPatches; ++px)
            {
                build(px, pz);
                benchmark::DoNotOptimize(positions.data());
                benchmark::DoNotOptimize(colours.data());
                benchmark::DoNotOptimize(indices.data());
            }
    }
}
} // namespace

BENCHMARK(BM_BuildPatchMeshes)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandLoop)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
