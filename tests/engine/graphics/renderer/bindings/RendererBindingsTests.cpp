// The renderer's and property block's internal calls through their registered names: material
// lists, lightmap indices and scale-offsets, probe and sorting fields, property block copies.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/renderer/bindings/RendererBindings.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"
#include "engine/graphics/shaders/Shader.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"


namespace rendererbindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    F f = reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// Runs `body`; the managed exception's message, or "<none>" when nothing was raised.
template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (!thrown.exception->m_Message)
            return std::string();
        core::string s = ScriptingStringToCoreString(thrown.exception->m_Message.Get());
        return std::string(s.c_str(), s.size());
    }
    return "<none>";
}

// Classes are numbered when the scripting world first starts, which another suite of this
// program may do first: the material class is registered before any test runs.
class MaterialClassEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { RegisterShaderClasses(); }
};
const ::testing::Environment* const g_MaterialClassEnvironment =
    ::testing::AddGlobalTestEnvironment(new MaterialClassEnvironment);

class RendererBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshRendererClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::MeshRenderer::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::Material>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Material::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::Transform>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Transform::StaticClass());
            RegisterMeshRendererScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        m_GameObject = CreateGameObjectWithComponents("drawn", "Transform", nullptr);
        m_Objects.push_back(m_GameObject);
        m_Renderer = static_cast<MeshRenderer*>(
            Object::Produce(MeshRenderer::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        m_Renderer->Reset();
        m_Renderer->ResetToContext();
        m_GameObject->AddComponentInternal(m_Renderer);
        m_GameObject->Activate();
        m_Self = Wrap(m_Renderer);
        behaviourtest::Logged().clear();
    }
    void TearDown() override
    {
        for (MObj* block : m_Blocks)
            Call<void (*)(MObj*)>("QuarnEngine.MaterialPropertyBlock::DestroyBlock")(block);
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    ::Material* MakeMaterial()
    {
        ::Material* m = static_cast<::Material*>(
            Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_NE(m, nullptr);
        m_Objects.push_back(m);
        return m;
    }
    MObj* MakeBlock()
    {
        managed::Ref<QuarnEngine::MaterialPropertyBlock> block = managed::New<QuarnEngine::MaterialPropertyBlock>();
        m_Keep.push_back(managed::Ref<MObj>(block.Get()));
        Call<void (*)(MObj*)>("QuarnEngine.MaterialPropertyBlock::InitBlock")(block.Get());
        m_Blocks.push_back(block.Get());
        return block.Get();
    }
    static ShaderPropertySheet* SheetOf(MObj* block)
    {
        return static_cast<ShaderPropertySheet*>(
            ScriptingObjectGetCachedPtr(block, QuarnEngine::MaterialPropertyBlock::StaticClass()));
    }

    behaviourtest::World m_World;
    std::vector<Object*> m_Objects;
    std::vector<managed::Ref<MObj>> m_Keep;
    std::vector<MObj*> m_Blocks;
    GameObject* m_GameObject = nullptr;
    MeshRenderer* m_Renderer = nullptr;
    MObj* m_Self = nullptr;
};

TEST_F(RendererBindingsTest, MaterialListsKeepLengthsAndNullSlots)
{
    ::Material* a = MakeMaterial();
    ::Material* c = MakeMaterial();
    ScriptingObjectPtr elements[3] = {Wrap(a), nullptr, Wrap(c)};
    managed::Array* array = static_cast<managed::Array*>(
        ScriptingArrayFromObjects(elements, 3, QuarnEngine::Material::StaticClass()));
    Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.Renderer::set_sharedMaterials")(m_Self, array);
    ASSERT_EQ(m_Renderer->GetMaterialCount(), 3);
    EXPECT_EQ(m_Renderer->GetMaterial(0), a->GetInstanceID());
    EXPECT_EQ(m_Renderer->GetMaterial(1), 0);
    EXPECT_EQ(m_Renderer->GetMaterial(2), c->GetInstanceID());

    managed::Array* back = Call<managed::Array* (*)(MObj*)>("QuarnEngine.Renderer::get_sharedMaterials")(m_Self);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetLength(), 3u);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(ScriptingArrayGetRef(back, 0)), a);
    EXPECT_EQ(ScriptingArrayGetRef(back, 1), nullptr);
    EXPECT_EQ(Call<managed::Array* (*)(MObj*)>("QuarnEngine.Renderer::get_materials")(m_Self)->GetLength(), 3u);

    // The single-material setter keeps a longer list and replaces the first slot.
    m_Renderer->SetMaterialCount(4);
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.Renderer::set_sharedMaterial")(m_Self, Wrap(c));
    EXPECT_EQ(m_Renderer->GetMaterialCount(), 4);
    EXPECT_EQ(m_Renderer->GetMaterial(0), c->GetInstanceID());

    for (const char* name : {"QuarnEngine.Renderer::set_sharedMaterials", "QuarnEngine.Renderer::set_materials"})
        EXPECT_EQ(Raised([&] { Call<void (*)(MObj*, managed::Array*)>(name)(m_Self, nullptr); }), "material array is null")
            << name;
    EXPECT_EQ(m_Renderer->GetMaterialCount(), 4);
}

