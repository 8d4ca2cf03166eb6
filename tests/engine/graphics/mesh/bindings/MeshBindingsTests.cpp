// The meshes' internal calls driven through their registered names and through the managed
// mesh's own members (readability checks, element classes), on the scripting tests' world.
#include <gtest/gtest.h>
#include <string>
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/List.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace meshbindingstests
{
typedef managed::Object MObj;
using graphics_tests::GfxLogCapture;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

template <typename T>
managed::Ref<managed::Array> ArrayOf(std::initializer_list<T> values)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::ClassOf<T>(), values.size());
    size_t i = 0;
    for (const T& v : values)
        array->Data<T>()[i++] = v;
    return array;
}

managed::Ref<managed::Array> Ints(std::initializer_list<int32_t> values)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().int32, values.size());
    size_t i = 0;
    for (int32_t v : values)
        array->Data<int32_t>()[i++] = v;
    return array;
}

class MeshBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshClass();
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterScriptingApiFoundations();
            QuarnEngine::RegisterSpatialApiClasses();
            SetScriptingClassForRuntimeType(TypeOf<Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
            RegisterGraphicsScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (MObj* wrapper : m_Made)
            if (Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(wrapper)))
                DestroyObjectImmediate(native, true);
    }
    QuarnEngine::Mesh* Make()
    {
        managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
        m_Made.push_back(mesh.Get());
        m_Keep.push_back(managed::Ref<managed::Object>(mesh.Get()));
        return mesh.Get();
    }
    static Mesh& Native(MObj* wrapper) { return *static_cast<Mesh*>(ScriptingObjectGetCachedPtr(wrapper)); }

    behaviourtest::World m_World;
    std::vector<MObj*> m_Made;
    std::vector<managed::Ref<managed::Object>> m_Keep;
};

TEST_F(MeshBindingsTest, ScriptBuildsAQuadAndReadsItBack)
{
    QuarnEngine::Mesh* mesh = Make();
    ASSERT_NE(ScriptingObjectGetCachedPtr(mesh), nullptr);
    EXPECT_TRUE(Native(mesh).Is<Mesh>());
    EXPECT_TRUE(mesh->get_canAccess());
    // An empty mesh answers empty arrays of the channel's element class.
    managed::Ref<managed::Array> none = mesh->GetAllocArrayFromChannel(0, 0, 3);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetLength(), 0u);
    EXPECT_EQ(none->GetElementClass(), managed::ClassOf<QuarnEngine::Vector3>());

    using V3 = QuarnEngine::Vector3;
    mesh->SetArrayForChannel(0, 0, 3, ArrayOf<V3>({V3(0, 0, 0), V3(2, 0, 0), V3(2, 4, 0), V3(0, 4, 0)}).Get());
    mesh->SetTriangles(Ints({0, 2, 1, 0, 3, 2}).Get(), -1);
    using V2 = QuarnEngine::Vector2;
    mesh->SetArrayForChannel(3, 0, 2, ArrayOf<V2>({V2(0, 0), V2(1, 0), V2(1, 1), V2(0, 1)}).Get());
    using C32 = QuarnEngine::Color32;
    mesh->SetArrayForChannel(2, 1, 4, ArrayOf<C32>({C32(255, 0, 0, 255), C32(0, 255, 0, 255), C32(0, 0, 255, 255),
                                                    C32(1, 2, 3, 4)}).Get());
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Mesh::get_vertexCount")(mesh), 4);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Mesh::get_subMeshCount")(mesh), 1);

    managed::Ref<managed::Array> positions = mesh->GetAllocArrayFromChannel(0, 0, 3);
    ASSERT_EQ(positions->GetLength(), 4u);
    EXPECT_EQ(positions->Data<V3>()[2].x, 2.0f);
    EXPECT_EQ(positions->Data<V3>()[2].y, 4.0f);
    managed::Ref<managed::Array> uvs = mesh->GetAllocArrayFromChannel(3, 0, 2);
    ASSERT_EQ(uvs->GetLength(), 4u);
    EXPECT_EQ(uvs->GetElementClass(), managed::ClassOf<V2>());
    EXPECT_EQ(uvs->Data<V2>()[1].x, 1.0f);
    managed::Ref<managed::Array> colors = mesh->GetAllocArrayFromChannel(2, 1, 4);
    ASSERT_EQ(colors->GetLength(), 4u);
    EXPECT_EQ(colors->GetElementClass(), managed::ClassOf<C32>());
    EXPECT_EQ(colors->Data<C32>()[3].a, 4);
    EXPECT_EQ(colors->Data<C32>()[1].g, 255);
    managed::Ref<managed::Array> triangles = mesh->GetTriangles(-1);
    ASSERT_EQ(triangles->GetLength(), 6u);
    EXPECT_EQ(triangles->Data<int32_t>()[1], 2);
    EXPECT_EQ(triangles->Data<int32_t>()[5], 2);

    // Bounds follow the vertices; normals come from the triangles.
    QuarnEngine::Bounds bounds{};
    Call<void (*)(MObj*, QuarnEngine::Bounds*)>("QuarnEngine.Mesh::INTERNAL_get_bounds")(mesh, &bounds);
    EXPECT_EQ(bounds.m_Center.x, 1.0f);
    EXPECT_EQ(bounds.m_Center.y, 2.0f);
    EXPECT_EQ(bounds.m_Extents.y, 2.0f);
    EXPECT_FALSE(Call<bool (*)(MObj*, int32_t)>("QuarnEngine.Mesh::HasChannel")(mesh, 1));
    Call<void (*)(MObj*)>("QuarnEngine.Mesh::RecalculateNormals")(mesh);
    managed::Ref<managed::Array> normals = mesh->GetAllocArrayFromChannel(1, 0, 3);
    ASSERT_EQ(normals->GetLength(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::abs(normals->Data<V3>()[i].z), 1.0f) << i;
    EXPECT_FALSE(Call<bool (*)(MObj*, int32_t)>("QuarnEngine.Mesh::HasChannel")(mesh, -1));

    // Clear keeps the layout and leaves one empty sub-mesh.
    Call<void (*)(MObj*, bool)>("QuarnEngine.Mesh::Clear")(mesh, true);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Mesh::get_vertexCount")(mesh), 0);
    EXPECT_EQ(mesh->GetTriangles(-1)->GetLength(), 0u);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Mesh::get_subMeshCount")(mesh), 1);
}

