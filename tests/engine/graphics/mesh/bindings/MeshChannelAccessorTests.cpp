// The managed mesh's channel properties and list setters over the mesh module's internal calls:
// channel numbers and element layouts, empty arrays for unreadable meshes and missing channels,
// list counts rather than capacities, and the uv index rules.
#include <gtest/gtest.h>
#include <string>
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace QuarnEngine
{
// The generic list compares its elements; these script API values have no comparison of their own.
inline bool operator==(const Vector2& a, const Vector2& b)
{
    return a.x == b.x && a.y == b.y;
}
inline bool operator==(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator==(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline bool operator==(const Color32& a, const Color32& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
} // namespace QuarnEngine

namespace meshchannelaccessortests
{
typedef managed::Object MObj;
using graphics_tests::GfxLogCapture;
using V2 = QuarnEngine::Vector2;
using V3 = QuarnEngine::Vector3;
using V4 = QuarnEngine::Vector4;
using C32 = QuarnEngine::Color32;

template <typename T>
managed::Ref<managed::Array> ArrayOf(std::initializer_list<T> values)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::ClassOf<T>(), values.size());
    size_t i = 0;
    for (const T& v : values)
        array->Data<T>()[i++] = v;
    return array;
}

// The managed exception's class name and parameter name raised by `f`, or "" when none.
template <typename F>
std::pair<std::string, std::string> Raised(F f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        const managed::Exception* e = thrown.exception.Get();
        std::string param = e->m_ParamName ? managed::Utf8Of(managed::ViewOf(e->m_ParamName.Get())) : std::string();
        return {e->GetClass()->name, param};
    }
    return {};
}

class MeshChannelAccessorTest : public ::testing::Test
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
            RegisterRuntimeBindings(); // Debug.LogError's native log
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
    QuarnEngine::Mesh* MakeTriangle()
    {
        managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
        m_Made.push_back(mesh.Get());
        m_Keep.push_back(managed::Ref<managed::Object>(mesh.Get()));
        mesh->set_vertices(ArrayOf<V3>({V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0)}).Get());
        return mesh.Get();
    }
    static Mesh& Native(MObj* wrapper) { return *static_cast<Mesh*>(ScriptingObjectGetCachedPtr(wrapper)); }

    behaviourtest::World m_World;
    std::vector<MObj*> m_Made;
    std::vector<managed::Ref<managed::Object>> m_Keep;
};

TEST_F(MeshChannelAccessorTest, ChannelNumbersAndDimensions)
{
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(QuarnEngine::Mesh::GetUVChannel(i), 3 + i);
    // Negative indices fail the unsigned test too.
    for (int32_t bad : {-1, 4, 100})
    {
        auto raised = Raised([&] { QuarnEngine::Mesh::GetUVChannel(bad); });
        EXPECT_EQ(raised.first, "ArgumentException") << bad;
        EXPECT_EQ(raised.second, "uvIndex") << bad;
    }
    const int32_t expected[8] = {3, 3, 4, 2, 2, 2, 2, 4};
    for (int32_t c = 0; c < 8; ++c)
        EXPECT_EQ(QuarnEngine::Mesh::DefaultDimensionForChannel(c), expected[c]) << c;
    for (int32_t bad : {-1, 8})
    {
        auto raised = Raised([&] { QuarnEngine::Mesh::DefaultDimensionForChannel(bad); });
        EXPECT_EQ(raised.first, "ArgumentException") << bad;
        EXPECT_EQ(raised.second, "channel") << bad;
    }
}

