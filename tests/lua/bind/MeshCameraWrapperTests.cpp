// The mesh's and camera's Lua members over recording internal calls: channel arrays from tables
// of tagged values and of boxed Color32 values, int arrays, the readability path, Matrix4x4 as a
// boxed value (fields, products, camera matrix properties), the sized out-array of the frustum
// corners and the 32-float layer distances.
#include <map>
#include <string>
#include "engine/graphics/camera/Camera.h"
#include "tests/lua/bind/ChildRun.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/bind/LuaBindSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luameshcamerawrappertests
{
typedef managed::Object MObj;

struct Recorded
{
    std::map<int32_t, managed::Ref<managed::Array>> channels;
    std::map<int32_t, int32_t> counts;
    managed::Ref<managed::Array> triangles;
    bool readable = true;
    std::vector<int32_t> accessErrors;
    QuarnEngine::Matrix4x4 view = QuarnEngine::Matrix4x4::IdentityMatrix();
    managed::Ref<managed::Array> poses;
    managed::Ref<managed::Array> weights;
    float distances[32] = {};
    int32_t clearFlags = 0;
    int32_t depthMode = 0;
    std::vector<int32_t> bufferEvents;
    QuarnEngine::Matrix4x4 projection = QuarnEngine::Matrix4x4::IdentityMatrix();
    QuarnEngine::Matrix4x4 extractedFrom = QuarnEngine::Matrix4x4::ZeroMatrix();
    int64_t testedPlaneCount = -1;
    QuarnEngine::Vector3 gizmoLineEnd;
};
Recorded& R()
{
    static Recorded r;
    return r;
}

void Create(MObj* self)
{
    static_cast<QuarnEngine::Object*>(self)->m_CachedPtr = self; // a live native object
}
bool CanAccess(MObj*)
{
    return R().readable;
}
bool HasChannel(MObj*, int32_t channel)
{
    return R().channels.count(channel) != 0;
}
managed::Array* GetChannel(MObj*, int32_t channel, int32_t, int32_t)
{
    return R().channels[channel].Get();
}
void SetChannel(MObj*, int32_t channel, int32_t, int32_t, managed::Array* values, int32_t count)
{
    R().channels[channel] = managed::Ref<managed::Array>(values);
    R().counts[channel] = count;
}
void CantAccess(MObj*, int32_t channel)
{
    R().accessErrors.push_back(channel);
}
void CantAccessIndices(MObj*)
{
    R().accessErrors.push_back(-1);
}
managed::Array* GetTriangles(MObj*, int32_t)
{
    return R().triangles.Get();
}
void SetTriangles(MObj*, int32_t, managed::Array* values, int32_t, bool)
{
    R().triangles = managed::Ref<managed::Array>(values);
}
void SetPoses(MObj*, managed::Array* values)
{
    R().poses = managed::Ref<managed::Array>(values);
}
void SetWeights(MObj*, managed::Array* values)
{
    R().weights = managed::Ref<managed::Array>(values);
}
void Corners(MObj*, const QuarnEngine::Rect* viewport, float z, int32_t eye, MObj* out)
{
    auto* array = static_cast<managed::Array*>(out);
    for (int i = 0; i < 4; ++i)
        array->Data<QuarnEngine::Vector3>()[i] = QuarnEngine::Vector3(viewport->m_XMin + float(i), z, float(eye));
}
void GetView(MObj*, QuarnEngine::Matrix4x4* out)
{
    *out = R().view;
}
void SetView(MObj*, const QuarnEngine::Matrix4x4* value)
{
    R().view = *value;
}
managed::Array* GetDistances(MObj*)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().single, 32);
    for (int i = 0; i < 32; ++i)
        array->Data<float>()[i] = R().distances[i];
    return static_cast<managed::Array*>(managed::KeepLocal(array.Get()));
}
void SetDistances(MObj*, MObj* value)
{
    auto* array = static_cast<managed::Array*>(value);
    for (uint64_t i = 0; i < array->GetLength() && i < 32; ++i)
        R().distances[i] = array->Data<float>()[i];
}

int32_t GetClearFlags(MObj*)
{
    return R().clearFlags;
}
void SetClearFlags(MObj*, int32_t flags)
{
    R().clearFlags = flags;
}
void SetDepthMode(MObj*, int32_t mode)
{
    R().depthMode = mode;
}
void AddBuffer(MObj*, int32_t event, MObj*)
{
    R().bufferEvents.push_back(event);
}

