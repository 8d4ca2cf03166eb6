// Billboard geometry without the object model: bounds, the written vertices and indices against
// hand-written lists, batch groups and job ranges, the per-draw shader values and the per-camera
// vectors.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

namespace billboardgeometry_tests
{
struct DataPtr
{
    BillboardData* data;
    explicit DataPtr(uint32_t vertexCount, uint32_t triangles = 1) : data(BillboardData::Create(kMemDefault))
    {
        for (uint32_t v = 0; v < vertexCount; ++v)
            data->vertices.push_back(Vector2f(float(v), float(v) * 0.5f));
        for (uint32_t t = 0; t < triangles; ++t)
        {
            data->indices.push_back(uint16_t(0));
            data->indices.push_back(uint16_t((t + 1) % vertexCount));
            data->indices.push_back(uint16_t((t + 2) % vertexCount));
        }
    }
    ~DataPtr() { data->Release(); }
};
} // namespace billboardgeometry_tests

TEST(BillboardGeometry, LocalBoundsStandOnTheBottom)
{
    billboardgeometry_tests::DataPtr p(3);
    p.data->width = 2;
    p.data->height = 4;
    p.data->bottom = 1;
    const AABB box = GetBillboardLocalBounds(*p.data);
    EXPECT_FLOAT_EQ(box.center.y, 3.0f);
    EXPECT_FLOAT_EQ(box.extent.x, 1.0f);
    EXPECT_FLOAT_EQ(box.extent.y, 2.0f);
    EXPECT_FLOAT_EQ(box.extent.z, 1.0f);
}

TEST(BillboardGeometry, WrittenIndicesAndVerticesMatchAHandWrittenList)
{
    // Three vertices, one triangle (2, 0, 1); two instances from base vertex 5.
    BillboardData* data = BillboardData::Create(kMemDefault);
    data->vertices.push_back(Vector2f(-1, 0));
    data->vertices.push_back(Vector2f(1, 0));
    data->vertices.push_back(Vector2f(0, 2));
    const uint16_t tri[3] = {2, 0, 1};
    data->indices.assign(tri, tri + 3);
    const BillboardInstance instances[3] = {{data, Vector3f(9, 9, 9), Vector4f(9, 9, 9, 0)},
                                            {data, Vector3f(1, 2, 3), Vector4f(2, 3, 0.5f, 0)},
                                            {data, Vector3f(4, 5, 6), Vector4f(1, 1, 1.5f, 0)}};
    std::vector<uint8_t> vertices(6 * kBillboardVertexStride, 0xCD);
    std::vector<uint16_t> indices(6, 0xFFFF);
    WriteBillboardGeometry(vertices.data(), indices.data(), *data, instances, 1, 3, 5);
    const std::vector<uint16_t> expectedIndices{7, 5, 6, 10, 8, 9};
    EXPECT_EQ(indices, expectedIndices);
    const float expected[6][9] = {
        {1, 2, 3, -1, 0, 2, 3, 0.5f, 0}, {1, 2, 3, 1, 0, 2, 3, 0.5f, 0}, {1, 2, 3, 0, 2, 2, 3, 0.5f, 0},
        {4, 5, 6, -1, 0, 1, 1, 1.5f, 0}, {4, 5, 6, 1, 0, 1, 1, 1.5f, 0}, {4, 5, 6, 0, 2, 1, 1, 1.5f, 0},
    };
    for (int v = 0; v < 6; ++v)
    {
        float got[9];
        std::memcpy(got, vertices.data() + size_t(v) * kBillboardVertexStride, sizeof(got));
        for (int k = 0; k < 9; ++k)
            EXPECT_FLOAT_EQ(got[k], expected[v][k]) << "vertex " << v << " float " << k;
    }
    data->Release();
}