TEST_F(MeshChannelAccessorTest, EveryPropertyRoundTripsItsChannel)
{
    QuarnEngine::Mesh* mesh = MakeTriangle();
    // A missing channel reads as an empty array of the property's element class, not null.
    struct Getter
    {
        managed::Ref<managed::Array> (QuarnEngine::Mesh::*get)();
        managed::Class* element;
    };
    const Getter empties[] = {{&QuarnEngine::Mesh::get_normals, managed::ClassOf<V3>()},
                              {&QuarnEngine::Mesh::get_tangents, managed::ClassOf<V4>()},
                              {&QuarnEngine::Mesh::get_uv, managed::ClassOf<V2>()},
                              {&QuarnEngine::Mesh::get_uv2, managed::ClassOf<V2>()},
                              {&QuarnEngine::Mesh::get_uv3, managed::ClassOf<V2>()},
                              {&QuarnEngine::Mesh::get_uv4, managed::ClassOf<V2>()},
                              {&QuarnEngine::Mesh::get_colors, managed::ClassOf<QuarnEngine::Color>()},
                              {&QuarnEngine::Mesh::get_colors32, managed::ClassOf<C32>()}};
    for (const Getter& g : empties)
    {
        managed::Ref<managed::Array> array = (mesh->*g.get)();
        ASSERT_TRUE(array);
        EXPECT_EQ(array->GetLength(), 0u);
        EXPECT_EQ(array->GetElementClass(), g.element);
    }

    mesh->set_normals(ArrayOf<V3>({V3(0, 0, 1), V3(0, 0, 1), V3(0, 0, -1)}).Get());
    mesh->set_tangents(ArrayOf<V4>({V4(1, 0, 0, 1), V4(1, 0, 0, -1), V4(0, 1, 0, 1)}).Get());
    // Each uv set lands in its own channel: distinct values per set.
    mesh->set_uv(ArrayOf<V2>({V2(0.0f, 0), V2(1, 0), V2(0, 1)}).Get());
    mesh->set_uv2(ArrayOf<V2>({V2(0.2f, 0), V2(1, 0), V2(0, 1)}).Get());
    mesh->set_uv3(ArrayOf<V2>({V2(0.3f, 0), V2(1, 0), V2(0, 1)}).Get());
    mesh->set_uv4(ArrayOf<V2>({V2(0.4f, 0), V2(1, 0), V2(0, 1)}).Get());
    const VertexData& data = Native(mesh).GetSharedData().vertexData;
    for (int c = kShaderChannelTexCoord0; c <= kShaderChannelTexCoord3; ++c)
        EXPECT_TRUE(data.HasChannel(c)) << c;
    EXPECT_EQ(mesh->get_uv()->Data<V2>()[0].x, 0.0f);
    EXPECT_EQ(mesh->get_uv2()->Data<V2>()[0].x, 0.2f);
    EXPECT_EQ(mesh->get_uv3()->Data<V2>()[0].x, 0.3f);
    EXPECT_EQ(mesh->get_uv4()->Data<V2>()[0].x, 0.4f);
    EXPECT_EQ(mesh->get_normals()->Data<V3>()[2].z, -1.0f);
    EXPECT_EQ(mesh->get_tangents()->Data<V4>()[1].w, -1.0f);
    EXPECT_EQ(mesh->get_vertices()->Data<V3>()[1].x, 1.0f);

    // colors32 and colors address the one colour channel in two layouts.
    mesh->set_colors32(ArrayOf<C32>({C32(255, 0, 0, 255), C32(0, 255, 0, 255), C32(0, 0, 255, 0)}).Get());
    managed::Ref<managed::Array> floats = mesh->get_colors();
    ASSERT_EQ(floats->GetLength(), 3u);
    EXPECT_EQ(floats->GetElementClass(), managed::ClassOf<QuarnEngine::Color>());
    EXPECT_NEAR(floats->Data<QuarnEngine::Color>()[1].g, 1.0f, 1e-6f);
    EXPECT_NEAR(floats->Data<QuarnEngine::Color>()[2].a, 0.0f, 1e-6f);
    mesh->set_colors(ArrayOf<QuarnEngine::Color>({QuarnEngine::Color(0, 0, 1, 1), QuarnEngine::Color(1, 1, 1, 1),
                                                  QuarnEngine::Color(0.5f, 0.5f, 0.5f, 1)})
                         .Get());
    managed::Ref<managed::Array> bytes = mesh->get_colors32();
    ASSERT_EQ(bytes->GetLength(), 3u);
    EXPECT_EQ(bytes->Data<C32>()[0].b, 255);
    EXPECT_EQ(bytes->Data<C32>()[0].r, 0);

    // A null array reaches the engine with count 0: the channel goes away.
    mesh->set_normals(nullptr);
    EXPECT_FALSE(data.HasChannel(kShaderChannelNormal));
    EXPECT_EQ(mesh->get_normals()->GetLength(), 0u);
    EXPECT_EQ(Native(mesh).GetVertexCount(), 3u);
}

