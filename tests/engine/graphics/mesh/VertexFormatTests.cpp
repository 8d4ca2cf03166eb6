#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/graphics/mesh/VertexFormat.h"
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"

namespace vertexformat_tests
{
// More static formats than the old fixed table of 20 could hold.
StaticVertexFormat g_ManyStaticFormats[24] = {
    StaticVertexFormat(0x01), StaticVertexFormat(0x02), StaticVertexFormat(0x03), StaticVertexFormat(0x04),
    StaticVertexFormat(0x05), StaticVertexFormat(0x06), StaticVertexFormat(0x07), StaticVertexFormat(0x08),
    StaticVertexFormat(0x09), StaticVertexFormat(0x0A), StaticVertexFormat(0x0B), StaticVertexFormat(0x0C),
    StaticVertexFormat(0x0D), StaticVertexFormat(0x0E), StaticVertexFormat(0x0F), StaticVertexFormat(0x10),
    StaticVertexFormat(0x11), StaticVertexFormat(0x12), StaticVertexFormat(0x13), StaticVertexFormat(0x14),
    StaticVertexFormat(0x15), StaticVertexFormat(0x16), StaticVertexFormat(0x17), StaticVertexFormat(0x18)};

ChannelLayout LayoutFor(uint32_t mask, const uint32_t* streams = kDefaultStreamMasks)
{
    VertexData data;
    data.UpdateStreams(1, mask, 0, streams, kDefaultChannelFormats);
    return data.GetChannelLayout();
}

class VertexFormatTest : public mesh_tests::MeshDeviceTest
{
protected:
    void TearDown() override
    {
        CleanupMeshVertexFormatManager();
        MeshDeviceTest::TearDown();
    }
};
} // namespace vertexformat_tests

using vertexformat_tests::LayoutFor;
using vertexformat_tests::VertexFormatTest;

TEST(MeshVertexFormatManager, IdsInOrderOfFirstRequestAndSharedByIdenticalLayouts)
{
    MeshVertexFormatManager manager;
    VertexFormat* a = manager.GetVertexFormat(LayoutFor(0x09));
    VertexFormat* b = manager.GetVertexFormat(LayoutFor(0x0B));
    EXPECT_EQ(a->GetID(), 1u);
    EXPECT_EQ(b->GetID(), 2u);
    EXPECT_EQ(manager.GetVertexFormat(LayoutFor(0x09)), a);
    ChannelLayout moved = LayoutFor(0x09);
    moved.channels[kShaderChannelTexCoord0].offset = 16; // one byte differs
    VertexFormat* c = manager.GetVertexFormat(moved);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->GetID(), 3u);
    const uint32_t split[4] = {0x01, 0x08, 0, 0};
    EXPECT_EQ(manager.GetVertexFormat(LayoutFor(0x09, split))->GetID(), 4u) << "stream index differs";
    EXPECT_EQ(manager.GetFormatCount(), 4u);
    EXPECT_EQ(a->GetChannelMask(), 0x09u);
    EXPECT_EQ(a->GetStreamCount(), 1);
    EXPECT_EQ(manager.GetVertexFormat(LayoutFor(0x09, split))->GetStreamCount(), 2);
    EXPECT_EQ(manager.GetVertexFormat(ChannelLayout{})->GetStreamCount(), 1);
}

TEST(MeshVertexFormatManager, GlobalInstanceLivesFromInitialisationToCleanup)
{
    CleanupMeshVertexFormatManager();
    InitializeMeshVertexFormatManager();
    MeshVertexFormatManager* first = &GetMeshVertexFormatManager();
    InitializeMeshVertexFormatManager(); // already there: kept
    EXPECT_EQ(&GetMeshVertexFormatManager(), first);
    EXPECT_EQ(first->GetVertexFormat(LayoutFor(0x01))->GetID(), 1u);
    CleanupMeshVertexFormatManager();
    EXPECT_EQ(GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x03))->GetID(), 1u) << "a fresh manager";
    CleanupMeshVertexFormatManager();
}