void GetProjection(MObj*, QuarnEngine::Matrix4x4* out)
{
    *out = R().projection;
}
// The engine's extraction stands in: six planes whose normals count 1..6 along x, the matrix
// kept.
void ExtractPlanes(MObj* planes, const QuarnEngine::Matrix4x4* matrix)
{
    auto* array = static_cast<managed::Array*>(planes);
    if (array == nullptr || array->GetLength() < 6)
        RaiseArgumentException("Planes array must hold at least 6 planes.");
    R().extractedFrom = *matrix;
    auto* p = static_cast<QuarnEngine::Plane*>(ScriptingArrayElementAddress(array, 0, sizeof(QuarnEngine::Plane)));
    for (int i = 0; i < 6; ++i)
    {
        p[i].m_Normal = QuarnEngine::Vector3(float(i + 1), 0, 0);
        p[i].m_Distance = 0;
    }
}
bool TestPlanes(MObj* planes, const QuarnEngine::Bounds* bounds)
{
    R().testedPlaneCount = planes != nullptr ? int64_t(static_cast<managed::Array*>(planes)->GetLength()) : 0;
    return bounds->m_Center.x > 0;
}
void GizmoLine(const QuarnEngine::Vector3*, const QuarnEngine::Vector3* to)
{
    R().gizmoLineEnd = *to;
}

class MeshCameraWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        R() = Recorded();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Mesh::Internal_Create", &Create);
        RegisterTypedInternalCall("QuarnEngine.Mesh::get_canAccess", &CanAccess);
        RegisterTypedInternalCall("QuarnEngine.Mesh::HasChannel", &HasChannel);
        RegisterTypedInternalCall("QuarnEngine.Mesh::GetAllocArrayFromChannelImpl", &GetChannel);
        RegisterTypedInternalCall("QuarnEngine.Mesh::SetArrayForChannelImpl", &SetChannel);
        RegisterTypedInternalCall("QuarnEngine.Mesh::PrintErrorCantAccessMesh", &CantAccess);
        RegisterTypedInternalCall("QuarnEngine.Mesh::PrintErrorCantAccessMeshForIndices", &CantAccessIndices);
        RegisterTypedInternalCall("QuarnEngine.Mesh::GetTrianglesImpl", &GetTriangles);
        RegisterTypedInternalCall("QuarnEngine.Mesh::SetTrianglesImpl", &SetTriangles);
        RegisterTypedInternalCall("QuarnEngine.Camera::CalculateFrustumCorners", &Corners);
        RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_worldToCameraMatrix", &GetView);
        RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_worldToCameraMatrix", &SetView);
        RegisterTypedInternalCall("QuarnEngine.Camera::get_layerCullDistances", &GetDistances);
        RegisterTypedInternalCall("QuarnEngine.Camera::set_layerCullDistances", &SetDistances);
        RegisterTypedInternalCall("QuarnEngine.Camera::get_clearFlags", &GetClearFlags);
        RegisterTypedInternalCall("QuarnEngine.Camera::set_clearFlags", &SetClearFlags);
        RegisterTypedInternalCall("QuarnEngine.Camera::set_depthTextureMode", &SetDepthMode);
        RegisterTypedInternalCall("QuarnEngine.Camera::AddCommandBuffer", &AddBuffer);
        RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_projectionMatrix", &GetProjection);
        RegisterTypedInternalCall("QuarnEngine.GeometryUtility::INTERNAL_CALL_Internal_ExtractPlanes", &ExtractPlanes);
        RegisterTypedInternalCall("QuarnEngine.GeometryUtility::INTERNAL_CALL_TestPlanesAABB", &TestPlanes);
        RegisterTypedInternalCall("QuarnEngine.Gizmos::INTERNAL_CALL_DrawLine", &GizmoLine);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        R() = Recorded();
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};
} // namespace luameshcamerawrappertests

using luameshcamerawrappertests::MeshCameraWrapperTest;
using luameshcamerawrappertests::R;

