// The mesh effect drawer on the world tests' world: it sets up only with a source mesh, a shader
// and a texture, widens the shared mesh's bounds, owns its material (texture, hide flags), draws
// the mesh every frame for every camera without shadows, pushes the extra values and the
// light's direction only with the extra switch on, and drops its material on disable or when
// the shader or texture changed.
#include <gtest/gtest.h>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "game/world/MeshEffectDrawer.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace mesheffectdrawertests
{
using MObj = managed::Object;
using N = VelmoraGame::MeshEffectNames;

MObj* Wrap(::Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

class MeshEffectDrawerTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    MeshEffectDrawerTest()
    {
        worldtestsupport::MeshDraws().clear();
        m_Shader = MakeShader("Sample/MeshEffect");
        m_Mesh = static_cast<::Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        m_Source = Make("source");
        ::MeshFilter* filter =
            static_cast<::MeshFilter*>(Object::Produce(&TypeStorage::MeshFilter, 0, kMemBaseObject, kCreateObjectDefault));
        filter->Reset();
        m_Source->AddComponentInternal(filter);
        filter->SetSharedMesh(m_Mesh->GetInstanceID());
        m_Texture = QuarnEngine::Texture2D::Construct(2, 2, 4, false, false);
    }
    ~MeshEffectDrawerTest() override
    {
        worldtestsupport::MeshDraws().clear();
        DestroyObjectImmediate(m_Mesh);
        DestroyObjectImmediate(m_Shader);
    }
    static ::Shader* MakeShader(const char* name)
    {
        return worldtestsupport::MakeTestShader(name, VelmoraGame::MeshEffectNames::kMainTexture);
    }
    // A drawer added inactive so its settings are in place before it is enabled.
    VelmoraGame::MeshEffectDrawer* Drawer(bool complete = true)
    {
        GameObject* go = Make("drawer");
        go->Deactivate(kNormalDeactivate);
        VelmoraGame::MeshEffectDrawer* drawer = Add<VelmoraGame::MeshEffectDrawer>(go);
        if (complete)
        {
            drawer->meshSource = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(Wrap(m_Source)));
            drawer->shader = managed::Ref<MObj>(Wrap(m_Shader));
            drawer->mainTexture = managed::Ref<MObj>(m_Texture.Get());
        }
        go->Activate();
        return drawer;
    }
    static void SetEnabled(MObj* behaviour, bool on)
    {
        static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Behaviour::set_enabled");
        call(behaviour, on);
    }
    static bool Keyword(MObj* material, const char* name)
    {
        static managed::InternalCall<bool (*)(MObj*, managed::String*)> call("QuarnEngine.Material::IsKeywordEnabled");
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return call(material, s.Get());
    }
    static float Float(MObj* m, const char* name)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return QuarnEngine::MaterialMembers::GetFloat(m, s.Get());
    }
    static QuarnEngine::Vector4 Vec(MObj* m, const char* name)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return QuarnEngine::MaterialMembers::GetVector(m, s.Get());
    }
    static MObj* Texture(MObj* m, const char* name)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return QuarnEngine::MaterialMembers::GetTexture(m, s.Get());
    }

    ::Shader* m_Shader = nullptr;
    ::Mesh* m_Mesh = nullptr;
    GameObject* m_Source = nullptr;
    managed::Ref<QuarnEngine::Texture2D> m_Texture;
};
} // namespace mesheffectdrawertests

using mesheffectdrawertests::MeshEffectDrawerTest;

TEST_F(MeshEffectDrawerTest, NothingIsDrawnWhileTheSourceShaderOrTextureIsMissing)
{
    VelmoraGame::MeshEffectDrawer* drawer = Drawer(false);
    Frames(2);
    EXPECT_FALSE(drawer->mesh);
    EXPECT_FALSE(drawer->material);
    EXPECT_TRUE(worldtestsupport::MeshDraws().empty());
    // A mesh but no texture: the mesh is taken, no material is made, nothing drawn.
    drawer->meshSource =
        managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(mesheffectdrawertests::Wrap(m_Source)));
    drawer->shader = managed::Ref<mesheffectdrawertests::MObj>(mesheffectdrawertests::Wrap(m_Shader));
    EXPECT_FALSE(drawer->Setup());
    EXPECT_TRUE(drawer->mesh);
    Frames(2);
    EXPECT_TRUE(worldtestsupport::MeshDraws().empty());
}

