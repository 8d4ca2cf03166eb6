#include "tools/sample/SampleGI.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/gi/GIDataFiles.h"
#include "engine/lighting/gi/GIDataStore.h"
#include "platform/gikit/GiBuild.h"

namespace samplecontent
{
const char kSampleGIFolder[] = "Assets/Scenes/GI/Start";

Hash128 SampleGISystemHash()
{
    return Hash128(0x5a3c0f0e0d0c0b0aull, 0x0102030405060708ull);
}

Hash128 SampleGIInputSystemHash()
{
    return Hash128(0x6b4d1f1e1d1c1b1aull, 0x1112131415161718ull);
}

Hash128 SampleGIProbeSetHash()
{
    return Hash128(0x7c5e2f2e2d2c2b2aull, 0x2122232425262728ull);
}

Hash128 SampleGIFloorInstanceHash()
{
    return Hash128(0x9e7a4f4e4d4c4b4aull, 0x4142434445464748ull);
}

Hash128 SampleGICeilingInstanceHash()
{
    return Hash128(0xaf8b5f5e5d5c5b5aull, 0x5152535455565758ull);
}

namespace samplegi_detail
{
Geo::GeoGuid Guid(const Hash128& h)
{
    return Geo::GeoGuid{h.hashData.u64[0], h.hashData.u64[1]};
}

bool WriteGIFile(const std::string& folder, const Hash128& hash, GIDataKind kind, const std::vector<uint8_t>& bytes)
{
    std::string name = MakeGIDataFileName(hash, GetGIDataExtension(kind)).c_str();
    std::error_code ec;
    std::filesystem::create_directories(folder + "/" + name.substr(0, 2), ec);
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

template <typename T, typename W>
std::vector<uint8_t> Bytes(const T& object, W write)
{
    Geo::MemoryStream s;
    if (!write(object, s))
        return {};
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}
} // namespace samplegi_detail

bool WriteSampleGIData(const std::string& data)
{
    namespace d = samplegi_detail;
    const std::string folder = data + "/" + kSampleGIFolder;
    // A warm floor at y = 0 facing up and a white ceiling 2 above it facing down, 4 x 4 points each,
    // side by side in an 8 x 4 output.
    Enlighten::QuadDesc quads[2] = {
        {{-2, 0, -2}, {0, 0, 4}, {4, 0, 0}, {0.9f, 0.5f, 0.3f}, {0, 0, 0}, 4, 4, 0, 0},
        {{-2, 2, -2}, {4, 0, 0}, {0, 0, 4}, {0.8f, 0.8f, 0.8f}, {0, 0, 0}, 4, 4, 4, 0},
    };
    const Geo::GeoGuid guid = d::Guid(SampleGIInputSystemHash());
    const Enlighten::MaterialGuids materials[2] = {
        {d::Guid(SampleGIFloorInstanceHash()), guid, Enlighten::kAnyGuid, Enlighten::kAnyGuid},
        {d::Guid(SampleGICeilingInstanceHash()), guid, Enlighten::kAnyGuid, Enlighten::kAnyGuid},
    };
    Enlighten::BuiltSystem system;
    if (!Enlighten::BuildQuadSystem(guid, quads, 2, 8, 4, system, materials))
        return false;
    const float probes[6] = {0.0f, 0.7f, 0.0f, 0.0f, 1.3f, 0.0f};
    Enlighten::RadProbeSetCore* probeSet = Enlighten::BuildProbeSet(
        Geo::GeoGuid{SampleGIProbeSetHash().hashData.u64[0], SampleGIProbeSetHash().hashData.u64[1]}, system, probes, 2);
    Geo::GeoRGBXTexture* rgbx = Geo::GeoRGBXTexture::Create();
    bool ok = probeSet != nullptr && rgbx != nullptr && rgbx->Resize(8, 4);
    if (ok)
    {
        // The albedo image's texels, and the chart id of every texel (one chart per quad).
        for (uint32_t t = 0; t < 32; ++t)
            rgbx->GetTexels()[t] = (t % 8) < 4 ? 0xFF4D80E6u : 0xFFCCCCCCu;
        std::vector<uint8_t> grid(8 + 32 * 4);
        int32_t size[2] = {8, 4};
        std::memcpy(grid.data(), size, 8);
        for (int32_t t = 0; t < 32; ++t)
        {
            int32_t chart = (t % 8) < 4 ? 1 : 2;
            std::memcpy(grid.data() + 8 + t * 4, &chart, 4);
        }
        std::vector<uint8_t> positions(4 + 2 * 16, 0);
        positions[0] = 2;
        for (int p = 0; p < 2; ++p)
        {
            float xyzw[4] = {probes[p * 3], probes[p * 3 + 1], probes[p * 3 + 2], 1.0f};
            std::memcpy(positions.data() + 4 + p * 16, xyzw, 16);
        }
        const Hash128 s = SampleGISystemHash();
        ok = d::WriteGIFile(folder, s, kGIInputWorkspace, d::Bytes(*system.workspace, Enlighten::WriteInputWorkspace)) &&
             d::WriteGIFile(folder, s, kGIVisibility, d::Bytes(*system.visibility, Enlighten::WriteVisibilityData)) &&
             d::WriteGIFile(folder, s, kGISystemCore, d::Bytes(*system.core, Enlighten::WriteRadSystemCore)) &&
             d::WriteGIFile(folder, s, kGIMaterialData, d::Bytes(*system.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData)) &&
             d::WriteGIFile(folder, s, kGIRGBXTexture, d::Bytes(*rgbx, [](const Geo::GeoRGBXTexture& t, Geo::IGeoStream& st) { return t.Write(st); })) &&
             d::WriteGIFile(folder, s, kGITexelGrid, grid) &&
             d::WriteGIFile(folder, SampleGIProbeSetHash(), kGIProbeSetCore, d::Bytes(*probeSet, Enlighten::WriteRadProbeSetCore)) &&
             d::WriteGIFile(folder, SampleGIProbeSetHash(), kGIProbePositions, positions);
    }
    if (rgbx != nullptr)
        rgbx->Release();
    if (probeSet != nullptr)
        probeSet->Release();
    system.Release();
    return ok;
}

void AddSampleGIMapping(EnlightenSceneMapping& mapping, LightProbeData& probes, int32_t firstProbe)
{
    EnlightenSystemInformation system;
    system.atlasIndex = 0;
    system.inputSystemHash = SampleGIInputSystemHash();
    system.radiositySystemHash = SampleGISystemHash();
    mapping.m_Systems.push_back(system);
    EnlightenSystemAtlasInformation atlas;
    atlas.atlasSize = kSampleGIAtlasSize;
    atlas.atlasHash = Hash128(0x8d6f3f3e3d3c3b3aull, 0x3132333435363738ull);
    atlas.firstSystemId = 0;
    mapping.m_SystemAtlases.push_back(atlas);
    mapping.m_Probesets.push_back(SampleGIProbeSetHash());
    probes.m_ProbeSets.push_back(ProbeSetIndex{SampleGIProbeSetHash(), firstProbe, 2});
}
} // namespace samplecontent
