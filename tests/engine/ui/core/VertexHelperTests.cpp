// The mesh builder: vertex defaults, quads, the stream conversions, FillMesh and its vertex limit,
// and a builder read back from a mesh.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/canvas/bindings/StreamValueEquality.h"
#include "engine/ui/core/VertexHelper.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace vertexhelpertests
{
using QuarnEngine::Color32;
using QuarnEngine::UIVertex;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

UIVertex Corner(float i)
{
    UIVertex v = UIVertex::Default();
    v.position = Vector3(i, i * 2, 0);
    v.color = Color32(uint8_t(10 * i), 20, 30, 255);
    v.uv0 = Vector2(i, 1);
    v.uv1 = Vector2(0, i);
    v.normal = Vector3(0, 0, -1);
    v.tangent = Vector4(1, 0, 0, -1);
    return v;
}

::Mesh& NativeOf(QuarnEngine::Mesh* mesh)
{
    return *static_cast<::Mesh*>(mesh->m_CachedPtr);
}

template <typename F>
std::string RaisedClass(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

class VertexHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uicoretest::EnsureUICoreStarted();
        helper = managed::New<UICore::VertexHelper>();
    }
    void TearDown() override { helper->Dispose(); }
    void Quad()
    {
        for (int i = 0; i < 4; ++i)
            helper->AddVertex(Corner(float(i)));
        helper->AddTriangle(0, 1, 2);
        helper->AddTriangle(2, 3, 0);
    }
    managed::Ref<UICore::VertexHelper> helper;
};
} // namespace vertexhelpertests

using vertexhelpertests::VertexHelperTest;
using QuarnEngine::UIVertex;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

TEST_F(VertexHelperTest, ShortAddsTakeTheDefaultsAndRecordsLoseUv2AndUv3)
{
    helper->AddVertex(Vector3(1, 2, 3), QuarnEngine::Color32(1, 2, 3, 4), Vector2(5, 6));
    UIVertex withExtras = vertexhelpertests::Corner(1);
    withExtras.uv2 = Vector2(5, 5);
    withExtras.uv3 = Vector2(7, 7);
    helper->AddVertex(withExtras);
    UIVertex v = UIVertex::Default();
    helper->ReadVertex(v, 0);
    EXPECT_TRUE(v.uv1 == Vector2(0, 0));
    EXPECT_TRUE(v.uv2 == Vector2(0, 0));
    EXPECT_TRUE(v.uv3 == Vector2(0, 0));
    EXPECT_TRUE(v.normal == Vector3(0, 0, -1));
    EXPECT_TRUE(v.tangent == QuarnEngine::Vector4(1, 0, 0, -1));
    helper->ReadVertex(v, 1);
    EXPECT_TRUE(v.uv2 == Vector2(0, 0));
    EXPECT_TRUE(v.uv3 == Vector2(0, 0));
    EXPECT_TRUE(v.uv1 == Vector2(0, 1));
    EXPECT_EQ("ArgumentOutOfRangeException", vertexhelpertests::RaisedClass([&] { helper->ReadVertex(v, 2); }));
}

TEST_F(VertexHelperTest, QuadsAndTriangleStreamsRoundTrip)
{
    UIVertex corners[4] = {vertexhelpertests::Corner(0), vertexhelpertests::Corner(1), vertexhelpertests::Corner(2),
                           vertexhelpertests::Corner(3)};
    helper->AddVertex(vertexhelpertests::Corner(9));
    helper->AddQuad(corners, 4);
    EXPECT_EQ(5, helper->GetVertexCount());
    const int32_t expected[] = {1, 2, 3, 3, 4, 1};
    ASSERT_EQ(6, helper->GetIndexCount());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], helper->m_Indices->Get(i));

    helper->Clear();
    Quad();
    managed::Ref<managed::List<UIVertex>> stream = managed::New<managed::List<UIVertex>>();
    helper->GetTriangleStream(stream.Get());
    ASSERT_EQ(6, stream->Count());
    const int order[] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(stream->Get(i).position == vertexhelpertests::Corner(float(order[i])).position) << i;

    // The stream replaces whatever the builder held.
    managed::Ref<UICore::VertexHelper> other = managed::New<UICore::VertexHelper>();
    other->AddVertex(vertexhelpertests::Corner(7));
    other->AddTriangle(0, 0, 0);
    other->AddTriangleStream(stream.Get());
    EXPECT_EQ(6, other->GetVertexCount());
    ASSERT_EQ(6, other->GetIndexCount());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i, other->m_Indices->Get(i));
    other->Dispose();

    // Fewer than four corners: those given are added, then the range error.
    helper->Clear();
    EXPECT_EQ("IndexOutOfRangeException", vertexhelpertests::RaisedClass([&] { helper->AddQuad(corners, 2); }));
    EXPECT_EQ(2, helper->GetVertexCount());
}