// Shapes small enough to be read from local copies and larger ones read in place write the same
// pattern: each instance's indices offset by its vertices, 16-bit wrap-around included.
TEST(BillboardGeometry, SmallAndLargeShapesWriteTheSamePattern)
{
    for (uint32_t vertexCount : {3u, 64u, 65u, 200u})
    {
        BillboardData* data = BillboardData::Create(kMemDefault);
        for (uint32_t v = 0; v < vertexCount; ++v)
            data->vertices.push_back(Vector2f(float(v), -float(v)));
        for (uint32_t t = 0; t + 2 < vertexCount; ++t)
            for (uint32_t k : {0u, t + 1, t + 2})
                data->indices.push_back(uint16_t(k));
        const uint32_t indexCount = uint32_t(data->indices.size());
        const BillboardInstance instances[2] = {{data, Vector3f(1, 2, 3), Vector4f(2, 3, 0.5f, 0.25f)},
                                                {data, Vector3f(4, 5, 6), Vector4f(1, 1, 1.5f, 0.75f)}};
        std::vector<uint8_t> vertices(2 * vertexCount * kBillboardVertexStride);
        std::vector<uint16_t> indices(2 * indexCount);
        const uint32_t baseVertex = 65535 - vertexCount; // the second instance wraps past 65535
        WriteBillboardGeometry(vertices.data(), indices.data(), *data, instances, 0, 2, baseVertex);
        for (uint32_t i = 0; i < 2; ++i)
        {
            for (uint32_t k = 0; k < indexCount; ++k)
                ASSERT_EQ(indices[i * indexCount + k], uint16_t(data->indices[k] + baseVertex + i * vertexCount))
                    << vertexCount << " " << i << " " << k;
            for (uint32_t v = 0; v < vertexCount; ++v)
            {
                float got[9];
                std::memcpy(got, vertices.data() + size_t(i * vertexCount + v) * kBillboardVertexStride, sizeof(got));
                const BillboardInstance& in = instances[i];
                const float expected[9] = {in.position.x, in.position.y, in.position.z, float(v), -float(v),
                                           in.billboard.x, in.billboard.y, in.billboard.z, in.billboard.w};
                for (int c = 0; c < 9; ++c)
                    ASSERT_EQ(got[c], expected[c]) << vertexCount << " " << i << " " << v << " " << c;
            }
        }
        data->Release();
    }
}

TEST(BillboardGeometry, GroupsFollowTheLeadersDataAndSkipUndrawableNodes)
{
    namespace t = billboardgeometry_tests;
    t::DataPtr a(4), b(4), empty(0, 0);
    struct Case
    {
        std::vector<const BillboardData*> nodes;
        std::vector<float> scaleX;
        std::vector<uint32_t> order;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        // A, B, A: {A, A} then {B}.
        {{a.data, b.data, a.data}, {1, 1, 1}, {0, 2, 1}, {2, 1}},
        // A middle node of scale x 0 is not drawn; its neighbours make one group of two.
        {{a.data, a.data, a.data}, {1, 0, 1}, {0, 2}, {2}},
        // Negative scale and an asset without vertices draw nothing (no division by zero).
        {{a.data, empty.data, a.data}, {-1, 1, 1}, {2}, {1}},
        {{}, {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<Vector4f> billboards;
        for (float x : c.scaleX)
            billboards.push_back(Vector4f(x, 1, 0, 0));
        dynamic_array<uint32_t> order(kMemTempAlloc), sizes(kMemTempAlloc);
        PlanBillboardGroups(c.nodes.data(), billboards.data(), uint32_t(c.nodes.size()), order, sizes);
        EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.end()), c.order);
        EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.end()), c.sizes);
        // The same grouping over gathered instances.
        std::vector<BillboardInstance> instances;
        for (size_t i = 0; i < c.nodes.size(); ++i)
            instances.push_back(BillboardInstance{c.nodes[i], Vector3f(float(i), 0, 0), billboards[i]});
        PlanBillboardInstanceGroups(instances.data(), uint32_t(instances.size()), order, sizes);
        EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.end()), c.order);
        EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.end()), c.sizes);
    }
    // Four vertices: at most 16383 instances per group.
    EXPECT_EQ(GetBillboardGroupCapacity(*a.data), 16383u);
    EXPECT_EQ(GetBillboardGroupCapacity(*empty.data), 0u);
    std::vector<const BillboardData*> many(16384, a.data);
    std::vector<Vector4f> ones(16384, Vector4f(1, 1, 0, 0));
    dynamic_array<uint32_t> order(kMemTempAlloc), sizes(kMemTempAlloc);
    PlanBillboardGroups(many.data(), ones.data(), 16384, order, sizes);
    EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.end()), (std::vector<uint32_t>{16383, 1}));
    // One drawable run of one asset keeps the draw order, split at the capacity.
    ASSERT_EQ(order.size(), 16384u);
    for (uint32_t i = 0; i < 16384; ++i)
        ASSERT_EQ(order[i], i);
    // The same run with its last node undrawable, then with a second asset at its end: the
    // general grouping, the same as the run's where it applies.
    ones.back().x = 0.0f;
    PlanBillboardGroups(many.data(), ones.data(), 16384, order, sizes);
    EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.end()), (std::vector<uint32_t>{16383}));
    ones.back().x = 1.0f;
    many.back() = b.data;
    many[16382] = b.data;
    PlanBillboardGroups(many.data(), ones.data(), 16384, order, sizes);
    EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.end()), (std::vector<uint32_t>{16382, 2}));
    EXPECT_EQ(order[16382], 16382u);
}

