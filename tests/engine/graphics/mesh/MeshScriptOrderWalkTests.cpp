// A mesh built by script in the orders scripts write it: vertices then triangles then uv and
// colours, uv and colours first, triangles set again after a smaller vertex array, Clear (with and
// without the layout kept) then reuse, the vertex limit of 16-bit indices at its own count.
// The reference is a model kept in the test: what was written reads back, the bounds are the box
// of the positions, a planar grid's recalculated normals are its plane's normal, a refused write
// changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/mesh/Mesh.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace meshscriptorderwalk_tests
{
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

struct Grid
{
    std::vector<Vector3f> positions;
    std::vector<int32_t> triangles;
    std::vector<float> uv;
    std::vector<ColorRGBA32> colors;
};

// A w x h grid of vertices on a tilted plane (z = 0.5 x - 0.25 y + offset), two triangles a cell.
Grid MakeGrid(int32_t w, int32_t h, float offset)
{
    Grid g;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            g.positions.push_back(Vector3f(float(x), float(y), 0.5f * float(x) - 0.25f * float(y) + offset));
            g.uv.push_back(float(x) / float(std::max(1, w - 1)));
            g.uv.push_back(float(y) / float(std::max(1, h - 1)));
            g.colors.push_back(ColorRGBA32(uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255));
        }
    for (int32_t y = 0; y + 1 < h; ++y)
        for (int32_t x = 0; x + 1 < w; ++x)
        {
            const int32_t i = y * w + x;
            const int32_t quad[6] = {i, i + w, i + 1, i + 1, i + w, i + w + 1};
            g.triangles.insert(g.triangles.end(), quad, quad + 6);
        }
    return g;
}

