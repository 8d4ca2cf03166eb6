#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/TransformVertices.h"

namespace transformvertices_tests
{
Matrix4x4f TestMatrix()
{
    Matrix4x4f m;
    const float v[16] = {0.8f, 0.3f, -0.2f, 0, -0.4f, 1.1f, 0.5f, 0, 0.25f, -0.6f, 1.3f, 0, 3.5f, -2.0f, 7.25f, 1};
    std::memcpy(m.m_Data, v, 64);
    return m;
}

std::vector<uint8_t> SourceVertices(uint32_t count, uint32_t stride)
{
    std::vector<uint8_t> bytes(size_t(count) * stride + 64);
    for (size_t i = 0; i < bytes.size() / 4; ++i)
    {
        const float f = float(int(i % 23) - 11) * 0.37f + float(i) * 0.001f;
        std::memcpy(&bytes[i * 4], &f, 4);
    }
    return bytes;
}

struct Layout
{
    int32_t normalOffset, tangentOffset;
    uint32_t stride;
    int copyOffset; // -1: no copy source
    uint32_t copySize;
};

std::vector<uint8_t> Run(bool generic, const Layout& l, uint32_t flags, const std::vector<uint8_t>& src, uint32_t count)
{
    const uint32_t size = GetTransformedVertexSize(l.normalOffset, l.tangentOffset,
                                                   l.copyOffset >= 0 ? src.data() : nullptr, l.copySize, flags);
    std::vector<uint8_t> out(size_t(size) * count + 32, 0xCD);
    const uint8_t* copy = l.copyOffset >= 0 ? src.data() + l.copyOffset : nullptr;
    const Matrix4x4f m = TestMatrix();
    if (generic)
        TransformVerticesGeneric(out.data(), m, count, src.data(), l.normalOffset, l.tangentOffset, l.stride, copy,
                                 l.stride, l.copySize, flags, 0x80FF4020u);
    else
        TransformVertices(out.data(), m, count, src.data(), l.normalOffset, l.tangentOffset, l.stride, copy, l.stride,
                          l.copySize, flags, 0x80FF4020u);
    return out;
}
} // namespace transformvertices_tests

TEST(TransformVertices, EveryPathWritesWhatTheGenericOneWrites)
{
    using transformvertices_tests::Layout;
    const Layout layouts[] = {
        {-1, -1, 12, -1, 0},  {-1, -1, 20, 12, 8},  {-1, -1, 20, 12, 10}, {12, -1, 24, -1, 0},  {12, -1, 32, 24, 8},
        {12, 24, 40, -1, 0},  {12, 24, 48, 40, 8},  {12, 24, 60, 40, 20}, {-1, 12, 28, -1, 0},  {16, -1, 32, 28, 4},
        {-1, -1, 40, 12, 24}, {12, -1, 44, 24, 20}, {12, 24, 64, 40, 16}, {-1, -1, 36, 12, 23},
    };
    // Flags the packed sprite path and the specialised loops take, and the generic ones.
    const uint32_t flagSets[] = {0x00, 0x22, 0x23, 0x2B, 0x62, 0xA2, 0xE3, 0x02, 0x01, 0x05, 0x08,
                                 0x09, 0x0F, 0x10, 0x11, 0x21, 0x40, 0x80, 0xC0, 0x3F, 0x33};
    const uint32_t count = 7;
    for (const Layout& l : layouts)
    {
        const std::vector<uint8_t> src = transformvertices_tests::SourceVertices(count + 1, l.stride);
        for (uint32_t flags : flagSets)
        {
            // The packed path ignores bits 2 and 4 and its generated tangent follows the
            // mirroring (see PackedPathDifferences); compare only where both paths agree.
            const bool packed = (flags & 0x20) && l.normalOffset < 0 && l.tangentOffset < 0 && l.stride == 20 &&
                                l.copySize >= 8 && l.copySize <= 11 && (flags & 0x02) &&
                                !((flags & 0x08) && !(flags & 0x01));
            if (packed && ((flags & 0x14) || ((flags & 0x08) && (flags & 0x40))))
                continue;
            const std::vector<uint8_t> fast = transformvertices_tests::Run(false, l, flags, src, count);
            const std::vector<uint8_t> generic = transformvertices_tests::Run(true, l, flags, src, count);
            EXPECT_EQ(fast, generic) << "flags 0x" << std::hex << flags << std::dec << " stride " << l.stride
                                     << " normal " << l.normalOffset << " tangent " << l.tangentOffset << " copy "
                                     << l.copySize;
            // Nothing written past the vertices.
            const uint32_t size = GetTransformedVertexSize(l.normalOffset, l.tangentOffset,
                                                           l.copyOffset >= 0 ? src.data() : nullptr, l.copySize, flags);
            for (size_t i = size_t(size) * count; i < fast.size(); ++i)
                ASSERT_EQ(fast[i], 0xCD) << "flags 0x" << std::hex << flags;
        }
    }
}