TEST_F(MeshBindingsTest, MessagesAndRefusals)
{
    GfxLogCapture log;
    QuarnEngine::Mesh* mesh = Make();
    using V3 = QuarnEngine::Vector3;
    mesh->SetArrayForChannel(0, 0, 3, ArrayOf<V3>({V3(0, 0, 0), V3(1, 0, 0), V3(1, 1, 0)}).Get());
    // Sub-mesh counts: a negative count is refused with its message.
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Mesh::set_subMeshCount")(mesh, -1);
    EXPECT_EQ(GfxLogCapture::Count("subMeshCount can't be set to negative value"), 1);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Mesh::set_subMeshCount")(mesh, 2);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Mesh::get_subMeshCount")(mesh), 2);
    // Seven triangle indices: the multiple-of-3 message; an index past the vertices too.
    mesh->SetTriangles(Ints({0, 1, 2, 0, 1, 2, 0}).Get(), 1);
    EXPECT_EQ(GfxLogCapture::Count(
                  "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3."),
              1);
    mesh->SetTriangles(Ints({0, 1, 3}).Get(), 0);
    EXPECT_TRUE(GfxLogCapture::Contains("Some indices are referencing out of bounds vertices"));
    // A normals array of the wrong length is out of bounds.
    mesh->SetArrayForChannel(1, 0, 3, ArrayOf<V3>({V3(0, 0, 1)}).Get());
    EXPECT_EQ(GfxLogCapture::Count(
                  "Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array."),
              1);
    // An array of another element size is refused before the mesh reads it.
    std::string raised;
    try
    {
        Call<void (*)(MObj*, int32_t, int32_t, int32_t, managed::Array*, int32_t)>(
            "QuarnEngine.Mesh::SetArrayForChannelImpl")(mesh, 0, 0, 3, Ints({1, 2, 3}).Get(), 3);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        raised = thrown.exception->GetClass()->name;
    }
    EXPECT_EQ(raised, "ArgumentException");
    EXPECT_EQ(Native(mesh).GetVertexCount(), 3u);
    // A count beyond the array, or a count with no array, is refused with an error and nothing
    // changes (the mesh would read that many elements).
    typedef void (*SetChannel)(MObj*, int32_t, int32_t, int32_t, managed::Array*, int32_t);
    GfxLogCapture::Clear();
    Call<SetChannel>("QuarnEngine.Mesh::SetArrayForChannelImpl")(mesh, 0, 0, 3, ArrayOf<V3>({V3(5, 5, 5)}).Get(), 1000);
    Call<SetChannel>("QuarnEngine.Mesh::SetArrayForChannelImpl")(mesh, 1, 0, 3, nullptr, 3);
    Call<SetChannel>("QuarnEngine.Mesh::SetArrayForChannelImpl")(mesh, 0, 0, 3, ArrayOf<V3>({V3(5, 5, 5)}).Get(), -1);
    EXPECT_EQ(GfxLogCapture::Count("Mesh array of 1 elements cannot supply 1000 elements."), 1);
    EXPECT_EQ(GfxLogCapture::Count("Mesh array of 0 elements cannot supply 3 elements."), 1);
    EXPECT_EQ(GfxLogCapture::Count("Mesh array of 1 elements cannot supply -1 elements."), 1);
    EXPECT_EQ(Native(mesh).GetVertexCount(), 3u);
    // Unknown channels and uv dimensions do nothing.
    Call<SetChannel>("QuarnEngine.Mesh::SetArrayForChannelImpl")(mesh, 9, 0, 3, ArrayOf<V3>({V3(5, 5, 5)}).Get(), 1);
    Call<SetChannel>("QuarnEngine.Mesh::SetArrayForChannelImpl")(mesh, 3, 0, 1, ArrayOf<V3>({V3(5, 5, 5)}).Get(), 1);
    EXPECT_EQ(Native(mesh).GetVertexCount(), 3u);
    // Indices: the same refusal, before the sub-mesh count is touched.
    const int32_t subMeshes = Native(mesh).GetSubMeshCount();
    Call<void (*)(MObj*, int32_t, managed::Array*, int32_t, bool)>("QuarnEngine.Mesh::SetTrianglesImpl")(
        mesh, -1, Ints({0, 1, 2}).Get(), 6, true);
    EXPECT_EQ(GfxLogCapture::Count("Mesh array of 3 elements cannot supply 6 elements."), 1);
    EXPECT_EQ(Native(mesh).GetSubMeshCount(), subMeshes);
    // A sub-mesh past the count: the triangles message.
    EXPECT_EQ(mesh->GetTriangles(5)->GetLength(), 0u);
    EXPECT_EQ(GfxLogCapture::Count("Failed getting triangles. Submesh index is out of bounds."), 1);

    // An unreadable mesh: the access messages and empty arrays, nothing written.
    Native(mesh).SetIsReadable(false);
    EXPECT_EQ(mesh->GetAllocArrayFromChannel(1, 0, 3)->GetLength(), 0u);
    EXPECT_TRUE(GfxLogCapture::Contains("Not allowed to access normals on mesh '' (isReadable is false; Read/Write "
                                        "must be enabled in import settings)"));
    EXPECT_EQ(mesh->GetTriangles(-1)->GetLength(), 0u);
    EXPECT_TRUE(GfxLogCapture::Contains("Not allowed to access triangles/indices on mesh"));
    Call<void (*)(MObj*)>("QuarnEngine.Mesh::RecalculateBounds")(mesh);
    EXPECT_EQ(GfxLogCapture::Count("Not allowed to call RecalculateBounds() on mesh ''"), 1);
}

