#include <gtest/gtest.h>
#include <mutex>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/PlayerLoop.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/UIModule.h"
#include "tests/engine/ui/canvas/CanvasTestSupport.h"

namespace canvastestenvironment
{
class SizedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    int32_t width = 1136;
    int32_t height = 640;
};

SizedScreen* g_Screen = nullptr;
std::vector<DisplayInfo> g_Displays;

ScreenManager* MakeScreen()
{
    return QUARN_NEW(SizedScreen, kMemDefault)();
}

const DisplayInfo* DisplayAt(int32_t index)
{
    if (index < 0 || size_t(index) >= g_Displays.size())
        return nullptr;
    return &g_Displays[size_t(index)];
}

bool NoFixedStep()
{
    return false;
}

// The core's slot 76: camera canvases, then the canvas update.
void CanvasWillRenderSlot()
{
    CallPlayerLoopSlot(kCanvasWillRenderCanvases);
    CallPlayerLoopSlot(kCanvasBatchUpdate);
}

class CanvasEnvironment : public ::testing::Environment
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
        RegisterCameraClass();
        RegisterMeshClass();
        UI::RegisterUIClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        InstallTagManagerTransfers();
        GetScreenManagerHooks().createPlatformScreenManager = &MakeScreen;
        GetScreenManagerHooks().getDisplayInfo = &DisplayAt;
        CreateScreenManager();
        g_Screen = static_cast<SizedScreen*>(GetScreenManagerPtr());
        UI::InstallCanvasPlayerLoopSlots();
        PlayerLoopCallbacks[kCanvasWillRender] = &CanvasWillRenderSlot;
        SetPlayerLoopFixedStepQuery(&NoFixedStep);
    }
    void TearDown() override
    {
        UI::RemoveCanvasPlayerLoopSlots();
        PlayerLoopCallbacks[kCanvasWillRender] = nullptr;
        SetPlayerLoopFixedStepQuery(nullptr);
        DestroyScreenManager();
        UninstallBehaviourTransfers();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CanvasEnvironment);

std::mutex g_LogLock;
std::vector<std::string>* g_Captured = nullptr;
void OnEntry(const LogEntry& entry, LogType, bool)
{
    std::lock_guard<std::mutex> guard(g_LogLock);
    if (g_Captured != nullptr)
        g_Captured->push_back(entry.message.c_str());
}

template <class T>
T* AddComponentTo(GameObject* go, const Type* type)
{
    T* component = static_cast<T*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
    component->Reset();
    go->AddComponentInternal(component);
    component->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (go->IsActive())
        if (Behaviour* behaviour = dynamic_cast<Behaviour*>(static_cast<Component*>(component)))
            behaviour->UpdateManagerState(true);
    return component;
}
} // namespace canvastestenvironment

namespace canvastestsupport
{
std::vector<std::string> CaptureLog(void (*body)(void*), void* context)
{
    namespace d = canvastestenvironment;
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

void UseScreen(int width, int height)
{
    canvastestenvironment::g_Screen->width = width;
    canvastestenvironment::g_Screen->height = height;
}

void UseDisplays(const std::vector<std::pair<int, int>>& sizes)
{
    canvastestenvironment::g_Displays.clear();
    canvastestenvironment::g_Displays.push_back(DisplayInfo{0, 0});
    for (const auto& s : sizes)
        canvastestenvironment::g_Displays.push_back(DisplayInfo{s.first, s.second});
}

GameObject* MakeUIObject(const char* name, GameObject* parent)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t =
        static_cast<Transform*>(Object::Produce(&TypeStorage::RectTransform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (parent != nullptr)
        t->SetParent(&parent->GetTransform(), WorldPositionStays);
    go->Activate();
    return go;
}

UI::Canvas* AddCanvas(GameObject* go, int renderMode)
{
    UI::Canvas* canvas = canvastestenvironment::AddComponentTo<UI::Canvas>(go, &TypeStorage::Canvas);
    canvas->SetRenderMode(renderMode);
    return canvas;
}

UI::CanvasRenderer* AddRenderer(GameObject* go)
{
    return canvastestenvironment::AddComponentTo<UI::CanvasRenderer>(go, &TypeStorage::CanvasRenderer);
}

UI::CanvasGroup* AddGroup(GameObject* go)
{
    return canvastestenvironment::AddComponentTo<UI::CanvasGroup>(go, &TypeStorage::CanvasGroup);
}

Camera* MakeCamera(const char* name)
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
    go->Activate();
    return camera;
}

void Destroy(GameObject* go)
{
    if (go != nullptr)
        DestroyObjectImmediate(go, true);
}

UI::RectTransform& RectOf(GameObject* go)
{
    return static_cast<UI::RectTransform&>(go->GetTransform());
}

void Frame()
{
    PlayerLoop();
}
} // namespace canvastestsupport
