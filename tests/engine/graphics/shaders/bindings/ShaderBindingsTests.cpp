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

// The global state, arrays, passes, interpolation and variant collections through their
// registered names.
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/List.h"

namespace shaderbindings_tests
{
class ShaderGlobalBindingsTest : public ShaderBindingsTest
{
protected:
    void SetUp() override
    {
        ShaderBindingsTest::SetUp();
        m_Device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
        SetRealGfxDevice(m_Device);
        GlobalShaderState::Create();
        static bool mapped = [] {
            SetScriptingClassForRuntimeType(TypeOf<ShaderVariantCollection>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::ShaderVariantCollection::StaticClass());
            return true;
        }();
        (void)mapped;
        behaviourtest::Logged().clear();
    }
    void TearDown() override
    {
        GlobalShaderState::Destroy();
        SetRealGfxDevice(nullptr);
        QUARN_DELETE(m_Device, kMemGfxDevice);
        ShaderBindingsTest::TearDown();
    }
    static int32_t Id(const char* name) { return Call<int32_t (*)(managed::String*)>("QuarnEngine.Shader::PropertyToID")(Str(name)); }
    static managed::Array* Strings(std::initializer_list<const char*> items)
    {
        managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().string, items.size());
        int64_t i = 0;
        for (const char* item : items)
            array->SetRef(i++, item != nullptr ? static_cast<managed::Object*>(Str(item)) : nullptr);
        return static_cast<managed::Array*>(managed::KeepLocal(array.Get()));
    }
    GfxDeviceNull* m_Device = nullptr;
};

TEST_F(ShaderGlobalBindingsTest, GlobalValuesRouteBuiltinIdsToTheDeviceBlock)
{
    EXPECT_EQ(Call<int32_t (*)(managed::String*)>("QuarnEngine.Shader::PropertyToID")(nullptr), -1);
    EXPECT_EQ(uint32_t(Id("_World2Shadow")), 0x80000006u);
    typedef void (*SetVector)(int32_t, const QuarnEngine::Vector4*);
    typedef void (*GetVector)(int32_t, QuarnEngine::Vector4*);
    // A built-in vector id: the device's value, the sheet untouched.
    const int32_t builtinVector = int32_t(0x40000000u | 5u);
    const QuarnEngine::Vector4 v{1.0f, 2.0f, 3.0f, 4.0f};
    m_Device->GetStateForWrite().builtinParamsDirty = false;
    Call<SetVector>("QuarnEngine.Shader::INTERNAL_CALL_SetGlobalVectorImpl")(builtinVector, &v);
    EXPECT_TRUE(m_Device->GetState().builtinParamsDirty);
    EXPECT_FLOAT_EQ(m_Device->GetState().builtinVectors[5][2], 3.0f);
    EXPECT_EQ(GlobalShaderState::GetProperties()->FindVector(builtinVector), -1);
    QuarnEngine::Vector4 back{};
    Call<GetVector>("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalVectorImpl")(builtinVector, &back);
    EXPECT_FLOAT_EQ(back.w, 4.0f);
    // A float under that id is an ordinary sheet key; the device value stays.
    Call<void (*)(int32_t, float)>("QuarnEngine.Shader::SetGlobalFloatImpl")(builtinVector, 9.0f);
    EXPECT_FLOAT_EQ(Call<float (*)(int32_t)>("QuarnEngine.Shader::GetGlobalFloatImpl")(builtinVector), 9.0f);
    EXPECT_FLOAT_EQ(m_Device->GetState().builtinVectors[5][0], 1.0f);
    // Colours come back unchanged; missing values are zero or identity.
    const QuarnEngine::Color c{0.5f, 0.25f, 0.125f, 1.0f};
    Call<void (*)(int32_t, const QuarnEngine::Color*)>("QuarnEngine.Shader::INTERNAL_CALL_SetGlobalColorImpl")(Id("_Tint"), &c);
    QuarnEngine::Color cb{};
    Call<void (*)(int32_t, QuarnEngine::Color*)>("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalColorImpl")(Id("_Tint"), &cb);
    EXPECT_FLOAT_EQ(cb.g, 0.25f);
    Call<GetVector>("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalVectorImpl")(Id("_Missing"), &back);
    EXPECT_FLOAT_EQ(back.x, 0.0f);
    QuarnEngine::Matrix4x4 m{};
    Call<void (*)(int32_t, QuarnEngine::Matrix4x4*)>("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalMatrixImpl")(Id("_Missing"), &m);
    EXPECT_FLOAT_EQ(m.m00, 1.0f);
    EXPECT_FLOAT_EQ(m.m10, 0.0f);
    EXPECT_EQ(Call<MObj* (*)(int32_t)>("QuarnEngine.Shader::GetGlobalTextureImpl")(Id("_Missing")), nullptr);
    // Integers are stored as the nearest float.
    Call<void (*)(int32_t, int32_t)>("QuarnEngine.Shader::SetGlobalIntImpl")(Id("_Count"), 16777217);
    EXPECT_EQ(Call<int32_t (*)(int32_t)>("QuarnEngine.Shader::GetGlobalIntImpl")(Id("_Count")), 16777216);
}

