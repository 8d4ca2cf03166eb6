// The mesh filter's, mesh renderer's and renderers' internal calls driven through their
// registered names, as the Lua bindings call them, on the scripting tests' world.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace meshrendererbindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

class MeshRendererBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshClass();
            RegisterRendererClasses();
            RegisterMeshRendererClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<::MeshFilter>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::MeshFilter::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::MeshRenderer::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
            RegisterMeshRendererScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
    }
    template <class T> T* Produce()
    {
        T* object = static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        object->Reset();
        return object;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World m_World;
    std::vector<Object*> m_Objects;
};

TEST_F(MeshRendererBindingsTest, MeshesAndTheEnabledFlagThroughTheirCalls)
{
    GameObject* go = CreateGameObjectWithComponents("drawn", "Transform", nullptr);
    m_Objects.push_back(go);
    MeshFilter* filter = Produce<MeshFilter>();
    go->AddComponentInternal(filter);
    MeshRenderer* renderer = Produce<MeshRenderer>();
    renderer->ResetToContext();
    go->AddComponentInternal(renderer);
    go->Activate();
    Mesh* mesh = Produce<Mesh>();
    mesh->SetName("Rock");
    const Vector3f v[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(v, 3);
    m_Objects.push_back(mesh);

    MObj* filterWrapper = Wrap(filter);
    ASSERT_NE(filterWrapper, nullptr);
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.MeshFilter::set_sharedMesh")(filterWrapper, Wrap(mesh));
    EXPECT_EQ(filter->GetSharedMesh(), mesh->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(Call<MObj* (*)(MObj*)>("QuarnEngine.MeshFilter::get_sharedMesh")(filterWrapper)),
              mesh);
    MObj* copy = Call<MObj* (*)(MObj*)>("QuarnEngine.MeshFilter::get_mesh")(filterWrapper);
    Mesh* copied = static_cast<Mesh*>(ScriptingObjectGetCachedPtr(copy));
    ASSERT_NE(copied, nullptr);
    m_Objects.push_back(copied);
    EXPECT_EQ(std::string(copied->GetName()), "Rock Instance");
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.MeshFilter::set_mesh")(filterWrapper, nullptr);
    EXPECT_EQ(filter->GetSharedMesh(), 0);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);

    MObj* rendererWrapper = Wrap(renderer);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.Renderer::get_enabled")(rendererWrapper));
    Call<void (*)(MObj*, bool)>("QuarnEngine.Renderer::set_enabled")(rendererWrapper, false);
    EXPECT_FALSE(renderer->GetEnabled());
    EXPECT_EQ(Call<MObj* (*)(MObj*)>("QuarnEngine.Renderer::get_sharedMaterial")(rendererWrapper), nullptr);
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.MeshRenderer::set_additionalVertexStreams")(rendererWrapper, Wrap(mesh));
    EXPECT_EQ(renderer->GetCachedAdditionalMesh(), mesh);
}
} // namespace meshrendererbindings_tests
