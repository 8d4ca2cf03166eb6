// Immediate-mode drawing into chunks of the dynamic VBO, read back from the recording device.
#include "engine/graphics/device/ImmediateMode.h"
#include "tests/engine/graphics/device/DeviceDrawFixture.h"

namespace immediatemode_tests
{
using devicedraw_tests::DrawCopy;
using devicedraw_tests::FloatAt;
using graphics_tests::GfxLogCapture;

class ImmediateModeTest : public devicedraw_tests::DeviceDrawTest
{
protected:
    // Vertex i: position (i, 2i, 3i), with the colour and normal set before it.
    void EmitVertex(int i)
    {
        device->ImmediateColor(float(i % 7) / 7.0f, 0.5f, 0.25f, 1.0f);
        device->ImmediateNormal(0.0f, float(i), 1.0f);
        device->ImmediateVertex(float(i), float(2 * i), float(3 * i));
    }
    // The 88 bytes EmitVertex(i) writes after ImmediateTexCoordAll(t, t + 1, t + 2).
    static void ExpectVertex(const DrawCopy& draw, uint32_t slot, int i, float t)
    {
        const size_t base = size_t(slot) * 88;
        EXPECT_EQ(FloatAt(draw.vertices, base + 0), float(i)) << "slot " << slot;
        EXPECT_EQ(FloatAt(draw.vertices, base + 4), float(2 * i)) << "slot " << slot;
        EXPECT_EQ(FloatAt(draw.vertices, base + 8), float(3 * i)) << "slot " << slot;
        EXPECT_EQ(FloatAt(draw.vertices, base + 16), float(i));
        EXPECT_EQ(FloatAt(draw.vertices, base + 24), float(i % 7) / 7.0f);
        EXPECT_EQ(FloatAt(draw.vertices, base + 36), 1.0f);
        for (int unit = 0; unit < 4; ++unit)
        {
            EXPECT_EQ(FloatAt(draw.vertices, base + 40 + 12 * unit), t);
            EXPECT_EQ(FloatAt(draw.vertices, base + 48 + 12 * unit), t + 2.0f);
        }
    }
};

TEST_F(ImmediateModeTest, FullTriangleChunkIsDrawnAtItsLastVertex)
{
    device->ImmediateBegin(kPrimitiveTriangles, 0xFFFFFFFFu);
    device->ImmediateTexCoordAll(3.0f, 4.0f, 5.0f);
    for (int i = 0; i < 767; ++i)
        EmitVertex(i);
    EXPECT_TRUE(device->copies.empty());
    EmitVertex(767);
    ASSERT_EQ(device->copies.size(), 1u);
    const DrawCopy& draw = device->copies[0];
    EXPECT_EQ(draw.topology, uint32_t(kPrimitiveTriangles));
    EXPECT_EQ(draw.vertexCount, 768u); // 256 triangles
    EXPECT_EQ(draw.stride, 88u);
    EXPECT_EQ(draw.channelMask, 127u);
    EXPECT_NE(draw.declaration, nullptr);
    for (uint32_t slot : {0u, 1u, 400u, 767u})
        ExpectVertex(draw, slot, int(slot), 3.0f);
    // The new chunk stays empty: ending draws nothing more.
    device->ImmediateEnd();
    EXPECT_EQ(device->copies.size(), 1u);
    EXPECT_EQ(device->GetImmediateModeState()->writePointer, nullptr);
}

TEST_F(ImmediateModeTest, TriangleStripContinuesAcrossChunks)
{
    device->ImmediateBegin(kPrimitiveTriangleStrip, 0x1F);
    device->ImmediateTexCoordAll(1.0f, 2.0f, 3.0f);
    for (int i = 0; i < 1000; ++i)
        EmitVertex(i);
    device->ImmediateEnd();
    ASSERT_EQ(device->copies.size(), 2u);
    const DrawCopy& first = device->copies[0];
    const DrawCopy& second = device->copies[1];
    EXPECT_EQ(first.vertexCount, 768u);
    EXPECT_EQ(second.vertexCount, 2u + 1000u - 768u);
    EXPECT_EQ(first.channelMask, 0x1Fu);
    // The second chunk starts with the 767th and 768th vertices: 766 + 232 triangles = 998.
    ExpectVertex(second, 0, 766, 1.0f);
    ExpectVertex(second, 1, 767, 1.0f);
    ExpectVertex(second, 2, 768, 1.0f);
    ExpectVertex(second, 233, 999, 1.0f);
    EXPECT_EQ(GetImmediatePrimitiveCount(1, int32_t(first.vertexCount)) +
                  GetImmediatePrimitiveCount(1, int32_t(second.vertexCount)),
              998);
}

TEST_F(ImmediateModeTest, LineStripBreaksAtTheChunkBoundary)
{
    device->ImmediateBegin(kPrimitiveLineStrip, 0xFFFFFFFFu);
    device->ImmediateTexCoordAll(0.0f, 1.0f, 2.0f);
    for (int i = 0; i < 800; ++i)
        EmitVertex(i);
    device->ImmediateEnd();
    ASSERT_EQ(device->copies.size(), 2u);
    EXPECT_EQ(device->copies[1].vertexCount, 32u);
    ExpectVertex(device->copies[1], 0, 768, 0.0f);
}

TEST_F(ImmediateModeTest, PrimitiveCountsAndShortPrimitives)
{
    struct Case
    {
        int32_t type;
        int32_t n;
        int32_t primitives;
    };
    const Case cases[] = {{0, 7, 2}, {1, 5, 3}, {1, 1, 0}, {2, 9, 2}, {3, 5, 2},
                          {4, 4, 3}, {4, 0, 0}, {5, 6, 6}, {6, 9, 0}, {-1, 9, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GetImmediatePrimitiveCount(c.type, c.n), c.primitives) << c.type << " " << c.n;

    // Two triangle vertices make no triangle: nothing is drawn, the chunk is given back.
    device->ImmediateBegin(kPrimitiveTriangles, 0xFFFFFFFFu);
    EmitVertex(0);
    EmitVertex(1);
    device->ImmediateEnd();
    EXPECT_TRUE(device->copies.empty());
    EXPECT_EQ(device->GetImmediateModeState()->writePointer, nullptr);
    // An unknown type draws nothing either.
    device->ImmediateBegin(9, 0xFFFFFFFFu);
    for (int i = 0; i < 6; ++i)
        EmitVertex(i);
    device->ImmediateEnd();
    EXPECT_TRUE(device->copies.empty());
    // Quads are drawn as triangle pairs where the device has no quads.
    device->ImmediateBegin(kPrimitiveQuads, 0xFFFFFFFFu);
    for (int i = 0; i < 8; ++i)
        EmitVertex(i);
    device->ImmediateEnd();
    ASSERT_EQ(device->copies.size(), 1u);
    EXPECT_EQ(device->copies[0].topology, uint32_t(kPrimitiveTriangles));
    const std::vector<uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(device->copies[0].indices, expected);
}

TEST_F(ImmediateModeTest, EndWithoutVertexProgramReportsAndDiscards)
{
    GfxLogCapture log;
    device->vertexProgram = false;
    device->ImmediateBegin(kPrimitiveTriangles, 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i)
        EmitVertex(i);
    device->ImmediateEnd();
    EXPECT_TRUE(device->copies.empty());
    EXPECT_EQ(GfxLogCapture::Count("GL.End requires material.SetPass before!"), 1);
    EXPECT_EQ(device->GetImmediateModeState()->writePointer, nullptr);
    // With the program bound again the next primitive draws.
    device->vertexProgram = true;
    device->ImmediateBegin(kPrimitiveTriangles, 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i)
        EmitVertex(i);
    device->ImmediateEnd();
    EXPECT_EQ(device->copies.size(), 1u);
}

TEST_F(ImmediateModeTest, CurrentAttributesAndNestedBegin)
{
    const ImmediateModeState* s = device->GetImmediateModeState();
    device->ImmediateTexCoord(2, 7.0f, 8.0f, 9.0f);
    device->ImmediateTexCoord(4, 1.0f, 1.0f, 1.0f); // no such unit
    device->ImmediateTexCoord(-1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(s->currentTexCoords[2][1], 8.0f);
    EXPECT_EQ(s->currentTexCoords[3][0], 0.0f);
    EXPECT_EQ(s->currentTexCoords[1][0], 0.0f);
    // Begin resets the current vertex.
    device->ImmediateBegin(kPrimitiveLines, 0xFFFFFFFFu);
    EXPECT_EQ(s->currentTexCoords[2][1], 0.0f);
    EXPECT_EQ(s->currentColor[0], 1.0f);
    device->ImmediateTexCoord(0, 5.0f, 6.0f, 7.0f);
    EmitVertex(1);
    // A second Begin while open keeps the first primitive and its vertices.
    device->ImmediateBegin(kPrimitivePoints, 0x3);
    EXPECT_EQ(s->primitiveType, int32_t(kPrimitiveLines));
    EmitVertex(2);
    device->ImmediateEnd();
    ASSERT_EQ(device->copies.size(), 1u);
    EXPECT_EQ(device->copies[0].topology, uint32_t(kPrimitiveLines));
    EXPECT_EQ(device->copies[0].vertexCount, 2u);
    EXPECT_EQ(device->copies[0].channelMask, 127u);
    EXPECT_EQ(FloatAt(device->copies[0].vertices, 40), 5.0f);
    EXPECT_EQ(FloatAt(device->copies[0].vertices, 88 + 0), 2.0f);
    // Vertices and End outside a primitive are ignored.
    device->ImmediateVertex(1, 2, 3);
    device->ImmediateEnd();
    EXPECT_EQ(device->copies.size(), 1u);
}

TEST_F(ImmediateModeTest, NoDynamicVBOLeavesThePrimitiveClosed)
{
    // A device whose dynamic VBO cannot be made.
    DestroyGfxDevice();
    RegisterGLESDeviceFactory(
        [](int32_t renderer) -> GfxDevice*
        {
            devicedraw_tests::DrawCopyDevice* d = QUARN_NEW(devicedraw_tests::DrawCopyDevice, kMemGfxDevice)(renderer);
            d->noDynamicVBO = true;
            return d;
        });
    device = static_cast<devicedraw_tests::DrawCopyDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);
    device->ImmediateBegin(kPrimitiveTriangles, 0xFFFFFFFFu);
    EXPECT_EQ(device->GetImmediateModeState()->writePointer, nullptr);
    for (int i = 0; i < 3; ++i)
        EmitVertex(i);
    device->ImmediateEnd();
    EXPECT_TRUE(device->copies.empty());
}
} // namespace immediatemode_tests
