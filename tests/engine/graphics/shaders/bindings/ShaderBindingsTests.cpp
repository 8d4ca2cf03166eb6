// The shaders' and materials' internal calls driven through their registered names, as the
// Lua bindings call them, on the scripting tests' world: Shader.Find (legacy names too),
// property ids, and a material's colour, float, keyword and render-queue members.
#include <gtest/gtest.h>
#include <string>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/bindings/ShaderBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace shaderbindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

managed::String* Str(const char* text)
{
    return static_cast<managed::String*>(ScriptingStringNew(text));
}

class ShaderBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterShaderClasses();
            behaviourtest::EnsureStarted();
            if (!FastPropertyName::IsInitialized())
                FastPropertyName::StaticInitialize();
            if (!ShaderKeywords::IsInitialized())
                ShaderKeywords::Initialize();
            if (GetShaderTagCount() == 0)
                InitShaderTags();
            SetScriptingClassForRuntimeType(TypeOf<::Shader>()->GetRuntimeTypeIndex(), QuarnEngine::Shader::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::Material>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Material::StaticClass());
            RegisterShaderScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, m_Mapper);
        m_Shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        SerializedShader& form = *m_Shader->GetParsedForm();
        form.m_Name = "Legacy Shaders/Diffuse";
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Type = 0;
        form.m_PropInfo.m_Props.push_back(color);
        SerializedPass pass;
        pass.m_ProgramMask = 6;
        pass.m_Programs[1].m_SubPrograms.resize(1);
        pass.m_Programs[2].m_SubPrograms.resize(1);
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        m_Shader->PostLoad(0);
        m_Mapper->AddShader(m_Shader);
        m_Material = Material::CreateMaterial(m_Shader, 0);
    }
    void TearDown() override
    {
        DeleteObject(m_Material);
        DeleteObject(m_Shader);
        SetManagerPtr(kScriptMapperSlot, nullptr);
        DeleteObject(m_Mapper);
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World m_World;
    ScriptMapper* m_Mapper = nullptr;
    ::Shader* m_Shader = nullptr;
    Material* m_Material = nullptr;
};

TEST_F(ShaderBindingsTest, FindAndPropertyIds)
{
    auto find = Call<MObj* (*)(managed::String*)>("QuarnEngine.Shader::Find");
    MObj* found = find(Str("Diffuse"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(found), m_Shader);
    EXPECT_EQ(find(Str("Nothing")), nullptr);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.Shader::get_isSupported")(found));
    auto toId = Call<int32_t (*)(managed::String*)>("QuarnEngine.Shader::PropertyToID");
    EXPECT_EQ(toId(Str("_Color")), FastPropertyName::FromName("_Color"));
    EXPECT_EQ(toId(Str("_Color")), toId(Str("_Color")));
    Call<void (*)(int32_t)>("QuarnEngine.Shader::set_globalMaximumLOD")(300);
    EXPECT_EQ(Call<int32_t (*)()>("QuarnEngine.Shader::get_globalMaximumLOD")(), 300);
    Call<void (*)(int32_t)>("QuarnEngine.Shader::set_globalMaximumLOD")(2147483647);
}

TEST_F(ShaderBindingsTest, MaterialMembers)
{
    MObj* material = Wrap(m_Material);
    ASSERT_NE(material, nullptr);
    QuarnEngine::Color c;
    c.r = 0.25f;
    c.g = 0.5f;
    c.b = 0.75f;
    c.a = 1.0f;
    const int32_t colorId = FastPropertyName::FromName("_Color");
    const int32_t cutoffId = FastPropertyName::FromName("_Cutoff");
    Call<void (*)(MObj*, int32_t, const QuarnEngine::Color*)>("QuarnEngine.Material::INTERNAL_CALL_SetColorImpl")(
        material, colorId, &c);
    QuarnEngine::Color back{};
    Call<void (*)(MObj*, int32_t, QuarnEngine::Color*)>("QuarnEngine.Material::INTERNAL_CALL_GetColorImpl")(
        material, colorId, &back);
    EXPECT_FLOAT_EQ(back.g, 0.5f);
    EXPECT_FLOAT_EQ(m_Material->GetColor(FastPropertyName::FromName("_Color")).z, 0.75f);
    Call<void (*)(MObj*, int32_t, float)>("QuarnEngine.Material::SetFloatImpl")(material, cutoffId, 0.5f);
    EXPECT_FLOAT_EQ(Call<float (*)(MObj*, int32_t)>("QuarnEngine.Material::GetFloatImpl")(material, cutoffId), 0.5f);
    EXPECT_TRUE(Call<bool (*)(MObj*, int32_t)>("QuarnEngine.Material::HasProperty")(material, cutoffId));
    Call<void (*)(MObj*, managed::String*)>("QuarnEngine.Material::EnableKeyword")(material, Str("SCRIPT_ON"));
    EXPECT_TRUE(Call<bool (*)(MObj*, managed::String*)>("QuarnEngine.Material::IsKeywordEnabled")(material, Str("SCRIPT_ON")));
    EXPECT_EQ(m_Material->GetShaderKeywordsString(), "SCRIPT_ON");
    Call<void (*)(MObj*, managed::String*)>("QuarnEngine.Material::DisableKeyword")(material, Str("SCRIPT_ON"));
    EXPECT_EQ(m_Material->GetShaderKeywordsString(), "");
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Material::set_renderQueue")(material, 2450);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Material::get_renderQueue")(material), 2450);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Material::get_passCount")(material), 1);
    MObj* shader = Call<MObj* (*)(MObj*)>("QuarnEngine.Material::get_shader")(material);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(shader), m_Shader);
    // Setting the shader resets the queue.
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.Material::set_shader")(material, shader);
    EXPECT_EQ(m_Material->GetCustomRenderQueue(), -1);
}
} // namespace shaderbindings_tests
