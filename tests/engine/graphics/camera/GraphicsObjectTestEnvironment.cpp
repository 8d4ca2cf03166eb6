#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/culling/OcclusionCullingData.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace graphicsobjecttestenvironment
{
class GraphicsObjectEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        TagManager::RegisterClassImplementation();
        RegisterCameraClass();
        graphicsobjecttestsupport::RegisterRendererTestKind();
        RegisterProjectGraphicsManagerClasses();
        RegisterOcclusionCullingClasses();
        RegisterProjectorClass();
        RegisterLODGroupClass();
        RegisterBillboardAssetClass();
        RegisterBillboardRendererClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        InstallTagManagerTransfers();
    }
    void TearDown() override
    {
        graphicsobjecttestsupport::NoScreen();
        UninstallBehaviourTransfers();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GraphicsObjectEnvironment);

std::string* g_Captured = nullptr;
bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    g_Captured->append(buffer);
    return false;
}

graphicsobjecttestsupport::SizedScreenManager* g_Pending = nullptr;
ScreenManager* MakeScreen()
{
    return QUARN_NEW(graphicsobjecttestsupport::SizedScreenManager, kMemDefault)();
}
} // namespace graphicsobjecttestenvironment

namespace graphicsobjecttestsupport
{
std::string CaptureLog(void (*body)(void*), void* context)
{
    namespace d = graphicsobjecttestenvironment;
    std::string text;
    d::g_Captured = &text;
    SetConsoleHook(d::CaptureConsole);
    body(context);
    SetConsoleHook(nullptr);
    d::g_Captured = nullptr;
    return text;
}

SizedScreenManager& UseScreen(int32_t width, int32_t height)
{
    DestroyScreenManager();
    GetScreenManagerHooks().createPlatformScreenManager = graphicsobjecttestenvironment::MakeScreen;
    CreateScreenManager();
    SizedScreenManager& screen = static_cast<SizedScreenManager&>(GetScreenManager());
    screen.width = width;
    screen.height = height;
    return screen;
}

void NoScreen()
{
    DestroyScreenManager();
}

Camera* MakeCameraObject(const char* name, bool active)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (active)
        go->Activate();
    return camera;
}

Quarn::Renderer* MakeMeshRendererObject(const char* name, int layer, bool active)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    go->SetLayer(layer);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Quarn::Renderer* r =
        static_cast<Quarn::Renderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    r->Reset();
    r->ResetToContext();
    go->AddComponentInternal(r);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    r->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (active)
        go->Activate();
    return r;
}

void DestroyGameObjectOf(Camera* camera)
{
    if (camera != nullptr && camera->GetGameObjectPtr() != nullptr)
        DestroyObjectImmediate(camera->GetGameObjectPtr(), true);
}
} // namespace graphicsobjecttestsupport