TEST_F(MeshBindingsTest, BoneWeightsAndBindPosesCrossAsRecords)
{
    GfxLogCapture log;
    QuarnEngine::Mesh* mesh = Make();
    using V3 = QuarnEngine::Vector3;
    mesh->SetArrayForChannel(0, 0, 3, ArrayOf<V3>({V3(0, 0, 0), V3(1, 0, 0)}).Get());
    auto getWeights = Call<managed::Array* (*)(MObj*)>("QuarnEngine.Mesh::get_boneWeights");
    auto setWeights = Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.Mesh::set_boneWeights");
    auto getPoses = Call<managed::Array* (*)(MObj*)>("QuarnEngine.Mesh::get_bindposes");
    auto setPoses = Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.Mesh::set_bindposes");
    // Nothing yet: empty arrays of the record classes.
    EXPECT_EQ(getWeights(mesh)->GetLength(), 0u);
    EXPECT_EQ(getWeights(mesh)->GetElementClass(), managed::ClassOf<QuarnEngine::BoneWeight>());
    EXPECT_EQ(getPoses(mesh)->GetLength(), 0u);

    QuarnEngine::BoneWeight a{};
    a.m_Weight0 = 0.75f;
    a.m_Weight1 = 0.25f;
    a.m_BoneIndex1 = 3;
    QuarnEngine::BoneWeight b{};
    b.m_Weight0 = 1.0f;
    setWeights(mesh, ArrayOf<QuarnEngine::BoneWeight>({a, b}).Get());
    managed::Array* weights = getWeights(mesh);
    ASSERT_EQ(weights->GetLength(), 2u);
    EXPECT_EQ(weights->Data<QuarnEngine::BoneWeight>()[0].m_Weight1, 0.25f);
    EXPECT_EQ(weights->Data<QuarnEngine::BoneWeight>()[0].m_BoneIndex1, 3);
    EXPECT_TRUE(Native(mesh).HasBoneWeights());
    // Another length than the vertex count: the mesh's message, nothing changes.
    setWeights(mesh, ArrayOf<QuarnEngine::BoneWeight>({a}).Get());
    EXPECT_EQ(GfxLogCapture::Count("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size "
                                   "as the Mesh.vertices array."),
              1);
    EXPECT_EQ(getWeights(mesh)->GetLength(), 2u);

    QuarnEngine::Matrix4x4 pose = QuarnEngine::Matrix4x4::IdentityMatrix();
    pose.m03 = 2.0f;
    setPoses(mesh, ArrayOf<QuarnEngine::Matrix4x4>({pose, QuarnEngine::Matrix4x4::IdentityMatrix()}).Get());
    managed::Array* poses = getPoses(mesh);
    ASSERT_EQ(poses->GetLength(), 2u);
    EXPECT_EQ(poses->Data<QuarnEngine::Matrix4x4>()[0].m03, 2.0f);
    EXPECT_EQ(Native(mesh).GetSharedData().bindPose[0].Get(0, 3), 2.0f);
    // Null clears both.
    setPoses(mesh, nullptr);
    setWeights(mesh, nullptr);
    EXPECT_EQ(getPoses(mesh)->GetLength(), 0u);
    EXPECT_EQ(getWeights(mesh)->GetLength(), 0u);
}

TEST_F(MeshBindingsTest, MissingNativeMeshRaisesNullReference)
{
    QuarnEngine::Mesh* mesh = Make();
    DestroyObjectImmediate(&Native(mesh), true);
    std::string raised;
    try
    {
        Call<int32_t (*)(MObj*)>("QuarnEngine.Mesh::get_vertexCount")(mesh);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        raised = thrown.exception->GetClass()->name;
    }
    EXPECT_EQ(raised, "NullReferenceException");
}
} // namespace meshbindingstests

