// Writes the seed corpus of the GI data fuzz target: every kind of file of the sample project's
// first scene (two facing quads, one probe set), written by the kit's writers, plus a cut-short
// copy of each.
#include <cstdio>
#include <string>
#include <vector>
#include "engine/lighting/gi/GIDataStore.h"
#include "platform/gikit/GiBuild.h"

namespace
{
bool WriteSeed(const std::string& folder, const std::string& name, uint8_t kind, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&kind, 1, 1, f) == 1 && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    return std::fclose(f) == 0 && ok;
}

template <typename T, typename W>
std::vector<uint8_t> Bytes(const T& object, W write)
{
    Geo::MemoryStream s;
    write(object, s);
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}
} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "fuzz/gidata/corpus";
    Enlighten::QuadDesc quads[2] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.8f, 0.6f, 0.4f}, {0, 0, 0}, 2, 2, 0, 0},
        {{0, 1, 1}, {1, 0, 0}, {0, -1, 0}, {0.5f, 0.5f, 0.5f}, {0.1f, 0, 0}, 2, 2, 2, 0},
    };
    Enlighten::BuiltSystem system;
    if (!Enlighten::BuildQuadSystem(Geo::GeoGuid{1, 2}, quads, 2, 4, 2, system))
        return 1;
    const float positions[3] = {0.5f, 0.5f, 0.5f};
    Enlighten::RadProbeSetCore* probes = Enlighten::BuildProbeSet(Geo::GeoGuid{3, 4}, system, positions, 1);
    Geo::GeoRGBXTexture* rgbx = Geo::GeoRGBXTexture::Create();
    rgbx->Resize(4, 2);
    std::vector<uint8_t> grid(8 + 32, 0);
    grid[0] = 4;
    grid[4] = 2;
    std::vector<uint8_t> pos(4 + 16, 0);
    pos[0] = 1;
    struct Seed
    {
        const char* name;
        GIDataKind kind;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seed> seeds = {
        {"iws", kGIInputWorkspace, Bytes(*system.workspace, Enlighten::WriteInputWorkspace)},
        {"vis", kGIVisibility, Bytes(*system.visibility, Enlighten::WriteVisibilityData)},
        {"rsc", kGISystemCore, Bytes(*system.core, Enlighten::WriteRadSystemCore)},
        {"caw", kGIMaterialData, Bytes(*system.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData)},
        {"rgb", kGIRGBXTexture, Bytes(*rgbx, [](const Geo::GeoRGBXTexture& t, Geo::IGeoStream& s) { return t.Write(s); })},
        {"ecm", kGITexelGrid, grid},
        {"rpc", kGIProbeSetCore, Bytes(*probes, Enlighten::WriteRadProbeSetCore)},
        {"pos", kGIProbePositions, pos},
    };
    bool ok = true;
    for (const Seed& s : seeds)
    {
        ok = ok && WriteSeed(folder, std::string("gidata-") + s.name, uint8_t(s.kind), s.bytes);
        std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + s.bytes.size() / 2);
        ok = ok && WriteSeed(folder, std::string("gidata-") + s.name + "-truncated", uint8_t(s.kind), cut);
    }
    probes->Release();
    rgbx->Release();
    system.Release();
    return ok ? 0 : 1;
}