TEST_F(VertexHelperTest, FillMeshWritesEveryChannelAndRefusesTheVertexLimit)
{
    managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
    Quad();
    helper->FillMesh(mesh.Get());
    ::Mesh& native = vertexhelpertests::NativeOf(mesh.Get());
    EXPECT_EQ(4u, native.GetVertexCount());

    // Read back into a new builder: the same content.
    managed::Ref<UICore::VertexHelper> copy = managed::New<UICore::VertexHelper>(mesh.Get());
    ASSERT_EQ(4, copy->GetVertexCount());
    ASSERT_EQ(6, copy->GetIndexCount());
    for (int i = 0; i < 4; ++i)
    {
        UIVertex a = UIVertex::Default(), b = UIVertex::Default();
        helper->ReadVertex(a, i);
        copy->ReadVertex(b, i);
        EXPECT_TRUE(a == b) << i;
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(helper->m_Indices->Get(i), copy->m_Indices->Get(i));
    copy->Dispose();

    helper->Clear();
    for (int i = 0; i < 64999; ++i)
        helper->AddVertex(Vector3(float(i), 0, 0), QuarnEngine::Color32(0, 0, 0, 0), Vector2(0, 0));
    helper->FillMesh(mesh.Get());
    EXPECT_EQ(64999u, native.GetVertexCount());
    helper->AddVertex(Vector3(0, 0, 0), QuarnEngine::Color32(0, 0, 0, 0), Vector2(0, 0));
    EXPECT_EQ("ArgumentException", vertexhelpertests::RaisedClass([&] { helper->FillMesh(mesh.Get()); }));
    EXPECT_EQ(0u, native.GetVertexCount());
}

TEST_F(VertexHelperTest, ReleasedBuildersGiveTheirListsBackAndRefuseUse)
{
    managed::Ref<UICore::VertexHelper> temporary = managed::New<UICore::VertexHelper>();
    managed::List<Vector3>* positions = temporary->m_Positions.Get();
    temporary->AddVertex(Vector3(1, 1, 1), QuarnEngine::Color32(0, 0, 0, 0), Vector2(0, 0));
    temporary->Dispose();
    EXPECT_EQ("NullReferenceException", vertexhelpertests::RaisedClass([&] { temporary->GetVertexCount(); }));
    managed::Ref<UICore::VertexHelper> next = managed::New<UICore::VertexHelper>();
    EXPECT_TRUE(next->m_Positions.Get() == positions || next->m_Normals.Get() == positions);
    EXPECT_EQ(0, next->GetVertexCount());
    next->Dispose();
}

// Helpers reused across frames: quads appended in one step equal four adds and two triangles,
// also after a larger fill was cleared; a copy holds exactly the other's lists; FillKeepsWhole
// says when a fill would store the lists as they are.
TEST_F(VertexHelperTest, SimpleQuadsCopiesAndWholeFillsOverReusedLists)
{
    managed::Ref<UICore::VertexHelper> added = managed::New<UICore::VertexHelper>();
    managed::Ref<UICore::VertexHelper> quads = managed::New<UICore::VertexHelper>();
    managed::Ref<UICore::VertexHelper> copy = managed::New<UICore::VertexHelper>();
    auto fill = [&](int32_t count) {
        added->Clear();
        quads->Clear();
        for (int32_t q = 0; q < count; ++q)
        {
            const float x = float(q);
            const Vector3 p[4] = {Vector3(x, 0, 0), Vector3(x, 1, 0), Vector3(x + 1, 1, 0), Vector3(x + 1, 0, 0)};
            const Vector2 uv[4] = {Vector2(0, 0), Vector2(0, x), Vector2(x, x), Vector2(x, 0)};
            const QuarnEngine::Color32 c(uint8_t(q), 2, 3, 4);
            const int32_t s = added->GetVertexCount();
            for (int k = 0; k < 4; ++k)
                added->AddVertex(p[k], c, uv[k]);
            added->AddTriangle(s, s + 1, s + 2);
            added->AddTriangle(s + 2, s + 3, s);
            quads->AddSimpleQuad(p, c, uv, quads->GetVertexCount());
        }
        copy->CopyFrom(*quads);
    };
    auto same = [&](UICore::VertexHelper* a, UICore::VertexHelper* b, const char* label) {
        ASSERT_EQ(a->GetVertexCount(), b->GetVertexCount()) << label;
        ASSERT_EQ(a->GetIndexCount(), b->GetIndexCount()) << label;
        for (int32_t i = 0; i < a->GetVertexCount(); ++i)
        {
            UIVertex x = UIVertex::Default(), y = UIVertex::Default();
            a->ReadVertex(x, i);
            b->ReadVertex(y, i);
            ASSERT_EQ(0, std::memcmp(&x, &y, sizeof(x))) << label << " vertex " << i;
        }
        for (int32_t i = 0; i < a->GetIndexCount(); ++i)
            ASSERT_EQ(a->m_Indices->Get(i), b->m_Indices->Get(i)) << label << " index " << i;
    };
    for (int32_t count : {1, 37, 5, 0, 3})
    {
        fill(count);
        same(added.Get(), quads.Get(), "simple quads");
        same(quads.Get(), copy.Get(), "copy");
        EXPECT_EQ(quads->m_Colors->Count(), 4 * count);
        EXPECT_EQ(count > 0, quads->FillKeepsWhole()) << count;
    }

    // What a fill would refuse or drop.
    fill(2);
    ASSERT_TRUE(quads->FillKeepsWhole());
    quads->m_Uv2->RemoveAt(0);
    EXPECT_FALSE(quads->FillKeepsWhole()) << "a short channel list";
    fill(2);
    quads->m_Indices->Add(0);
    EXPECT_FALSE(quads->FillKeepsWhole()) << "a partial triangle";
    fill(2);
    quads->AddTriangle(0, 1, 8);
    EXPECT_FALSE(quads->FillKeepsWhole()) << "an index past the vertices";
    fill(2);
    quads->AddTriangle(0, -1, 2);
    EXPECT_FALSE(quads->FillKeepsWhole()) << "a negative index";
    added->Dispose();
    quads->Dispose();
    EXPECT_FALSE(quads->FillKeepsWhole()) << "a released builder";
    copy->Dispose();
}