TEST_F(MeshCameraWrapperTest, MeshChannelsFromTablesAndBackAsArrays)
{
    Run(L, "m = QuarnEngine.Mesh()\n"
           "m.vertices = {Vector3.New(1, 2, 3), Vector3.New(4, 5, 6)}\n"
           "m.uv = {Vector2.New(0.5, 1), Vector2.New(1, 0)}\n"
           "m.colors32 = {QuarnEngine.Color32(1, 2, 3, 4), QuarnEngine.Color32(250, 0, 0, 255)}\n"
           "m.triangles = {0, 1, 1}");
    ASSERT_TRUE(R().channels[0]);
    EXPECT_EQ(R().counts[0], 2);
    EXPECT_EQ(R().channels[0]->GetElementClass(), managed::ClassOf<QuarnEngine::Vector3>());
    EXPECT_EQ(R().channels[0]->Data<QuarnEngine::Vector3>()[1].y, 5.0f);
    EXPECT_EQ(R().channels[3]->Data<QuarnEngine::Vector2>()[0].x, 0.5f);
    ASSERT_TRUE(R().channels[2]);
    EXPECT_EQ(R().channels[2]->GetElementClass(), managed::ClassOf<QuarnEngine::Color32>());
    EXPECT_EQ(R().channels[2]->Data<QuarnEngine::Color32>()[0].a, 4);
    EXPECT_EQ(R().channels[2]->Data<QuarnEngine::Color32>()[1].r, 250);
    ASSERT_TRUE(R().triangles);
    EXPECT_EQ(R().triangles->GetLength(), 3u);
    // Reads come back as arrays indexed from 0.
    EXPECT_EQ(Eval("local v = m.vertices return v.Length .. ':' .. v[1].z"), "2:6");
    EXPECT_EQ(Eval("return m.colors32[1].r"), "250");
    EXPECT_EQ(Eval("return m.triangles[2]"), "1");
    // An absent channel reads as an empty array; nil removes a channel (a null array).
    EXPECT_EQ(Eval("return m.normals.Length"), "0");
    Run(L, "m.uv = nil");
    EXPECT_FALSE(R().channels[3]);
    EXPECT_EQ(R().counts[3], 0);
}

