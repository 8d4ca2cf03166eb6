// The ribbon builder against hand-computed vertex lists: a two-point line, caps, a closed line
// with corner fans that ends where it began, the texture modes, degenerate and zero-width input,
// lit vertices, and vertex counts that always match what is written.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/LineParameters.h"

namespace linegeometrybuilder_tests
{
const uint8_t kGuard = 0xAB;

// Builds into a buffer with a guard tail; answers the vertices and checks nothing past the
// count was written.
struct Built
{
    std::vector<uint8_t> bytes;
    uint32_t stride = 24;
    uint32_t count = 0;
    const LineVertex& V(uint32_t i) const { return *reinterpret_cast<const LineVertex*>(&bytes[i * stride]); }
    const LitLineVertex& Lit(uint32_t i) const { return *reinterpret_cast<const LitLineVertex*>(&bytes[i * stride]); }
};

Built Build(const LineParameters& p, const std::vector<Vector3f>& positions, bool closed,
            const Matrix4x4f* a = nullptr, const Matrix4x4f* b = nullptr)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    Built out;
    out.stride = p.GetStripVertexStride();
    out.count = uint32_t(LineVertexCount(int64_t(positions.size()), closed, p.numCornerVertices, p.numCapVertices));
    out.bytes.assign(size_t(out.count + 4) * out.stride, kGuard);
    BuildLineGeometry(out.bytes.data(), p, a ? *a : identity, b ? *b : identity, positions.data(),
                      int32_t(positions.size()) + (closed ? 1 : 0), closed);
    for (size_t i = size_t(out.count) * out.stride; i < out.bytes.size(); ++i)
        EXPECT_EQ(out.bytes[i], kGuard) << "written past the vertex count at byte " << i;
    return out;
}

void ExpectVertex(const LineVertex& v, float x, float y, float u, float vv)
{
    EXPECT_NEAR(v.position.x, x, 1e-5f);
    EXPECT_NEAR(v.position.y, y, 1e-5f);
    EXPECT_NEAR(v.u, u, 1e-5f);
    EXPECT_NEAR(v.v, vv, 1e-5f);
}

struct Params
{
    LineParameters* p = LineParameters::Create(kMemRenderer);
    ~Params() { p->Release(); }
    LineParameters* operator->() { return p; }
    const LineParameters& operator*() const { return *p; }
};
} // namespace linegeometrybuilder_tests

TEST(LineGeometryBuilder, TwoPointLineGivesFourVerticesAlongTheSegmentNormal)
{
    namespace t = linegeometrybuilder_tests;
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 0.5f; // h = 0.25
    const t::Built b = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0)}, false);
    ASSERT_EQ(b.count, 4u);
    // Normal (K.y, -K.x) of K = p0 - p1 = (-2, 0): (0, 1); the second point uses the first segment's.
    t::ExpectVertex(b.V(0), 0, -0.25f, 0, 1);
    t::ExpectVertex(b.V(1), 0, 0.25f, 0, 0);
    t::ExpectVertex(b.V(2), 2, -0.25f, 1, 1);
    t::ExpectVertex(b.V(3), 2, 0.25f, 1, 0);
    EXPECT_EQ(b.V(0).color, ColorRGBA32(255, 255, 255, 255));

    // Facing the view: the x-y part of P x K with P pushed off the origin gives the same axis.
    p->alignment = kLineAlignmentFaceView;
    const t::Built view = t::Build(*p, {Vector3f(0, 0, 5), Vector3f(2, 0, 5)}, false);
    EXPECT_NEAR(std::fabs(view.V(0).position.y), 0.25f, 1e-5f);
    EXPECT_NEAR(view.V(0).position.y, -view.V(1).position.y, 1e-6f);
    EXPECT_NEAR(view.V(0).position.z, 5.0f, 1e-6f);
}

TEST(LineGeometryBuilder, CapsFanHalfCirclesAtBothEnds)
{
    namespace t = linegeometrybuilder_tests;
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 0.5f;
    p->numCapVertices = 1;
    const t::Built b = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0)}, false);
    ASSERT_EQ(b.count, 4u + 12u);
    const float h = 0.25f;
    // Start cap: rims at 0, 90 and 180 degrees from the normal (0, 1), each before the centre.
    t::ExpectVertex(b.V(0), 0, h, 0, 0);
    t::ExpectVertex(b.V(1), 0, 0, 0, 0.5f);
    t::ExpectVertex(b.V(2), -h, 0, 0, 0.5f);
    t::ExpectVertex(b.V(3), 0, 0, 0, 0.5f);
    t::ExpectVertex(b.V(4), 0, -h, 0, 1);
    t::ExpectVertex(b.V(5), 0, 0, 0, 0.5f);
    t::ExpectVertex(b.V(6), 0, -h, 0, 1);
    t::ExpectVertex(b.V(7), 0, h, 0, 0);
    t::ExpectVertex(b.V(8), 2, -h, 1, 1);
    t::ExpectVertex(b.V(9), 2, h, 1, 0);
    // End cap: the centre first, the rim turning the other way round the far end.
    t::ExpectVertex(b.V(10), 2, 0, 1, 0.5f);
    t::ExpectVertex(b.V(11), 2, h, 1, 0);
    t::ExpectVertex(b.V(13), 2 + h, 0, 1, 0.5f);
    t::ExpectVertex(b.V(15), 2, -h, 1, 1);

    // Facing the view with the points at depth 0: the caps still bulge outwards (the zero depth
    // counts on one side for the normal and for the cap's turn).
    p->alignment = kLineAlignmentFaceView;
    const t::Built view = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0)}, false);
    EXPECT_NEAR(view.V(2).position.x, -h, 1e-5f);
    EXPECT_NEAR(view.V(13).position.x, 2 + h, 1e-5f);
    p->alignment = kLineAlignmentFaceTransform;

    // A closed line ignores caps.
    const t::Built closed = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 2, 0)}, true);
    EXPECT_EQ(closed.count, 8u);
}

