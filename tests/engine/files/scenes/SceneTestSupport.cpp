#include "tests/engine/files/scenes/SceneTestSupport.h"

#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "tests/engine/object/TestClassImplementation.h"
#include <unistd.h>
#include <algorithm>
#include <mutex>
#include "engine/files/scenes/SceneBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/GameObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/files/scenes/RuntimeInitializeOnLoadManager.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "tools/content/SerializedFileWriter.h"

const Type* SceneTestRenderSettings::GetTypeRecord() const
{
    return &TypeStorage::RenderSettings;
}

const Type* SceneProbe::GetTypeRecord() const
{
    return &TypeStorage::MeshFilter;
}
void SceneProbe::Transfer(BinaryWriteTransfer& t)
{
    Component::Transfer(t);
}
void SceneProbe::Transfer(BinaryReadTransfer& t)
{
    Component::Transfer(t);
}
void SceneProbe::Transfer(PPtrRemapTransfer& t)
{
    Component::Transfer(t);
}

const Type* SceneTestMesh::GetTypeRecord() const
{
    return &TypeStorage::Mesh;
}
void SceneTestMesh::Transfer(BinaryWriteTransfer& t)
{
    NamedObject::Transfer(t);
    t.Transfer(value, "value");
}
void SceneTestMesh::Transfer(BinaryReadTransfer& t)
{
    NamedObject::Transfer(t);
    t.Transfer(value, "value");
}

namespace scenetest
{
std::vector<std::string>& RunOnLoadCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

namespace support_detail
{
class RunOnLoad : public managed::Object
{
    MANAGED_OBJECT(RunOnLoad)
};
void RunFirst()
{
    RunOnLoadCalls().push_back("First");
}
void RunSecond()
{
    RunOnLoadCalls().push_back("Second");
}
void RunThrows()
{
    RunOnLoadCalls().push_back("Throws");
    managed::RaiseException("System", "InvalidOperationException", "run-on-load failure");
}
void RunThird()
{
    RunOnLoadCalls().push_back("Third");
}
void RunWithArgument(int32_t value)
{
    RunOnLoadCalls().push_back("WithArgument " + std::to_string(value));
}
void RegisterTestClasses(managed::Image& image)
{
    managed::ClassBuilder<RunOnLoad>(image, "Tests", "RunOnLoad")
        .Method("First", &RunFirst)
        .Method("Second", &RunSecond)
        .Method("Throws", &RunThrows)
        .Method("Third", &RunThird)
        .Method("WithArgument", &RunWithArgument);
}
} // namespace support_detail

std::vector<std::pair<int, std::string>>& LevelMessages()
{
    static std::vector<std::pair<int, std::string>> messages;
    return messages;
}

const std::string& DataFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/quarn_scenes_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

namespace support_detail
{
template <typename T>
T* ProduceAt(const char* file, int64_t local)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(file, local);
    return static_cast<T*>(Object::Produce(TypeOf<T>(), id, kMemBaseObject, kCreateObjectDefault));
}
template <>
SceneProbe* ProduceAt<SceneProbe>(const char* file, int64_t local)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(file, local);
    return static_cast<SceneProbe*>(Object::Produce(&TypeStorage::MeshFilter, id, kMemBaseObject, kCreateObjectDefault));
}
template <>
SceneTestMesh* ProduceAt<SceneTestMesh>(const char* file, int64_t local)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(file, local);
    return static_cast<SceneTestMesh*>(Object::Produce(&TypeStorage::Mesh, id, kMemBaseObject, kCreateObjectDefault));
}
template <>
SceneTestRenderSettings* ProduceAt<SceneTestRenderSettings>(const char* file, int64_t local)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(file, local);
    return static_cast<SceneTestRenderSettings*>(
        Object::Produce(&TypeStorage::RenderSettings, id, kMemBaseObject, kCreateObjectDefault));
}
} // namespace support_detail