// A table whose length is far over the values it holds (a few keys at powers of two answer a
// length of a billion) set where an array is taken: refused with a Lua error naming the member
// before the array is made (it asked for gigabytes on the engine's fatal out-of-memory path); a
// dense table of a million values (a mesh of a million vertices), and a short one with a hole,
// still pass. Each row in a process of its own held to 1 GiB more.
TEST_F(MeshCameraWrapperTest, ATableWhoseLengthIsFarOverItsValuesIsRefusedWhereAnArrayIsTaken)
{
    struct Case
    {
        const char* table;
        const char* set;
        const char* answer; // the start of the error, or the array's length
    };
    // The integer keys in the table's hash part, where its length is found by doubling: a table
    // made with 33 named values has room there for 31 more without a rehash, so that keys at
    // powers of two up to 2^last answer a length of 2^last.
    const auto powers = [](int last)
    {
        std::string keys = "t = {";
        for (int k = 0; k < 33; ++k)
            keys += "n" + std::to_string(k) + " = V, ";
        return keys + "} local k = 1 while k <= 2^" + std::to_string(last) + " do t[k] = V k = k * 2 end";
    };
    const std::string sparse = powers(29), sparseSmall = powers(17);
    const char* const dense = "for i = 1, 1000000 do t[i] = V end";
    const Case cases[] = {
        {sparse.c_str(), "m.triangles = t", "QuarnEngine.Mesh.triangles: "},
        {sparse.c_str(), "m.vertices = t", "QuarnEngine.Mesh.vertices: "},
        {sparseSmall.c_str(), "m.triangles = t", "QuarnEngine.Mesh.triangles: "},
        {dense, "m.triangles = t", "1000000"},
        {dense, "m.vertices = t", "1000000"},
        {"for i = 1, 3 do t[i] = V end", "m.triangles = t", "3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.table).substr(0, 40) + "; " + c.set);
        const bool vertices = std::string(c.set).find("vertices") != std::string::npos;
        const std::string chunk = std::string("m = QuarnEngine.Mesh() local V = ") +
                                  (vertices ? "Vector3.New(1, 2, 3)" : "1") + " t = {} " + c.table +
                                  " local ok, e = pcall(function() " + c.set + " return m." +
                                  (vertices ? "vertices" : "triangles") + ".Length end) tell(tostring(e))";
        const std::string last = luabindchild::LastToldInChild(L, chunk);
        if (std::string(c.answer).find('.') == std::string::npos)
        {
            EXPECT_EQ(last, c.answer);
        }
        else
        {
            EXPECT_EQ(last.find(c.answer), 0u) << last;
            EXPECT_NE(last.find("too sparse to be an array"), std::string::npos) << last;
        }
    }
}
TEST_F(MeshCameraWrapperTest, BindPosesAndBoneWeightsFromTablesOfBoxes)
{
    managed::RegisterTypedInternalCall("QuarnEngine.Mesh::set_bindposes", &luameshcamerawrappertests::SetPoses);
    managed::RegisterTypedInternalCall("QuarnEngine.Mesh::set_boneWeights", &luameshcamerawrappertests::SetWeights);
    Run(L, "m = QuarnEngine.Mesh()\n"
           "local p = QuarnEngine.Matrix4x4.identity p.m03 = 7\n"
           "m.bindposes = {p, QuarnEngine.Matrix4x4.identity}\n"
           "local w = QuarnEngine.BoneWeight() w.weight0 = 0.5 w.boneIndex2 = 9\n"
           "m.boneWeights = {w}");
    ASSERT_TRUE(R().poses);
    ASSERT_EQ(R().poses->GetLength(), 2u);
    EXPECT_EQ(R().poses->Data<QuarnEngine::Matrix4x4>()[0].m03, 7.0f);
    EXPECT_EQ(R().poses->Data<QuarnEngine::Matrix4x4>()[1].m03, 0.0f);
    ASSERT_TRUE(R().weights);
    ASSERT_EQ(R().weights->GetLength(), 1u);
    EXPECT_EQ(R().weights->Data<QuarnEngine::BoneWeight>()[0].m_Weight0, 0.5f);
    EXPECT_EQ(R().weights->Data<QuarnEngine::BoneWeight>()[0].m_BoneIndex2, 9);
    EXPECT_NE(Eval("m.bindposes = {QuarnEngine.BoneWeight()}").find("QuarnEngine.Matrix4x4[]"), std::string::npos);
}

TEST_F(MeshCameraWrapperTest, WrongElementsAndUnreadableMeshes)
{
    Run(L, "m = QuarnEngine.Mesh()");
    // A table element of another type is the argument type error, naming the array type.
    EXPECT_NE(Eval("m.colors32 = {QuarnEngine.Color32(1, 2, 3, 4), 7}").find("QuarnEngine.Color32[]"), std::string::npos);
    EXPECT_NE(Eval("m.vertices = {Vector3.New(1, 2, 3), 'x'}").find("error"), std::string::npos);
    EXPECT_NE(Eval("m.triangles = 5").find("error"), std::string::npos);
    EXPECT_TRUE(R().channels.empty());
    // Unreadable: the access errors with the channel, empty results, nothing written.
    R().readable = false;
    EXPECT_EQ(Eval("return m.vertices.Length"), "0");
    Run(L, "m.normals = {Vector3.New(0, 0, 1)}");
    EXPECT_EQ(Eval("return m.triangles.Length"), "0");
    ASSERT_EQ(R().accessErrors.size(), 3u);
    EXPECT_EQ(R().accessErrors[0], 0);
    EXPECT_EQ(R().accessErrors[1], 1);
    EXPECT_EQ(R().accessErrors[2], -1);
    EXPECT_TRUE(R().channels.empty());
}

TEST_F(MeshCameraWrapperTest, Matrix4x4IsABoxedValue)
{
    Run(L, "M = QuarnEngine.Matrix4x4\n"
           "a = M(Vector4.New(1, 0, 0, 0), Vector4.New(0, 2, 0, 0), Vector4.New(0, 0, 3, 0), Vector4.New(5, 6, 7, 1))");
    EXPECT_EQ(Eval("return a.m00 .. ',' .. a.m11 .. ',' .. a.m22 .. ',' .. a.m03 .. ',' .. a.m13"), "1,2,3,5,6");
    EXPECT_EQ(Eval("local p = a:MultiplyPoint3x4(Vector3.New(1, 1, 1)) return p.x .. ',' .. p.y .. ',' .. p.z"), "6,8,10");
    EXPECT_EQ(Eval("local c = a:GetColumn(3) return c.x .. ',' .. c.w"), "5,1");
    // Products and equality by value; identity is a static property.
    EXPECT_EQ(Eval("local b = a * M.identity return tostring(b == a) .. ',' .. b.m22"), "true,3");
    EXPECT_EQ(Eval("return tostring(M.identity == M.zero)"), "false");
    // A copy is a new box: writing its field leaves the original.
    EXPECT_EQ(Eval("local c = M.identity c.m03 = 9 return c.m03 .. ',' .. M.identity.m03"), "9,0");
    EXPECT_NE(Eval("return a * 3").find("error"), std::string::npos);
}

TEST_F(MeshCameraWrapperTest, CameraMatricesCornersAndLayerDistances)
{
    managed::Ref<QuarnEngine::Camera> camera = managed::New<QuarnEngine::Camera>();
    camera->m_CachedPtr = camera.Get();
    VelmoraLua::LuaBind::PushObject(L, camera);
    lua_setglobal(L, "cam");
    R().view.m03 = 4.0f;
    EXPECT_EQ(Eval("return cam.worldToCameraMatrix.m03"), "4");
    Run(L, "local v = cam.worldToCameraMatrix v.m13 = -2 cam.worldToCameraMatrix = v");
    EXPECT_EQ(R().view.m13, -2.0f);
    EXPECT_EQ(R().view.m03, 4.0f);
    EXPECT_NE(Eval("cam.worldToCameraMatrix = Vector3.New(1, 2, 3)").find("error"), std::string::npos);

    // The corners: a new array of four Vector3 filled by the call (nil in the out slot).
    EXPECT_EQ(Eval("local c = cam:CalculateFrustumCorners({x = 10, y = 0, width = 1, height = 1}, 3, 2, nil) "
                   "return c.Length .. ':' .. c[0].x .. ',' .. c[3].x .. ',' .. c[3].y .. ',' .. c[3].z"),
              "4:10,13,3,2");

    // Layer distances: 32 numbers from a table, back as an array.
    Run(L, "local t = {} for i = 1, 32 do t[i] = i * 10 end cam.layerCullDistances = t");
    EXPECT_EQ(R().distances[0], 10.0f);
    EXPECT_EQ(R().distances[31], 320.0f);
    EXPECT_EQ(Eval("local d = cam.layerCullDistances return d.Length .. ':' .. d[5]"), "32:60");
    EXPECT_NE(Eval("cam.layerCullDistances = {1, 'two'}").find("error"), std::string::npos);
}

namespace luameshcamerawrappertests
{
struct DrawMeshCall
{
    QuarnEngine::Internal_DrawMeshMatrixArguments arguments;
    MObj* mesh;
    MObj* material;
    MObj* camera;
    int count = 0;
};
DrawMeshCall& Drawn()
{
    static DrawMeshCall call;
    return call;
}
void RecordDrawMesh(QuarnEngine::Internal_DrawMeshMatrixArguments* arguments, MObj*, MObj* material, MObj* mesh,
                    MObj* camera)
{
    Drawn().arguments = *arguments;
    Drawn().mesh = mesh;
    Drawn().material = material;
    Drawn().camera = camera;
    ++Drawn().count;
}
struct CombineCall
{
    managed::Ref<managed::Array> records;
    bool merge = false, matrices = false, lightmaps = true;
};
CombineCall& Combined()
{
    static CombineCall call;
    return call;
}
void RecordCombine(MObj*, managed::Array* records, bool merge, bool matrices, bool lightmaps)
{
    Combined().records = managed::Ref<managed::Array>(records);
    Combined().merge = merge;
    Combined().matrices = matrices;
    Combined().lightmaps = lightmaps;
}
} // namespace luameshcamerawrappertests

TEST_F(MeshCameraWrapperTest, DrawMeshFillsTheRecordForTheEngine)
{
    using luameshcamerawrappertests::Drawn;
    Drawn() = luameshcamerawrappertests::DrawMeshCall();
    managed::RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_DrawMeshMatrix",
                                       &luameshcamerawrappertests::RecordDrawMesh);
    QuarnEngine::RegisterMathBindings(); // the position form's matrix comes from the engine's TRS
    Run(L, "m = QuarnEngine.Mesh()\n"
           "QuarnEngine.Graphics.DrawMesh(m, Vector3.New(1, 2, 3), Quaternion.New(0, 0, 0, 1), nil, 40)");
    ASSERT_EQ(Drawn().count, 1);
    const QuarnEngine::Internal_DrawMeshMatrixArguments& a = Drawn().arguments;
    EXPECT_EQ(a.layer, 40); // passed on as given: the engine draws it on layer 0
    EXPECT_EQ(a.submeshIndex, 0);
    EXPECT_EQ(a.matrix.m03, 1.0f);
    EXPECT_EQ(a.matrix.m13, 2.0f);
    EXPECT_EQ(a.matrix.m23, 3.0f);
    EXPECT_EQ(a.matrix.m00, 1.0f);
    EXPECT_EQ(a.castShadows, 1);
    EXPECT_EQ(a.receiveShadows, 1);
    EXPECT_EQ(a.probeAnchorInstanceId, 0);
    EXPECT_EQ(a.useLightProbes, 1);
    EXPECT_NE(Drawn().mesh, nullptr);
    EXPECT_EQ(Drawn().material, nullptr);
    EXPECT_EQ(Drawn().camera, nullptr);
    // The matrix form with a sub-mesh.
    Run(L, "local t = QuarnEngine.Matrix4x4.identity t.m13 = 5\n"
           "QuarnEngine.Graphics.DrawMesh(m, t, nil, 3, nil, 2)");
    EXPECT_EQ(Drawn().count, 2);
    EXPECT_EQ(Drawn().arguments.matrix.m13, 5.0f);
    EXPECT_EQ(Drawn().arguments.submeshIndex, 2);
    EXPECT_EQ(Drawn().arguments.layer, 3);
}