// The atlas generator on script sizes, the immediate mesh and texture draws' argument
// conversions (recorded by stand-in services), and the sub-mesh and dimension rules.
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/api/Rect.h"
#include "platform/managed/List.h"

namespace QuarnEngine
{
// The generic list compares its elements; the script API's Rect has no comparison of its own.
inline bool operator==(const Rect& a, const Rect& b)
{
    return a.m_XMin == b.m_XMin && a.m_YMin == b.m_YMin && a.m_Width == b.m_Width && a.m_Height == b.m_Height;
}
} // namespace QuarnEngine

namespace meshbindingstests
{
struct DrawRecord
{
    MeshIntermediateDrawRequest mesh;
    int meshDraws = 0;
    float screenRect[4] = {};
    Texture* texture = nullptr;
    int borders[4] = {};
    uint32_t color = 0;
    float scale = 0.0f, value0 = 0.0f, value1 = 0.0f;
    int pass = -1;
    int textureDraws = 0;
};
DrawRecord& Drawn()
{
    static DrawRecord record;
    return record;
}
void RecordMeshDraw(const MeshIntermediateDrawRequest& request)
{
    Drawn().mesh = request;
    ++Drawn().meshDraws;
}
void RecordTextureDraw(const float screenRect[4], Texture* texture, const float*, int left, int right, int top,
                       int bottom, uint32_t color, float scale, float value0, float value1, Material*, int pass)
{
    DrawRecord& r = Drawn();
    std::copy(screenRect, screenRect + 4, r.screenRect);
    r.texture = texture;
    r.borders[0] = left;
    r.borders[1] = right;
    r.borders[2] = top;
    r.borders[3] = bottom;
    r.color = color;
    r.scale = scale;
    r.value0 = value0;
    r.value1 = value1;
    r.pass = pass;
    ++r.textureDraws;
}

TEST_F(MeshBindingsTest, GenerateAtlasFillsTheListOnlyWhenOneAtlasHoldsEverything)
{
    typedef QuarnEngine::Vector2 V2;
    typedef bool (*Generate)(managed::Array*, int32_t, int32_t, MObj*);
    auto generate = Call<Generate>("QuarnEngine.Texture2D::GenerateAtlasInternal");
    managed::Ref<managed::List<QuarnEngine::Rect>> rects = managed::New<managed::List<QuarnEngine::Rect>>();
    rects->Add(QuarnEngine::Rect(9, 9, 9, 9));
    // Two 64x64 rectangles in a 64x64 atlas need two atlases: false, the list untouched.
    EXPECT_FALSE(generate(ArrayOf<V2>({V2(64, 64), V2(64, 64)}).Get(), 0, 64, rects.Get()));
    ASSERT_EQ(rects->Count(), 1);
    EXPECT_EQ(rects->Get(0).m_XMin, 9.0f);
    EXPECT_TRUE(generate(ArrayOf<V2>({V2(32, 64), V2(32, 32), V2(32, 32)}).Get(), 0, 64, rects.Get()));
    ASSERT_EQ(rects->Count(), 3);
    float area = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const QuarnEngine::Rect r = rects->Get(i);
        EXPECT_GE(r.m_XMin, 0.0f);
        EXPECT_LE(r.m_XMin + r.m_Width, 64.0f);
        EXPECT_LE(r.m_YMin + r.m_Height, 64.0f);
        area += r.m_Width * r.m_Height;
    }
    EXPECT_FLOAT_EQ(area, 64.0f * 64.0f);
    EXPECT_EQ(rects->Get(0).m_Width, 32.0f);
    EXPECT_EQ(rects->Get(0).m_Height, 64.0f);
}

TEST_F(MeshBindingsTest, SubMeshAndDimensionRules)
{
    QuarnEngine::Mesh* mesh = Make();
    mesh->SetArrayForChannel(0, 0, 3, ArrayOf<QuarnEngine::Vector3>({QuarnEngine::Vector3(0, 0, 0),
                                                                      QuarnEngine::Vector3(1, 0, 0),
                                                                      QuarnEngine::Vector3(0, 1, 0)}).Get());
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Mesh::set_subMeshCount")(mesh, 3);
    ASSERT_EQ(Native(mesh).GetSubMeshCount(), 3);
    Call<void (*)(MObj*, int32_t, managed::Array*, int32_t, bool)>("QuarnEngine.Mesh::SetTrianglesImpl")(
        mesh, -1, Ints({0, 1, 2}).Get(), 3, true);
    EXPECT_EQ(Native(mesh).GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetTriangles(-1)->GetLength(), 3u);
    // A texture coordinate channel read with dimension 1 gives null.
    EXPECT_EQ(Call<managed::Array* (*)(MObj*, int32_t, int32_t, int32_t)>(
                  "QuarnEngine.Mesh::GetAllocArrayFromChannelImpl")(mesh, 3, 0, 1),
              nullptr);
}

