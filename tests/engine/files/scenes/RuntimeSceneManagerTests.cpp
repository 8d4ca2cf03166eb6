#include <algorithm>
#include <string>
#include <vector>
#include "engine/files/scenes/LevelGameManagers.h"
#include "engine/core/log/Log.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/files/scenes/SceneTestSupport.h"

namespace scenemanagertest
{
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}
void OnUnloaded(int32_t handle)
{
    Events().push_back("unloaded " + std::to_string(handle));
}
void OnActiveChanged(Scene* previous, Scene* next)
{
    Events().push_back("active " + std::to_string(previous ? previous->GetHandle() : 0) + " " +
                       std::to_string(next ? next->GetHandle() : 0));
}
struct EventScope
{
    EventScope()
    {
        Events().clear();
        GetSceneEvents().sceneUnloaded.Register(&OnUnloaded);
        GetSceneEvents().activeSceneChanged.Register(&OnActiveChanged);
    }
    ~EventScope()
    {
        GetSceneEvents().sceneUnloaded.Unregister(&OnUnloaded);
        GetSceneEvents().activeSceneChanged.Unregister(&OnActiveChanged);
    }
};
} // namespace scenemanagertest

TEST_F(SceneTest, RecordsHandlesAndLookups)
{
    Scene* dd = M().GetDontDestroyOnLoadScene();
    EXPECT_EQ(dd->GetPath(), "DontDestroyOnLoad");
    EXPECT_EQ(dd->GetBuildIndex(), -1);
    EXPECT_EQ(dd->GetLoadingState(), Scene::kLoaded);
    EXPECT_EQ(dd->GetMemoryLabel(), kMemSceneManager);

    Scene* a = M().CreateScene("Level1");
    Scene* b = M().CreateScene("Scenes/Level1");
    EXPECT_LT(b->GetHandle(), a->GetHandle());
    EXPECT_LT(a->GetHandle(), 0);
    Scene* x = Scene::Create(kMemSceneLoad);
    Scene* y = Scene::Create(kMemSceneLoad);
    EXPECT_EQ(y->GetHandle(), x->GetHandle() - 2); // run-time ids count down by two
    EXPECT_EQ(x->GetMemoryLabel(), kMemSceneLoad);
    x->Release();
    y->Release();
    EXPECT_EQ(M().GetSceneByHandle(a->GetHandle()), a);
    EXPECT_EQ(M().GetSceneByHandle(dd->GetHandle()), dd);
    EXPECT_EQ(M().GetSceneByHandle(12345), nullptr);

    // A plain name compares last components, ignoring case; a name with a folder the whole name.
    EXPECT_EQ(M().GetSceneByName("level1"), a);
    EXPECT_EQ(M().GetSceneByName("scenes/LEVEL1"), b);
    EXPECT_EQ(M().GetSceneByName("Other/Level1"), nullptr);

    a->SetPath("Assets/Scenes/Level1.quarn");
    EXPECT_EQ(a->GetName(), "Level1");
    EXPECT_EQ(M().GetSceneByPath("Assets/Scenes/Level1.quarn"), a);
    EXPECT_EQ(M().GetSceneByPath("assets/scenes/level1.quarn"), nullptr); // exact
    a->SetBuildIndex(3);
    EXPECT_EQ(M().GetSceneByBuildIndex(3), a);
    EXPECT_EQ(M().GetSceneByBuildIndex(4), nullptr);
}

TEST_F(SceneTest, ActiveSceneAndActivationStack)
{
    scenemanagertest::EventScope events;
    EXPECT_EQ(M().GetActiveScene(), nullptr);
    Scene* a = M().CreateScene("a");
    Scene* loading = M().CreateScene("loading");
    loading->SetLoadingState(Scene::kLoading);
    M().PushActivation(loading);
    EXPECT_EQ(M().GetActiveScene(), loading); // none active: the top of the stack

    EXPECT_FALSE(M().SetActiveScene(loading)); // not loaded
    EXPECT_TRUE(M().SetActiveScene(a));
    EXPECT_FALSE(M().SetActiveScene(a)); // already active
    EXPECT_EQ(M().GetActiveScene(), a);
    EXPECT_EQ(scenemanagertest::Events(),
              std::vector<std::string>({"active 0 " + std::to_string(a->GetHandle())}));

    // A completed load pops the stack and is loaded; the active scene stays.
    loading->Retain();
    M().AddToLoadingList(loading);
    loading->Release();
    M().SceneLoaded(loading, 1);
    EXPECT_EQ(loading->GetLoadingState(), Scene::kLoaded);
    EXPECT_TRUE(M().GetLoadingScenes().empty());
    EXPECT_EQ(M().GetActivationTop(), nullptr);
    EXPECT_EQ(M().GetActiveScene(), a);
}