TEST_F(VertexFormatTest, OneDeviceRequestPerKeyAndMissingChannelsLeaveTheKey)
{
    VertexFormat* format = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x0B)); // pos, normal, uv0
    VertexDeclaration* d1 = format->GetVertexDeclaration(0x8B);
    VertexDeclaration* d2 = format->GetVertexDeclaration(0x0B); // no tangent: same key
    EXPECT_NE(d1, nullptr);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(device->declarationRequests, 1);
    EXPECT_EQ(format->GetCachedDeclarationCount(), 1u);
    // The layout asked for is the format's own for those channels, with the colour the device
    // requires on a default stream after the format's one stream.
    ChannelLayout expected = LayoutFor(0x0B);
    expected.channels[kShaderChannelColor] = ChannelInfo{1, 0, kChannelFormatColor, 4};
    EXPECT_EQ(std::memcmp(&device->lastLayout, &expected, sizeof(expected)), 0);
    // With an additional format, and with the other default-stream kind: new entries.
    VertexFormat* extra = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x02));
    format->GetVertexDeclaration(0x0B, extra);
    format->GetVertexDeclaration(0x0B, nullptr, 1);
    format->GetVertexDeclaration(0x0B, extra);
    format->GetVertexDeclaration(0x0B, nullptr, 1);
    EXPECT_EQ(device->declarationRequests, 3);
    EXPECT_EQ(format->GetCachedDeclarationCount(), 3u);
}

TEST_F(VertexFormatTest, TexCoordSubstitutionDefaultStreamsAndAdditionalStreams)
{
    VertexFormat* format = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x09)); // pos, uv0
    ChannelLayout layout = format->BuildDeclarationLayout(0x11, nullptr, 0);              // pos, uv1
    EXPECT_EQ(std::memcmp(&layout.channels[kShaderChannelTexCoord1],
                          &format->GetLayout().channels[kShaderChannelTexCoord0], 4),
              0);

    // Required normal, colour and tangent: normal and tangent share one default stream,
    // colour gets the other; stream numbers follow the format's streams in channel order.
    GetGraphicsCaps().requiredVertexChannelMask = 0x86;
    struct Case
    {
        int kind;
        ChannelInfo normal, color, tangent;
    } cases[] = {
        {0, {1, 0, kChannelFormatColor, 4}, {2, 0, kChannelFormatColor, 4}, {1, 4, kChannelFormatColor, 4}},
        {1, {1, 0, kChannelFormatFloat, 3}, {2, 0, kChannelFormatColor, 4}, {1, 12, kChannelFormatFloat, 4}},
    };
    for (const Case& c : cases)
    {
        layout = format->BuildDeclarationLayout(0x87, nullptr, c.kind);
        EXPECT_EQ(std::memcmp(&layout.channels[kShaderChannelNormal], &c.normal, 4), 0) << c.kind;
        EXPECT_EQ(std::memcmp(&layout.channels[kShaderChannelColor], &c.color, 4), 0) << c.kind;
        EXPECT_EQ(std::memcmp(&layout.channels[kShaderChannelTangent], &c.tangent, 4), 0) << c.kind;
    }
    // A required texture coordinate with none before it: the colour slot at offset 4.
    GetGraphicsCaps().requiredVertexChannelMask = 0x08;
    VertexFormat* positions = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x01));
    layout = positions->BuildDeclarationLayout(0x09, nullptr, 0);
    const ChannelInfo uv = {1, 4, kChannelFormatColor, 4};
    EXPECT_EQ(std::memcmp(&layout.channels[kShaderChannelTexCoord0], &uv, 4), 0);
    // Not required and not present: absent.
    layout = positions->BuildDeclarationLayout(0x03, nullptr, 0);
    EXPECT_EQ(layout.channels[kShaderChannelNormal].dimension, 0);

    // An additional format's channels replace this format's and follow its streams.
    const uint32_t split[4] = {0x01, 0x08, 0, 0};
    VertexFormat* two = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x09, split));
    VertexFormat* normals = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x02));
    layout = two->BuildDeclarationLayout(0x0B, normals, 0);
    EXPECT_EQ(layout.channels[kShaderChannelNormal].stream, 2);
    EXPECT_EQ(layout.channels[kShaderChannelNormal].dimension, 3);
    EXPECT_EQ(layout.channels[kShaderChannelTexCoord0].stream, 1);
}