TEST_F(MeshBindingsTest, ImmediateDrawsConvertTheirArgumentRecords)
{
    MeshBindingServices saved = GetMeshBindingServices();
    GetMeshBindingServices().drawMeshIntermediate = &RecordMeshDraw;
    GetMeshBindingServices().drawGUITexture = &RecordTextureDraw;
    Drawn() = DrawRecord();
    QuarnEngine::Mesh* mesh = Make();
    typedef void (*DrawMesh)(QuarnEngine::Internal_DrawMeshMatrixArguments*, MObj*, MObj*, MObj*, MObj*);
    auto drawMesh = Call<DrawMesh>("QuarnEngine.Graphics::Internal_DrawMeshMatrix");
    QuarnEngine::Internal_DrawMeshMatrixArguments args{};
    args.layer = 40;        // not below 32: layer 0
    args.submeshIndex = 5;  // past the sub-meshes: sub-mesh 0
    args.matrix.m00 = args.matrix.m11 = args.matrix.m22 = args.matrix.m33 = 1.0f;
    args.matrix.m03 = 7.0f;
    args.castShadows = 6;   // a 2-bit mode
    args.receiveShadows = 1;
    args.probeAnchorInstanceId = 12;
    args.useLightProbes = 1;
    drawMesh(&args, nullptr, nullptr, mesh, nullptr);
    ASSERT_EQ(Drawn().meshDraws, 1);
    const MeshIntermediateDrawRequest& r = Drawn().mesh;
    EXPECT_EQ(r.mesh, &Native(mesh));
    EXPECT_EQ(r.layer, 0);
    EXPECT_EQ(r.subMeshIndex, 0);
    EXPECT_EQ(r.castShadows, 2);
    EXPECT_TRUE(r.receiveShadows);
    EXPECT_EQ(r.materialInstanceID, 0);
    EXPECT_FLOAT_EQ(r.matrix.m_Data[12], 7.0f);
    EXPECT_EQ(r.setFlags, (1u << 14) | (1u << 15) | (1u << 16));
    EXPECT_EQ(r.clearFlags, 1u << 17);
    EXPECT_EQ(r.probeAnchorInstanceID, 12);
    args.layer = 31;
    args.submeshIndex = 0;
    args.probeAnchorInstanceId = 0;
    args.useLightProbes = 0;
    drawMesh(&args, nullptr, nullptr, mesh, nullptr);
    EXPECT_EQ(Drawn().mesh.layer, 31);
    EXPECT_EQ(Drawn().mesh.setFlags, 0u);

    DrawTextureArguments tex{};
    tex.screenRect[2] = 100.0f;
    tex.leftBorder = 1;
    tex.rightBorder = 2;
    tex.topBorder = 3;
    tex.bottomBorder = 4;
    tex.color = 0x80FF00FFu;
    tex.value0 = 0.5f;
    tex.value1 = 0.25f;
    tex.pass = 2;
    Call<void (*)(const DrawTextureArguments*)>("QuarnEngine.Graphics::Internal_DrawTexture")(&tex);
    ASSERT_EQ(Drawn().textureDraws, 1);
    EXPECT_FLOAT_EQ(Drawn().screenRect[2], 100.0f);
    EXPECT_EQ(Drawn().texture, nullptr);
    EXPECT_EQ(Drawn().borders[0], 1);
    EXPECT_EQ(Drawn().borders[3], 4);
    EXPECT_EQ(Drawn().color, 0x80FF00FFu);
    EXPECT_FLOAT_EQ(Drawn().scale, 1.0f);
    EXPECT_FLOAT_EQ(Drawn().value0, 0.5f);
    EXPECT_FLOAT_EQ(Drawn().value1, 0.25f);
    EXPECT_EQ(Drawn().pass, 2);
    GetMeshBindingServices() = saved;
}
} // namespace meshbindingstests

// Static batching's two calls: records built from the script's structures (references resolved
// from instance ids, matrices and scale-offsets copied) and handed to the combining module; a
// stand-in records them here.
#include <cstring>
#include <vector>
#include "platform/managed/ClassBuilder.h"

namespace meshbindingstests
{
struct CombineRecorded
{
    std::vector<MeshCombineRecord> records;
    std::string name;
    Mesh* target = nullptr;
};
CombineRecorded& Combined()
{
    static CombineRecorded r;
    return r;
}
void RecordVertices(const MeshCombineRecord* records, int count, const char* name, Mesh& target)
{
    Combined().records.assign(records, records + count);
    Combined().name = name;
    Combined().target = &target;
}
managed::String* Str(const char* text)
{
    return static_cast<managed::String*>(ScriptingStringNew(text));
}
void RecordIndices(const MeshCombineRecord* records, int count, Mesh& target)
{
    Combined().records.assign(records, records + count);
    Combined().target = &target;
}

// The script's combine element classes, made once per program.
void RegisterCombineInputClasses()
{
    static bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("MeshBindingsTests.dll");
        managed::ClassBuilder<MeshCombineVertexInput>(image, "QuarnEngine", "MeshVertexCombineInput");
        managed::ClassBuilder<MeshCombineIndexInput>(image, "QuarnEngine", "MeshIndexCombineInput");
        return true;
    }();
    (void)registered;
}