TEST_F(SceneTest, CanUnloadRules)
{
    Scene* only = M().CreateScene("only");
    only->SetPath("Assets/only.quarn");
    only->SetBuildIndex(2);
    Scene* loading = M().CreateScene("loading");
    loading->SetLoadingState(Scene::kLoading);

    EXPECT_FALSE(M().CanUnload(loading));
    EXPECT_FALSE(M().CanUnload(M().GetDontDestroyOnLoadScene())); // not in the list
    EXPECT_FALSE(M().CanUnload(only));
    EXPECT_EQ(scenetest::CountLogged("Unloading the last loaded scene Assets/only.quarn(build index: 2), is not "
                                     "supported. Please use SceneManager.LoadScene()/EditorSceneManager.OpenScene() "
                                     "to switch to another scene."),
              1);
    EXPECT_EQ(scenetest::Log().back().mode & kLogModeWarning, kLogModeWarning);
    EXPECT_FALSE(M().UnloadSceneImmediately(only));
    EXPECT_EQ(only->GetLoadingState(), Scene::kLoaded);

    loading->SetLoadingState(Scene::kNotLoaded);
    EXPECT_TRUE(M().CanUnload(loading));
    loading->SetLoadingState(Scene::kUnloading);
    EXPECT_FALSE(M().CanUnload(loading));
}

TEST_F(SceneTest, UnloadingTheActiveSceneActivatesTheNextFirst)
{
    Scene* a = M().CreateScene("a");
    Scene* b = M().CreateScene("b");
    Scene* c = M().CreateScene("c");
    M().SetActiveScene(b);
    GameObject* go = MakeGO("in b");
    const int32_t goID = go->GetInstanceID();
    EXPECT_EQ(b->GetRootCount(), 1u);
    const int32_t bHandle = b->GetHandle();
    const int32_t managerID = b->GetManagerID(25);
    EXPECT_TRUE(Alive(managerID));

    scenemanagertest::EventScope events;
    EXPECT_TRUE(M().UnloadSceneImmediately(b));
    EXPECT_EQ(scenemanagertest::Events(),
              std::vector<std::string>({"active " + std::to_string(bHandle) + " " + std::to_string(a->GetHandle()),
                                        "unloaded " + std::to_string(bHandle)}));
    EXPECT_FALSE(Alive(goID));
    EXPECT_FALSE(Alive(managerID));
    EXPECT_EQ(M().GetActiveScene(), a);
    EXPECT_EQ(M().GetSceneCount(), 2u);
    EXPECT_EQ(M().GetSceneAt(0), a);
    EXPECT_EQ(M().GetSceneAt(1), c); // order kept
}