TEST_F(RendererBindingsTest, EmptyRendererMaterialAccess)
{
    m_Renderer->SetMaterialCount(0);
    EXPECT_EQ(Call<MObj* (*)(MObj*)>("QuarnEngine.Renderer::get_sharedMaterial")(m_Self), nullptr);
    EXPECT_EQ(m_Renderer->GetMaterialCount(), 0);
    EXPECT_EQ(Call<managed::Array* (*)(MObj*)>("QuarnEngine.Renderer::get_sharedMaterials")(m_Self)->GetLength(), 0u);
    // The instance getter gives the renderer its first slot.
    Call<MObj* (*)(MObj*)>("QuarnEngine.Renderer::get_material")(m_Self);
    EXPECT_EQ(m_Renderer->GetMaterialCount(), 1);
}

TEST_F(RendererBindingsTest, LightmapIndicesAndScaleOffsets)
{
    auto setIndex = Call<void (*)(MObj*, int32_t)>("QuarnEngine.Renderer::set_lightmapIndex");
    auto getIndex = Call<int32_t (*)(MObj*)>("QuarnEngine.Renderer::get_lightmapIndex");
    setIndex(m_Self, 3);
    EXPECT_EQ(getIndex(m_Self), 3);
    setIndex(m_Self, 70000);
    EXPECT_EQ(getIndex(m_Self), -1);
    EXPECT_TRUE(behaviourtest::LogContains("Lightmap index must be less than 65535"));
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Renderer::set_realtimeLightmapIndex")(m_Self, 7);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Renderer::get_realtimeLightmapIndex")(m_Self), 7);
    EXPECT_EQ(getIndex(m_Self), -1);

    auto setST = Call<void (*)(MObj*, const QuarnEngine::Vector4*)>("QuarnEngine.Renderer::INTERNAL_set_lightmapScaleOffset");
    auto getST = Call<void (*)(MObj*, QuarnEngine::Vector4*)>("QuarnEngine.Renderer::INTERNAL_get_lightmapScaleOffset");
    const QuarnEngine::Vector4 st(0.5f, 0.25f, 0.1f, 0.2f);
    behaviourtest::Logged().clear();
    setST(m_Self, &st);
    EXPECT_FALSE(behaviourtest::LogContains("is a part of a static batch"));

    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.Renderer::get_isPartOfStaticBatch")(m_Self));
    m_Renderer->SetMaterialCount(2);
    Call<void (*)(MObj*, int32_t, int32_t)>("QuarnEngine.Renderer::SetStaticBatchInfo")(m_Self, 1, 1);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.Renderer::get_isPartOfStaticBatch")(m_Self));
    const QuarnEngine::Vector4 st2(2.0f, 3.0f, 4.0f, 5.0f);
    m_Renderer->SetName("Crate");
    setST(m_Self, &st2);
    EXPECT_TRUE(behaviourtest::LogContains("The renderer Crate is a part of a static batch. Setting the lightmap scale and "
                                           "offset will not affect the rendering."));
    QuarnEngine::Vector4 out(0, 0, 0, 0);
    getST(m_Self, &out);
    EXPECT_EQ(out.x, 2.0f);
    EXPECT_EQ(out.w, 5.0f);
    Call<void (*)(MObj*, QuarnEngine::Vector4*)>("QuarnEngine.Renderer::INTERNAL_get_realtimeLightmapScaleOffset")(m_Self,
                                                                                                                 &out);
    EXPECT_NE(out.x, 2.0f);
}

TEST_F(RendererBindingsTest, FlagAndSortingFieldsKeepTheirWidths)
{
    struct Case
    {
        const char* setter;
        const char* getter;
        int32_t value;
        int32_t stored;
    };
    const Case cases[] = {
        {"QuarnEngine.Renderer::set_reflectionProbeUsage", "QuarnEngine.Renderer::get_reflectionProbeUsage", 5, 1},
        {"QuarnEngine.Renderer::set_lightProbeUsage", "QuarnEngine.Renderer::get_lightProbeUsage", 6, 2},
        {"QuarnEngine.Renderer::set_shadowCastingMode", "QuarnEngine.Renderer::get_shadowCastingMode", 2, 2},
        {"QuarnEngine.Renderer::set_motionVectorGenerationMode", "QuarnEngine.Renderer::get_motionVectorGenerationMode",
         1, 1},
        {"QuarnEngine.Renderer::set_sortingOrder", "QuarnEngine.Renderer::get_sortingOrder", 70000, 4464},
        {"QuarnEngine.Renderer::set_sortingOrder", "QuarnEngine.Renderer::get_sortingOrder", -3, -3},
    };
    for (const Case& c : cases)
    {
        Call<void (*)(MObj*, int32_t)>(c.setter)(m_Self, c.value);
        EXPECT_EQ(Call<int32_t (*)(MObj*)>(c.getter)(m_Self), c.stored) << c.setter << " " << c.value;
    }
    Call<void (*)(MObj*, bool)>("QuarnEngine.Renderer::set_receiveShadows")(m_Self, false);
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.Renderer::get_receiveShadows")(m_Self));
    Call<void (*)(MObj*, bool)>("QuarnEngine.Renderer::set_receiveShadows")(m_Self, true);
    EXPECT_TRUE(m_Renderer->GetReceiveShadows());

    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Renderer::set_sortingLayerID")(m_Self, 123456);
    EXPECT_TRUE(behaviourtest::LogContains("Invalid layer id. Please use the unique id of the layer"));
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Renderer::get_sortingLayerID")(m_Self), 0);

    Transform* t = m_GameObject->QueryComponent<Transform>();
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.Renderer::set_probeAnchor")(m_Self, Wrap(t));
    EXPECT_EQ(m_Renderer->GetProbeAnchor(), t->GetInstanceID());
    EXPECT_EQ(ScriptingObjectGetCachedPtr(Call<MObj* (*)(MObj*)>("QuarnEngine.Renderer::get_probeAnchor")(m_Self)), t);
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.Renderer::set_probeAnchor")(m_Self, nullptr);
    EXPECT_EQ(m_Renderer->GetProbeAnchor(), 0);
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.Renderer::set_staticBatchRootTransform")(m_Self, Wrap(t));
    EXPECT_EQ(m_Renderer->GetStaticBatchRoot(), t->GetInstanceID());
}