TEST_F(MeshChannelAccessorTest, ListSettersUseTheListCountNotItsCapacity)
{
    QuarnEngine::Mesh* mesh = MakeTriangle();
    managed::Ref<managed::List<V3>> positions = managed::New<managed::List<V3>>();
    for (int i = 0; i < 8; ++i)
        positions->Add(V3(float(i), 2.0f * float(i), 0));
    while (positions->Count() > 3)
        positions->RemoveAt(positions->Count() - 1);
    ASSERT_EQ(positions->Capacity(), 8);
    mesh->SetVertices(positions.Get());
    EXPECT_EQ(Native(mesh).GetVertexCount(), 3u);
    EXPECT_EQ(mesh->get_vertices()->Data<V3>()[2].y, 4.0f);

    managed::Ref<managed::List<V3>> normals = managed::New<managed::List<V3>>();
    managed::Ref<managed::List<V4>> tangents = managed::New<managed::List<V4>>();
    managed::Ref<managed::List<C32>> colors = managed::New<managed::List<C32>>();
    managed::Ref<managed::List<V2>> uvs = managed::New<managed::List<V2>>();
    for (int i = 0; i < 3; ++i)
    {
        normals->Add(V3(0, 1, 0));
        tangents->Add(V4(1, 0, 0, 1));
        colors->Add(C32(uint8_t(10 * i), 0, 0, 255));
        uvs->Add(V2(0.5f, float(i)));
    }
    mesh->SetNormals(normals.Get());
    mesh->SetTangents(tangents.Get());
    mesh->SetColors(colors.Get());
    mesh->SetUVs(2, uvs.Get());
    EXPECT_EQ(mesh->get_normals()->GetLength(), 3u);
    EXPECT_EQ(mesh->get_tangents()->Data<V4>()[0].x, 1.0f);
    EXPECT_EQ(mesh->get_colors32()->Data<C32>()[2].r, 20);
    EXPECT_EQ(mesh->get_uv3()->Data<V2>()[2].y, 2.0f);
    EXPECT_EQ(mesh->get_uv()->GetLength(), 0u);

    // An index outside 0..3 logs an error and writes nothing; no exception.
    GfxLogCapture log;
    for (int32_t bad : {4, -1})
    {
        GfxLogCapture::Clear();
        EXPECT_EQ(Raised([&] { mesh->SetUVs(bad, uvs.Get()); }).first, "") << bad;
        EXPECT_EQ(GfxLogCapture::Count("The uv index is invalid. Must be in the range 0 to 3."), 1) << bad;
    }
    EXPECT_FALSE(Native(mesh).GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord0));
    EXPECT_FALSE(Native(mesh).GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord3));
}

TEST_F(MeshChannelAccessorTest, UnreadableMeshReportsAndReadsEmpty)
{
    GfxLogCapture log;
    QuarnEngine::Mesh* mesh = MakeTriangle();
    mesh->set_uv(ArrayOf<V2>({V2(0, 0), V2(1, 0), V2(0, 1)}).Get());
    Native(mesh).SetIsReadable(false);
    GfxLogCapture::Clear();
    managed::Ref<managed::Array> uv = mesh->get_uv();
    ASSERT_TRUE(uv);
    EXPECT_EQ(uv->GetLength(), 0u);
    EXPECT_EQ(uv->GetElementClass(), managed::ClassOf<V2>());
    EXPECT_EQ(GfxLogCapture::Count("Not allowed to access uv on mesh '' (isReadable is false; Read/Write must be "
                                   "enabled in import settings)"),
              1);
    mesh->set_vertices(ArrayOf<V3>({V3(9, 9, 9)}).Get());
    EXPECT_EQ(GfxLogCapture::Count("Not allowed to access vertices on mesh '' (isReadable is false; Read/Write must "
                                   "be enabled in import settings)"),
              1);
    managed::Ref<managed::List<V4>> tangents = managed::New<managed::List<V4>>();
    tangents->Add(V4(1, 0, 0, 1));
    mesh->SetTangents(tangents.Get());
    EXPECT_TRUE(GfxLogCapture::Contains("Not allowed to access tangents on mesh"));
    EXPECT_EQ(Native(mesh).GetVertexCount(), 3u);
    EXPECT_FALSE(Native(mesh).GetSharedData().vertexData.HasChannel(kShaderChannelTangent));
}

