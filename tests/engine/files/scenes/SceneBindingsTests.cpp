#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/SceneBindings.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/SceneManager.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/files/scenes/SceneTestSupport.h"

namespace scenebindingtest
{
namespace b = scenebindings;
typedef managed::List<managed::Ref<QuarnEngine::GameObject>> GameObjectList;

std::string Text(ScriptingStringPtr s)
{
    return s != nullptr ? std::string(ScriptingStringToCoreString(s).c_str()) : std::string("<null>");
}

// The class of the managed exception a call raised ("" when none), and its message.
template <typename F>
std::string Raised(F&& f, std::string* message = nullptr)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        if (message != nullptr && t.exception->m_Message)
            *message = Text(t.exception->m_Message.Get());
        return t.exception->GetClass()->name;
    }
    return "";
}

QuarnEngine::Scene Value(::Scene* scene)
{
    QuarnEngine::Scene v;
    v.m_Handle = scene != nullptr ? scene->GetHandle() : 0;
    return v;
}

TEST_F(SceneTest, BindingsAreRegisteredByName)
{
    const char* names[] = {
        "Scene::IsValidInternal", "Scene::GetPathInternal", "Scene::GetNameInternal", "Scene::GetGUIDInternal",
        "Scene::GetIsLoadedInternal", "Scene::GetLoadingStateInternal", "Scene::GetIsDirtyInternal",
        "Scene::GetBuildIndexInternal", "Scene::GetRootCountInternal", "Scene::GetRootGameObjectsInternal",
        "SceneManager::get_sceneCount", "SceneManager::get_sceneCountInBuildSettings",
        "SceneManager::INTERNAL_CALL_GetActiveScene", "SceneManager::INTERNAL_CALL_SetActiveScene",
        "SceneManager::INTERNAL_CALL_GetSceneByPath", "SceneManager::INTERNAL_CALL_GetSceneByName",
        "SceneManager::INTERNAL_CALL_GetSceneByBuildIndex", "SceneManager::INTERNAL_CALL_GetSceneAt",
        "SceneManager::LoadSceneAsyncNameIndexInternal", "SceneManager::INTERNAL_CALL_CreateScene",
        "SceneManager::INTERNAL_CALL_UnloadSceneAsyncInternal", "SceneManager::UnloadSceneNameIndexInternal",
        "SceneManager::INTERNAL_CALL_MergeScenes", "SceneManager::INTERNAL_CALL_MoveGameObjectToScene"};
    EXPECT_EQ(sizeof(names) / sizeof(names[0]), 24u);
    for (const char* name : names)
        EXPECT_NE(managed::FindInternalCall((std::string("QuarnEngine.SceneManagement.") + name).c_str()), nullptr)
            << name;
    EXPECT_EQ(managed::FindInternalCall("QuarnEngine.SceneManagement.Scene::GetIsLoadedInternal"),
              reinterpret_cast<const void*>(&b::GetIsLoadedInternal));
}

TEST_F(SceneTest, SceneQueriesWithAndWithoutARecord)
{
    EXPECT_FALSE(b::IsValidInternal(0));
    EXPECT_FALSE(b::IsValidInternal(987654));
    EXPECT_EQ(Text(b::GetPathInternal(0)), "<null>");
    EXPECT_EQ(Text(b::GetNameInternal(0)), "<null>");
    EXPECT_EQ(Text(b::GetGUIDInternal(0)), std::string(32, '0'));
    EXPECT_FALSE(b::GetIsLoadedInternal(0));
    EXPECT_EQ(b::GetLoadingStateInternal(0), 0);
    EXPECT_EQ(b::GetBuildIndexInternal(0), -1);
    EXPECT_EQ(b::GetRootCountInternal(0), 0);

    ::Scene* scene = M().CreateAndActivateEmptyScene();
    scene->SetPath("Assets/Levels/Castle.quarn");
    scene->SetBuildIndex(4);
    MakeGO("a");
    const int32_t h = scene->GetHandle();
    EXPECT_TRUE(b::IsValidInternal(h));
    EXPECT_EQ(Text(b::GetPathInternal(h)), "Assets/Levels/Castle.quarn");
    EXPECT_EQ(Text(b::GetNameInternal(h)), "Castle");
    EXPECT_TRUE(b::GetIsLoadedInternal(h));
    EXPECT_EQ(b::GetLoadingStateInternal(h), 2);
    EXPECT_FALSE(b::GetIsDirtyInternal(h));
    EXPECT_EQ(b::GetBuildIndexInternal(h), 4);
    EXPECT_EQ(b::GetRootCountInternal(h), 1);
    EXPECT_EQ(b::get_sceneCount(), 1);
    QuarnEngine::Scene active;
    b::INTERNAL_CALL_GetActiveScene(&active);
    EXPECT_EQ(active.m_Handle, h);
}

TEST_F(SceneTest, RootGameObjectsReplaceAShortArray)
{
    ::Scene* scene = M().CreateAndActivateEmptyScene();
    GameObject* one = MakeGO("one");
    GameObject* two = MakeGO("two");
    GameObject* three = MakeGO("three");
    managed::Ref<GameObjectList> list = managed::New<GameObjectList>();
    list->Add(managed::Ref<QuarnEngine::GameObject>()); // capacity 4 is enough
    const int32_t version = list->Version();
    b::GetRootGameObjectsInternal(scene->GetHandle(), list.Get());
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Version(), version + 1);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(list->Get(0).Get()), one);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(list->Get(2).Get()), three);

    // Five roots do not fit into the four items: the array is replaced by one of five.
    MakeGO("four");
    MakeGO("five");
    b::GetRootGameObjectsInternal(scene->GetHandle(), list.Get());
    EXPECT_EQ(list->Count(), 5);
    EXPECT_EQ(list->Capacity(), 5);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(list->Get(1).Get()), two);
}

