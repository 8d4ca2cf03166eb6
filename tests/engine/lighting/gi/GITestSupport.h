#pragma once
// GI tests: a temporary data folder with a fresh file registry, the kit allocator installed, log
// capture, and the writers that lay out a system's and a probe set's data files.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "engine/lighting/gi/GIDataFiles.h"
#include "engine/lighting/gi/GIDataStore.h"
#include "engine/lighting/gi/GIKitGlue.h"
#include "platform/gikit/GiBuild.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace gitest
{
inline Hash128 SystemHash()
{
    return Hash128(0x1122334455667788ull, 0x99aabbccddeeff00ull);
}
inline Hash128 ProbeSetHash()
{
    return Hash128(0xab00000000000001ull, 0x2ull);
}

// Two facing unit quads 1 apart: A at z = 0 facing +z (2x2 points, output x 0..1), B at z = 1
// facing -z (2x2 points, output x 2..3), in one system with a 4x2 output.
inline bool BuildFacingQuads(Enlighten::BuiltSystem& out, const Geo::GeoGuid& guid, float albedoA = 0.8f, float albedoB = 0.5f)
{
    Enlighten::QuadDesc quads[2] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {albedoA, albedoA * 0.75f, albedoA * 0.5f}, {0, 0, 0}, 2, 2, 0, 0},
        {{0, 1, 1}, {1, 0, 0}, {0, -1, 0}, {albedoB, albedoB, albedoB}, {0, 0, 0}, 2, 2, 2, 0},
    };
    return Enlighten::BuildQuadSystem(guid, quads, 2, 4, 2, out);
}

class GITest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        InstallGIKit(&m_Allocator);
    }
    void TearDown() override
    {
        RemoveGIKit();
        FilesTest::TearDown();
    }
    std::string Folder() const { return m_Dir + "/GI"; }
    void WriteBytes(const Hash128& hash, GIDataKind kind, const std::vector<uint8_t>& bytes)
    {
        std::string name = MakeGIDataFileName(hash, GetGIDataExtension(kind)).c_str();
        ::mkdir(Folder().c_str(), 0755);
        ::mkdir((Folder() + "/" + name.substr(0, 2)).c_str(), 0755);
        FILE* f = std::fopen((Folder() + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty())
        {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }
    template <typename T, typename W>
    static std::vector<uint8_t> Bytes(const T& object, W write)
    {
        Geo::MemoryStream s;
        EXPECT_TRUE(write(object, s));
        return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
    }
    // Every file of one system and one probe set, from the quads.
    void WriteSceneData(Enlighten::BuiltSystem& system)
    {
        WriteBytes(SystemHash(), kGIInputWorkspace, Bytes(*system.workspace, Enlighten::WriteInputWorkspace));
        WriteBytes(SystemHash(), kGIVisibility, Bytes(*system.visibility, Enlighten::WriteVisibilityData));
        WriteBytes(SystemHash(), kGISystemCore, Bytes(*system.core, Enlighten::WriteRadSystemCore));
        WriteBytes(SystemHash(), kGIMaterialData, Bytes(*system.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData));
        Geo::GeoRGBXTexture* rgbx = Geo::GeoRGBXTexture::Create();
        rgbx->Resize(4, 2);
        WriteBytes(SystemHash(), kGIRGBXTexture, Bytes(*rgbx, [](const Geo::GeoRGBXTexture& t, Geo::IGeoStream& s) { return t.Write(s); }));
        rgbx->Release();
        std::vector<uint8_t> grid(8 + 4 * 2 * 4, 0);
        grid[0] = 4;
        grid[4] = 2;
        WriteBytes(SystemHash(), kGITexelGrid, grid);
        const float positions[3] = {0.5f, 0.5f, 0.5f};
        Enlighten::RadProbeSetCore* probes = Enlighten::BuildProbeSet(Geo::GeoGuid{7, 8}, system, positions, 1);
        WriteBytes(ProbeSetHash(), kGIProbeSetCore, Bytes(*probes, Enlighten::WriteRadProbeSetCore));
        probes->Release();
        std::vector<uint8_t> pos(4 + 16, 0);
        pos[0] = 1;
        WriteBytes(ProbeSetHash(), kGIProbePositions, pos);
    }
    GIKitAllocator m_Allocator;
};
} // namespace gitest