TEST_F(MeshChannelAccessorTest, ListFillReadsWhatTheArrayFormReads)
{
    // The in-place list read (UI mesh effects read every channel each rebuild) answers element
    // for element as the array form, reuses a longer item array and zeroes what it does not write.
    QuarnEngine::Mesh* mesh = MakeTriangle();
    mesh->set_normals(ArrayOf<V3>({V3(0, 0, 1), V3(0, 1, 0), V3(1, 0, 0)}).Get());
    mesh->set_uv2(ArrayOf<V2>({V2(0.5f, 0.25f), V2(1, 2), V2(3, 4)}).Get());
    mesh->set_tangents(ArrayOf<V4>({V4(1, 0, 0, 1), V4(0, 1, 0, -1), V4(0, 0, 1, 1)}).Get());
    mesh->set_colors32(ArrayOf<C32>({C32(1, 2, 3, 4), C32(5, 6, 7, 8), C32(9, 10, 11, 12)}).Get());
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, int32_t, int32_t, int32_t)> fill(
        "QuarnEngine.Mesh::GetListFromChannelImpl");
    auto check = [&](auto sample, int32_t channel, int32_t format, int32_t dimension) {
        typedef decltype(sample) T;
        managed::Ref<managed::List<T>> list = managed::New<managed::List<T>>();
        for (int i = 0; i < 5; ++i)
            list->Add(sample); // stale content past what the channel fills
        fill(mesh, list.Get(), channel, format, dimension);
        managed::Ref<managed::Array> array = mesh->GetAllocArrayFromChannel(channel, format, dimension);
        ASSERT_EQ(list->Count(), int32_t(array->GetLength())) << channel;
        EXPECT_EQ(list->Capacity(), 8) << channel; // the item array kept
        for (int32_t i = 0; i < list->Count(); ++i)
            EXPECT_TRUE(list->Get(i) == array->Data<T>()[i]) << channel << " " << i;
    };
    check(V3(9, 9, 9), kShaderChannelVertex, 0, 3);
    check(V3(9, 9, 9), kShaderChannelNormal, 0, 3);
    check(V2(9, 9), kShaderChannelTexCoord1, 0, 2);
    check(V4(9, 9, 9, 9), kShaderChannelTangent, 0, 4);
    check(C32(9, 9, 9, 9), kShaderChannelColor, 1, 4);
    // A channel the mesh has not (uv0 here; the managed side asks first) reads as zeros over
    // stale content, as the raw array call's new array does.
    managed::Ref<managed::List<V2>> absent = managed::New<managed::List<V2>>();
    for (int i = 0; i < 5; ++i)
        absent->Add(V2(9, 9));
    fill(mesh, absent.Get(), kShaderChannelTexCoord0, 0, 2);
    ASSERT_EQ(absent->Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(absent->Get(i) == V2(0, 0)) << i;
    // A dimension without an element type leaves the list alone.
    managed::Ref<managed::List<V2>> untouched = managed::New<managed::List<V2>>();
    untouched->Add(V2(7, 7));
    fill(mesh, untouched.Get(), kShaderChannelVertex, 0, 5);
    ASSERT_EQ(untouched->Count(), 1);
    EXPECT_TRUE(untouched->Get(0) == V2(7, 7));
}
} // namespace meshchannelaccessortests