TEST(LineGeometryBuilder, ClosedLineWithCornersEndsWhereItBegan)
{
    namespace t = linegeometrybuilder_tests;
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 0.05f;
    p->numCornerVertices = 2;
    const t::Built b = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 2, 0)}, true);
    ASSERT_EQ(b.count, 20u);
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_NEAR(b.V(k).position.x, b.V(b.count - 2 + k).position.x, 1e-5f);
        EXPECT_NEAR(b.V(k).position.y, b.V(b.count - 2 + k).position.y, 1e-5f);
    }
    // Every pair of a fan is one inner and one outer vertex 2h apart.
    for (uint32_t i = 0; i < b.count; i += 2)
    {
        const float dx = b.V(i).position.x - b.V(i + 1).position.x, dy = b.V(i).position.y - b.V(i + 1).position.y;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 0.05f, 1e-4f) << i;
    }
    // The last point is the first again at the end of the strip: u runs up to 1.
    EXPECT_NEAR(b.V(b.count - 1).u, 1.0f, 1e-5f);
    // A negative corner count behaves as mitred joints.
    p->numCornerVertices = -3;
    const t::Built mitred = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 2, 0)}, true);
    EXPECT_EQ(mitred.count, 8u);
    p->numCornerVertices = 0;
    const t::Built zero = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 2, 0)}, true);
    EXPECT_EQ(std::memcmp(mitred.bytes.data(), zero.bytes.data(), 8 * 24), 0);
}

TEST(LineGeometryBuilder, MitredJointKeepsTheRibbonWidthAcrossARightAngle)
{
    namespace t = linegeometrybuilder_tests;
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 0.2f; // h = 0.1
    const t::Built b = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0)}, false);
    ASSERT_EQ(b.count, 6u);
    // The corner's two vertices are the miter points (2 -/+ 0.1, 0 +/- 0.1).
    const float ax = b.V(2).position.x, ay = b.V(2).position.y, bx = b.V(3).position.x, by = b.V(3).position.y;
    EXPECT_NEAR(std::fabs(ax - 2.0f), 0.1f, 1e-4f);
    EXPECT_NEAR(std::fabs(ay), 0.1f, 1e-4f);
    EXPECT_NEAR(ax + bx, 4.0f, 1e-5f);
    EXPECT_NEAR(ay + by, 0.0f, 1e-5f);
}

TEST(LineGeometryBuilder, TextureModes)
{
    namespace t = linegeometrybuilder_tests;
    struct Case
    {
        int32_t mode;
        float u[3];
    };
    const Case cases[] = {{kLineTextureStretch, {0, 1.0f / 3, 1}},
                          {kLineTextureTile, {0, 1, 3}},
                          {kLineTextureSegmentStretch, {0, 0.5f, 1}},
                          {kLineTextureSegmentRepeat, {0, 1, 2}},
                          {7, {0, 1.0f / 3, 1}}};
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 0.1f;
    for (const Case& c : cases)
    {
        p->textureMode = c.mode;
        const t::Built b = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(3, 0, 0)}, false);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(b.V(2 * k).u, c.u[k], 1e-5f) << "mode " << c.mode << " point " << k;
            EXPECT_EQ(b.V(2 * k).u, b.V(2 * k + 1).u);
        }
    }
    // Closed, segment stretch: u = k / (n + 2) for k = 1 .. n + 1.
    p->textureMode = kLineTextureSegmentStretch;
    const t::Built closed = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, true);
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(closed.V(2 * (k - 1)).u, float(k) / 5.0f, 1e-5f);
}

TEST(LineGeometryBuilder, WidthAndColourFollowTheCurveAndGradient)
{
    namespace t = linegeometrybuilder_tests;
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 2.0f;
    p->SetWidthCurveKeys(0.5f, 0.0f);
    p->SetTwoColorGradient(ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0, 1, 0));
    const t::Built b = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(4, 0, 0)}, false);
    t::ExpectVertex(b.V(0), 0, -0.5f, 0, 1); // width 0.5 x 2, half of it
    t::ExpectVertex(b.V(2), 4, 0, 1, 1);     // zero width at the end
    EXPECT_EQ(b.V(0).color, ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(b.V(3).color, ColorRGBA32(0, 0, 255, 0));
}