TEST_F(ShaderGlobalBindingsTest, GlobalKeywordsArraysAndLists)
{
    auto isEnabled = Call<bool (*)(managed::String*)>("QuarnEngine.Shader::IsKeywordEnabled");
    const int before = ShaderKeywords::GetKeywordCount();
    EXPECT_FALSE(isEnabled(Str("SCRIPT_GLOBAL_NEVER_SEEN")));
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), before + 1) << "an unknown name is registered";
    Call<void (*)(managed::String*)>("QuarnEngine.Shader::EnableKeyword")(Str("SCRIPT_GLOBAL_ON"));
    EXPECT_TRUE(isEnabled(Str("SCRIPT_GLOBAL_ON")));
    Call<void (*)(managed::String*)>("QuarnEngine.Shader::DisableKeyword")(Str("SCRIPT_GLOBAL_ON"));
    EXPECT_FALSE(isEnabled(Str("SCRIPT_GLOBAL_ON")));

    managed::Ref<managed::Array> floats = managed::Array::New(managed::Corlib().single, 3);
    for (int i = 0; i < 3; ++i)
        floats->Data<float>()[i] = float(i) + 0.5f;
    Call<void (*)(int32_t, managed::Array*)>("QuarnEngine.Shader::SetGlobalFloatArrayImpl")(Id("_Weights"), floats.Get());
    managed::Array* read = Call<managed::Array* (*)(int32_t)>("QuarnEngine.Shader::GetGlobalFloatArrayImpl")(Id("_Weights"));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetLength(), 3u);
    EXPECT_FLOAT_EQ(read->Data<float>()[2], 2.5f);
    EXPECT_EQ(Call<managed::Array* (*)(int32_t)>("QuarnEngine.Shader::GetGlobalFloatArrayImpl")(Id("_Absent")), nullptr);
    // Lists: filled to the count; an absent property empties the list.
    managed::Ref<managed::List<float>> list = managed::New<managed::List<float>>();
    auto readList = Call<void (*)(int32_t, MObj*)>("QuarnEngine.Shader::GetGlobalFloatArrayImplList");
    readList(Id("_Weights"), list.Get());
    ASSERT_EQ(list->Count(), 3);
    EXPECT_FLOAT_EQ(list->Get(1), 1.5f);
    const int32_t version = list->Version();
    readList(Id("_Absent"), list.Get());
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->Version(), version + 1);
    EXPECT_EQ(Call<managed::Array* (*)(MObj*)>("QuarnEngine.Shader::ExtractArrayFromList")(list.Get()), list->Items());
}