TEST_F(MeshBindingsTest, StaticBatchingBuildsCombineRecords)
{
    RegisterCombineInputClasses();
    MeshBindingServices saved = GetMeshBindingServices();
    GetMeshBindingServices().combineVertices = &RecordVertices;
    GetMeshBindingServices().combineIndices = &RecordIndices;
    Combined() = CombineRecorded();
    QuarnEngine::Mesh* source = Make();
    const int32_t sourceID = Native(source).GetInstanceID();

    managed::Ref<managed::Array> vertices = managed::Array::New(managed::ClassOf<MeshCombineVertexInput>(), 2);
    ASSERT_EQ(vertices->GetElementSize(), 108);
    MeshCombineVertexInput* v = vertices->Data<MeshCombineVertexInput>();
    std::memset(v, 0, 2 * sizeof(MeshCombineVertexInput));
    v[0].meshInstanceID = sourceID;
    v[0].matrix[12] = 3.0f;
    v[0].lightmapScaleOffset[0] = 0.5f;
    v[0].realtimeLightmapScaleOffset[3] = 0.25f;
    // The ids before the matrix are the combiner's: none of them is taken for the matrix.
    v[0].rendererInstanceID = 77;
    v[0].additionalVertexStreamsMeshInstanceID = 78;
    {
        float translation = 0.0f;
        std::memcpy(&translation, reinterpret_cast<const uint8_t*>(&v[0]) + 12 + 12 * sizeof(float), sizeof(float));
        EXPECT_FLOAT_EQ(translation, 3.0f);
    }
    v[1].meshInstanceID = 999999; // no such object: a null mesh
    MObj* combined = Call<MObj* (*)(managed::Array*, managed::String*)>(
        "QuarnEngine.StaticBatchingHelper::InternalCombineVertices")(vertices.Get(), Str("Combined Mesh"));
    ASSERT_NE(combined, nullptr);
    m_Made.push_back(combined);
    m_Keep.push_back(managed::Ref<managed::Object>(combined));
    EXPECT_STREQ(Native(combined).GetName(), "Combined Mesh");
    ASSERT_EQ(Combined().records.size(), 2u);
    EXPECT_EQ(Combined().records[0].mesh, &Native(source));
    EXPECT_EQ(Combined().records[1].mesh, nullptr);
    EXPECT_FLOAT_EQ(Combined().records[0].matrix.m_Data[12], 3.0f);
    EXPECT_FLOAT_EQ(Combined().records[0].lightmapScaleOffset[0], 0.5f);
    EXPECT_FLOAT_EQ(Combined().records[0].realtimeLightmapScaleOffset[3], 0.25f);
    EXPECT_EQ(Combined().target, &Native(combined));
    EXPECT_EQ(Combined().name, "Combined Mesh");

    managed::Ref<managed::Array> indices = managed::Array::New(managed::ClassOf<MeshCombineIndexInput>(), 1);
    ASSERT_EQ(indices->GetElementSize(), 80);
    MeshCombineIndexInput* i = indices->Data<MeshCombineIndexInput>();
    std::memset(i, 0, sizeof(MeshCombineIndexInput));
    i[0].meshInstanceID = sourceID;
    i[0].vertexOffset = 24;
    i[0].subMeshIndex = 1;
    i[0].gameObjectInstanceID = 55;
    Call<void (*)(managed::Array*, MObj*)>("QuarnEngine.StaticBatchingHelper::InternalCombineIndices")(indices.Get(),
                                                                                                     combined);
    ASSERT_EQ(Combined().records.size(), 1u);
    EXPECT_EQ(Combined().records[0].vertexOffset, 24);
    EXPECT_EQ(Combined().records[0].subMeshIndex, 1);
    EXPECT_FALSE(Native(combined).IsReadable());
    // Another element type is refused before anything is read.
    std::string raised;
    try
    {
        Call<void (*)(managed::Array*, MObj*)>("QuarnEngine.StaticBatchingHelper::InternalCombineIndices")(
            Ints({1, 2}).Get(), combined);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        raised = thrown.exception->GetClass()->name;
    }
    EXPECT_EQ(raised, "ArgumentException");
    GetMeshBindingServices() = saved;
}

// Without a caller's own services, static batching combines through the mesh combiner: two
// copies of a mesh, the second moved, give twice its vertices with the move applied, and the
// index half one sub-mesh per record.
TEST_F(MeshBindingsTest, StaticBatchingCombinesThroughTheMeshCombiner)
{
    RegisterCombineInputClasses();
    ASSERT_NE(GetMeshBindingServices().combineVertices, nullptr);
    QuarnEngine::Mesh* source = Make();
    Mesh& sourceMesh = Native(source);
    const Vector3f triangle[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    sourceMesh.SetVertices(triangle, 3);
    const int32_t indices3[3] = {0, 1, 2};
    sourceMesh.SetIndicesFrom32(indices3, 3, 0, kMeshTopologyTriangles, true);
    const int32_t sourceID = sourceMesh.GetInstanceID();

    managed::Ref<managed::Array> vertices = managed::Array::New(managed::ClassOf<MeshCombineVertexInput>(), 2);
    MeshCombineVertexInput* v = vertices->Data<MeshCombineVertexInput>();
    std::memset(v, 0, 2 * sizeof(MeshCombineVertexInput));
    for (int k = 0; k < 2; ++k)
    {
        v[k].meshInstanceID = sourceID;
        v[k].matrix[0] = v[k].matrix[5] = v[k].matrix[10] = v[k].matrix[15] = 1.0f;
    }
    v[1].matrix[12] = 5.0f;
    MObj* combined = Call<MObj* (*)(managed::Array*, managed::String*)>(
        "QuarnEngine.StaticBatchingHelper::InternalCombineVertices")(vertices.Get(), Str("Batch"));
    ASSERT_NE(combined, nullptr);
    m_Made.push_back(combined);
    m_Keep.push_back(managed::Ref<managed::Object>(combined));
    Mesh& result = Native(combined);
    ASSERT_EQ(result.GetVertexCount(), 6u);
    Vector3f positions[6];
    result.ExtractVertexArray(positions);
    EXPECT_FLOAT_EQ(positions[1].x, 1.0f);
    EXPECT_FLOAT_EQ(positions[4].x, 6.0f);

    managed::Ref<managed::Array> indexInput = managed::Array::New(managed::ClassOf<MeshCombineIndexInput>(), 2);
    MeshCombineIndexInput* ix = indexInput->Data<MeshCombineIndexInput>();
    std::memset(ix, 0, 2 * sizeof(MeshCombineIndexInput));
    for (int k = 0; k < 2; ++k)
    {
        ix[k].meshInstanceID = sourceID;
        ix[k].vertexOffset = 3 * k;
        ix[k].matrix[0] = ix[k].matrix[5] = ix[k].matrix[10] = ix[k].matrix[15] = 1.0f;
    }
    Call<void (*)(managed::Array*, MObj*)>("QuarnEngine.StaticBatchingHelper::InternalCombineIndices")(
        indexInput.Get(), combined);
    EXPECT_EQ(result.GetSubMeshCount(), 2);
}
} // namespace meshbindingstests