TEST_F(MeshCameraWrapperTest, CombineMeshesTakesATableOfCombineInstances)
{
    using luameshcamerawrappertests::Combined;
    Combined() = luameshcamerawrappertests::CombineCall();
    managed::RegisterTypedInternalCall("QuarnEngine.Mesh::CombineMeshes", &luameshcamerawrappertests::RecordCombine);
    Run(L, "m = QuarnEngine.Mesh()\n"
           "local a = QuarnEngine.CombineInstance() a.subMeshIndex = 1\n"
           "local t = QuarnEngine.Matrix4x4.identity t.m03 = 4 a.transform = t\n"
           "local b = QuarnEngine.CombineInstance()\n"
           "m:CombineMeshes({a, b}, false)");
    ASSERT_TRUE(Combined().records);
    ASSERT_EQ(Combined().records->GetLength(), 2u);
    const QuarnEngine::CombineInstance* r = Combined().records->Data<QuarnEngine::CombineInstance>();
    EXPECT_EQ(r[0].m_SubMeshIndex, 1);
    EXPECT_EQ(r[0].m_Transform.m03, 4.0f);
    EXPECT_EQ(r[1].m_SubMeshIndex, 0);
    EXPECT_FALSE(Combined().merge);
    EXPECT_TRUE(Combined().matrices);
    EXPECT_FALSE(Combined().lightmaps);
}