TEST_F(SceneTest, RootsFollowTheHooksAndDontDestroyOnLoad)
{
    Scene* a = M().CreateAndActivateEmptyScene();
    GameObject* root = MakeGO("root");
    GameObject* child = MakeGO("child", root);
    EXPECT_EQ(a->GetRootCount(), 1u);
    EXPECT_EQ(root->QueryTransform()->GetScene(), static_cast<SceneHandle>(a));

    // A child is refused; a component of a root moves the whole root.
    EXPECT_FALSE(M().DontDestroyOnLoad(child));
    EXPECT_EQ(scenetest::CountLogged(
                  "DontDestroyOnLoad only work for root GameObjects or components on root GameObjects."),
              1);
    EXPECT_TRUE(M().DontDestroyOnLoad(root->QueryTransform()));
    Scene* dd = M().GetDontDestroyOnLoadScene();
    EXPECT_EQ(a->GetRootCount(), 0u);
    EXPECT_EQ(dd->GetRootCount(), 1u);
    EXPECT_EQ(root->QueryTransform()->GetScene(), static_cast<SceneHandle>(dd));

    dynamic_array<int32_t> kept(kMemTempAlloc);
    M().CollectDontDestroyOnLoadObjects(kept);
    std::vector<int32_t> expected = {root->GetInstanceID(), root->QueryTransform()->GetInstanceID(),
                                     child->GetInstanceID(), child->QueryTransform()->GetInstanceID()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<int32_t>(kept.begin(), kept.end()), expected);

    // A destroyed root leaves its list.
    DestroyObjectImmediate(root, true);
    EXPECT_EQ(dd->GetRootCount(), 0u);
}

// Removals punch holes that are compacted once they outnumber the roots: the positions the
// index keeps must follow, so later removals still find their roots and the order holds.
TEST_F(SceneTest, RootOrderHoldsAcrossRemovalsAndCompaction)
{
    Scene* a = M().CreateAndActivateEmptyScene();
    std::vector<GameObject*> roots;
    for (int i = 0; i < 40; ++i)
        roots.push_back(MakeGO(("r" + std::to_string(i)).c_str()));
    std::vector<Transform*> expected;
    for (int i = 0; i < 40; ++i)
        if (i % 4 != 1)
            DestroyObjectImmediate(roots[size_t(i)], true);
        else
            expected.push_back(roots[size_t(i)]->QueryTransform());
    ASSERT_EQ(a->GetRootCount(), 10u);
    const dynamic_array<Transform*>& after = a->GetRoots();
    EXPECT_EQ(std::vector<Transform*>(after.begin(), after.end()), expected);
    for (size_t i = expected.size(); i-- > 0;)
        if (i % 2 == 0)
        {
            DestroyObjectImmediate(expected[i]->GetGameObjectPtr(), true);
            expected.erase(expected.begin() + std::ptrdiff_t(i));
        }
    const dynamic_array<Transform*>& last = a->GetRoots();
    EXPECT_EQ(std::vector<Transform*>(last.begin(), last.end()), expected);
    for (Transform* t : expected)
        DestroyObjectImmediate(t->GetGameObjectPtr(), true);
    EXPECT_EQ(a->GetRootCount(), 0u);
}

TEST_F(SceneTest, MergeMovesRootsAndUnloadsTheSource)
{
    Scene* a = M().CreateScene("a");
    Scene* b = M().CreateScene("b");
    M().SetActiveScene(a);
    GameObject* one = MakeGO("one");
    GameObject* two = MakeGO("two");
    M().SetActiveScene(b);
    GameObject* three = MakeGO("three");
    M().MergeScenes(a, b);
    ASSERT_EQ(b->GetRootCount(), 3u);
    EXPECT_EQ(b->GetRoots()[0], three->QueryTransform());
    EXPECT_EQ(b->GetRoots()[1], one->QueryTransform());
    EXPECT_EQ(b->GetRoots()[2], two->QueryTransform());
    EXPECT_EQ(one->QueryTransform()->GetScene(), static_cast<SceneHandle>(b));
    EXPECT_EQ(M().GetSceneCount(), 1u);
    EXPECT_TRUE(Alive(one->GetInstanceID()));
}

TEST_F(SceneTest, UnloadAllLoadedScenesKeepsLoadingScenes)
{
    Scene* a = M().CreateAndActivateEmptyScene();
    GameObject* go = MakeGO("go");
    Scene* loading = M().CreateScene("loading");
    loading->SetLoadingState(Scene::kLoading);
    const int32_t manager = a->GetManagerID(25);
    scenemanagertest::EventScope events;
    M().UnloadAllLoadedScenes();
    EXPECT_EQ(scenemanagertest::Events(), std::vector<std::string>({"unloaded " + std::to_string(a->GetHandle())}));
    EXPECT_EQ(M().GetSceneCount(), 1u);
    EXPECT_EQ(M().GetSceneAt(0), loading);
    EXPECT_EQ(M().GetActiveScene(), nullptr);
    EXPECT_FALSE(Alive(manager));
    // The roots are detached, not destroyed (the world's destruction takes them).
    EXPECT_TRUE(Alive(go->GetInstanceID()));
    EXPECT_FALSE(go->QueryTransform()->IsInSceneRootList());
    DestroyObjectImmediate(go, true);
}

