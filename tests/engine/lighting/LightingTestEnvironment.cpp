#include <gtest/gtest.h>
#include <mutex>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/NamedObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace lightingtestenvironment
{
// Cube maps come with the texture module's later work; cookies only need the class identity.
class TestCubemap : public Texture2D
{
public:
    explicit TestCubemap(MemLabelId label) : Texture2D(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Cubemap; }
};
Object* ProduceTestCubemap(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TestCubemap(label);
}

// Materials come with the shader module's work; a skybox only needs to resolve as one.
class TestMaterial : public NamedObject
{
public:
    explicit TestMaterial(MemLabelId label) : NamedObject(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Material; }
};
Object* ProduceTestMaterial(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TestMaterial(label);
}

class LightingEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        TagManager::RegisterClassImplementation();
        RegisterProjectGraphicsManagerClasses();
        RegisterTextureClasses();
        ClassImplementation cubemap;
        cubemap.factory = ProduceTestCubemap;
        cubemap.size = int32_t(sizeof(TestCubemap));
        SetClassImplementation(TypeStorage::Cubemap, cubemap);
        if (GetClassImplementation(TypeStorage::Material) == nullptr)
        {
            ClassImplementation material;
            material.factory = ProduceTestMaterial;
            material.size = int32_t(sizeof(TestMaterial));
            SetClassImplementation(TypeStorage::Material, material);
        }
        // Culling parameters are filled from a camera.
        RegisterCameraClass();
        // Proxy volumes read the light probes the lightmap settings name.
        RegisterLightmapSettingsClass();
        RegisterLightingClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        InstallTagManagerTransfers();
    }
    void TearDown() override
    {
        UninstallBehaviourTransfers();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new LightingEnvironment);

std::mutex g_LogLock;
std::vector<std::string>* g_Captured = nullptr;
void OnEntry(const LogEntry& entry, LogType, bool)
{
    std::lock_guard<std::mutex> guard(g_LogLock);
    if (g_Captured != nullptr)
        g_Captured->push_back(entry.message.c_str());
}

GraphicsSettings* g_Graphics = nullptr;
PlayerSettings* g_Player = nullptr;
RenderSettings* g_Render = nullptr;

GfxDevice* NullFactory(int32_t)
{
    return QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
}
int32_t SelectES3()
{
    return 3;
}
} // namespace lightingtestenvironment

namespace lightingtestsupport
{
std::vector<std::string> CaptureLog(void (*body)(void*), void* context)
{
    namespace d = lightingtestenvironment;
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> guard(d::g_LogLock);
        d::g_Captured = &messages;
    }
    EngineCallbacks::Get().logEntry().Register(&d::OnEntry);
    body(context);
    EngineCallbacks::Get().logEntry().Unregister(&d::OnEntry);
    std::lock_guard<std::mutex> guard(d::g_LogLock);
    d::g_Captured = nullptr;
    return messages;
}

Light* MakeLight(int type, const char* name, bool active)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Light* light = static_cast<Light*>(Object::Produce(&TypeStorage::Light, 0, kMemBaseObject, kCreateObjectDefault));
    light->Reset();
    go->AddComponentInternal(light);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    light->SetType(type);
    if (active)
        go->Activate();
    return light;
}

void DestroyLight(Light* light)
{
    if (light != nullptr && light->GetGameObjectPtr() != nullptr)
        DestroyObjectImmediate(light->GetGameObjectPtr(), true);
}

void MoveLight(Light* light, const Vector3f& position)
{
    light->GetGameObject().GetTransform().SetPosition(position);
}

GraphicsSettings& UseGraphicsSettings(bool linearIntensity)
{
    namespace d = lightingtestenvironment;
    if (d::g_Graphics == nullptr)
    {
        d::g_Graphics = static_cast<GraphicsSettings*>(
            Object::Produce(&TypeStorage::GraphicsSettings, 0, kMemBaseObject, kCreateObjectDefault));
        d::g_Graphics->Reset();
        SetManagerPtr(kGraphicsSettingsSlot, d::g_Graphics);
    }
    d::g_Graphics->SetLightsUseLinearIntensity(linearIntensity);
    return *d::g_Graphics;
}

PlayerSettings& UseColorSpace(int colorSpace)
{
    namespace d = lightingtestenvironment;
    if (d::g_Player == nullptr)
    {
        d::g_Player = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
        SetManagerPtr(kPlayerSettingsSlot, d::g_Player);
    }
    d::g_Player->m_ActiveColorSpace = colorSpace;
    return *d::g_Player;
}

void ClearProjectSettings()
{
    namespace d = lightingtestenvironment;
    if (d::g_Graphics != nullptr)
    {
        SetManagerPtr(kGraphicsSettingsSlot, nullptr);
        DestroyObjectImmediate(d::g_Graphics, true);
        d::g_Graphics = nullptr;
    }
    if (d::g_Player != nullptr)
    {
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        QUARN_DELETE(d::g_Player, kMemDefault);
        d::g_Player = nullptr;
    }
}

RenderSettings& UseRenderSettings()
{
    namespace d = lightingtestenvironment;
    if (d::g_Render == nullptr)
    {
        d::g_Render = static_cast<RenderSettings*>(
            Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
        d::g_Render->Reset();
        SetManagerPtr(kRenderSettingsSlot, d::g_Render);
    }
    return *d::g_Render;
}

void ClearRenderSettings()
{
    namespace d = lightingtestenvironment;
    if (d::g_Render == nullptr)
        return;
    SetManagerPtr(kRenderSettingsSlot, nullptr);
    DestroyObjectImmediate(d::g_Render, true);
    d::g_Render = nullptr;
}

GfxDevice& UseNullDevice()
{
    namespace d = lightingtestenvironment;
    if (GetGfxDevice() == nullptr)
    {
        GfxPlatformFunctions functions;
        functions.getSelectedRenderingAPI = d::SelectES3;
        SetGfxPlatformFunctions(functions);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory(d::NullFactory);
        InitializeGfxDevice(0);
    }
    return *GetGfxDevice();
}

void ClearDevice()
{
    if (GetGfxDevice() != nullptr)
        DestroyGfxDevice();
    ResetGfxDeviceGlobalsForTests();
    RegisterGLESDeviceFactory(nullptr);
    SetGfxPlatformFunctions(GfxPlatformFunctions());
}
} // namespace lightingtestsupport