namespace luameshcamerawrappertests
{
struct InitCall
{
    int32_t count = -1, stride = -1, type = -1;
    int calls = 0;
};
InitCall& Inited()
{
    static InitCall call;
    return call;
}
void RecordInitBuffer(MObj*, int32_t count, int32_t stride, int32_t type)
{
    Inited().count = count;
    Inited().stride = stride;
    Inited().type = type;
    ++Inited().calls;
}
int32_t RecordedCount(MObj*)
{
    return Inited().count;
}
} // namespace luameshcamerawrappertests

TEST_F(MeshCameraWrapperTest, ComputeBuffersAreConstructedThroughTheirInitCall)
{
    using luameshcamerawrappertests::Inited;
    Inited() = luameshcamerawrappertests::InitCall();
    managed::RegisterTypedInternalCall("QuarnEngine.ComputeBuffer::InitBuffer",
                                       &luameshcamerawrappertests::RecordInitBuffer);
    managed::RegisterTypedInternalCall("QuarnEngine.ComputeBuffer::get_count", &luameshcamerawrappertests::RecordedCount);
    EXPECT_EQ(luabindtest::Eval(L, "b = QuarnEngine.ComputeBuffer(8, 16) return b.count"), "8");
    EXPECT_EQ(Inited().calls, 1);
    EXPECT_EQ(Inited().stride, 16);
    EXPECT_EQ(Inited().type, 0);
    Run(L, "c = QuarnEngine.ComputeBuffer(4, 8, 2)");
    EXPECT_EQ(Inited().calls, 2);
    EXPECT_EQ(Inited().type, 2);
}

