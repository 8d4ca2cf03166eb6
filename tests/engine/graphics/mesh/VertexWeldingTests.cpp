// Vertex welding: duplicate groups merged into their first vertex, survivors in order, indices
// rewritten; exact positions (signed zeros equal, NaN never), attribute tolerances; input that
// 16-bit indices cannot describe refused unchanged.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/graphics/mesh/VertexWelding.h"

namespace vertexweldingtests
{
dynamic_array<Vector3f> Positions(std::initializer_list<Vector3f> values)
{
    dynamic_array<Vector3f> out(kMemTempAlloc);
    for (const Vector3f& v : values)
        out.push_back(v);
    return out;
}

dynamic_array<uint16_t> Indices(std::initializer_list<uint16_t> values)
{
    dynamic_array<uint16_t> out(kMemTempAlloc);
    for (uint16_t v : values)
        out.push_back(v);
    return out;
}

std::vector<uint16_t> AsVector(const dynamic_array<uint16_t>& a)
{
    return std::vector<uint16_t>(a.begin(), a.end());
}

TEST(VertexWelding, QuadOfSixVerticesBecomesFour)
{
    // Vertices 0, 1, 2, 2', 1', 3: the second triangle repeats two corners.
    dynamic_array<Vector3f> p = Positions({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0),
                                           Vector3f(1, 0, 0), Vector3f(1, 1, 0)});
    dynamic_array<uint16_t> indices = Indices({0, 1, 2, 3, 4, 5});
    dynamic_array<uint16_t> remap(kMemTempAlloc);
    ASSERT_TRUE(WeldVertexPositions(p, indices, remap));
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3].x, 1.0f);
    EXPECT_EQ(p[3].y, 1.0f);
    EXPECT_EQ(AsVector(indices), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(AsVector(remap), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}

TEST(VertexWelding, DistinctVerticesChangeNothingAndRemapIsTheIdentity)
{
    dynamic_array<Vector3f> p = Positions({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)});
    dynamic_array<uint16_t> indices = Indices({2, 1, 0});
    dynamic_array<uint16_t> remap(kMemTempAlloc);
    EXPECT_FALSE(WeldVertexPositions(p, indices, remap));
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(AsVector(indices), (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_EQ(AsVector(remap), (std::vector<uint16_t>{0, 1, 2}));
}

TEST(VertexWelding, SignedZerosMergeAndNaNNever)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    dynamic_array<Vector3f> p = Positions({Vector3f(0.0f, 1, 0.0f), Vector3f(-0.0f, 1, -0.0f), Vector3f(0, -0.0f, 2),
                                           Vector3f(0, 0.0f, 2), Vector3f(nan, 0, 0), Vector3f(nan, 0, 0)});
    dynamic_array<uint16_t> indices = Indices({0, 1, 2, 3, 4, 5});
    dynamic_array<uint16_t> remap(kMemTempAlloc);
    ASSERT_TRUE(WeldVertexPositions(p, indices, remap));
    EXPECT_EQ(p.size(), 4u);
    EXPECT_EQ(AsVector(remap), (std::vector<uint16_t>{0, 0, 1, 1, 2, 3}));
    EXPECT_TRUE(std::isnan(p[2].x));
    EXPECT_TRUE(std::isnan(p[3].x));
}

TEST(VertexWelding, AttributesKeepVerticesApart)
{
    struct Case
    {
        WeldVertexAttributes second;
        bool merged;
    };
    const WeldVertexAttributes base = {{0.5f, 0.25f, 1.0f, 0.0f}, {1, 2, 3, 4}};
    const Case cases[] = {
        {{{0.5f, 0.25f, 1.0f, 0.0f}, {1, 2, 3, 4}}, true},
        {{{0.5f + 5e-7f, 0.25f, 1.0f, 0.0f}, {1, 2, 3, 4}}, true},   // within 1e-6
        {{{0.5f, 0.25f, 1.0f, 2e-6f}, {1, 2, 3, 4}}, false},         // 2e-6 apart
        {{{0.5f, 0.25f, 1.0f, 0.0f}, {1, 2, 3, 5}}, false},          // integers exactly
    };
    for (const Case& c : cases)
    {
        dynamic_array<Vector3f> p = Positions({Vector3f(1, 2, 3), Vector3f(1, 2, 3)});
        dynamic_array<WeldVertexAttributes> attributes(kMemTempAlloc);
        attributes.push_back(base);
        attributes.push_back(c.second);
        dynamic_array<uint16_t> indices = Indices({0, 1, 1});
        dynamic_array<uint16_t> remap(kMemTempAlloc);
        EXPECT_EQ(WeldVertices(p, attributes, indices, remap), c.merged);
        EXPECT_EQ(p.size(), c.merged ? 1u : 2u);
        EXPECT_EQ(attributes.size(), p.size());
        EXPECT_EQ(AsVector(indices), c.merged ? (std::vector<uint16_t>{0, 0, 0}) : (std::vector<uint16_t>{0, 1, 1}));
    }
}

TEST(VertexWelding, ManyDuplicatesKeepFirstOccurrencesInOrder)
{
    // 3000 distinct points, each repeated later: every chain is walked with several entries.
    dynamic_array<Vector3f> p(kMemTempAlloc);
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 3000; ++i)
            p.push_back(Vector3f(float(i % 17), float(i / 17), 0.0f));
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    for (uint16_t i = 0; i < 9000; ++i)
        indices.push_back(i);
    dynamic_array<uint16_t> remap(kMemTempAlloc);
    ASSERT_TRUE(WeldVertexPositions(p, indices, remap));
    ASSERT_EQ(p.size(), 3000u);
    for (int i = 0; i < 9000; ++i)
        ASSERT_EQ(indices[size_t(i)], uint16_t(i % 3000)) << i;
    EXPECT_EQ(p[2999].y, float(2999 / 17));
}

