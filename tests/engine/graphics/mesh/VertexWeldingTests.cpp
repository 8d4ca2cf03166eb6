// Vertex welding: duplicate groups merged into their first vertex, survivors in order, indices
// rewritten; exact positions (signed zeros equal, NaN never), attribute tolerances; input that
// 16-bit indices cannot describe refused unchanged.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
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

// The weld as plainly stated: a vertex merges into the latest survivor of its exact position
// (signed zeros alike, NaN never) whose attributes match, else it survives.
struct PlainWeld
{
    std::vector<uint32_t> remap;
    std::vector<Vector3f> positions;
    std::vector<WeldVertexAttributes> attributes;
};

PlainWeld WeldPlainly(const std::vector<Vector3f>& positions, const std::vector<WeldVertexAttributes>& attributes)
{
    PlainWeld out;
    std::map<std::array<uint32_t, 3>, std::vector<uint32_t>> survivors;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        const Vector3f p = positions[i];
        const bool nan = std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
        std::array<uint32_t, 3> key = {};
        const float c[3] = {p.x == 0.0f ? 0.0f : p.x, p.y == 0.0f ? 0.0f : p.y, p.z == 0.0f ? 0.0f : p.z};
        std::memcpy(key.data(), c, sizeof(c));
        uint32_t match = UINT32_MAX;
        if (!nan)
        {
            const std::vector<uint32_t>& same = survivors[key];
            for (size_t k = same.size(); k-- > 0 && match == UINT32_MAX;)
            {
                bool equal = true;
                for (int a = 0; a < 4 && !attributes.empty(); ++a)
                    equal = equal && std::fabs(out.attributes[same[k]].values[a] - attributes[i].values[a]) <= 1e-6f &&
                            out.attributes[same[k]].ids[a] == attributes[i].ids[a];
                if (equal)
                    match = same[k];
            }
        }
        if (match == UINT32_MAX)
        {
            match = uint32_t(out.positions.size());
            out.positions.push_back(p);
            if (!attributes.empty())
                out.attributes.push_back(attributes[i]);
            if (!nan)
                survivors[key].push_back(match);
        }
        out.remap.push_back(match);
    }
    return out;
}

struct WeldShape
{
    const char* name;
    std::vector<Vector3f> positions;
    std::vector<WeldVertexAttributes> attributes;
};

