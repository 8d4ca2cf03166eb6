#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "tests/engine/object/gameobject/GameObjectTestSupport.h"
#include "tests/engine/object/TestClassImplementation.h"

namespace
{
void RecordMessage(void* receiver, int messageID, MessageData&)
{
    Probe& p = *static_cast<Probe*>(receiver);
    Events().push_back(std::string(GetMessageHandler().GetMessageForID(messageID)->messageName) + " " + p.tag);
    if (p.onMessage)
        p.onMessage(p);
}

// The engine's start-up share for these classes, once per test program.
class GameObjectEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        SetTestImplementation<Probe>(TypeStorage::MeshFilter);
        SetTestImplementation<OtherProbe>(TypeStorage::OcclusionArea);
        SetTestImplementation<CameraProbe>(TypeStorage::Camera);
        SetTestImplementation<FlareProbe>(TypeStorage::FlareLayer);
        SetTestImplementation<AnimatorProbe>(TypeStorage::Animator);
        SetTestImplementation<DataAsset>(TypeStorage::Material);
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        MessageHandler& handler = GetMessageHandler();
        for (const MessageIdentifier* m :
             {&Messages::kOnLayersChanged, &Messages::kOnDidRemoveComponent, &Messages::kOnTransformChildrenChanged,
              &Messages::kOnApplicationQuit})
            handler.RegisterMessageCallback(TypeOf<Probe>(), *m, RecordMessage, m->parameterType);
        handler.ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallTransformTransfers();
        InstallGameObjectTransfers();
    }
    void TearDown() override
    {
        UninstallGameObjectTransfers();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GameObjectEnvironment);

std::string* gCaptured = nullptr;
bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    gCaptured->append(buffer);
    return false;
}
} // namespace

std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

std::string CaptureLog(void (*body)(void*), void* context)
{
    std::string captured;
    gCaptured = &captured;
    SetConsoleHook(CaptureConsole);
    body(context);
    SetConsoleHook(nullptr);
    gCaptured = nullptr;
    return captured;
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

void Probe::PostLoad(int mode)
{
    Events().push_back("PostLoad" + std::to_string(mode) + " " + tag);
    if (onPostLoad)
        onPostLoad(*this);
}
void AnimatorProbe::PostLoad(int mode)
{
    Events().push_back("Animator");
    Probe::PostLoad(mode);
}
void Probe::Deactivate(int mode)
{
    Events().push_back("Deactivate" + std::to_string(mode) + " " + tag);
    if (onDeactivate)
        onDeactivate(*this, mode);
}
void Probe::WillDestroyComponent()
{
    Events().push_back("WillDestroy " + tag);
}

template <typename Kind>
void Probe::TransferBody(Kind& transfer)
{
    Component::Transfer(transfer);
    PPtr<Object> ref(target);
    transfer.Transfer(ref, "target");
    target = ref.GetInstanceID();
    transfer.Transfer(value, "value");
}
void Probe::Transfer(BinaryWriteTransfer& t) { TransferBody(t); }
void Probe::Transfer(BinaryReadTransfer& t) { TransferBody(t); }
void Probe::Transfer(PPtrRemapTransfer& t) { TransferBody(t); }

void DataAsset::Transfer(BinaryWriteTransfer& t)
{
    for (float& f : numbers)
        t.Transfer(f, "n");
}
void DataAsset::Transfer(BinaryReadTransfer& t)
{
    for (float& f : numbers)
        t.Transfer(f, "n");
}

GameObject* GameObjectTest::MakeGO(const char* name, GameObject* parent, bool active)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), 0, kMemBaseObject, 0));
    go->AddComponentInternal(t);
    if (parent != nullptr)
        t->SetParent(parent->QueryTransform(), LocalValuesStay);
    else
        m_Roots.push_back(go->GetInstanceID());
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (active)
        go->Activate();
    return go;
}

void GameObjectTest::TearDown()
{
    for (int32_t id : m_Roots)
        if (Object* o = FindObjectInInstanceIDMap(id))
            DestroyGameObjectHierarchyNative(static_cast<GameObject*>(o));
    m_Roots.clear();
    // Whatever a test left behind: detached components, then remaining root hierarchies.
    InstanceIDArray ids(kMemTempAlloc);
    FindInstanceIDsOfType(TypeOf<Component>(), ids, false);
    for (int32_t id : ids)
    {
        Object* o = FindObjectInInstanceIDMap(id);
        if (o != nullptr && static_cast<Component*>(o)->GetGameObjectPtr() == nullptr)
            DeleteObject(o);
    }
    ids.clear();
    FindInstanceIDsOfType(TypeOf<GameObject>(), ids, false);
    for (int32_t id : ids)
    {
        GameObject* go = static_cast<GameObject*>(FindObjectInInstanceIDMap(id));
        if (go == nullptr)
            continue;
        Transform* t = go->QueryTransform();
        if (t == nullptr)
        {
            for (int i = go->GetComponentCount(); i-- > 0;)
                DeleteObject(go->GetComponentPtrAtIndex(i));
            go->GetComponentContainerInternal().clear();
            DeleteObject(go);
        }
        else if (t->GetParent() == nullptr)
            DestroyGameObjectHierarchyNative(go);
    }
}