// Every scene that is not loading goes with the world, also one whose unload is queued but not
// yet carried out (that operation later finds no scene): its event, its managers and its roots.
TEST_F(SceneTest, UnloadAllLoadedScenesTakesEveryStateButLoading)
{
    struct Row
    {
        int32_t state;
        bool unloadedEvent; // the scene's unloaded event and its managers destroyed
        bool kept;
    } rows[] = {
        {Scene::kLoaded, true, false},
        {Scene::kUnloading, true, false},
        {Scene::kNotLoaded, false, false},
        {Scene::kLoading, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.state);
        Scene* other = M().CreateAndActivateEmptyScene();
        Scene* scene = M().CreateScene("row");
        M().SetActiveScene(scene);
        GameObject* go = MakeGO("row root");
        M().SetActiveScene(other);
        scene->SetLoadingState(row.state);
        const int32_t handle = scene->GetHandle();
        const int32_t manager = scene->GetManagerID(25);
        ASSERT_TRUE(Alive(manager));
        scenemanagertest::EventScope events;
        M().UnloadAllLoadedScenes();
        const std::vector<std::string>& seen = scenemanagertest::Events();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "unloaded " + std::to_string(handle)), row.unloadedEvent ? 1 : 0);
        EXPECT_EQ(Alive(manager), !row.unloadedEvent);
        EXPECT_EQ(M().GetSceneCount(), row.kept ? 1u : 0u);
        if (row.unloadedEvent)
        {
            EXPECT_FALSE(go->QueryTransform()->IsInSceneRootList());
        }
        DestroyObjectImmediate(go, true);
        if (Object* left = FindObjectInInstanceIDMap(manager))
        {
            DestroyObjectImmediate(left, true);
        }
        if (row.kept)
        {
            scene->SetLoadingState(Scene::kNotLoaded);
            M().RemoveScene(scene);
        }
    }
}

// A handler of the unloaded event that unloads another scene: the scenes are already going, so
// every scene's event comes once, none is skipped or announced again.
TEST_F(SceneTest, UnloadAllLoadedScenesSurvivesHandlersThatUnloadScenes)
{
    struct Row
    {
        size_t trigger; // the scene whose event unloads `victim`
        size_t victim;
    } rows[] = {{0, 1}, {0, 2}, {1, 0}, {2, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.trigger) + " unloads " + std::to_string(row.victim));
        static Scene* victim;
        static int32_t triggerHandle;
        Scene* scenes[3] = {M().CreateScene("a"), M().CreateScene("b"), M().CreateScene("c")};
        M().SetActiveScene(scenes[0]);
        victim = scenes[row.victim];
        triggerHandle = scenes[row.trigger]->GetHandle();
        int32_t handles[3];
        for (int i = 0; i < 3; ++i)
            handles[i] = scenes[i]->GetHandle();
        auto handler = [](int32_t handle) {
            if (handle == triggerHandle && victim != nullptr)
            {
                Scene* going = victim;
                victim = nullptr;
                GetRuntimeSceneManager().UnloadSceneImmediately(going);
            }
        };
        scenemanagertest::EventScope events;
        GetSceneEvents().sceneUnloaded.Register(+handler);
        M().UnloadAllLoadedScenes();
        GetSceneEvents().sceneUnloaded.Unregister(+handler);
        const std::vector<std::string>& seen = scenemanagertest::Events();
        for (int32_t handle : handles)
        {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), "unloaded " + std::to_string(handle)), 1) << handle;
        }
        EXPECT_EQ(M().GetSceneCount(), 0u);
    }
}