TEST_F(MeshCameraWrapperTest, CameraEnumsCarryTheEngineNumbers)
{
    managed::Ref<QuarnEngine::Camera> camera = managed::New<QuarnEngine::Camera>();
    camera->m_CachedPtr = camera.Get();
    VelmoraLua::LuaBind::PushObject(L, camera);
    lua_setglobal(L, "cam");
    Run(L, "cam.clearFlags = QuarnEngine.CameraClearFlags.SolidColor "
           "cam.depthTextureMode = QuarnEngine.DepthTextureMode.Depth "
           "cam:AddCommandBuffer(QuarnEngine.Rendering.CameraEvent.AfterEverything, nil) "
           "cam:AddCommandBuffer(QuarnEngine.Rendering.CameraEvent.BeforeHaloAndLensFlares, nil)");
    EXPECT_EQ(R().clearFlags, int32_t(kCameraClearSolidColor));
    EXPECT_EQ(R().depthMode, int32_t(kDepthTexDepthBit));
    EXPECT_EQ(R().bufferEvents, (std::vector<int32_t>{20, 23}));
    R().clearFlags = kCameraClearDepth;
    EXPECT_EQ(Eval("return cam.clearFlags == QuarnEngine.CameraClearFlags.Depth"), "true");
    EXPECT_EQ(Eval("return QuarnEngine.Rendering.CameraEvent.AfterHaloAndLensFlares == "
                   "QuarnEngine.Rendering.CameraEvent.IntToEnum(24)"),
              "true");
}

TEST_F(MeshCameraWrapperTest, FrustumPlanesOfACameraAndTheBoxTest)
{
    managed::Ref<QuarnEngine::Camera> camera = managed::New<QuarnEngine::Camera>();
    camera->m_CachedPtr = camera.Get();
    VelmoraLua::LuaBind::PushObject(L, camera);
    lua_setglobal(L, "cam");
    // The planes come from projection x world-to-camera.
    R().projection.m00 = 2.0f;
    R().view.m03 = 3.0f;
    EXPECT_EQ(Eval("local p = QuarnEngine.GeometryUtility.CalculateFrustumPlanes(cam) "
                   "return p.Length .. ':' .. p[0].normal.x .. ',' .. p[5].normal.x"),
              "6:1,6");
    EXPECT_EQ(R().extractedFrom.m00, 2.0f);
    EXPECT_EQ(R().extractedFrom.m03, 6.0f) << "the projection's scale applied to the view's translation";
    EXPECT_EQ(Eval("local p = QuarnEngine.GeometryUtility.CalculateFrustumPlanes(cam.worldToCameraMatrix) "
                   "return QuarnEngine.GeometryUtility.TestPlanesAABB(p, Bounds.New(Vector3.New(1, 0, 0), Vector3.New(1, 1, 1)))"),
              "true");
    EXPECT_EQ(R().testedPlaneCount, 6);
    EXPECT_EQ(R().extractedFrom.m03, 3.0f);
    EXPECT_EQ(Eval("return QuarnEngine.GeometryUtility.TestPlanesAABB(nil, Bounds.New(Vector3.New(-1, 0, 0), Vector3.New(1, 1, 1)))"),
              "false");
    EXPECT_EQ(R().testedPlaneCount, 0);
    Run(L, "QuarnEngine.Gizmos.DrawLine(Vector3.New(0, 0, 0), Vector3.New(4, 5, 6))");
    EXPECT_EQ(R().gizmoLineEnd.z, 6.0f);
}

namespace luameshcamerawrappertests
{
struct TextureDraw
{
    int calls = 0;
    QuarnEngine::Internal_DrawTextureArguments seen{};
    MObj* blitSource = nullptr;
    MObj* blitDestination = nullptr;
};
TextureDraw& TextureDrawn()
{
    static TextureDraw d;
    return d;
}
void RecordDrawTexture(const QuarnEngine::Internal_DrawTextureArguments* arguments)
{
    ++TextureDrawn().calls;
    TextureDrawn().seen = *arguments;
}
void RecordBlit(MObj* source, MObj* destination)
{
    TextureDrawn().blitSource = source;
    TextureDrawn().blitDestination = destination;
}
} // namespace luameshcamerawrappertests

// The record goes to the engine by reference, whole; the plain blit names its two objects.
TEST_F(MeshCameraWrapperTest, DrawTextureAndThePlainBlitReachTheEngine)
{
    namespace d = luameshcamerawrappertests;
    d::TextureDrawn() = d::TextureDraw();
    managed::RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_DrawTexture", &d::RecordDrawTexture);
    managed::RegisterTypedInternalCall("QuarnEngine.Graphics::Blit", &d::RecordBlit);
    managed::Ref<QuarnEngine::Camera> texture = managed::New<QuarnEngine::Camera>();
    QuarnEngine::Internal_DrawTextureArguments record{};
    record.screenRect[2] = 64.0f;
    record.texture = texture.Get();
    record.leftBorder = 3;
    record.color = 0x80FF00FFu;
    record.pass = -1;
    QuarnEngine::Graphics::DrawTexture(record);
    ASSERT_EQ(d::TextureDrawn().calls, 1);
    EXPECT_EQ(d::TextureDrawn().seen.screenRect[2], 64.0f);
    EXPECT_EQ(d::TextureDrawn().seen.texture, texture.Get());
    EXPECT_EQ(d::TextureDrawn().seen.leftBorder, 3);
    EXPECT_EQ(d::TextureDrawn().seen.color, 0x80FF00FFu);
    EXPECT_EQ(d::TextureDrawn().seen.pass, -1);
    QuarnEngine::Graphics::Blit(texture.Get(), nullptr);
    EXPECT_EQ(d::TextureDrawn().blitSource, static_cast<managed::Object*>(texture.Get()));
    EXPECT_EQ(d::TextureDrawn().blitDestination, nullptr);
}

