// The batch renderer on the scene test world: a private copy of the template with the main
// texture (named after both, hidden and never saved) for the engine renderer, or as the only
// origin material of the framework renderer when the hook finds one; without a texture the
// renderer keeps its material.
#include <gtest/gtest.h>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "framework/render/VelmoraRenderer.h"
#include "framework/scene/BatchRenderer.h"
#include "framework/scene/SceneCalls.h"
#include "tests/framework/scene/world/SceneWorldSupport.h"

namespace batchrenderer_tests
{
using namespace VelmoraRuntime;

managed::Object* g_Found = nullptr;
managed::Ref<managed::Array> g_Set;
managed::Object* FindRenderer(managed::Object*) { return g_Found; }
void SetOrigin(managed::Object* r, managed::Array* materials)
{
    EXPECT_EQ(r, g_Found);
    g_Set = materials;
}

class BatchRendererTest : public ::testing::Test
{
protected:
    QuarnEngine::Material* Template(const char* name)
    {
        Material* m = Material::CreateMaterial(nullptr, 0);
        m->SetName(name);
        managed::Ref<managed::String> mainTex = managed::String::NewUTF8("_MainTex");
        m->GetSavedProperties().InsertTexEnv(QuarnEngine::ShaderMembers::PropertyToID(mainTex.Get()), QuarnTexEnv());
        return static_cast<QuarnEngine::Material*>(sceneworld::SceneWorld::Wrap(m));
    }
    // A renderer object whose batch renderer awakes with the given fields.
    BatchRenderer* Make(GameObject*& go, QuarnEngine::Material* t, QuarnEngine::Texture* texture)
    {
        go = w.Make("batched");
        go->Deactivate(kNormalDeactivate);
        renderer = w.AddRenderer(go);
        original = Template("original");
        SceneCalls::SetSharedMaterial(sceneworld::SceneWorld::Wrap(renderer), original);
        BatchRenderer* b = w.Add<BatchRenderer>(go);
        b->templateMaterial = t;
        b->mainTexture = texture;
        go->Activate();
        return b;
    }
    managed::Object* Shared() { return SceneCalls::SharedMaterial(sceneworld::SceneWorld::Wrap(renderer)).Get(); }
    sceneworld::SceneWorld w;
    ::MeshRenderer* renderer = nullptr;
    QuarnEngine::Material* original = nullptr;
};

TEST_F(BatchRendererTest, TheRendererGetsItsOwnCopyOfTheTemplateWithTheTexture)
{
    QuarnEngine::Material* t = Template("Stone");
    managed::Ref<QuarnEngine::Texture2D> texture = QuarnEngine::Texture2D::Construct(2, 2);
    SceneCalls::SetName(texture.Get(), "moss");
    GameObject* go = nullptr;
    Make(go, t, texture.Get());
    managed::Object* made = Shared();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, static_cast<managed::Object*>(t));
    EXPECT_NE(made, static_cast<managed::Object*>(original));
    EXPECT_EQ(SceneCalls::Name(made), "Stone (moss)");
    EXPECT_EQ(SceneCalls::MainTexture(made).Get(), static_cast<managed::Object*>(texture.Get()));
    EXPECT_EQ(static_cast<::Object*>(ScriptingObjectGetCachedPtr(made))->GetHideFlags(), 61u);
    // The template itself is untouched, and a second component makes a second material.
    EXPECT_EQ(SceneCalls::MainTexture(t).Get(), nullptr);
    GameObject* other = nullptr;
    ::MeshRenderer* first = renderer;
    Make(other, t, texture.Get());
    EXPECT_NE(Shared(), SceneCalls::SharedMaterial(sceneworld::SceneWorld::Wrap(first)).Get());
}

TEST_F(BatchRendererTest, WithoutATextureOrTemplateTheMaterialStays)
{
    GameObject* go = nullptr;
    Make(go, Template("Stone"), nullptr);
    EXPECT_EQ(Shared(), static_cast<managed::Object*>(original));
    managed::Ref<QuarnEngine::Texture2D> texture = QuarnEngine::Texture2D::Construct(2, 2);
    Make(go, nullptr, texture.Get());
    EXPECT_EQ(Shared(), static_cast<managed::Object*>(original));
}

