// The GI kit stand-in: data objects round-trip through their writers and readers, the readers'
// refusals (magic, version, sections, truncation, counts beyond the bytes, indices out of range)
// and the texel encodings.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "platform/gikit/GiBuild.h"
#include "platform/gikit/GiData.h"
#include "platform/gikit/GiSolver.h"

namespace
{
std::vector<std::string>& KitLog()
{
    static std::vector<std::string> log;
    return log;
}

void CaptureKitLog(uint32_t type, const char* message, void*)
{
    if (type == Enlighten::kLogError)
        KitLog().push_back(message);
}

class GiKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitLog().clear();
        Enlighten::LogDispatcher::SetHandler(&CaptureKitLog, nullptr);
        Enlighten::QuadDesc quads[2] = {
            {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.8f, 0.6f, 0.4f}, {0, 0, 0}, 2, 2, 0, 0},
            {{0, 1, 1}, {1, 0, 0}, {0, -1, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 2, 2, 2, 0},
        };
        ASSERT_TRUE(Enlighten::BuildQuadSystem(Geo::GeoGuid{11, 22}, quads, 2, 4, 2, m_System));
    }
    void TearDown() override
    {
        m_System.Release();
        Enlighten::LogDispatcher::SetHandler(nullptr, nullptr);
    }
    template <typename T, typename W>
    std::vector<uint8_t> Bytes(const T& object, W write)
    {
        Geo::MemoryStream s;
        EXPECT_TRUE(write(object, s));
        return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
    }
    Enlighten::BuiltSystem m_System;
};

TEST_F(GiKitTest, ObjectsRoundTripThroughWritersAndReaders)
{
    std::vector<uint8_t> core = Bytes(*m_System.core, Enlighten::WriteRadSystemCore);
    Geo::MemoryStream in(core.data(), core.size());
    Enlighten::RadSystemCore* read = Enlighten::ReadRadSystemCore(in, Enlighten::kAllSections);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetFields().guid, (Geo::GeoGuid{11, 22}));
    EXPECT_EQ(read->GetFields().numPoints, 8u);
    EXPECT_EQ(0, std::memcmp(read->GetBlock(0).m_Data, m_System.core->GetBlock(0).m_Data, read->GetBlock(0).m_Length));
    EXPECT_EQ(read->GetBlock(1).m_Tag, 8);
    EXPECT_EQ(in.Tell(), core.size());
    read->Release();

    std::vector<uint8_t> iws = Bytes(*m_System.workspace, Enlighten::WriteInputWorkspace);
    Geo::MemoryStream in2(iws.data(), iws.size());
    Enlighten::InputWorkspace* w = Enlighten::ReadInputWorkspace(in2, Enlighten::kAllSections);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetNumPoints(), 8u);
    EXPECT_FLOAT_EQ(w->GetPoints()[4].normal[2], -1.0f);
    w->Release();

    std::vector<uint8_t> vis = Bytes(*m_System.visibility, Enlighten::WriteVisibilityData);
    Geo::MemoryStream in3(vis.data(), vis.size());
    Enlighten::VisibilityData* v = Enlighten::ReadVisibilityData(in3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetNumPoints(), 8u);
    Enlighten::ReleaseVisibilityData(v);
    EXPECT_TRUE(KitLog().empty());
}

TEST_F(GiKitTest, SystemCoreWithMaskFourSkipsSectionsEightAndOne)
{
    std::vector<uint8_t> core = Bytes(*m_System.core, Enlighten::WriteRadSystemCore);
    Geo::MemoryStream in(core.data(), core.size());
    Enlighten::RadSystemCore* read = Enlighten::ReadRadSystemCore(in, 4);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetBlock(1).m_Data, nullptr);
    EXPECT_EQ(read->GetBlock(3).m_Data, nullptr);
    EXPECT_EQ(read->GetBlock(1).m_Length, 8u); // the length is kept, the bytes were sought over
    EXPECT_NE(read->GetTexelOffsets(), nullptr);
    EXPECT_EQ(in.Tell(), core.size());
    read->Release();
}