void WriteLevel(const char* fileName, const char* rootName, int renderSettings, const char* diskName)
{
    using support_detail::ProduceAt;
    // No scene may take these roots while they are built.
    const TransformSceneHooks saved = GetTransformSceneHooks();
    SetTransformSceneHooks(nullptr);
    GameObject* root = ProduceAt<GameObject>(fileName, 1);
    root->Reset();
    root->SetName(rootName);
    root->SetSelfActive(true);
    Transform* rootT = ProduceAt<Transform>(fileName, 2);
    root->AddComponentInternal(rootT);
    SceneProbe* probe = ProduceAt<SceneProbe>(fileName, 3);
    root->AddComponentInternal(probe);
    GameObject* child = ProduceAt<GameObject>(fileName, 4);
    child->Reset();
    child->SetName((std::string(rootName) + " child").c_str());
    child->SetSelfActive(true);
    Transform* childT = ProduceAt<Transform>(fileName, 5);
    child->AddComponentInternal(childT);
    childT->SetParent(rootT, LocalValuesStay);
    SceneTestMesh* mesh = ProduceAt<SceneTestMesh>(fileName, 6);
    mesh->SetName((std::string(rootName) + " mesh").c_str());
    mesh->value = 6;
    BuildSettings* settings = ProduceAt<BuildSettings>(fileName, 7);
    std::vector<Object*> extra = {mesh, settings};

    SerializedFileWriter writer;
    writer.SetStreamPathName(fileName);
    writer.AddObject(1, *root);
    writer.AddObject(2, *rootT);
    writer.AddObject(3, *probe);
    writer.AddObject(4, *child);
    writer.AddObject(5, *childT);
    writer.AddObject(6, *mesh);
    writer.AddObject(7, *settings);
    for (int i = 0; i < renderSettings; ++i)
    {
        SceneTestRenderSettings* r = ProduceAt<SceneTestRenderSettings>(fileName, 8 + i);
        writer.AddObject(8 + i, *r);
        extra.push_back(r);
    }
    EXPECT_TRUE(writer.WriteToFile((DataFolder() + "/" + (diskName ? diskName : fileName)).c_str()));
    DestroyObjectImmediate(root, true);
    for (Object* o : extra)
        DestroyObjectImmediate(o, true);
    SetTransformSceneHooks(&saved);
    GetPersistentManager().UnloadStream(fileName);
}

void WriteSharedAssets(const char* fileName, bool withPreload)
{
    using support_detail::ProduceAt;
    SerializedFileWriter writer;
    writer.SetStreamPathName(fileName);
    std::vector<Object*> made;
    if (withPreload)
    {
        PreloadData* data = ProduceAt<PreloadData>(fileName, 1);
        data->m_Assets.push_back(PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(fileName, 2)));
        writer.AddObject(1, *data);
        made.push_back(data);
    }
    else
    {
        SceneTestMesh* first = ProduceAt<SceneTestMesh>(fileName, 1);
        first->SetName("shared first");
        writer.AddObject(1, *first);
        made.push_back(first);
    }
    SceneTestMesh* mesh = ProduceAt<SceneTestMesh>(fileName, 2);
    mesh->SetName("preloaded mesh");
    mesh->value = 2;
    writer.AddObject(2, *mesh);
    made.push_back(mesh);
    EXPECT_TRUE(writer.WriteToFile((DataFolder() + "/" + fileName).c_str()));
    for (Object* o : made)
        DestroyObjectImmediate(o, true);
    GetPersistentManager().UnloadStream(fileName);
}

void WriteChainLevel(const char* fileName, int count, ChainLayout layout)
{
    WriteChainLevel(fileName, count, layout, nullptr);
}