TEST_F(ShaderGlobalBindingsTest, MaterialArraysPassesLerpAndCopies)
{
    MObj* material = Wrap(m_Material);
    // A single float read as an array gives one element; unknown ids give null or empty lists.
    Call<void (*)(MObj*, int32_t, float)>("QuarnEngine.Material::SetFloatImpl")(material, Id("_Cutoff"), 0.75f);
    managed::Array* one = Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Material::GetFloatArrayImpl")(material, Id("_Cutoff"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetLength(), 1u);
    EXPECT_FLOAT_EQ(one->Data<float>()[0], 0.75f);
    EXPECT_EQ(Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Material::GetFloatArrayImpl")(material, Id("_Nope")), nullptr);

    // Pass index equal to the count: the error and false.
    auto setPass = Call<bool (*)(MObj*, int32_t)>("QuarnEngine.Material::SetPass");
    EXPECT_FALSE(setPass(material, 1));
    EXPECT_TRUE(behaviourtest::LogContains(
        "Trying to access pass 1, but material 'Legacy Shaders/Diffuse' subshader (0) has only 1 valid passes."));
    EXPECT_FALSE(setPass(material, -1));

    // Interpolation: t is clamped to 0..1.
    Material* start = Material::CreateMaterial(m_Shader, 0);
    Material* end = Material::CreateMaterial(m_Shader, 0);
    start->SetFloat(Id("_Cutoff"), 0.0f);
    end->SetFloat(Id("_Cutoff"), 1.0f);
    auto lerp = Call<void (*)(MObj*, MObj*, MObj*, float)>("QuarnEngine.Material::Lerp");
    lerp(material, Wrap(start), Wrap(end), 2.0f);
    EXPECT_FLOAT_EQ(m_Material->GetFloat(Id("_Cutoff")), 1.0f);
    lerp(material, Wrap(start), Wrap(end), -1.0f);
    EXPECT_FLOAT_EQ(m_Material->GetFloat(Id("_Cutoff")), 0.0f);
    lerp(material, Wrap(start), Wrap(end), 0.25f);
    EXPECT_FLOAT_EQ(m_Material->GetFloat(Id("_Cutoff")), 0.25f);

    // Copying from null logs and changes nothing.
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.Material::CopyPropertiesFromMaterial")(material, nullptr);
    EXPECT_TRUE(behaviourtest::LogContains("Trying to copy properties from null material."));
    EXPECT_FLOAT_EQ(m_Material->GetFloat(Id("_Cutoff")), 0.25f);

    // A negative queue gives the shader's queue back; a null keyword array clears them all.
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Material::set_renderQueue")(material, 3100);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Material::set_renderQueue")(material, -1);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Material::get_renderQueue")(material),
              m_Shader->GetRuntimeShader()->m_Queue);
    m_Material->EnableKeyword("SCRIPT_K");
    Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.Material::set_shaderKeywords")(material, nullptr);
    EXPECT_EQ(m_Material->GetShaderKeywordsString(), "");
    // Light-mode passes are enabled until disabled.
    auto passEnabled = Call<bool (*)(MObj*, managed::String*)>("QuarnEngine.Material::GetShaderPassEnabled");
    EXPECT_TRUE(passEnabled(material, Str("ShadowCaster")));
    Call<void (*)(MObj*, managed::String*, bool)>("QuarnEngine.Material::SetShaderPassEnabled")(material, Str("ShadowCaster"), false);
    EXPECT_FALSE(passEnabled(material, Str("ShadowCaster")));
    Call<void (*)(MObj*, managed::String*, bool)>("QuarnEngine.Material::SetShaderPassEnabled")(material, Str("ShadowCaster"), true);
    EXPECT_TRUE(passEnabled(material, Str("ShadowCaster")));

    // A material made by a script for a null shader raises.
    managed::Ref<QuarnEngine::Material> made = managed::New<QuarnEngine::Material>();
    std::string raised;
    try
    {
        Call<void (*)(MObj*, MObj*)>("QuarnEngine.Material::Internal_CreateWithShader")(made.Get(), nullptr);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        raised = thrown.exception->GetClass()->name;
    }
    EXPECT_EQ(raised, "NullReferenceException");
    DeleteObject(start);
    DeleteObject(end);
}

// The index is checked against the active subshader but subshader 0's pass is applied: with the
// active subshader holding more passes, an index subshader 0 lacks is refused without a message.
TEST_F(ShaderGlobalBindingsTest, SetPassRefusesAnIndexSubshaderZeroLacks)
{
    ::Shader* shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    SerializedShader& form = *shader->GetParsedForm();
    form.m_Name = "Test/TwoSubShaders";
    SerializedPass pass;
    pass.m_ProgramMask = 6;
    pass.m_Programs[1].m_SubPrograms.resize(1);
    pass.m_Programs[2].m_SubPrograms.resize(1);
    SerializedSubShader rich, poor;
    poor.m_LOD = 500;
    poor.m_Passes.push_back(pass);
    rich.m_LOD = 100;
    rich.m_Passes.push_back(pass);
    rich.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(poor);
    form.m_SubShaders.push_back(rich);
    shader->PostLoad(0);
    shader->SetMaximumLOD(300);
    ASSERT_EQ(shader->GetRuntimeShader()->m_ActiveSubShader, 1);
    Material* material = Material::CreateMaterial(shader, 0);
    ASSERT_EQ(material->GetPassCount(), 2);
    behaviourtest::Logged().clear();
    EXPECT_FALSE(Call<bool (*)(MObj*, int32_t)>("QuarnEngine.Material::SetPass")(Wrap(material), 1));
    EXPECT_TRUE(behaviourtest::Logged().empty());
    DeleteObject(material);
    DeleteObject(shader);
}