namespace meshbindingstests
{
// Two quads combined from script records: the mesh of each record resolved from its instance
// id, one sub-mesh per record when not merging, the transforms applied.
TEST_F(MeshBindingsTest, CombineMeshesFromScriptRecords)
{
    using V3 = QuarnEngine::Vector3;
    QuarnEngine::Mesh* a = Make();
    QuarnEngine::Mesh* target = Make();
    a->SetArrayForChannel(0, 0, 3, ArrayOf<V3>({V3(0, 0, 0), V3(1, 0, 0), V3(1, 1, 0), V3(0, 1, 0)}).Get());
    a->SetTriangles(Ints({0, 2, 1, 0, 3, 2}).Get(), -1);

    managed::Ref<managed::Array> records = managed::Array::New(managed::ClassOf<QuarnEngine::CombineInstance>(), 3);
    QuarnEngine::CombineInstance* r = records->Data<QuarnEngine::CombineInstance>();
    r[0].m_MeshInstanceID = Native(a).GetInstanceID();
    r[0].m_Transform = QuarnEngine::Matrix4x4::get_identity();
    r[1].m_MeshInstanceID = Native(a).GetInstanceID();
    r[1].m_Transform = QuarnEngine::Matrix4x4::get_identity();
    r[1].m_Transform.m03 = 10.0f; // moved along x
    r[2].m_MeshInstanceID = 0;     // null: a warning only
    EXPECT_EQ(r[0].get_mesh().Get(), static_cast<MObj*>(a));
    EXPECT_EQ(Call<MObj* (*)(int32_t)>("QuarnEngine.CombineInstanceHelper::GetMesh")(0), nullptr);

    GfxLogCapture log;
    Call<void (*)(MObj*, managed::Array*, bool, bool, bool)>("QuarnEngine.Mesh::CombineMeshes")(target, records.Get(),
                                                                                               false, true, false);
    EXPECT_EQ(log.Count("Combine mesh instance 2 is null."), 1);
    const Mesh& combined = Native(target);
    EXPECT_EQ(combined.GetVertexCount(), 8u);
    EXPECT_EQ(combined.GetSubMeshCount(), 2);
    managed::Ref<managed::Array> positions = target->GetAllocArrayFromChannel(0, 0, 3);
    ASSERT_EQ(positions->GetLength(), 8u);
    EXPECT_EQ(positions->Data<V3>()[5].x, 11.0f);
    managed::Ref<managed::Array> second = target->GetTriangles(1);
    ASSERT_EQ(second->GetLength(), 6u);
    EXPECT_EQ(second->Data<int32_t>()[0], 4);

    // The target inside its own records: refused, unchanged.
    log.Clear();
    r[2].m_MeshInstanceID = Native(target).GetInstanceID();
    Call<void (*)(MObj*, managed::Array*, bool, bool, bool)>("QuarnEngine.Mesh::CombineMeshes")(target, records.Get(),
                                                                                               true, true, false);
    EXPECT_TRUE(log.Contains("Cannot combine into a mesh that is also in the CombineInstances input"));
    EXPECT_EQ(Native(target).GetSubMeshCount(), 2);
    // Another element type is an argument error, not a read past the elements.
    EXPECT_THROW(Call<void (*)(MObj*, managed::Array*, bool, bool, bool)>("QuarnEngine.Mesh::CombineMeshes")(
                     target, Ints({1, 2}).Get(), true, true, false),
                 managed::ManagedExceptionThrow);
}

TEST_F(MeshBindingsTest, ExtractArrayFromListGivesTheBackingArray)
{
    managed::Ref<managed::List<int32_t>> list = managed::New<managed::List<int32_t>>();
    list->Add(4);
    list->Add(5);
    list->Add(6);
    auto extract = Call<managed::Array* (*)(MObj*)>("QuarnEngine.Mesh::ExtractArrayFromList");
    managed::Array* items = extract(list.Get());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items, list->Items());
    EXPECT_GE(items->GetLength(), 3u);
    EXPECT_EQ(items->Data<int32_t>()[2], 6);
    EXPECT_EQ(extract(nullptr), nullptr);
}
} // namespace meshbindingstests