TEST_F(MeshEffectDrawerTest, DrawsTheWidenedMeshEveryFrameWithItsOwnMaterial)
{
    VelmoraGame::MeshEffectDrawer* drawer = Drawer();
    ASSERT_TRUE(drawer->material);
    mesheffectdrawertests::MObj* m = drawer->material.Get();
    EXPECT_EQ(m_Texture.Get(), Texture(m, mesheffectdrawertests::N::kMainTexture));
    EXPECT_EQ(52u, static_cast<::Object*>(ScriptingObjectGetCachedPtr(m))->GetHideFlags());
    EXPECT_FLOAT_EQ(1.5f, Float(m, mesheffectdrawertests::N::kFloatA));
    EXPECT_EQ(m_Mesh, ScriptingObjectGetCachedPtr(drawer->mesh.Get()));
    EXPECT_FLOAT_EQ(1e9f, m_Mesh->GetLocalAABB().extent.x) << "the shared mesh is never culled";

    Frames(3);
    ASSERT_EQ(3u, worldtestsupport::MeshDraws().size());
    const worldtestsupport::MeshDraw& draw = worldtestsupport::MeshDraws().back();
    EXPECT_EQ(drawer->mesh.Get(), draw.mesh.Get());
    EXPECT_EQ(m, draw.material.Get());
    EXPECT_TRUE(draw.allCamerasNoBlock);
    EXPECT_EQ(0, draw.arguments.layer);
    EXPECT_EQ(0, draw.arguments.submeshIndex);
    EXPECT_EQ(0, draw.arguments.castShadows);
    EXPECT_EQ(0, draw.arguments.receiveShadows);
    EXPECT_EQ(1.0f, draw.arguments.matrix.m00);
    EXPECT_EQ(0.0f, draw.arguments.matrix.m03) << "at the origin";

    drawer->floatB = 7.0f;
    Frame(0.1);
    EXPECT_EQ(7.0f, Float(m, mesheffectdrawertests::N::kFloatB)) << "values are pushed every frame";
}

TEST_F(MeshEffectDrawerTest, TheExtraValuesAndTheLightGoOutOnlyWithTheSwitchOn)
{
    VelmoraGame::MeshEffectDrawer* drawer = Drawer();
    mesheffectdrawertests::MObj* m = drawer->material.Get();
    GameObject* sun = Make("sun");
    // Pitched 90 degrees: forward points straight down, so the pushed direction is up.
    sun->GetTransform().SetRotation(Quaternionf(0.70710677f, 0, 0, 0.70710677f));
    drawer->light = managed::Ref<QuarnEngine::Transform>(
        static_cast<QuarnEngine::Transform*>(mesheffectdrawertests::Wrap(&sun->GetTransform())));
    drawer->extraFloatA = 0.25f;
    Frame(0.1);
    EXPECT_FALSE(Keyword(m, mesheffectdrawertests::N::kExtraKeyword));
    EXPECT_NE(0.25f, Float(m, mesheffectdrawertests::N::kExtraFloatA)) << "not pushed with the switch off";
    EXPECT_EQ(0.0f, Vec(m, mesheffectdrawertests::N::kLightDirection).y);
    drawer->extraEnabled = true;
    Frame(0.1);
    EXPECT_TRUE(Keyword(m, mesheffectdrawertests::N::kExtraKeyword));
    EXPECT_EQ(0.25f, Float(m, mesheffectdrawertests::N::kExtraFloatA));
    EXPECT_FLOAT_EQ(0.4f, Float(m, mesheffectdrawertests::N::kExtraFloatB));
    QuarnEngine::Vector4 dir = Vec(m, mesheffectdrawertests::N::kLightDirection);
    EXPECT_NEAR(1.0f, dir.y, 1e-5f);
    EXPECT_EQ(0.0f, dir.w);
    drawer->extraEnabled = false;
    Frame(0.1);
    EXPECT_FALSE(Keyword(m, mesheffectdrawertests::N::kExtraKeyword));
}

TEST_F(MeshEffectDrawerTest, ARefreshRemakesTheMaterialForANewTextureAndDisablingDropsIt)
{
    VelmoraGame::MeshEffectDrawer* drawer = Drawer();
    managed::Ref<QuarnEngine::Material> first = drawer->material;
    drawer->OnValidate();
    EXPECT_EQ(first.Get(), drawer->material.Get()) << "unchanged shader and texture keep the material";
    managed::Ref<QuarnEngine::Texture2D> other = QuarnEngine::Texture2D::Construct(2, 2, 4, false, false);
    drawer->mainTexture = managed::Ref<mesheffectdrawertests::MObj>(other.Get());
    drawer->OnValidate();
    ASSERT_TRUE(drawer->material);
    EXPECT_NE(first.Get(), drawer->material.Get());
    EXPECT_EQ(nullptr, ScriptingObjectGetCachedPtr(first.Get())) << "the old one is destroyed at once";
    EXPECT_EQ(other.Get(), Texture(drawer->material.Get(), mesheffectdrawertests::N::kMainTexture));

    managed::Ref<QuarnEngine::Material> second = drawer->material;
    SetEnabled(drawer, false);
    EXPECT_FALSE(drawer->material);
    EXPECT_EQ(nullptr, ScriptingObjectGetCachedPtr(second.Get()));
    worldtestsupport::MeshDraws().clear();
    Frame(0.1);
    EXPECT_TRUE(worldtestsupport::MeshDraws().empty());
    drawer->OnValidate();
    EXPECT_FALSE(drawer->material) << "a disabled drawer's refresh does nothing";
}