class MeshScriptOrderWalk : public graphics_tests::GfxTest
{
protected:
    // What reads back against the model; empty when it holds.
    static std::string Differs(Mesh& m, const Grid& g, bool withUV, bool withColors)
    {
        if (m.GetVertexCount() != g.positions.size())
            return "vertex count " + std::to_string(m.GetVertexCount());
        std::vector<Vector3f> p(g.positions.size());
        if (!p.empty())
            m.ExtractVertexArray(p.data());
        for (size_t i = 0; i < p.size(); ++i)
            if (!(p[i] == g.positions[i]))
                return "position " + std::to_string(i);
        dynamic_array<int32_t> t;
        m.GetTriangles(t);
        if (std::vector<int32_t>(t.begin(), t.end()) != g.triangles)
            return "triangles (" + std::to_string(t.size()) + " read)";
        if (withColors)
        {
            std::vector<ColorRGBA32> c(g.colors.size());
            m.ExtractColorArray(c.data());
            for (size_t i = 0; i < c.size(); ++i)
                if (!(c[i] == g.colors[i]))
                    return "colour " + std::to_string(i);
        }
        if (withUV)
        {
            StrideIterator uv = m.GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
            if (uv.IsNull())
                return "no uv";
            for (size_t i = 0; i < g.positions.size(); ++i)
            {
                const float* f = reinterpret_cast<const float*>(uv.pointer + size_t(uv.stride) * i);
                if (f[0] != g.uv[2 * i] || f[1] != g.uv[2 * i + 1])
                    return "uv " + std::to_string(i);
            }
        }
        if (!g.positions.empty())
        {
            Vector3f lo = g.positions[0], hi = g.positions[0];
            for (const Vector3f& v : g.positions)
            {
                lo = Vector3f(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
                hi = Vector3f(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
            }
            m.RecalculateBounds();
            const AABB& box = m.GetLocalAABB();
            const Vector3f centre = (lo + hi) * 0.5f, extent = (hi - lo) * 0.5f;
            if (Magnitude(box.center - centre) > 1e-3f || Magnitude(box.extent - extent) > 1e-3f)
                return "bounds";
        }
        if (!g.triangles.empty())
        {
            m.RecalculateNormals();
            StrideIterator n = m.GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
            if (n.IsNull())
                return "no normals";
            // The plane's normal: the cross of its x and y slopes, (−0.5, 0.25, 1) normalised,
            // pointing to −z for these windings.
            const Vector3f want = Normalize(Vector3f(0.5f, -0.25f, -1.0f));
            for (size_t i = 0; i < g.positions.size(); ++i)
            {
                const Vector3f got = *reinterpret_cast<const Vector3f*>(n.pointer + size_t(n.stride) * i);
                if (Magnitude(got - want) > 1e-4f)
                    return "normal " + std::to_string(i);
            }
        }
        return "";
    }
    graphics_tests::GfxLogCapture log;
};

TEST_F(MeshScriptOrderWalk, EveryWritingOrderReadsBackTheModel)
{
    struct Side
    {
        int32_t w, h;
    };
    // 1 cell, an odd strip, a grid of 32 761 vertices, and exactly the limit of 65 535.
    const Side sides[] = {{2, 2}, {17, 3}, {181, 181}, {255, 257}};
    enum Order
    {
        kVerticesTrianglesThenChannels,
        kChannelsBeforeTriangles,
        kSmallerThenLarger,  // a smaller mesh first, then this one (triangles cleared in between)
        kClearThenReuse,
        kClearKeepingLayoutThenReuse,
    };
    const char* const names[] = {"vertices, triangles, uv, colours", "vertices, uv, colours, triangles",
                                 "a smaller mesh first", "Clear then reuse", "Clear keeping the layout then reuse"};
    for (const Side& s : sides)
        for (int order = kVerticesTrianglesThenChannels; order <= kClearKeepingLayoutThenReuse; ++order)
        {
            SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + ": " + names[order]);
            const Grid g = MakeGrid(s.w, s.h, 3.0f);
            MeshPtr m(mesh_helpers::NewMesh());
            log.Clear();
            if (order == kSmallerThenLarger || order >= kClearThenReuse)
            {
                const Grid small = MakeGrid(3, 2, -7.0f);
                m->SetVertices(small.positions.data(), small.positions.size());
                ASSERT_TRUE(m->SetIndicesFrom32(small.triangles.data(), uint32_t(small.triangles.size()), 0,
                                                kMeshTopologyTriangles, true));
                m->SetUVs(0, small.uv.data(), 2, small.positions.size());
                m->SetColors32(small.colors.data(), small.colors.size());
                ASSERT_EQ(Differs(*m, small, true, true), "");
                if (order == kSmallerThenLarger)
                    ASSERT_TRUE(m->SetIndicesFrom32(nullptr, 0, 0, kMeshTopologyTriangles, true));
                else
                    m->Clear(order == kClearKeepingLayoutThenReuse);
                if (order >= kClearThenReuse)
                {
                    EXPECT_EQ(m->GetVertexCount(), 0u);
                    dynamic_array<int32_t> none;
                    m->GetTriangles(none);
                    EXPECT_EQ(none.size(), 0u);
                }
            }
            m->SetVertices(g.positions.data(), g.positions.size());
            if (order == kChannelsBeforeTriangles)
            {
                m->SetUVs(0, g.uv.data(), 2, g.positions.size());
                m->SetColors32(g.colors.data(), g.colors.size());
            }
            ASSERT_TRUE(m->SetIndicesFrom32(g.triangles.data(), uint32_t(g.triangles.size()), 0,
                                            kMeshTopologyTriangles, true));
            if (order != kChannelsBeforeTriangles)
            {
                m->SetUVs(0, g.uv.data(), 2, g.positions.size());
                m->SetColors32(g.colors.data(), g.colors.size());
            }
            m->MarkDynamic();
            EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
            EXPECT_EQ(Differs(*m, g, true, true), "");
        }
}

// Writes a script makes that the mesh refuses: each leaves the mesh as it was and logs one error.
TEST_F(MeshScriptOrderWalk, RefusedWritesLeaveTheMeshAsItWas)
{
    struct Row
    {
        const char* name;
        void (*write)(Mesh&, const Grid&);
    };
    const Row rows[] = {
        {"65 536 vertices (past 16-bit indices)",
         [](Mesh& m, const Grid&) {
             std::vector<Vector3f> many(65536, Vector3f(1, 2, 3));
             m.SetVertices(many.data(), many.size());
         }},
        {"fewer vertices than the triangles use",
         [](Mesh& m, const Grid& g) { m.SetVertices(g.positions.data(), g.positions.size() - 1); }},
        {"a triangle index one past the vertices",
         [](Mesh& m, const Grid& g) {
             std::vector<int32_t> t = g.triangles;
             t.back() = int32_t(g.positions.size());
             m.SetIndicesFrom32(t.data(), uint32_t(t.size()), 0, kMeshTopologyTriangles, true);
         }},
        {"a negative triangle index",
         [](Mesh& m, const Grid& g) {
             std::vector<int32_t> t = g.triangles;
             t[1] = -1;
             m.SetIndicesFrom32(t.data(), uint32_t(t.size()), 0, kMeshTopologyTriangles, true);
         }},
        {"an index past 65 535 (would wrap to a small one in 16 bits)",
         [](Mesh& m, const Grid& g) {
             std::vector<int32_t> t = g.triangles;
             t[0] = 65536;
             m.SetIndicesFrom32(t.data(), uint32_t(t.size()), 0, kMeshTopologyTriangles, true);
         }},
        {"triangle indices not a multiple of three",
         [](Mesh& m, const Grid& g) {
             m.SetIndicesFrom32(g.triangles.data(), uint32_t(g.triangles.size() - 1), 0, kMeshTopologyTriangles, true);
         }},
        {"uv of another count",
         [](Mesh& m, const Grid& g) { m.SetUVs(0, g.uv.data(), 2, g.positions.size() - 1); }},
        {"colours of another count",
         [](Mesh& m, const Grid& g) { m.SetColors32(g.colors.data(), g.colors.size() + 1); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Grid g = MakeGrid(17, 3, 1.0f);
        MeshPtr m(mesh_helpers::NewMesh());
        m->SetVertices(g.positions.data(), g.positions.size());
        ASSERT_TRUE(m->SetIndicesFrom32(g.triangles.data(), uint32_t(g.triangles.size()), 0, kMeshTopologyTriangles,
                                        true));
        m->SetUVs(0, g.uv.data(), 2, g.positions.size());
        m->SetColors32(g.colors.data(), g.colors.size());
        log.Clear();
        row.write(*m, g);
        EXPECT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(Differs(*m, g, true, true), "");
    }
}
} // namespace meshscriptorderwalk_tests