TEST(LineGeometryBuilder, DegenerateInputStaysFinite)
{
    namespace t = linegeometrybuilder_tests;
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 0.2f;
    // A coincident pair borrows the next segment's direction.
    const t::Built twin = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(3, 0, 0)}, false);
    t::ExpectVertex(twin.V(0), 0, -0.1f, 0, 1);
    t::ExpectVertex(twin.V(1), 0, 0.1f, 0, 0);
    // Every point at one place: (1, 0, 0) stands in; everything finite.
    const t::Built same = t::Build(*p, {Vector3f(1, 1, 1), Vector3f(1, 1, 1), Vector3f(1, 1, 1)}, false);
    for (uint32_t i = 0; i < same.count; ++i)
    {
        EXPECT_TRUE(std::isfinite(same.V(i).position.x) && std::isfinite(same.V(i).position.y)) << i;
        EXPECT_TRUE(std::isfinite(same.V(i).u));
    }
    // Zero width: both vertices of every point coincide.
    p->widthMultiplier = 0.0f;
    p->alignment = kLineAlignmentFaceView;
    const t::Built flat = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0)}, false);
    for (uint32_t i = 0; i < flat.count; i += 2)
    {
        EXPECT_NEAR(flat.V(i).position.x, flat.V(i + 1).position.x, 1e-6f);
        EXPECT_NEAR(flat.V(i).position.y, flat.V(i + 1).position.y, 1e-6f);
    }
}

TEST(LineGeometryBuilder, LitVerticesCarryTheOutputAxisAndTangents)
{
    namespace t = linegeometrybuilder_tests;
    t::Params p;
    p->alignment = kLineAlignmentFaceTransform;
    p->widthMultiplier = 0.5f;
    p->generateLightingData = true;
    p->numCornerVertices = 3;
    p->numCapVertices = 2;
    Matrix4x4f b;
    b.SetTranslate(Vector3f(10, 0, 0));
    b.Get(2, 2) = 2.0f; // a third column of (0, 0, 2): the normal, not normalised
    const t::Built lit = t::Build(*p, {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0)}, false, nullptr, &b);
    EXPECT_EQ(lit.stride, 52u);
    ASSERT_EQ(lit.count, uint32_t(LineVertexCount(3, false, 3, 2)));
    for (uint32_t i = 0; i < lit.count; ++i)
    {
        EXPECT_EQ(lit.Lit(i).normal.z, 2.0f) << i;
        EXPECT_EQ(lit.Lit(i).tangent[3], 1.0f);
    }
    // The cap's tangent: B x (s.y, s.x, 0) of the end normal (0, 1).
    EXPECT_NEAR(lit.Lit(0).tangent[0], 1.0f, 1e-5f);
    EXPECT_NEAR(lit.Lit(0).tangent[1], 0.0f, 1e-5f);
    EXPECT_NEAR(lit.Lit(0).position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(lit.Lit(0).position.y, 0.25f, 1e-5f);
}

TEST(LineGeometryBuilder, ScratchPreparationForOutsideEmitters)
{
    // What the particle trails do: prepare the scratch on their own points, then write vertices.
    LineBuildScratch s;
    ASSERT_TRUE(AllocateLineScratch(s, 3));
    s.alignment = kLineAlignmentFaceTransform;
    s.closed = false;
    s.numCornerVertices = 0;
    s.numCapVertices = 0;
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 2, 2));
    const Vector3f pts[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0)};
    float total = 0;
    PrepareLineScratch(s, total, scale, pts, 0.1f);
    EXPECT_FLOAT_EQ(total, 4.0f);
    EXPECT_FLOAT_EQ(s.points[2][1], 2.0f);
    EXPECT_EQ(s.lengths[0], 0.0f);
    EXPECT_FLOAT_EQ(s.lengths[2], 2.0f);
    EXPECT_FLOAT_EQ(s.ratios[1], 2.0f / 0.2f);
    EXPECT_NEAR(s.normals[2].x, -1.0f, 1e-6f); // K = (0, -2): (K.y, -K.x) = (-2, 0), normalised
    FreeLineScratch(s);
    std::vector<uint8_t> bytes(24 + 52);
    uint8_t* w = bytes.data();
    Matrix4x4f id;
    id.SetIdentity();
    WriteLineVertex(w, id, Vector3f(1, 2, 3), ColorRGBA32(1, 2, 3, 4), 0.5f, 1.0f);
    EXPECT_EQ(w, bytes.data() + 24);
    WriteLitLineVertex(w, id, Vector3f(1, 2, 3), ColorRGBA32(1, 2, 3, 4), 0.5f, LineVector2{0, 1}, 1.0f);
    EXPECT_EQ(w, bytes.data() + 76);
    const LitLineVertex& lv = *reinterpret_cast<const LitLineVertex*>(bytes.data() + 24);
    EXPECT_EQ(lv.normal.z, 1.0f);
    EXPECT_EQ(lv.tangent[0], 1.0f);
    EXPECT_EQ(lv.u, 0.5f);
}