TEST_F(ShaderGlobalBindingsTest, VariantCollectionCallsBuildKeywordSetsFromStrings)
{
    managed::Ref<QuarnEngine::ShaderVariantCollection> managedCollection =
        managed::New<QuarnEngine::ShaderVariantCollection>();
    MObj* self = managedCollection.Get();
    Call<void (*)(MObj*)>("QuarnEngine.ShaderVariantCollection::Internal_Create")(self);
    ShaderVariantCollection* native = static_cast<ShaderVariantCollection*>(ScriptingObjectGetCachedPtr(self));
    ASSERT_NE(native, nullptr);
    typedef bool (*VariantCall)(MObj*, MObj*, int32_t, managed::Array*);
    auto add = Call<VariantCall>("QuarnEngine.ShaderVariantCollection::AddInternal");
    auto contains = Call<VariantCall>("QuarnEngine.ShaderVariantCollection::ContainsInternal");
    auto remove = Call<VariantCall>("QuarnEngine.ShaderVariantCollection::RemoveInternal");
    MObj* shader = Wrap(m_Shader);
    EXPECT_TRUE(add(self, shader, 1, Strings({"SVC_B", "SVC_A"})));
    // Order, duplicates, surrounding spaces and empty elements make no difference; a space
    // inside an element is part of one name.
    EXPECT_FALSE(add(self, shader, 1, Strings({" SVC_A\t", "", "SVC_B", "SVC_A", nullptr})));
    EXPECT_TRUE(contains(self, shader, 1, Strings({"SVC_A", "SVC_B"})));
    EXPECT_TRUE(add(self, shader, 1, Strings({"SVC_A SVC_B"})));
    EXPECT_TRUE(add(self, shader, 2, nullptr));
    EXPECT_TRUE(contains(self, shader, 2, Strings({})));
    // Invalid arguments: false, though the names are registered all the same.
    const int before = ShaderKeywords::GetKeywordCount();
    EXPECT_FALSE(add(self, nullptr, 1, Strings({"SVC_NEW_NAME"})));
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), before + 1);
    EXPECT_FALSE(add(self, shader, 14, Strings({})));
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.ShaderVariantCollection::get_shaderCount")(self), 1);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.ShaderVariantCollection::get_variantCount")(self), 3);
    EXPECT_TRUE(remove(self, shader, 2, nullptr));
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.ShaderVariantCollection::get_isWarmedUp")(self));
    Call<void (*)(MObj*)>("QuarnEngine.ShaderVariantCollection::WarmUp")(self);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.ShaderVariantCollection::get_isWarmedUp")(self));
    // A destroyed shader reads as none.
    ::Shader* doomed = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    MObj* doomedWrapper = Wrap(doomed);
    managed::Ref<MObj> keep(doomedWrapper);
    DeleteObject(doomed);
    EXPECT_FALSE(add(self, doomedWrapper, 1, Strings({})));
    Call<void (*)(MObj*)>("QuarnEngine.ShaderVariantCollection::Clear")(self);
    EXPECT_EQ(native->GetShaderCount(), 0);
    DeleteObject(native);
}
// Before the name registry starts, a script's lookup by name answers -1 and queues nothing: a
// queued lookup would keep the address of the call's own result, written long after it is gone.
TEST_F(ShaderBindingsTest, PropertyIdsBeforeTheRegistryStartsQueueNothing)
{
    auto toId = Call<int32_t (*)(managed::String*)>("QuarnEngine.Shader::PropertyToID");
    FastPropertyName::StaticCleanup();
    const int32_t pendingBefore = GetFastPropertyNamePendingCount();
    EXPECT_EQ(toId(Str("_EarlyName")), -1);
    EXPECT_EQ(toId(Str("_Early\u00e9")), -1); // beyond ASCII: the other narrowing path
    EXPECT_EQ(GetFastPropertyNamePendingCount(), pendingBefore);
    FastPropertyName::StaticInitialize();
    EXPECT_EQ(toId(Str("_EarlyName")), FastPropertyName::FromName("_EarlyName"));
    EXPECT_NE(toId(Str("_EarlyName")), -1);
}

} // namespace shaderbindings_tests