TEST_F(RendererBindingsTest, PropertyBlocksCopyUnlessTheHashMatches)
{
    MObj* block = MakeBlock();
    ShaderPropertySheet* sheet = SheetOf(block);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetRefCount(), 1);
    Call<void (*)(MObj*, int32_t, float)>("QuarnEngine.MaterialPropertyBlock::SetFloatImpl")(block, 11, 0.75f);
    const QuarnEngine::Color red{1.0f, 0.0f, 0.0f, 1.0f};
    Call<void (*)(MObj*, int32_t, const QuarnEngine::Color*)>("QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_SetColorImpl")(
        block, 12, &red);

    auto set = Call<void (*)(MObj*, MObj*)>("QuarnEngine.Renderer::SetPropertyBlock");
    set(m_Self, block);
    ShaderPropertySheet* own = m_Renderer->GetCustomProperties();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own, sheet);
    EXPECT_EQ(own->GetHash(), sheet->GetHash());

    // A second reference on the renderer's sheet: a copy would have to unshare it.
    own->Retain();
    set(m_Self, block);
    EXPECT_EQ(m_Renderer->GetCustomProperties(), own);
    own->Release();

    // Reading back into a fresh block, then from a renderer without a sheet.
    MObj* dest = MakeBlock();
    auto get = Call<void (*)(MObj*, MObj*)>("QuarnEngine.Renderer::GetPropertyBlock");
    get(m_Self, dest);
    SheetOf(dest)->ComputeHash();
    EXPECT_EQ(SheetOf(dest)->GetHash(), sheet->GetHash());
    set(m_Self, nullptr);
    EXPECT_EQ(m_Renderer->GetCustomProperties(), nullptr);
    get(m_Self, dest);
    SheetOf(dest)->ComputeHash();
    MObj* empty = MakeBlock();
    SheetOf(empty)->ComputeHash();
    EXPECT_EQ(SheetOf(dest)->GetHash(), SheetOf(empty)->GetHash());

    EXPECT_EQ(Raised([&] { get(m_Self, nullptr); }), "dest property block is null");
    managed::Ref<QuarnEngine::MaterialPropertyBlock> constructed = QuarnEngine::MaterialPropertyBlock::Construct();
    ASSERT_TRUE(constructed);
    ASSERT_NE(SheetOf(constructed.Get()), nullptr);
    EXPECT_EQ(SheetOf(constructed.Get())->GetRefCount(), 1);
    m_Keep.push_back(managed::Ref<MObj>(constructed.Get()));
    m_Blocks.push_back(constructed.Get());
    Call<void (*)(MObj*)>("QuarnEngine.MaterialPropertyBlock::DestroyBlock")(empty);
    EXPECT_EQ(SheetOf(empty), nullptr);
    EXPECT_EQ(Raised([&] { get(m_Self, empty); }), "dest property block is null");
    EXPECT_EQ(Raised([&] { Call<void (*)(MObj*, int32_t, float)>("QuarnEngine.MaterialPropertyBlock::SetFloatImpl")(empty, 1, 1.0f); }),
              "GetRef");
    EXPECT_EQ(Raised([&] { Call<void (*)(MObj*, int32_t, float)>("QuarnEngine.MaterialPropertyBlock::SetFloatImpl")(nullptr, 1, 1.0f); }),
              "GetRef");
}

TEST_F(RendererBindingsTest, MissingNativeRendererRaises)
{
    MObj* self = m_Self;
    DestroyObjectImmediate(m_Renderer, true);
    m_Renderer = nullptr;
    EXPECT_NE(Raised([&] { Call<int32_t (*)(MObj*)>("QuarnEngine.Renderer::get_sortingOrder")(self); }), "<none>");
}
} // namespace rendererbindings_tests