TEST_F(GiKitTest, ReadersRefuseBadFramingWithTheirMessages)
{
    std::vector<uint8_t> core = Bytes(*m_System.core, Enlighten::WriteRadSystemCore);
    struct Case
    {
        const char* name;
        size_t offset; // byte patched, or cut length when value < 0
        int value;
        const char* message; // null: no message
    };
    const Case cases[] = {
        {"wrong magic", 0, 0x00, "ReadRadSystemCore failed : invalid data format"},
        {"version 36", 4, 36, nullptr},
        {"truncated in a block", core.size() - 3, -1, "ReadRadSystemCore failed : corrupt data"},
        {"truncated in the header", 20, -1, "ReadRadSystemCore failed : corrupt data"},
        {"block longer than the file", 8 + 48 + 4, 0x7F, "ReadRadSystemCore failed : corrupt data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KitLog().clear();
        std::vector<uint8_t> bytes = core;
        if (c.value < 0)
            bytes.resize(c.offset);
        else
            bytes[c.offset + (c.offset == 8 + 48 + 4 ? 3 : 0)] = uint8_t(c.value);
        Geo::MemoryStream in(bytes.data(), bytes.size());
        EXPECT_EQ(Enlighten::ReadRadSystemCore(in, Enlighten::kAllSections), nullptr);
        if (c.message == nullptr)
        {
            EXPECT_TRUE(KitLog().empty());
        }
        else
        {
            EXPECT_EQ(KitLog(), std::vector<std::string>{c.message});
        }
    }
}

TEST_F(GiKitTest, TruncatedMaterialDataIsCorruptNotLoaded)
{
    std::vector<uint8_t> bytes = Bytes(*m_System.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData);
    bytes.resize(bytes.size() - 4);
    Geo::MemoryStream in(bytes.data(), bytes.size());
    EXPECT_EQ(Enlighten::ReadClusterAlbedoWorkspaceMaterialData(in), nullptr);
    EXPECT_EQ(KitLog(), std::vector<std::string>{"ReadClusterAlbedoWorkspaceMaterialData failed : corrupt data"});
}

TEST_F(GiKitTest, CompletionRefusesIndicesOutOfRange)
{
    // A form factor whose source is past the point count, a texel weight past the points, a
    // material texel past the albedo image: each is refused by the completion step.
    struct Case
    {
        const char* name;
        int object; // 0 core main block, 1 core texel block, 2 material map
    };
    for (Case c : {Case{"form factor source", 0}, Case{"texel weight point", 1}, Case{"material texel", 2}})
    {
        SCOPED_TRACE(c.name);
        KitLog().clear();
        std::vector<uint8_t> bytes = c.object == 2 ? Bytes(*m_System.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData)
                                                   : Bytes(*m_System.core, Enlighten::WriteRadSystemCore);
        uint32_t bad = 1000;
        if (c.object == 0)
            std::memcpy(bytes.data() + 8 + 48 + 8 + 9 * 4, &bad, 4); // first form factor's source
        else if (c.object == 1)
        {
            size_t texelBlock = 8 + 48 + 8 + m_System.core->GetBlock(0).m_Length + 8 + 8 + 8;
            std::memcpy(bytes.data() + texelBlock + 9 * 4, &bad, 4); // first weight's point
        }
        else
            std::memcpy(bytes.data() + bytes.size() - 4, &bad, 4); // last point's texel
        Geo::MemoryStream in(bytes.data(), bytes.size());
        void* object = c.object == 2 ? (void*)Enlighten::ReadClusterAlbedoWorkspaceMaterialData(in)
                                     : (void*)Enlighten::ReadRadSystemCore(in, Enlighten::kAllSections);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(KitLog().size(), 1u);
    }
}

TEST_F(GiKitTest, ProbeSetCoreAndVisibilityRefuseMismatchedCounts)
{
    const float positions[3] = {0.5f, 0.5f, 0.5f};
    Enlighten::RadProbeSetCore* probes = Enlighten::BuildProbeSet(Geo::GeoGuid{5, 6}, m_System, positions, 1);
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(probes->GetFields().numWeights, 8u); // every point faces the probe between the quads
    std::vector<uint8_t> bytes = Bytes(*probes, Enlighten::WriteRadProbeSetCore);
    probes->Release();
    Geo::MemoryStream good(bytes.data(), bytes.size());
    Enlighten::RadProbeSetCore* read = Enlighten::ReadRadProbeSetCore(good, Enlighten::kAllSections);
    ASSERT_NE(read, nullptr);
    read->Release();
    bytes[8 + 20] = 9; // numProbes 9 against one probe's offsets
    Geo::MemoryStream bad(bytes.data(), bytes.size());
    EXPECT_EQ(Enlighten::ReadRadProbeSetCore(bad, Enlighten::kAllSections), nullptr);
    EXPECT_EQ(KitLog(), std::vector<std::string>{"ReadRadProbeSetCore failed : corrupt data"});

    // Visibility: a length beyond the bytes, and a point count that does not match the length.
    uint8_t tooLong[8] = {0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
    Geo::MemoryStream in1(tooLong, sizeof(tooLong));
    EXPECT_EQ(Enlighten::ReadVisibilityData(in1), nullptr);
    uint8_t mismatch[12] = {8, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    Geo::MemoryStream in2(mismatch, sizeof(mismatch));
    EXPECT_EQ(Enlighten::ReadVisibilityData(in2), nullptr);
}

TEST(GiKitEncodings, RGB9E5AndRGBMRoundTripWithinTheirPrecision)
{
    const float values[][3] = {{0, 0, 0}, {1, 0.5f, 0.25f}, {0.001f, 0.002f, 0.003f}, {60000, 1, 0}, {0.3f, 0.7f, 2.5f}};
    for (const auto& v : values)
    {
        float back[3];
        Enlighten::DecodeRGB9E5(Enlighten::EncodeRGB9E5(v), back);
        float maxc = std::fmax(v[0], std::fmax(v[1], v[2]));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back[c], v[c], maxc / 256.0f + 1e-7f);
        if (maxc <= Enlighten::kRGBMRange)
        {
            Enlighten::DecodeRGBM(Enlighten::EncodeRGBM(v), back);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back[c], v[c], Enlighten::kRGBMRange / 255.0f * 1.01f);
        }
    }
    const float negative[3] = {-1, NAN, 1};
    float back[3];
    Enlighten::DecodeRGB9E5(Enlighten::EncodeRGB9E5(negative), back);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_EQ(back[1], 0.0f);
    EXPECT_FLOAT_EQ(back[2], 1.0f);
}

TEST(GiKitFalloff, TableIsInterpolatedAndEndsAtTheRange)
{
    float table[16] = {};
    for (int i = 2; i <= 14; ++i)
        table[i] = 0.5f;
    EXPECT_FLOAT_EQ(Enlighten::EvaluateFalloff(table, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(Enlighten::EvaluateFalloff(table, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(Enlighten::EvaluateFalloff(table, 1.0f), 0.0f);
    EXPECT_NEAR(Enlighten::EvaluateFalloff(table, (0.68138516f + 1.0f) / 2), 0.25f, 1e-5f);
}
} // namespace

namespace
{
TEST_F(GiKitTest, OutputSizeIsBoundByTheTexelBlockEvenWhenSkipped)
{
    std::vector<uint8_t> bytes = Bytes(*m_System.core, Enlighten::WriteRadSystemCore);
    uint32_t huge = 65536;
    std::memcpy(bytes.data() + 8 + 16 + 8, &huge, 4); // outputWidth
    std::memcpy(bytes.data() + 8 + 16 + 12, &huge, 4); // outputHeight
    Geo::MemoryStream in(bytes.data(), bytes.size());
    EXPECT_EQ(Enlighten::ReadRadSystemCore(in, 0), nullptr); // texel block skipped, its length still checked
    EXPECT_EQ(KitLog(), std::vector<std::string>{"ReadRadSystemCore failed : corrupt data"});

    // A width of 0 with a huge height has no texels, yet would drive every loop over the rows.
    std::vector<uint8_t> empty = Bytes(*m_System.core, Enlighten::WriteRadSystemCore);
    uint32_t zero = 0, tall = 0x7FFFFFFF, noWeights = 0, oneOffset = 0;
    std::memcpy(empty.data() + 8 + 16 + 8, &zero, 4);
    std::memcpy(empty.data() + 8 + 16 + 12, &tall, 4);
    std::memcpy(empty.data() + 8 + 16 + 20, &noWeights, 4);
    size_t texelBlock = 8 + 48 + 8 + m_System.core->GetBlock(0).m_Length + 8 + 8;
    uint32_t length = 4;
    std::memcpy(empty.data() + texelBlock + 4, &length, 4);
    empty.resize(texelBlock + 8);
    empty.insert(empty.end(), reinterpret_cast<uint8_t*>(&oneOffset), reinterpret_cast<uint8_t*>(&oneOffset) + 4);
    std::vector<uint8_t> tail(bytes.end() - 16, bytes.end()); // the last block (section 1) as written
    empty.insert(empty.end(), tail.begin(), tail.end());
    KitLog().clear();
    Geo::MemoryStream in2(empty.data(), empty.size());
    EXPECT_EQ(Enlighten::ReadRadSystemCore(in2, Enlighten::kAllSections), nullptr);
    EXPECT_EQ(KitLog(), std::vector<std::string>{"ReadRadSystemCore failed : corrupt data"});
}

TEST_F(GiKitTest, AlbedoFromAnImageKeepsMaterialsForTexelsOutsideIt)
{
    std::vector<uint8_t> memory(Enlighten::CalcDynamicMaterialWorkspaceSize(m_System.material));
    Enlighten::DynamicMaterialWorkspace* w = Enlighten::InitialiseDynamicMaterialWorkspace(m_System.material, memory.data());
    std::vector<uint8_t> buffer(Enlighten::CalcAlbedoBufferSize(m_System.workspace));
    Enlighten::AlbedoBuffer* albedo = Enlighten::CreateAlbedoBuffer(m_System.workspace, buffer.data());
    const uint8_t image[2 * 1 * 4] = {255, 0, 51, 255, 0, 255, 0, 255}; // 2 x 1: only texels 0 and 1
    ASSERT_TRUE(Enlighten::UpdateAlbedoBuffer(w, image, 2, 1, albedo));
    const float* c = albedo->Colours();
    EXPECT_FLOAT_EQ(c[0 * 4 + 0], 1.0f); // point 0 -> texel 0
    EXPECT_FLOAT_EQ(c[0 * 4 + 2], 0.2f);
    EXPECT_FLOAT_EQ(c[1 * 4 + 1], 1.0f); // point 1 -> texel 1
    EXPECT_FLOAT_EQ(c[2 * 4 + 0], 0.8f); // point 2 -> texel 4, outside: the material's albedo
    std::vector<uint8_t> other(Enlighten::CalcEmissiveBufferSize(m_System.workspace));
    Enlighten::EmissiveBuffer* emissive = Enlighten::CreateEmissiveBuffer(m_System.workspace, other.data());
    ASSERT_TRUE(Enlighten::UpdateEmissiveBuffer(w, image, 2, 1, emissive));
    EXPECT_FLOAT_EQ(emissive->Colours()[0], 97.0f);
    EXPECT_FLOAT_EQ(emissive->Colours()[2 * 4], 0.0f);
}

// Material ids: quad A is the material of instance {1, 2}, quad B of instance {3, 4}, both in
// system {11, 22}.
class GiKitMaterialTest : public GiKitTest
{
protected:
    void SetUp() override
    {
        GiKitTest::SetUp();
        Enlighten::QuadDesc quads[2] = {
            {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.8f, 0.6f, 0.4f}, {0.25f, 0, 0}, 2, 2, 0, 0},
            {{0, 1, 1}, {1, 0, 0}, {0, -1, 0}, {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, 2, 2, 2, 0},
        };
        const Enlighten::MaterialGuids ids[2] = {{{1, 2}, {11, 22}, {5, 5}, {6, 6}}, {{3, 4}, {11, 22}, {5, 5}, {7, 7}}};
        ASSERT_TRUE(Enlighten::BuildQuadSystem(Geo::GeoGuid{11, 22}, quads, 2, 4, 2, m_WithIds, ids));
        m_Workspace.resize(Enlighten::CalcDynamicMaterialWorkspaceSize(m_WithIds.material));
        m_Lookup.resize(Enlighten::CalcMaterialGuidsLookupWorkspaceSize(m_WithIds.material));
        m_Emissive.resize(Enlighten::CalcEmissiveBufferSize(m_WithIds.workspace));
        w = Enlighten::InitialiseDynamicMaterialWorkspace(m_WithIds.material, m_Workspace.data());
        buffer = Enlighten::CreateEmissiveBuffer(m_WithIds.workspace, m_Emissive.data());
    }
    void TearDown() override
    {
        m_WithIds.Release();
        GiKitTest::TearDown();
    }
    static Enlighten::MaterialGuids Key(Geo::GeoGuid instance, Geo::GeoGuid mesh = Enlighten::kAnyGuid,
                                        Geo::GeoGuid material = Enlighten::kAnyGuid)
    {
        return Enlighten::MaterialGuids{instance, {11, 22}, mesh, material};
    }
    bool MakeDynamic(const Enlighten::MaterialGuids& key, const float colour[4])
    {
        return Enlighten::InitialiseMaterialEmissiveAsDynamic(w, m_WithIds.material, key, m_Lookup.data()) &&
               Enlighten::SetMaterialEmissiveColour(w, m_WithIds.material, key, colour, m_Lookup.data());
    }
    // The emissive buffer from a texture whose every texel is `value` on all channels.
    bool FromTexture(uint8_t value)
    {
        std::vector<uint8_t> texels(4 * 2 * 4, value);
        const Enlighten::InputTextureDesc texture{texels.data(), 4, 2, 16};
        return Enlighten::InitialiseEmissiveBufferFromTexture(w, m_WithIds.material, &texture, 1, buffer, 97.0f);
    }
    Enlighten::BuiltSystem m_WithIds;
    std::vector<uint8_t> m_Workspace, m_Lookup, m_Emissive;
    Enlighten::DynamicMaterialWorkspace* w = nullptr;
    Enlighten::EmissiveBuffer* buffer = nullptr;
};

TEST_F(GiKitMaterialTest, MaterialIdsRoundTripAndDataWithoutThemReadsAsBefore)
{
    std::vector<uint8_t> bytes = Bytes(*m_WithIds.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData);
    Geo::MemoryStream in(bytes.data(), bytes.size());
    Enlighten::ClusterAlbedoWorkspaceMaterialData* read = Enlighten::ReadClusterAlbedoWorkspaceMaterialData(in);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetNumMaterials(), 2u);
    EXPECT_EQ(read->GetMaterialGuids()[1].instance, (Geo::GeoGuid{3, 4}));
    EXPECT_EQ(read->GetMaterialGuids()[1].material, (Geo::GeoGuid{7, 7}));
    const std::vector<uint32_t> points(read->GetPointMaterialIndices(), read->GetPointMaterialIndices() + 8);
    EXPECT_EQ(points, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    read->Release();
    // Without ids the data ends after the texel map, as data written before ids existed does.
    std::vector<uint8_t> plain = Bytes(*m_System.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData);
    EXPECT_EQ(plain.size(), 8u + 16u + 8u + 8u * 24u + 8u + 8u * 4u);
    Geo::MemoryStream plainIn(plain.data(), plain.size());
    read = Enlighten::ReadClusterAlbedoWorkspaceMaterialData(plainIn);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetNumMaterials(), 0u);
    EXPECT_EQ(read->GetPointMaterialIndices(), nullptr);
    read->Release();
    EXPECT_TRUE(KitLog().empty());
}

TEST_F(GiKitMaterialTest, MaterialTablesThatDoNotFitThePointsAreRefused)
{
    const std::vector<uint8_t> good = Bytes(*m_WithIds.material, Enlighten::WriteClusterAlbedoWorkspaceMaterialData);
    // The material block is the last: its 8-byte block head, the 16-byte table head, two ids and
    // eight indices.
    const size_t table = good.size() - (16 + 2 * 64 + 8 * 4);
    struct Case
    {
        const char* name;
        size_t offset;
        uint32_t value;
        size_t cut;
    } cases[] = {
        {"index past the materials", table + 16 + 2 * 64 + 7 * 4, 2, 0},
        {"more materials than the block holds", table, 0x04000000u, 0},
        {"fewer materials than the block holds", table, 1, 0},
        {"block shorter than its table head", table - 4, 8, 0},
        {"block cut short", 0, 0, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KitLog().clear();
        std::vector<uint8_t> bytes = good;
        if (c.cut != 0)
            bytes.resize(bytes.size() - c.cut);
        else
            std::memcpy(bytes.data() + c.offset, &c.value, 4);
        Geo::MemoryStream in(bytes.data(), bytes.size());
        EXPECT_EQ(Enlighten::ReadClusterAlbedoWorkspaceMaterialData(in), nullptr);
        EXPECT_EQ(KitLog(), std::vector<std::string>{"ReadClusterAlbedoWorkspaceMaterialData failed : corrupt data"});
    }
}

TEST_F(GiKitMaterialTest, ADynamicMaterialEmitsItsColourOnItsOwnPointsAlone)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(MakeDynamic(Key({1, 2}), red));
    ASSERT_TRUE(FromTexture(0));
    const float* c = buffer->Colours();
    for (int p = 0; p < 8; ++p)
    {
        SCOPED_TRACE(p);
        EXPECT_FLOAT_EQ(c[p * 4 + 0], p < 4 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(c[p * 4 + 1], 0.0f);
    }
    // The rest still follows the texture (255 = 97.0) and the precomputed emission without one.
    ASSERT_TRUE(FromTexture(255));
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[4 * 4 + 1], 97.0f);
    ASSERT_TRUE(Enlighten::UpdateEmissiveBuffer(w, nullptr, 0, 0, buffer));
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[4 * 4 + 1], 0.5f);
    // A new colour replaces the old; a fresh workspace starts from the precomputed emission.
    const float blue[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    ASSERT_TRUE(MakeDynamic(Key({1, 2}), blue));
    ASSERT_TRUE(Enlighten::UpdateEmissiveBuffer(w, nullptr, 0, 0, buffer));
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 0.5f);
    w = Enlighten::InitialiseDynamicMaterialWorkspace(m_WithIds.material, m_Workspace.data());
    ASSERT_TRUE(Enlighten::UpdateEmissiveBuffer(w, nullptr, 0, 0, buffer));
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
}

TEST_F(GiKitMaterialTest, KeysMatchByInstanceAndSystemAndTheIdsTheyName)
{
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    struct Case
    {
        const char* name;
        Enlighten::MaterialGuids key;
        bool found;
        int firstLit; // first point lit, -1 none
    } cases[] = {
        {"instance B, any ids", Key({3, 4}), true, 4},
        {"instance B, its material id", Key({3, 4}, {5, 5}, {7, 7}), true, 4},
        {"instance B, instance A's material id", Key({3, 4}, {5, 5}, {6, 6}), false, -1},
        {"instance B, another mesh id", Key({3, 4}, {9, 9}), false, -1},
        {"unknown instance", Key({1, 3}), false, -1},
        {"instance A in another system", Enlighten::MaterialGuids{{1, 2}, {11, 23}, Enlighten::kAnyGuid, Enlighten::kAnyGuid}, false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        w = Enlighten::InitialiseDynamicMaterialWorkspace(m_WithIds.material, m_Workspace.data());
        EXPECT_EQ(MakeDynamic(c.key, green), c.found);
        ASSERT_TRUE(Enlighten::UpdateEmissiveBuffer(w, nullptr, 0, 0, buffer));
        for (int p = 0; p < 8; ++p)
            EXPECT_FLOAT_EQ(buffer->Colours()[p * 4 + 1], c.firstLit >= 0 && p >= c.firstLit ? 1.0f : p >= 4 ? 0.5f : 0.0f) << p;
    }
    // A colour for a material never made dynamic, and data without ids, change nothing.
    w = Enlighten::InitialiseDynamicMaterialWorkspace(m_WithIds.material, m_Workspace.data());
    EXPECT_FALSE(Enlighten::SetMaterialEmissiveColour(w, m_WithIds.material, Key({1, 2}), green, m_Lookup.data()));
    std::vector<uint8_t> plain(Enlighten::CalcDynamicMaterialWorkspaceSize(m_System.material));
    std::vector<uint8_t> lookup(Enlighten::CalcMaterialGuidsLookupWorkspaceSize(m_System.material));
    Enlighten::DynamicMaterialWorkspace* pw = Enlighten::InitialiseDynamicMaterialWorkspace(m_System.material, plain.data());
    EXPECT_FALSE(Enlighten::InitialiseMaterialEmissiveAsDynamic(pw, m_System.material, Key({1, 2}), lookup.data()));
    // A workspace of other material data is refused.
    EXPECT_FALSE(Enlighten::InitialiseMaterialEmissiveAsDynamic(pw, m_WithIds.material, Key({1, 2}), m_Lookup.data()));
}
} // namespace