TEST_F(BatchRendererTest, AFrameworkRendererTakesTheMaterialAsItsOnlyOriginMaterial)
{
    GameObject* marker = w.Make("framework renderer stand-in");
    managed::Ref<QuarnEngine::Object> found = SceneCalls::GameObjectOf(sceneworld::SceneWorld::Wrap(w.AddRenderer(marker)));
    g_Found = found.Get();
    g_Set = nullptr;
    static const BatchRendererHooks hooks{&FindRenderer, &SetOrigin};
    SetBatchRendererHooks(&hooks);
    QuarnEngine::Material* t = Template("Bark");
    managed::Ref<QuarnEngine::Texture2D> texture = QuarnEngine::Texture2D::Construct(2, 2);
    SceneCalls::SetName(texture.Get(), "oak");
    GameObject* go = nullptr;
    Make(go, t, texture.Get());
    SetBatchRendererHooks(nullptr);
    ASSERT_TRUE(g_Set);
    ASSERT_EQ(g_Set->GetLength(), 1u);
    EXPECT_EQ(SceneCalls::Name(g_Set->GetRef(0)), "Bark (oak)");
    // The engine renderer is left alone then.
    EXPECT_EQ(Shared(), static_cast<managed::Object*>(original));
    g_Set = nullptr;
}

// With the default hooks a real framework renderer on the object takes the copy as its only
// origin material.
TEST_F(BatchRendererTest, TheFrameworkRendererComponentIsFoundWithoutStandIns)
{
    VelmoraRuntime::RegisterVelmoraRendererClass();
    GameObject* go = w.Make("framework batched");
    go->Deactivate(kNormalDeactivate);
    renderer = w.AddRenderer(go);
    original = Template("original");
    SceneCalls::SetSharedMaterial(sceneworld::SceneWorld::Wrap(renderer), original);
    VelmoraRenderer* framework = w.Add<VelmoraRenderer>(go);
    ASSERT_NE(framework, nullptr);
    BatchRenderer* b = w.Add<BatchRenderer>(go);
    b->templateMaterial = Template("Slate");
    managed::Ref<QuarnEngine::Texture2D> texture = QuarnEngine::Texture2D::Construct(2, 2);
    SceneCalls::SetName(texture.Get(), "grey");
    b->mainTexture = texture.Get();
    go->Activate();
    managed::Ref<managed::Array> origins = framework->GetOriginMaterials();
    ASSERT_TRUE(origins);
    ASSERT_EQ(origins->GetLength(), 1u);
    EXPECT_EQ(SceneCalls::Name(origins->GetRef(0)), "Slate (grey)");
}
// The copy is the component's: it is destroyed when the component goes (it is hidden and never
// unloaded otherwise), and a renderer or framework renderer staying behind shows the template.
TEST_F(BatchRendererTest, TheMadeMaterialIsDestroyedWithItsComponent)
{
    QuarnEngine::Material* t = Template("Stone");
    managed::Ref<QuarnEngine::Texture2D> texture = QuarnEngine::Texture2D::Construct(2, 2);
    GameObject* go = nullptr;
    BatchRenderer* b = Make(go, t, texture.Get());
    managed::Ref<managed::Object> made(Shared());
    ASSERT_EQ(made.Get(), b->GetMadeMaterial());
    SceneCalls::DestroyImmediate(b);
    w.Frames(1);
    EXPECT_FALSE(SceneCalls::IsAlive(made.Get()));
    EXPECT_EQ(Shared(), static_cast<managed::Object*>(t));

    GameObject* other = nullptr;
    BatchRenderer* c = Make(other, t, texture.Get());
    managed::Ref<managed::Object> second(c->GetMadeMaterial());
    ASSERT_TRUE(SceneCalls::IsAlive(second.Get()));
    SceneCalls::DestroyImmediate(SceneCalls::GameObjectOf(c).Get());
    w.Frames(1);
    EXPECT_FALSE(SceneCalls::IsAlive(second.Get()));

    VelmoraRuntime::RegisterVelmoraRendererClass();
    GameObject* fr = w.Make("framework batched");
    fr->Deactivate(kNormalDeactivate);
    w.AddRenderer(fr);
    VelmoraRenderer* framework = w.Add<VelmoraRenderer>(fr);
    BatchRenderer* d = w.Add<BatchRenderer>(fr);
    d->templateMaterial = t;
    d->mainTexture = texture.Get();
    fr->Activate();
    managed::Ref<managed::Object> third(d->GetMadeMaterial());
    ASSERT_EQ(framework->GetOriginMaterials()->GetRef(0), third.Get());
    SceneCalls::DestroyImmediate(d);
    w.Frames(1);
    EXPECT_FALSE(SceneCalls::IsAlive(third.Get()));
    ASSERT_EQ(framework->GetOriginMaterials()->GetLength(), 1u);
    EXPECT_EQ(framework->GetOriginMaterials()->GetRef(0), static_cast<managed::Object*>(t));
}
} // namespace batchrenderer_tests
