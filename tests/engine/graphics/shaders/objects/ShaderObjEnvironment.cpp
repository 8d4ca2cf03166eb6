#include <gtest/gtest.h>
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceStats.h"

#include "engine/text/fonts/FontModule.h"
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"

namespace shaderobjecttestenvironment_tests
{
class ShaderObjectEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterShaderClasses();
        RegisterTextureClasses();
        // Grab passes read the current camera (made without a game object in the draw tests).
        RegisterCameraClass();
        // The sample's built-in resources the draw tests write carry its font.
        TextRendering::RegisterFontClass();
        // Game objects with transforms for the tests that place components (GUI elements, halos).
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterGUITextureClasses();
        RegisterFlareClasses();
        // The graphics settings name the halo and flare shaders.
        RegisterProjectGraphicsManagerClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        if (GetShaderTagCount() == 0)
            InitShaderTags();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ShaderObjectEnvironment);

std::mutex& ConsoleLock()
{
    static std::mutex m;
    return m;
}
std::string& ConsoleText()
{
    static std::string text;
    return text;
}
bool OnConsole(int, const char* format, va_list args)
{
    char buffer[2048];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    std::lock_guard<std::mutex> guard(ConsoleLock());
    ConsoleText() += buffer;
    return false;
}
} // namespace shaderobjecttestenvironment_tests

namespace shaderobject_tests
{
namespace env = shaderobjecttestenvironment_tests;

ConsoleCapture::ConsoleCapture()
{
    Clear();
    SetConsoleHook(&env::OnConsole);
}
ConsoleCapture::~ConsoleCapture()
{
    SetConsoleHook(nullptr);
}
std::string ConsoleCapture::Text()
{
    std::lock_guard<std::mutex> guard(env::ConsoleLock());
    return env::ConsoleText();
}
void ConsoleCapture::Clear()
{
    std::lock_guard<std::mutex> guard(env::ConsoleLock());
    env::ConsoleText().clear();
}

SerializedPass MakePass(const char* name, int32_t programType, const std::string& code)
{
    SerializedPass pass;
    pass.m_Name = name;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f;
    pass.m_State.zWrite.val = 1.0f;
    for (int stage = 1; stage <= 2; ++stage)
    {
        SerializedSubProgram sub;
        sub.m_GpuProgramType = programType;
        sub.m_Code.assign(reinterpret_cast<const uint8_t*>(code.data()),
                          reinterpret_cast<const uint8_t*>(code.data()) + code.size());
        pass.m_Programs[stage].m_SubPrograms.push_back(sub);
    }
    return pass;
}

void FillSimpleForm(SerializedShader& form, const char* name, const SerializedPass& pass)
{
    form.m_Name = name;
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

void ShaderObjectTest::SetUp()
{
    GfxTest::SetUp();
    Object* produced = Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault);
    mapper = static_cast<ScriptMapper*>(produced);
    SetManagerPtr(kScriptMapperSlot, mapper);
    errorShader = MakeShader("Hidden/InternalErrorShader", [](SerializedShader& form) {
        FillSimpleForm(form, "Hidden/InternalErrorShader", MakePass("ERROR"));
    }, false);
    SetErrorShaderForTesting(errorShader);
    ASSERT_NE(Shader::GetErrorRuntimeShader(), nullptr);
    log.Clear();
    ConsoleCapture::Clear();
}

void ShaderObjectTest::TearDown()
{
    Material::CleanupClass();
    // Materials first: they point at shaders. Objects are looked up by id: a made object may
    // already be gone.
    std::vector<int32_t> ids;
    for (Object* o : made)
        ids.push_back(o->GetInstanceID());
    const int32_t errorID = errorShader->GetInstanceID();
    ObjectArray leftovers(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Material>(), leftovers, false);
    for (Object* o : leftovers)
        DeleteObject(o);
    for (size_t i = ids.size(); i-- > 0;)
        if (Object* o = FindObjectInInstanceIDMap(ids[i]))
            if (ids[i] != errorID)
                DeleteObject(o);
    made.clear();
    Shader::ReleaseErrorShader();
    SetErrorShaderForTesting(nullptr);
    if (Object* o = FindObjectInInstanceIDMap(errorID))
        DeleteObject(o);
    SetManagerPtr(kScriptMapperSlot, nullptr);
    DeleteObject(mapper);
    GetShaderDeferredList(kShaderDeferredListFirst).clear();
    GetShaderDeferredList(kShaderDeferredListSecond).clear();
    Shader::SetGlobalMaximumLOD(2147483647);
    BeforeDeviceRelease();
    GfxTest::TearDown();
}

Shader* ShaderObjectTest::MakeShader(const char* name, const std::function<void(SerializedShader&)>& fill, bool listed)
{
    Object* produced = Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault);
    Shader* shader = static_cast<Shader*>(produced);
    shader->SetName(name);
    fill(*shader->GetParsedForm());
    if (listed)
        mapper->AddShader(shader);
    made.push_back(shader);
    return shader;
}

Material* ShaderObjectTest::MakeMaterial(Shader* shader)
{
    Material* material = Material::CreateMaterial(shader, 0);
    made.push_back(material);
    return material;
}
void SetWhiteAmbientLight(GfxDevice& device)
{
    GfxDeviceState& state = device.GetStateForWrite();
    for (const char* name : {"quarn_SHAr", "quarn_SHAg", "quarn_SHAb", "_LightColor0"})
    {
        int index = -1;
        if (!FindBuiltinVector(name, &index))
            continue;
        const bool ambient = name[0] == 'q';
        state.builtinVectors[index][0] = state.builtinVectors[index][1] = state.builtinVectors[index][2] = 0.0f;
        state.builtinVectors[index][3] = ambient ? 1.0f : 0.0f;
    }
    state.builtinParamsDirty = true;
}
} // namespace shaderobject_tests