void WriteChainLevel(const char* fileName, int count, ChainLayout layout, void (*edit)(ChainLinks&))
{
    using support_detail::ProduceAt;
    const TransformSceneHooks saved = GetTransformSceneHooks();
    SetTransformSceneHooks(nullptr);
    // Object k (0: game object, 1: Transform, 2: probe) of node i.
    auto local = [count, layout](int i, int k) -> int64_t {
        switch (layout)
        {
            case ChainLayout::kComponentsBeside:
                return int64_t(i) * 3 + k + 1;
            case ChainLayout::kComponentsAfterAll:
                return int64_t(k) * count + i + 1;
            case ChainLayout::kComponentsBeforeAll:
                break;
        }
        return int64_t(2 - k) * count + i + 1;
    };
    std::vector<GameObject*> nodes;
    std::vector<std::pair<int64_t, Object*>> objects;
    for (int i = 0; i < count; ++i)
    {
        GameObject* go = ProduceAt<GameObject>(fileName, local(i, 0));
        go->Reset();
        go->SetName(("node " + std::to_string(i)).c_str());
        go->SetSelfActive(true);
        Transform* t = ProduceAt<Transform>(fileName, local(i, 1));
        go->AddComponentInternal(t);
        SceneProbe* probe = ProduceAt<SceneProbe>(fileName, local(i, 2));
        go->AddComponentInternal(probe);
        if (i % 7 != 0)
            t->SetParent(nodes.back()->QueryTransform(), LocalValuesStay);
        t->SetLocalPosition(Vector3f(float(i), 0.5f, -float(i)));
        nodes.push_back(go);
        objects.emplace_back(local(i, 0), go);
        objects.emplace_back(local(i, 1), t);
        objects.emplace_back(local(i, 2), probe);
    }
    // The links as made, to put back: the objects are destroyed through them after writing.
    ChainLinks links;
    std::vector<std::pair<Transform*, Transform::TransformList>> made;
    std::vector<GameObject::Container> lists;
    for (GameObject* go : nodes)
    {
        links.transforms.push_back(go->QueryTransform());
        links.probes.push_back(&go->GetComponentAtIndex(1));
        links.gameObjects.push_back(go);
        made.emplace_back(go->QueryTransform()->m_Father, go->QueryTransform()->m_Children);
        lists.push_back(go->GetComponentContainer());
    }
    if (edit != nullptr)
        edit(links);
    // The file's table is in ascending identifier order.
    std::sort(objects.begin(), objects.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    SerializedFileWriter writer;
    writer.SetStreamPathName(fileName);
    for (const auto& entry : objects)
        writer.AddObject(entry.first, *entry.second);
    EXPECT_TRUE(writer.WriteToFile((DataFolder() + "/" + fileName).c_str()));
    for (size_t i = 0; i < made.size(); ++i)
    {
        links.transforms[i]->m_Father = made[i].first;
        links.transforms[i]->m_Children = made[i].second;
        links.transforms[i]->SetGameObjectInternal(nodes[i]);
        links.probes[i]->SetGameObjectInternal(nodes[i]);
        nodes[i]->GetComponentContainerInternal() = lists[i];
    }
    for (int i = count - 1; i >= 0; --i)
        if (i % 7 == 0)
            DestroyObjectImmediate(nodes[size_t(i)], true);
    SetTransformSceneHooks(&saved);
    GetPersistentManager().UnloadStream(fileName);
}

void SwapTransformBodies(ChainLinks& l, size_t a, size_t b)
{
    Transform* ta = l.transforms[a];
    Transform* tb = l.transforms[b];
    if (ta == tb)
        return;
    auto other = [&](Transform* t) { return t == ta ? tb : t == tb ? ta : t; };
    GameObject* goA = ta->GetGameObjectPtr();
    Transform* fatherA = ta->m_Father;
    Transform::TransformList childrenA = ta->m_Children;
    ta->SetGameObjectInternal(tb->GetGameObjectPtr());
    ta->m_Father = other(tb->m_Father);
    ta->m_Children = tb->m_Children;
    tb->SetGameObjectInternal(goA);
    tb->m_Father = other(fatherA);
    tb->m_Children = childrenA;
    for (Transform*& c : ta->m_Children)
        c = other(c);
    for (Transform*& c : tb->m_Children)
        c = other(c);
}
void SetBuildScenes(const std::vector<std::string>& scenes)
{
    BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr)
    {
        settings = static_cast<BuildSettings*>(Object::Produce(TypeOf<BuildSettings>(), 0, kMemBaseObject, 0));
        SetManagerPtr(kBuildSettingsSlot, settings);
    }
    settings->scenes.clear();
    for (const std::string& s : scenes)
        settings->scenes.push_back(core::string(s.c_str()));
}

int CountObjectsNamed(const char* name)
{
    ObjectArray all(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Object>(), all, false);
    int n = 0;
    for (Object* o : all)
        n += std::string(o->GetName()) == name;
    return n;
}

std::vector<Logged>& Log()
{
    static std::vector<Logged> entries;
    return entries;
}

std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

void ClearLog()
{
    std::lock_guard<std::mutex> lock(LogMutex());
    Log().clear();
}

int CountLogged(const std::string& text)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    int n = 0;
    for (const Logged& e : Log())
        n += e.message.find(text) != std::string::npos;
    return n;
}

