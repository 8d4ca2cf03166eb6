// The mesh copy on real meshes (sub-meshes keep their own triangles, every channel and the bounds
// come along, the copy is independent) and the look-at component turning towards its target.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector2.h"
#include "framework/render/MeshUtility.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace meshutilitytests
{
typedef managed::Object MObj;
using V2 = QuarnEngine::Vector2;
using V3 = QuarnEngine::Vector3;

template <typename T>
managed::Ref<managed::Array> ArrayOf(std::initializer_list<T> values)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::ClassOf<T>(), values.size());
    size_t i = 0;
    for (const T& v : values)
        array->Data<T>()[i++] = v;
    return array;
}

std::vector<int32_t> IntsOf(managed::Array* a)
{
    std::vector<int32_t> out;
    for (uint64_t i = 0; a != nullptr && i < a->GetLength(); ++i)
        out.push_back(a->Data<int32_t>()[i]);
    return out;
}

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

class MeshUtilityTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshClass();
            bindingstest::EnsureBindings();
            QuarnEngine::RegisterScriptingApiFoundations();
            QuarnEngine::RegisterSpatialApiClasses();
            SetScriptingClassForRuntimeType(TypeOf<::Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
            RegisterGraphicsScriptingCalls();
            VelmoraRuntime::RegisterLookAtTargetClass();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (const managed::Ref<QuarnEngine::Mesh>& m : meshes)
            if (Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(m.Get())))
                DestroyObjectImmediate(native, true);
    }
    behaviourtest::World world;
    std::vector<managed::Ref<QuarnEngine::Mesh>> meshes;
};
} // namespace meshutilitytests

using namespace meshutilitytests;

TEST_F(MeshUtilityTest, CopyKeepsEachSubMeshsTrianglesAndEveryChannelAndIsIndependent)
{
    managed::Ref<QuarnEngine::Mesh> source = QuarnEngine::Mesh::Construct();
    meshes.push_back(source);
    Call<void (*)(MObj*, managed::String*)>("QuarnEngine.Object::set_name")(source.Get(),
                                                                          managed::String::NewUTF8("Rock").Get());
    source->set_vertices(ArrayOf<V3>({V3(0, 0, 0), V3(1, 0, 0), V3(1, 1, 0), V3(0, 1, 0), V3(0, 0, 1)}).Get());
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Mesh::set_subMeshCount")(source.Get(), 2);
    managed::Ref<managed::Array> first = managed::Array::New(managed::Corlib().int32, 3);
    first->Data<int32_t>()[0] = 0, first->Data<int32_t>()[1] = 1, first->Data<int32_t>()[2] = 2;
    managed::Ref<managed::Array> second = managed::Array::New(managed::Corlib().int32, 3);
    second->Data<int32_t>()[0] = 0, second->Data<int32_t>()[1] = 3, second->Data<int32_t>()[2] = 4;
    source->SetTriangles(first.Get(), 0);
    source->SetTriangles(second.Get(), 1);
    source->set_uv(ArrayOf<V2>({V2(0, 0), V2(1, 0), V2(1, 1), V2(0, 1), V2(0.5f, 0.5f)}).Get());
    source->set_uv3(ArrayOf<V2>({V2(3, 0), V2(3, 1), V2(3, 2), V2(3, 3), V2(3, 4)}).Get());
    source->set_normals(ArrayOf<V3>({V3(0, 0, 1), V3(0, 0, 1), V3(0, 0, 1), V3(0, 0, 1), V3(0, 1, 0)}).Get());
    const QuarnEngine::Bounds bounds(V3(5, 5, 5), V3(20, 20, 20));
    Call<void (*)(MObj*, const QuarnEngine::Bounds*)>("QuarnEngine.Mesh::INTERNAL_set_bounds")(source.Get(), &bounds);

    managed::Ref<QuarnEngine::Mesh> copy = VelmoraRuntime::MeshUtility::CopyMesh(source.Get());
    ASSERT_TRUE(copy);
    meshes.push_back(copy);
    ASSERT_NE(copy.Get(), source.Get());
    managed::String* name = Call<managed::String* (*)(MObj*)>("QuarnEngine.Object::get_name")(copy.Get());
    EXPECT_EQ(std::u16string(name->GetChars(), size_t(name->GetLength())), u"Rock (Copy)");
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Mesh::get_subMeshCount")(copy.Get()), 2);
    EXPECT_EQ(IntsOf(copy->GetTriangles(0).Get()), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(IntsOf(copy->GetTriangles(1).Get()), (std::vector<int32_t>{0, 3, 4}));
    ASSERT_EQ(copy->get_uv()->GetLength(), 5u);
    EXPECT_EQ(copy->get_uv()->Data<V2>()[4].x, 0.5f);
    ASSERT_EQ(copy->get_uv3()->GetLength(), 5u);
    EXPECT_EQ(copy->get_uv3()->Data<V2>()[2].y, 2.0f);
    EXPECT_EQ(copy->get_uv2()->GetLength(), 0u);
    EXPECT_EQ(copy->get_normals()->Data<V3>()[4].y, 1.0f);
    QuarnEngine::Bounds copied;
    Call<void (*)(MObj*, QuarnEngine::Bounds*)>("QuarnEngine.Mesh::INTERNAL_get_bounds")(copy.Get(), &copied);
    EXPECT_EQ(copied.m_Center.x, 5.0f);
    EXPECT_EQ(copied.m_Extents.z, 10.0f);

    // Changing the copy leaves the source alone.
    copy->set_vertices(ArrayOf<V3>({V3(9, 9, 9), V3(1, 0, 0), V3(1, 1, 0), V3(0, 1, 0), V3(0, 0, 1)}).Get());
    EXPECT_EQ(source->get_vertices()->Data<V3>()[0].x, 0.0f);
    EXPECT_EQ(copy->get_vertices()->Data<V3>()[0].x, 9.0f);

    EXPECT_THROW(VelmoraRuntime::MeshUtility::CopyMesh(nullptr), managed::ManagedExceptionThrow);
}

TEST_F(MeshUtilityTest, LookAtTargetTurnsTowardsItsTargetAndStaysWithoutOne)
{
    GameObject* go = world.MakeGameObject("Looker", true);
    GameObject* targetObject = world.MakeGameObject("Target", true);
    ManagedBehaviour* b = world.AddScript(*go, VelmoraRuntime::RegisterLookAtTargetClass());
    go->Activate();
    targetObject->Activate();
    auto* look = dynamic_cast<VelmoraRuntime::LookAtTarget*>(static_cast<MObj*>(GetScriptingWrapperForObject(b)));
    ASSERT_NE(look, nullptr);
    auto* self = static_cast<QuarnEngine::Transform*>(static_cast<MObj*>(GetScriptingWrapperForObject(&go->GetTransform())));
    auto* target =
        static_cast<QuarnEngine::Transform*>(static_cast<MObj*>(GetScriptingWrapperForObject(&targetObject->GetTransform())));
    // The heading about the vertical axis, in degrees.
    auto heading = [&] { return self->get_rotation().get_eulerAngles().y; };
    target->set_position(V3(10, 0, 0));

    world.Frame(); // no target: unturned
    EXPECT_NEAR(heading(), 0.0f, 1e-3f);
    look->Target = target;
    world.Frame(); // forward now along +x
    EXPECT_NEAR(heading(), 90.0f, 1e-3f);
    EXPECT_NEAR(self->get_rotation().get_eulerAngles().x, 0.0f, 1e-3f);
}