TEST_F(VertexFormatTest, WithoutDeviceNothingIsCached)
{
    VertexFormat* format = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x01));
    DestroyGfxDevice();
    ResetGfxDeviceGlobalsForTests();
    EXPECT_EQ(format->GetVertexDeclaration(0x01), nullptr);
    EXPECT_EQ(format->GetCachedDeclarationCount(), 0u);
}

TEST_F(VertexFormatTest, ADeviceMadeAgainIsAskedForItsOwnDeclarations)
{
    VertexFormat* format = GetMeshVertexFormatManager().GetVertexFormat(LayoutFor(0x0B));
    ASSERT_NE(format->GetVertexDeclaration(0x0B), nullptr);
    EXPECT_EQ(device->declarationRequests, 1);
    // The device goes (its declarations with it) and the start-up makes one again, as the
    // tests and a device reset do.
    DestroyGfxDevice();
    ResetGfxDeviceGlobalsForTests();
    EXPECT_EQ(format->GetCachedDeclarationCount(), 0u);
    device = static_cast<mesh_tests::MeshRecordingDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);
    GetGraphicsCaps().requiredVertexChannelMask = 0x04;
    EXPECT_NE(format->GetVertexDeclaration(0x0B), nullptr);
    EXPECT_EQ(device->declarationRequests, 1) << "the new device was not asked";
    format->GetVertexDeclaration(0x0B);
    EXPECT_EQ(device->declarationRequests, 1) << "cached again for the new device";
    EXPECT_EQ(format->GetCachedDeclarationCount(), 1u);
}

TEST_F(VertexFormatTest, StaticFormatsResolveAtGraphicsStartUp)
{
    EXPECT_EQ(g_NormalOnlyStaticVertexFormat.GetVertexFormat(), nullptr);
    ResolveStaticVertexFormats();
    VertexFormat* normal = g_NormalOnlyStaticVertexFormat.GetVertexFormat();
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetChannelMask(), 0x02u);
    EXPECT_EQ(normal->GetLayout().channels[kShaderChannelNormal].dimension, 3);
    EXPECT_EQ(normal->GetLayout().channels[kShaderChannelNormal].format, kChannelFormatFloat);
    for (const StaticVertexFormat& f : vertexformat_tests::g_ManyStaticFormats)
    {
        ASSERT_NE(f.GetVertexFormat(), nullptr);
        EXPECT_EQ(f.GetVertexFormat()->GetChannelMask(), f.GetChannelMask());
    }
    CleanupMeshVertexFormatManager();
    EXPECT_EQ(g_NormalOnlyStaticVertexFormat.GetVertexFormat(), nullptr);
}

TEST_F(VertexFormatTest, FormatsAndDeclarationsFromSeveralThreads)
{
    std::vector<ChannelLayout> layouts;
    for (uint32_t mask = 1; mask < 64; ++mask)
        layouts.push_back(LayoutFor(mask));
    std::vector<std::vector<VertexFormat*>> seen(6);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 3; ++round)
                    for (size_t i = 0; i < layouts.size(); ++i)
                    {
                        const size_t k = (i * 5 + size_t(t) * 13) % layouts.size();
                        VertexFormat* f = GetMeshVertexFormatManager().GetVertexFormat(layouts[k]);
                        f->GetVertexDeclaration(0xFF);
                        f->GetVertexDeclaration(0x01, nullptr, round & 1);
                        if (round == 0)
                            seen[t].push_back(f);
                    }
            });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(GetMeshVertexFormatManager().GetFormatCount(), layouts.size());
    std::vector<bool> ids(layouts.size() + 1, false);
    for (const ChannelLayout& l : layouts)
    {
        VertexFormat* f = GetMeshVertexFormatManager().GetVertexFormat(l);
        ASSERT_LE(f->GetID(), layouts.size());
        EXPECT_FALSE(ids[f->GetID()]) << "ids are unique";
        ids[f->GetID()] = true;
        EXPECT_EQ(f->GetCachedDeclarationCount(), 3u);
    }
    EXPECT_EQ(device->declarationRequests, int(3 * layouts.size())) << "one device request per key";
}
