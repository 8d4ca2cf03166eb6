// The object model for the canvas drawing tests: the canvas tests' classes and player-loop slots
// plus shaders, materials and the persistent manager (to read the sample's UI shaders), with a
// 64 x 64 screen.
#include <gtest/gtest.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/PlayerLoop.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/UIModule.h"
#include "tests/engine/ui/batching/draw/UIDrawTestSupport.h"

namespace uidrawtestenvironment
{
class SquareScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 64; }
    int32_t GetHeight() override { return 64; }
};

ScreenManager* MakeScreen()
{
    return QUARN_NEW(SquareScreen, kMemDefault)();
}

bool NoFixedStep()
{
    return false;
}

void CanvasWillRenderSlot()
{
    CallPlayerLoopSlot(kCanvasWillRenderCanvases);
    CallPlayerLoopSlot(kCanvasBatchUpdate);
}

class UIDrawEnvironment : public ::testing::Environment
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
        RegisterShaderClasses();
        TextRendering::RegisterFontClass();
        UI::RegisterUIClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        InstallTagManagerTransfers();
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
        GetScreenManagerHooks().createPlatformScreenManager = &MakeScreen;
        CreateScreenManager();
        UI::InstallCanvasPlayerLoopSlots();
        UI::InstallUIBatching();
        PlayerLoopCallbacks[kCanvasWillRender] = &CanvasWillRenderSlot;
        SetPlayerLoopFixedStepQuery(&NoFixedStep);
    }
    void TearDown() override
    {
        UI::RemoveUIBatching();
        UI::RemoveCanvasPlayerLoopSlots();
        PlayerLoopCallbacks[kCanvasWillRender] = nullptr;
        SetPlayerLoopFixedStepQuery(nullptr);
        DestroyScreenManager();
        UninstallBehaviourTransfers();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new UIDrawEnvironment);
} // namespace uidrawtestenvironment

namespace uidrawtestenvironment
{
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
} // namespace uidrawtestenvironment

namespace canvastestsupport_draw
{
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
    UI::Canvas* canvas = uidrawtestenvironment::AddComponentTo<UI::Canvas>(go, &TypeStorage::Canvas);
    canvas->SetRenderMode(renderMode);
    return canvas;
}

UI::CanvasRenderer* AddRenderer(GameObject* go)
{
    return uidrawtestenvironment::AddComponentTo<UI::CanvasRenderer>(go, &TypeStorage::CanvasRenderer);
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

UI::RectTransform& RectOf(GameObject* go)
{
    return static_cast<UI::RectTransform&>(go->GetTransform());
}

void Frame()
{
    PlayerLoop();
}
} // namespace canvastestsupport_draw