TEST(TransformVertices, IdentityPositionAndNormalCopiesTheSource)
{
    std::vector<uint8_t> src = transformvertices_tests::SourceVertices(3, 24);
    Matrix4x4f identity;
    identity.SetIdentity();
    std::vector<uint8_t> out(72);
    TransformVertices(out.data(), identity, 3, src.data(), 12, -1, 24, nullptr, 24, 0, 0, 0);
    EXPECT_EQ(std::memcmp(out.data(), src.data(), 72), 0);
}

TEST(TransformVertices, SpriteVertexAndGeneratedAttributes)
{
    struct Sprite
    {
        float p[3];
        float uv[2];
    } sprite[2] = {{{1, 2, 0}, {0.25f, 0.75f}}, {{-1, 0, 0}, {1, 0}}};
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 3) = 10.0f; // translation x
    m.Get(2, 2) = 2.0f;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(sprite);
    uint8_t out[2 * 24];
    TransformVertices(out, m, 2, src, -1, -1, 20, src + 12, 20, 8, 0x22, 0xFFFFFFFFu);
    float p[3];
    uint32_t colour;
    float uv[2];
    std::memcpy(p, out, 12);
    std::memcpy(&colour, out + 12, 4);
    std::memcpy(uv, out + 16, 8);
    EXPECT_EQ(p[0], 11.0f);
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.75f);

    // 0x63: mirrored x before the transform; generated normal -(third column), not mirrored.
    uint8_t mirrored[2 * 36];
    TransformVertices(mirrored, m, 2, src, -1, -1, 20, src + 12, 20, 8, 0x63, 0x11223344u);
    float n[3];
    std::memcpy(p, mirrored, 12);
    std::memcpy(n, mirrored + 12, 12);
    EXPECT_EQ(p[0], 9.0f) << "x = -1 + 10";
    EXPECT_EQ(n[0], -0.0f);
    EXPECT_EQ(n[2], -2.0f);

    // Bit 2 adds 8 zero bytes after the copied words; a 10-byte copy is two words; no copy
    // source copies nothing.
    std::vector<uint8_t> wide(2 * 36, 0xEE);
    TransformVerticesGeneric(wide.data(), m, 2, src, -1, -1, 20, src + 12, 20, 10, 0x06, 7u);
    EXPECT_EQ(GetTransformedVertexSize(-1, -1, src, 10, 0x06), 32u);
    for (int i = 24; i < 32; ++i)
        EXPECT_EQ(wide[i], 0);
    EXPECT_EQ(std::memcmp(&wide[16], src + 12, 8), 0);
    EXPECT_EQ(GetTransformedVertexSize(-1, -1, nullptr, 10, 0), 12u);

    // Generated tangent: first column of the matrix, w = +1 without bit 5.
    uint8_t tangent[2 * 28];
    TransformVerticesGeneric(tangent, m, 2, src, -1, -1, 20, nullptr, 20, 0, 0x08, 0);
    float t[4];
    std::memcpy(t, tangent + 12, 16);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[3], 1.0f);
}

TEST(TransformVertices, InverseTransposeNormalsAndPackedPathDifferences)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = 2.0f; // scale x by 2
    struct V
    {
        float p[3];
        float n[3];
    } v = {{1, 1, 1}, {1, 0, 0}};
    const uint8_t* src = reinterpret_cast<const uint8_t*>(&v);
    float out[6];
    TransformVertices(reinterpret_cast<uint8_t*>(out), m, 1, src, 12, -1, 24, nullptr, 24, 0, 0x00, 0);
    EXPECT_EQ(out[3], 2.0f) << "by the 3x3 part";
    TransformVertices(reinterpret_cast<uint8_t*>(out), m, 1, src, 12, -1, 24, nullptr, 24, 0, 0x10, 0);
    EXPECT_EQ(out[3], 0.5f) << "by the inverse transpose";

    // The packed path's generated tangent follows mirror x; the generic one does not.
    struct Sprite
    {
        float p[3];
        float uv[2];
    } s = {{0, 0, 0}, {0, 0}};
    const uint8_t* sp = reinterpret_cast<const uint8_t*>(&s);
    uint8_t packed[52], generic[52];
    TransformVertices(packed, m, 1, sp, -1, -1, 20, sp + 12, 20, 8, 0x6B, 0);
    TransformVerticesGeneric(generic, m, 1, sp, -1, -1, 20, sp + 12, 20, 8, 0x6B, 0);
    float tp[4], tg[4];
    std::memcpy(tp, packed + 36, 16);
    std::memcpy(tg, generic + 36, 16);
    EXPECT_EQ(tp[0], -2.0f);
    EXPECT_EQ(tg[0], 2.0f);
    EXPECT_EQ(tp[3], -1.0f);
    EXPECT_EQ(tg[3], -1.0f);
}