std::vector<WeldShape> WeldShapes(uint32_t vertices)
{
    std::vector<WeldShape> shapes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto add = [&](const char* name, const std::function<Vector3f(uint32_t)>& at) {
        WeldShape s{name, {}, {}};
        for (uint32_t i = 0; i < vertices; ++i)
            s.positions.push_back(at(i));
        shapes.push_back(s);
    };
    const uint32_t side = uint32_t(std::sqrt(double(vertices / 4)));
    // A terrain patch as a mesh of separate quads: each quad's four corners its own vertices.
    add("heightfield quads", [side](uint32_t i) {
        const uint32_t quad = i / 4, x = quad % side + (i & 1), z = quad / side + ((i >> 1) & 1);
        return Vector3f(float(x) * 0.25f, float((x * 7 + z * 3) % 5) * 0.1f, float(z) * 0.5f);
    });
    add("grid of distinct points", [](uint32_t i) { return Vector3f(float(i % 256), 0.0f, float(i / 256)); });
    add("grid, then again", [vertices](uint32_t i) {
        const uint32_t k = i % (vertices / 2);
        return Vector3f(float(k % 128) * 2.0f, 1.0f, float(k / 128) * 2.0f);
    });
    std::mt19937 random(290);
    std::vector<Vector3f> cloud;
    for (uint32_t i = 0; i < vertices / 3 * 2; ++i)
        cloud.push_back(Vector3f(std::uniform_real_distribution<float>(-100, 100)(random),
                                 std::uniform_real_distribution<float>(-100, 100)(random),
                                 std::uniform_real_distribution<float>(-100, 100)(random)));
    while (cloud.size() < vertices)
        cloud.push_back(cloud[random() % cloud.size()]);
    add("random cloud with repeats", [&cloud](uint32_t i) { return cloud[i]; });
    add("all identical", [](uint32_t) { return Vector3f(1.5f, -2.0f, 3.0f); });
    add("points on a line, there and back", [vertices](uint32_t i) {
        const uint32_t k = i < vertices / 2 ? i : vertices - 1 - i;
        return Vector3f(float(k) * 0.5f, 0.0f, 0.0f);
    });
    add("very large coordinates", [](uint32_t i) { return Vector3f(float(i % 300) * 1e30f, -1e35f, float(i / 300) * 1e30f); });
    add("denormal coordinates", [](uint32_t i) { return Vector3f(float(i % 200) * 1e-43f, float(i / 200 % 50) * 1e-43f, 0.0f); });
    add("signed zeros and NaN", [nan](uint32_t i) {
        const float zero = (i & 1) != 0 ? -0.0f : 0.0f;
        return i % 3 == 0 ? Vector3f(nan, 0.0f, float(i % 7)) : Vector3f(zero, float(i % 64), -zero);
    });
    add("all NaN", [nan](uint32_t) { return Vector3f(nan, nan, nan); });
    // Attributes: 4 ids and values a little apart on a grid of positions.
    WeldShape attributed{"grid with attributes", {}, {}};
    for (uint32_t i = 0; i < vertices; ++i)
    {
        const uint32_t k = i % 4096;
        attributed.positions.push_back(Vector3f(float(k % 64), float(k / 64), 0.0f));
        const float v = float((i / 4096) % 3) * 6e-7f;
        attributed.attributes.push_back(WeldVertexAttributes{{v, 0.5f, 1.0f, 0.0f}, {int32_t(i / 4096 % 2), 0, 0, 7}});
    }
    shapes.push_back(attributed);
    // A UV sphere of 256 segments and 255 rings: the seam's columns meet within a few bits of
    // each other (sin(2 pi) is not 0), the north pole's column puts +0 and -0 in x and z, the
    // south pole's (sin(pi) is not 0) a spread of tiny values; each vertex carries its normal or
    // its texture coordinates, so the poles hold 257 vertices of one position whose attributes
    // may differ.
    for (int uv = 0; uv < 2; ++uv)
    {
        WeldShape sphere{uv != 0 ? "sphere with texture coordinates" : "sphere with normals", {}, {}};
        const uint32_t segments = 256;
        for (uint32_t i = 0; i < vertices; ++i)
        {
            const uint32_t ring = i / (segments + 1) % 256, segment = i % (segments + 1);
            const float theta = float(ring) * 3.14159265f / 255.0f;
            const float phi = float(segment) * 6.28318531f / float(segments);
            const Vector3f p(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            sphere.positions.push_back(p);
            const float u = float(segment) / float(segments), v = float(ring) / 255.0f;
            sphere.attributes.push_back(uv != 0 ? WeldVertexAttributes{{u, v, 0.0f, -0.0f}, {0, 0, 0, 1}}
                                                : WeldVertexAttributes{{p.x, p.y, p.z, 0.0f}, {0, 0, 0, 0}});
        }
        shapes.push_back(sphere);
    }
    // Points one unit in the last place apart in one coordinate, each given twice: only the
    // exact repeats merge.
    add("neighbours a last bit apart", [vertices](uint32_t i) {
        const uint32_t k = i % (vertices / 2);
        Vector3f p(float(k / 8 % 64) + 0.5f, float(k / 512) * 0.75f, 1e-3f);
        float* c = &p.x;
        c[k % 3] = std::nextafter(c[k % 3], (k & 4) != 0 ? 1e30f : -1e30f);
        return p;
    });
    // Signed zeros in positions and attribute values with ids that may differ: equal zeros
    // weld, unless an id keeps them apart.
    WeldShape zeros{"signed zeros with attributes", {}, {}};
    for (uint32_t i = 0; i < vertices; ++i)
    {
        const float x = (i & 1) != 0 ? -0.0f : 0.0f, y = (i & 2) != 0 ? -0.0f : 0.0f, z = float(i / 8 % 512);
        zeros.positions.push_back(Vector3f(x, y, (i & 4) != 0 && z == 0.0f ? -0.0f : z));
        zeros.attributes.push_back(WeldVertexAttributes{{(i & 8) != 0 ? -0.0f : 0.0f, y, 0.0f, 0.0f},
                                                        {int32_t(i / 4096 % 3), 0, 0, 0}});
    }
    shapes.push_back(zeros);
    // Infinities of both signs beside the largest finite values, a quarter with one NaN
    // coordinate.
    const float inf = std::numeric_limits<float>::infinity(), big = std::numeric_limits<float>::max();
    add("infinities", [inf, big, nan](uint32_t i) {
        const float v[6] = {inf, -inf, big, -big, 0.0f, 1.0f};
        const Vector3f p(v[i % 6], v[i / 6 % 6], v[i / 36 % 6] * float(i / 216 % 40 + 1));
        return i % 4 == 3 ? Vector3f(p.x, nan, p.z) : p;
    });
    return shapes;
}

bool SameBits(const Vector3f& a, const Vector3f& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(VertexWelding, EveryShapeWeldsAsPlainlyStatedWhateverTheHashKey)
{
    const uint64_t keys[] = {0u, 1u, 0x243f6a8885a308d3ull};
    // The 16-bit weld's last two counts: the highest index 65,534 and 65,535.
    for (const uint32_t n : {65535u, 65536u})
        for (const WeldShape& shape : WeldShapes(n))
        {
            const PlainWeld expected = WeldPlainly(shape.positions, shape.attributes);
            for (uint64_t key : keys)
            {
                SCOPED_TRACE(testing::Message() << shape.name << ", " << n << " vertices, key " << key);
                dynamic_array<Vector3f> p(kMemTempAlloc);
                p.assign(shape.positions.data(), shape.positions.data() + shape.positions.size());
                dynamic_array<WeldVertexAttributes> attributes(kMemTempAlloc);
                attributes.assign(shape.attributes.data(), shape.attributes.data() + shape.attributes.size());
                dynamic_array<uint16_t> indices(kMemTempAlloc), remap(kMemTempAlloc);
                for (uint32_t i = 0; i < 65536; ++i)
                    indices.push_back(uint16_t((i * 48271u) % n));
                uint64_t comparisons = 0;
                const bool merged =
                    vertexwelding_detail::WeldVerticesCounting(p, attributes, indices, remap, key, comparisons);
                ASSERT_EQ(merged, expected.positions.size() < shape.positions.size());
                if (!merged)
                    continue;
                ASSERT_EQ(p.size(), expected.positions.size());
                for (size_t k = 0; k < p.size(); ++k)
                    ASSERT_TRUE(SameBits(p[k], expected.positions[k])) << k;
                ASSERT_EQ(std::vector<uint32_t>(remap.begin(), remap.end()), expected.remap);
                for (uint32_t i = 0; i < 65536; ++i)
                    ASSERT_EQ(indices[i], expected.remap[(i * 48271u) % n]) << i;
                for (size_t k = 0; k < attributes.size(); ++k)
                    ASSERT_EQ(std::memcmp(&attributes[k], &expected.attributes[k], sizeof(WeldVertexAttributes)), 0)
                        << k;
            }
            if (!shape.attributes.empty())
                continue;
            // The 32-bit weld of the collision cooker: the same survivors and remap.
            std::vector<Vector3f> p = shape.positions;
            std::vector<uint32_t> remap(p.size());
            ASSERT_EQ(WeldPositionsInPlace(p.data(), uint32_t(p.size()), remap.data()), expected.positions.size())
                << shape.name;
            EXPECT_EQ(remap, expected.remap) << shape.name;
            for (size_t k = 0; k < expected.positions.size(); ++k)
                ASSERT_TRUE(SameBits(p[k], expected.positions[k])) << shape.name << " " << k;
        }
}

TEST(VertexWelding, FewVerticesWeldAsPlainlyStated)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<Vector3f>> cases = {
        {},
        {Vector3f(1, 2, 3)},
        {Vector3f(nan, 0, 0)},
        {Vector3f(1, 2, 3), Vector3f(1, 2, 3)},
        {Vector3f(0.0f, -0.0f, 0.0f), Vector3f(-0.0f, 0.0f, -0.0f)},
        {Vector3f(nan, nan, nan), Vector3f(nan, nan, nan)},
        {Vector3f(inf, -inf, 0), Vector3f(inf, -inf, 0)},
        {Vector3f(1, 2, 3), Vector3f(std::nextafter(1.0f, 2.0f), 2, 3)},
        {Vector3f(0, 0, 0), Vector3f(nan, 0, 0), Vector3f(-0.0f, 0, 0)},
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE(testing::Message() << "case " << c);
        const PlainWeld expected = WeldPlainly(cases[c], {});
        dynamic_array<Vector3f> p(kMemTempAlloc);
        p.assign(cases[c].data(), cases[c].data() + cases[c].size());
        dynamic_array<uint16_t> indices(kMemTempAlloc), remap(kMemTempAlloc);
        for (size_t i = cases[c].size(); i-- > 0;)
            indices.push_back(uint16_t(i));
        EXPECT_EQ(WeldVertexPositions(p, indices, remap), expected.positions.size() < cases[c].size());
        EXPECT_EQ(p.size(), expected.positions.size());
        EXPECT_EQ(std::vector<uint32_t>(remap.begin(), remap.end()), expected.remap);
        for (size_t i = 0; i < indices.size(); ++i)
            EXPECT_EQ(indices[i], expected.remap[cases[c].size() - 1 - i]);

        std::vector<Vector3f> q = cases[c];
        std::vector<uint32_t> remap32(q.size());
        ASSERT_EQ(WeldPositionsInPlace(q.data(), uint32_t(q.size()), remap32.data()), expected.positions.size());
        EXPECT_EQ(remap32, expected.remap);
        for (size_t k = 0; k < expected.positions.size(); ++k)
            EXPECT_TRUE(SameBits(q[k], expected.positions[k])) << k;
    }
}

TEST(VertexWelding, LookUpsCompareAConstantNumberOfVerticesEachOnEveryShape)
{
    // Counted, not timed: a hash that leaves buckets empty lengthens the chains every look-up
    // walks. (Survivors of one position that differ only in attributes are each compared by
    // right: the attributed row keeps a few of them a position.)
    const uint64_t keys[] = {0u, 1u, 0x243f6a8885a308d3ull};
    for (const WeldShape& shape : WeldShapes(65536))
        for (uint64_t key : keys)
        {
            dynamic_array<Vector3f> p(kMemTempAlloc);
            p.assign(shape.positions.data(), shape.positions.data() + shape.positions.size());
            dynamic_array<WeldVertexAttributes> attributes(kMemTempAlloc);
            attributes.assign(shape.attributes.data(), shape.attributes.data() + shape.attributes.size());
            dynamic_array<uint16_t> indices(kMemTempAlloc), remap(kMemTempAlloc);
            uint64_t comparisons = 0;
            vertexwelding_detail::WeldVerticesCounting(p, attributes, indices, remap, key, comparisons);
            EXPECT_LE(comparisons, 3u * 65536u) << shape.name << ", key " << key << ": "
                                          << double(comparisons) / 65536.0 << " a vertex";
        }
}

TEST(VertexWelding, ThirtyTwoBitWeldTakesMoreThanSixteenBitVertices)
{
    // A 300 x 300 grid of quads' corners, 90,000 positions past the 16-bit weld's reach.
    std::vector<Vector3f> p;
    for (uint32_t z = 0; z < 150; ++z)
        for (uint32_t x = 0; x < 150; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                p.push_back(Vector3f(float(x + (c & 1)), 0.0f, float(z + (c >> 1))));
    const std::vector<Vector3f> before = p;
    std::vector<uint32_t> remap(p.size());
    ASSERT_EQ(WeldPositionsInPlace(p.data(), uint32_t(p.size()), remap.data()), 151u * 151u);
    EXPECT_EQ(remap, WeldPlainly(before, {}).remap);
}
} // namespace vertexweldingtests