TEST_F(SceneTest, ResolveFailureTexts)
{
    struct Case
    {
        const char* name;
        int32_t index;
        const char* text;
    } cases[] = {
        {"x", 4, "Scene with build index: 4 couldn't be loaded because it has not been added to the build settings.\n"
                 "To add a scene to the build settings use the menu File->Build Settings..."},
        {"Nowhere", -1, "Scene 'Nowhere' couldn't be loaded because it has not been added to the build settings or "
                        "the AssetBundle has not been loaded.\nTo add a scene to the build settings use the menu "
                        "File->Build Settings..."},
        {"", -1, "Cannot load scene: Invalid scene name (empty string) and invalid build index -1"},
    };
    for (const Case& c : cases)
    {
        scenetest::ClearLog();
        core::string path(kMemString), level(kMemString), shared(kMemString);
        int32_t index = 0;
        EXPECT_FALSE(RuntimeSceneManager::ResolveSceneFiles(c.name, c.index, path, level, shared, index));
        RuntimeSceneManager::LogResolveFailure(c.name, c.index);
        ASSERT_EQ(scenetest::Log().size(), 1u);
        EXPECT_EQ(scenetest::Log()[0].message, c.text);
    }
}

TEST_F(SceneTest, AssignLevelGameManagers)
{
    Scene* scene = M().CreateScene("s");
    // Only RenderSettings can be produced here: the other three slots stay empty.
    EXPECT_EQ(scene->GetManagerID(24), 0);
    EXPECT_EQ(scene->GetManagerID(26), 0);
    Object* made = FindObjectInInstanceIDMap(scene->GetManagerID(25));
    ASSERT_NE(made, nullptr);
    SceneTestRenderSettings& defaults = *static_cast<SceneTestRenderSettings*>(made);
    EXPECT_EQ(defaults.resets, 1);
    EXPECT_EQ(defaults.postLoadMode, 0);
    EXPECT_EQ(defaults.m_Name, "RenderSettings");

    // Two loaded ones: the first is taken, the second reported once.
    Object* first = Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, 0);
    Object* second = Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, 0);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*first);
    queue.Add(*second);
    scenetest::ClearLog();
    const int32_t oldDefault = scene->GetManagerID(25);
    AssignLevelGameManagers(*scene, queue);
    EXPECT_EQ(scene->GetManagerID(25), first->GetInstanceID());
    EXPECT_EQ(scenetest::CountLogged("Multiple managers are loaded of type: RenderSettings"), 1);
    DestroyObjectImmediate(second, true);
    DestroyObjectImmediate(FindObjectInInstanceIDMap(oldDefault), true);
}

TEST_F(SceneTest, SceneRecordOperations)
{
    // Created under the label it is initialised with: the record is freed under that label.
    Scene* record = Scene::Create(kMemSceneManager);
    const uint8_t guid[16] = {1, 2, 3};
    SceneRecordInit(*record, -42, kMemSceneManager, "Assets/Levels/Cave.quarn", "Cave name", guid, 6);
    EXPECT_EQ(record->GetHandle(), -42);
    EXPECT_EQ(record->GetMemoryLabel(), kMemSceneManager);
    EXPECT_EQ(record->GetName(), "Cave name");
    EXPECT_EQ(record->m_GUID[2], 3);
    EXPECT_EQ(record->GetBuildIndex(), 6);
    EXPECT_EQ(record->GetRefCount(), 1);
    EXPECT_EQ(SceneRootCount(*record), 0u);

    struct Case
    {
        const char* text;
        bool matches;
    } cases[] = {
        {"Cave.quarn", true},                // no '/': the last path component, exactly
        {"cave.quarn", false},               // exact bytes
        {"Cave", false},                     // not the whole component
        {"Assets/Levels/Cave.quarn", true},  // with '/': the whole path
        {"Levels/Cave.quarn", false},
    };
    for (const Case& c : cases)
    {
        const SceneLookupKey key = MakeSceneLookupKey(c.text);
        EXPECT_EQ(SceneMatchesKey(key, *record), c.matches) << c.text;
    }
    EXPECT_EQ(MakeSceneLookupKey("a/b/c").name, "c");
    EXPECT_EQ(MakeSceneLookupKey("a/b/c").path, "a/b/c");
    record->Release();
}