namespace support_detail
{
void RecordLevelMessage(void* receiver, int, MessageData& data)
{
    SceneProbe& probe = *static_cast<SceneProbe*>(receiver);
    LevelMessages().emplace_back(int(data.intValue), probe.GetGameObjectPtr() ? probe.GetGameObjectPtr()->GetName() : "");
}

void RecordLog(const LogEntry& entry, LogType, bool)
{
    // The loading thread logs too.
    std::lock_guard<std::mutex> lock(LogMutex());
    Log().push_back({entry.message.c_str(), entry.mode});
}

} // namespace support_detail

void StartSceneWorld()
{
    using namespace support_detail;
    static bool started = false;
    if (started)
        return;
    started = true;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    InitializeObjectModelRuntime();
    SetTransformClassImplementations();
    SetTestImplementation<SceneTestRenderSettings>(TypeStorage::RenderSettings);
    SetTestImplementation<SceneProbe>(TypeStorage::MeshFilter);
    SetTestImplementation<SceneTestMesh>(TypeStorage::Mesh);
    BuildSettings::RegisterClassImplementation();
    RegisterPreloadDataClass();
    RegisterRuntimeInitializeOnLoadManagerClass();
    RegisterAssetBundleClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    ResolveManagerTypes();
    managed::Initialize("Quarn Domain");
    QuarnEngine::RegisterQuarnEngineApiClasses();
    managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterTestClasses);
    ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
    SetScriptingClassForRuntimeType(TypeStorage::GameObject.GetRuntimeTypeIndex(),
                                    QuarnEngine::RegisterGameObjectClass());
    RegisterSceneBindings();
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(&TypeStorage::MeshFilter, Messages::kOnLevelWasLoaded, RecordLevelMessage,
                                    Messages::kOnLevelWasLoaded.parameterType);
    handler.ResolveCallbacks();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    InstallTransformTransfers();
    InstallGameObjectTransfers();
    CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    GetPersistentManager().AddSearchRoot(DataFolder().c_str());
    CreateAssetBundleManager();
    EngineCallbacks::Get().logEntry().Register(&RecordLog);
}

namespace support_detail
{
class SceneEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { StartSceneWorld(); }
    void TearDown() override
    {
        EngineCallbacks::Get().logEntry().Unregister(&RecordLog);
        DestroyPreloadManager();
        CleanupRuntimeInitializeOnLoadManagerClass();
        for (const char* f : {"level0", "level1", "sharedassets0.assets", "sharedassets1.assets", "level3",
                              "forest-level", "scenes.archive"})
            unlink((DataFolder() + "/" + f).c_str());
        rmdir(DataFolder().c_str());
        UninstallGameObjectTransfers();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SceneEnvironment);
} // namespace support_detail
} // namespace scenetest

void SceneTest::StepPreload()
{
    GetPreloadManager().RunMainThreadStep();
    Thread::Sleep(0.0005);
}

void SceneTest::SetUp()
{
    scenetest::ClearLog();
    scenetest::LevelMessages().clear();
    CreateRuntimeSceneManager();
}

void SceneTest::TearDown()
{
    if (GetPreloadManagerPtr() != nullptr)
        GetPreloadManager().WaitForAll();
    // Everything still in a scene goes with it.
    RuntimeSceneManager& m = M();
    dynamic_array<Scene*> scenes(m.GetScenes());
    scenes.push_back(m.GetDontDestroyOnLoadScene());
    for (Scene* scene : scenes)
        while (scene->GetRootCount() != 0)
        {
            Transform* root = scene->GetRoots()[scene->GetRootCount() - 1];
            DestroyObjectImmediate(root->GetGameObjectPtr(), true);
        }
    for (int slot = 24; slot < 28; ++slot)
        SetManagerPtr(slot, nullptr);
    for (Scene* scene : scenes)
        for (int slot = 24; slot < 28; ++slot)
            if (Object* o = FindObjectInInstanceIDMap(scene->GetManagerID(slot)))
                DestroyObjectImmediate(o, true);
    DestroyRuntimeSceneManager();
}

GameObject* SceneTest::MakeGO(const char* name, GameObject* parent)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), 0, kMemBaseObject, 0));
    go->AddComponentInternal(t);
    if (parent != nullptr)
        t->SetParent(parent->QueryTransform(), LocalValuesStay);
    t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return go;
}