TEST(BillboardGeometry, JobRangesSplitPer512Instances)
{
    struct Case
    {
        uint32_t n;
        std::vector<uint32_t> starts;
    };
    const Case cases[] = {
        {1100, {0, 550, 1100}}, {100, {0, 100}}, {1, {0, 1}}, {1535, {0, 767, 1535}}, {1536, {0, 512, 1024, 1536}}};
    for (const Case& c : cases)
    {
        dynamic_array<uint32_t> starts(kMemTempAlloc);
        const uint32_t jobs = ComputeBillboardJobRanges(c.n, starts);
        EXPECT_EQ(jobs + 1, uint32_t(c.starts.size())) << c.n;
        EXPECT_EQ(std::vector<uint32_t>(starts.begin(), starts.end()), c.starts) << c.n;
    }
}

TEST(BillboardGeometry, PerDrawShaderValues)
{
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    billboardgeometry_tests::DataPtr p(3);
    for (int i = 0; i < 8; ++i)
        p.data->imageTexCoords.push_back(Vector4f(float(i) / 8, 0, 0.125f, 1));
    p.data->width = 2;
    p.data->height = 3;
    p.data->bottom = 0.5f;
    ShaderPropertySheet sheet(kMemTempAlloc);
    SetBillboardShaderProperties(sheet, *p.data);
    int32_t info = -1, size = -1;
    FastPropertyName::Init(info, "quarn_BillboardInfo");
    FastPropertyName::Init(size, "quarn_BillboardSize");
    const int32_t infoIndex = sheet.FindPropertyIndex(info, kShaderPropVector);
    const int32_t sizeIndex = sheet.FindPropertyIndex(size, kShaderPropVector);
    ASSERT_GE(infoIndex, 0);
    ASSERT_GE(sizeIndex, 0);
    const Vector4f i = sheet.GetVectorAsSet(infoIndex);
    EXPECT_FLOAT_EQ(i.x, 8.0f);
    EXPECT_NEAR(i.y, 1.2732395f, 1e-6f);
    const Vector4f s = sheet.GetVectorAsSet(sizeIndex);
    EXPECT_FLOAT_EQ(s.x, 2.0f);
    EXPECT_FLOAT_EQ(s.y, 3.0f);
    EXPECT_FLOAT_EQ(s.z, 0.5f);
}

TEST(BillboardGeometry, CameraVectorsAndYaw)
{
    // Identity view (looking down -z): tangent along -x... r2 = (0, 0, 1): t = (-1, 0, 0).
    Matrix4x4f view;
    view.SetIdentity();
    BillboardCameraVectors v = ComputeBillboardCameraVectors(view);
    EXPECT_FLOAT_EQ(v.tangent.x, -1.0f);
    EXPECT_FLOAT_EQ(v.tangent.z, 0.0f);
    EXPECT_FLOAT_EQ(v.normal.z, 1.0f);
    EXPECT_NEAR(v.angle, 3.14159265f * 0.5f, 1e-6f);
    // Looking straight down the y axis: no horizontal part in the third row; the tangent is the
    // first row as it is.
    Matrix4x4f down;
    down.SetIdentity();
    // Rows: x' = x, y' = -z, z' = y.
    down.Get(1, 1) = 0;
    down.Get(1, 2) = -1;
    down.Get(2, 1) = 1;
    down.Get(2, 2) = 0;
    v = ComputeBillboardCameraVectors(down);
    EXPECT_FLOAT_EQ(v.tangent.x, 1.0f);
    EXPECT_FLOAT_EQ(v.tangent.y, 0.0f);
    EXPECT_FLOAT_EQ(v.tangent.z, 0.0f);
    EXPECT_FLOAT_EQ(v.normal.z, -1.0f);
    // A yaw of -90 degrees wraps to 3 pi / 2.
    EXPECT_NEAR(WrapBillboardYaw(-3.14159265f * 0.5f), 4.712389f, 1e-5f);
    EXPECT_NEAR(WrapBillboardYaw(7.0f), 7.0f - 6.2831853f, 1e-5f);
}