TEST_F(SceneTest, SceneManagerCallErrors)
{
    scenetest::SetBuildScenes({"Assets/A.quarn", "Assets/B.quarn"});
    ::Scene* a = M().CreateAndActivateEmptyScene();
    a->SetName("A");
    std::string message;

    QuarnEngine::Scene none;
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_SetActiveScene(&none); }, &message), "ArgumentException");
    EXPECT_EQ(message, "SceneManager.SetActiveScene failed; invalid scene");
    ::Scene* unloaded = M().CreateScene("U");
    unloaded->SetLoadingState(::Scene::kNotLoaded);
    QuarnEngine::Scene u = Value(unloaded);
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_SetActiveScene(&u); }, &message), "ArgumentException");
    EXPECT_EQ(message, "SceneManager.SetActiveScene failed; scene 'U' is not loaded and therefore cannot be set active");
    unloaded->SetLoadingState(::Scene::kLoading);
    bool result = true;
    EXPECT_EQ(Raised([&] { result = b::INTERNAL_CALL_SetActiveScene(&u); }), "");
    EXPECT_FALSE(result); // still loading: false without an error

    QuarnEngine::Scene out;
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_GetSceneByBuildIndex(2, &out); }, &message), "ArgumentException");
    EXPECT_EQ(message, "GetSceneByBuildIndex: Invalid build index: 2\nTo add a scene to the build settings use the "
                       "menu File->Build Settings...");
    out.m_Handle = 77;
    b::INTERNAL_CALL_GetSceneByBuildIndex(1, &out); // valid but not loaded
    EXPECT_EQ(out.m_Handle, 0);
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_GetSceneAt(2, &out); }, &message), "IndexOutOfRangeException");
    EXPECT_EQ(message, "Scene index \"2\" is out of range.");
    b::INTERNAL_CALL_GetSceneAt(1, &out);
    EXPECT_EQ(out.m_Handle, unloaded->GetHandle());

    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_CreateScene(nullptr, &out); }), "ArgumentNullException");
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_CreateScene(ScriptingStringNew(""), &out); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, "The input scene name cannot be empty");
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_CreateScene(ScriptingStringNew("a"), &out); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, "Scene with name \"a\" already exists");
    b::INTERNAL_CALL_CreateScene(ScriptingStringNew("Fresh"), &out);
    EXPECT_EQ(M().GetSceneByHandle(out.m_Handle)->GetName(), "Fresh");

    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_MergeScenes(&u, &none); }, &message), "ArgumentException");
    EXPECT_EQ(message, "DestinationScene is invalid");
    QuarnEngine::Scene av = Value(a);
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_MergeScenes(&av, &u); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Destination scene is not loaded");
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_MergeScenes(&none, &av); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Source scene is invalid");
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_MergeScenes(&u, &av); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Source scene is not loaded");
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_MergeScenes(&av, &av); }), "");

    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_UnloadSceneAsyncInternal(&none); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Scene to unload is invalid");
    bool success = true;
    EXPECT_EQ(Raised([&] { b::UnloadSceneNameIndexInternal(ScriptingStringNew("Nope"), -1, true, &success); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, "Scene to unload is invalid");
    {
        ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
        EXPECT_EQ(Raised([&] { b::UnloadSceneNameIndexInternal(ScriptingStringNew("A"), -1, true, &success); },
                         &message),
                  "InvalidOperationException");
        EXPECT_EQ(message, "Scene cannot be unloaded synchronous during physics callbacks, use UnloadSceneAsync(...)");
    }
    EXPECT_EQ(b::UnloadSceneNameIndexInternal(ScriptingStringNew("Fresh"), -1, true, &success), nullptr);
    EXPECT_TRUE(success);
    EXPECT_EQ(M().GetSceneByName("Fresh"), nullptr);
}

TEST_F(SceneTest, MoveGameObjectToScene)
{
    ::Scene* a = M().CreateAndActivateEmptyScene();
    ::Scene* loading = M().CreateScene("loading");
    loading->SetLoadingState(::Scene::kLoading);
    GameObject* root = MakeGO("root");
    GameObject* child = MakeGO("child", root);
    QuarnEngine::Scene to = Value(loading);
    std::string message;
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_MoveGameObjectToScene(GetScriptingWrapperForObject(child), &to); },
                     &message),
              "ArgumentException");
    EXPECT_EQ(message, "Gameobject is not a root in a scene");
    b::INTERNAL_CALL_MoveGameObjectToScene(GetScriptingWrapperForObject(root), &to); // loading is accepted
    EXPECT_EQ(a->GetRootCount(), 0u);
    EXPECT_EQ(loading->GetRootCount(), 1u);
    loading->SetLoadingState(::Scene::kNotLoaded);
    EXPECT_EQ(Raised([&] { b::INTERNAL_CALL_MoveGameObjectToScene(GetScriptingWrapperForObject(root), &to); },
                     &message),
              "ArgumentException");
    EXPECT_EQ(message, "Destination scene is not loaded");
    loading->SetLoadingState(::Scene::kLoaded);
}
} // namespace scenebindingtest