TEST(VertexWelding, InputBeyondSixteenBitIndicesIsRefusedUnchanged)
{
    // An index at the vertex count would read past the positions.
    dynamic_array<Vector3f> p = Positions({Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0)});
    dynamic_array<uint16_t> indices = Indices({0, 1, 3});
    dynamic_array<uint16_t> remap(kMemTempAlloc);
    EXPECT_FALSE(WeldVertexPositions(p, indices, remap));
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(AsVector(indices), (std::vector<uint16_t>{0, 1, 3}));
    EXPECT_EQ(AsVector(remap), (std::vector<uint16_t>{0, 1, 2}));

    // Attributes of another length than the positions.
    dynamic_array<WeldVertexAttributes> attributes(kMemTempAlloc);
    attributes.push_back(WeldVertexAttributes{});
    indices = Indices({0, 1, 2});
    EXPECT_FALSE(WeldVertices(p, attributes, indices, remap));
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(attributes.size(), 1u);

    // 65,537 vertices, all equal: 16-bit remaps cannot hold them, so nothing is merged.
    dynamic_array<Vector3f> many(kMemTempAlloc);
    many.resize_initialized(65537, Vector3f(1, 1, 1));
    dynamic_array<uint16_t> few = Indices({0, 1, 2});
    EXPECT_FALSE(WeldVertexPositions(many, few, remap));
    EXPECT_EQ(many.size(), 65537u);
    EXPECT_EQ(AsVector(few), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(remap.empty());

    // Exactly 65,536 vertices still weld.
    many.resize_initialized(65536, Vector3f(1, 1, 1));
    EXPECT_TRUE(WeldVertexPositions(many, few, remap));
    EXPECT_EQ(many.size(), 1u);
    EXPECT_EQ(remap.size(), 65536u);
    EXPECT_EQ(AsVector(few), (std::vector<uint16_t>{0, 0, 0}));
}
} // namespace vertexweldingtests