// A member that takes an object of one class takes only that class (or nil): an object of any
// other engine class is refused naming the member, where it was kept before (a camera as a
// target texture, read back as nil). The class it names passes the check.
TEST_F(MeshCameraWrapperTest, ObjectMembersRefuseAnObjectOfAnotherClassNamingTheMember)
{
    auto push = [&](managed::Object* object, const char* name) {
        VelmoraLua::LuaBind::PushObject(L, object);
        lua_setglobal(L, name);
    };
    managed::Ref<QuarnEngine::Camera> camera = managed::New<QuarnEngine::Camera>();
    camera->m_CachedPtr = camera.Get();
    managed::Ref<QuarnEngine::Camera> other = managed::New<QuarnEngine::Camera>();
    other->m_CachedPtr = other.Get();
    managed::Ref<QuarnEngine::MeshFilter> filter = managed::New<QuarnEngine::MeshFilter>();
    filter->m_CachedPtr = filter.Get();
    managed::Ref<QuarnEngine::MeshRenderer> renderer = managed::New<QuarnEngine::MeshRenderer>();
    renderer->m_CachedPtr = renderer.Get();
    managed::Ref<QuarnEngine::SkinnedMeshRenderer> skinned = managed::New<QuarnEngine::SkinnedMeshRenderer>();
    skinned->m_CachedPtr = skinned.Get();
    push(camera.Get(), "cam");
    push(other.Get(), "other");
    push(filter.Get(), "mf");
    push(renderer.Get(), "mr");
    push(skinned.Get(), "smr");
    Run(L, "mesh = QuarnEngine.Mesh()");
    struct Case
    {
        const char* chunk;
        const char* member;
        const char* expected; // the class the member takes
    };
    const Case cases[] = {
        {"cam.targetTexture = other", "QuarnEngine.Camera.targetTexture", "RenderTexture"},
        {"cam:SetTargetBuffers(other, nil)", "SetTargetBuffers", "RenderTexture"},
        {"cam:SetTargetBuffers(nil, mesh)", "SetTargetBuffers", "RenderTexture"},
        {"cam:RenderWithShader(other, '')", "RenderWithShader", "Shader"},
        {"cam:SetReplacementShader(mesh, '')", "SetReplacementShader", "Shader"},
        {"cam:RenderToCubemap(other)", "RenderToCubemap", "RenderTexture"},
        {"QuarnEngine.RenderTexture.active = other", "QuarnEngine.RenderTexture.active", "RenderTexture"},
        {"mf.mesh = other", "QuarnEngine.MeshFilter.mesh", "Mesh"},
        {"mf.sharedMesh = other", "QuarnEngine.MeshFilter.sharedMesh", "Mesh"},
        {"mr.additionalVertexStreams = other", "QuarnEngine.MeshRenderer.additionalVertexStreams", "Mesh"},
        {"smr.sharedMesh = cam", "QuarnEngine.SkinnedMeshRenderer.sharedMesh", "Mesh"},
        {"QuarnEngine.Graphics.Blit(other, nil)", "Blit", "Texture"},
        {"QuarnEngine.ImageConversion.LoadImage(mesh, '')", "LoadImage", "Texture2D"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        const std::string error = Eval((std::string(c.chunk) + " return 'kept'").c_str());
        EXPECT_NE(error.find(c.member), std::string::npos) << error;
        EXPECT_NE(error.find(std::string(c.expected) + " expected"), std::string::npos) << error;
    }
    // The class the member takes passes its check (whatever the call then does here).
    for (const char* chunk : {"mf.mesh = mesh", "mf.sharedMesh = nil", "smr.sharedMesh = mesh", "cam.targetTexture = nil"})
    {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Eval((std::string(chunk) + " return 'kept'").c_str()).find(" expected"), std::string::npos);
    }
}