namespace meshbindingstests
{
// The managed draw helpers fill the record the engine reads: the probe anchor's id only while it
// lives, the position form's probe default, and the engine's instancing limit.
TEST_F(MeshBindingsTest, ManagedDrawMeshCarriesOnlyALiveProbeAnchor)
{
    RegisterObjectBindings(); // the managed instance id reads the engine's field offset
    MeshBindingServices saved = GetMeshBindingServices();
    GetMeshBindingServices().drawMeshIntermediate = &RecordMeshDraw;
    Drawn() = DrawRecord();
    QuarnEngine::Mesh* mesh = Make();
    QuarnEngine::Mesh* anchor = Make();
    const int32_t anchorId = Native(anchor).GetInstanceID();
    const QuarnEngine::Matrix4x4 identity = QuarnEngine::Matrix4x4::IdentityMatrix();
    QuarnEngine::Graphics::DrawMeshFull(mesh, identity, nullptr, 3, nullptr, 0, nullptr, 2, false, anchor, true);
    ASSERT_EQ(Drawn().meshDraws, 1);
    EXPECT_EQ(Drawn().mesh.probeAnchorInstanceID, anchorId);
    EXPECT_EQ(Drawn().mesh.castShadows, 2);
    EXPECT_FALSE(Drawn().mesh.receiveShadows);
    EXPECT_EQ(Drawn().mesh.layer, 3);
    DestroyObjectImmediate(&Native(anchor), true);
    QuarnEngine::Graphics::DrawMeshFull(mesh, identity, nullptr, 3, nullptr, 0, nullptr, 2, false, anchor, true);
    EXPECT_EQ(Drawn().mesh.probeAnchorInstanceID, 0) << "a destroyed anchor is no anchor";

    // The position form without the probe flag asks for light probes like an explicit true.
    const QuarnEngine::Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    QuarnEngine::Graphics::DrawMeshAtFull(mesh, QuarnEngine::Vector3(4, 5, 6), rotation, nullptr, 0, nullptr, 0,
                                          nullptr, 1, true, nullptr);
    const uint32_t defaulted = Drawn().mesh.setFlags;
    EXPECT_FLOAT_EQ(Drawn().mesh.matrix.m_Data[12], 4.0f);
    EXPECT_FLOAT_EQ(Drawn().mesh.matrix.m_Data[0], 1.0f);
    QuarnEngine::Graphics::DrawMeshAtFull(mesh, QuarnEngine::Vector3(4, 5, 6), rotation, nullptr, 0, nullptr, 0,
                                          nullptr, 1, true, nullptr, false);
    EXPECT_NE(Drawn().mesh.setFlags, defaulted);
    QuarnEngine::Graphics::DrawMeshAtFull(mesh, QuarnEngine::Vector3(4, 5, 6), rotation, nullptr, 0, nullptr, 0,
                                          nullptr, 1, true, nullptr, true);
    EXPECT_EQ(Drawn().mesh.setFlags, defaulted);
    EXPECT_EQ(Drawn().meshDraws, 5);

    EXPECT_EQ(QuarnEngine::Graphics::get_maxDrawMeshInstanceCount(), 1023);
    GetMeshBindingServices() = saved;
}
} // namespace meshbindingstests

namespace meshbindingstests
{
// Triangles set through the binding record the same vertex range and sub-mesh bounds as the
// mesh's own index path, with and without bounds.
TEST_F(MeshBindingsTest, TrianglesThroughTheBindingKeepTheMeshsRangeAndBounds)
{
    using V3 = QuarnEngine::Vector3;
    for (bool withBounds : {true, false})
    {
        QuarnEngine::Mesh* mesh = Make();
        QuarnEngine::Mesh* reference = Make();
        for (QuarnEngine::Mesh* m : {mesh, reference})
            m->SetArrayForChannel(
                0, 0, 3, ArrayOf<V3>({V3(9, 9, 9), V3(1, 0, 0), V3(2, 5, 0), V3(-3, 1, 2), V3(4, 4, 1)}).Get());
        Call<void (*)(MObj*, int32_t, managed::Array*, int32_t, bool)>("QuarnEngine.Mesh::SetTrianglesImpl")(
            mesh, 0, Ints({1, 3, 2, 2, 3, 4}).Get(), 6, withBounds);
        const int32_t indices[6] = {1, 3, 2, 2, 3, 4};
        ASSERT_TRUE(Native(reference).SetIndicesFrom32(indices, 6, 0, kMeshTopologyTriangles, withBounds));
        const SubMesh& got = Native(mesh).GetSharedData().subMeshes[0];
        const SubMesh& want = Native(reference).GetSharedData().subMeshes[0];
        EXPECT_EQ(got.firstVertex, 1u);
        EXPECT_EQ(got.vertexCount, 4u);
        EXPECT_EQ(got.firstVertex, want.firstVertex);
        EXPECT_EQ(got.vertexCount, want.vertexCount);
        EXPECT_EQ(got.indexCount, want.indexCount);
        EXPECT_EQ(0, std::memcmp(&got.localAABB, &want.localAABB, sizeof(AABB))) << withBounds;
    }
}
} // namespace meshbindingstests
