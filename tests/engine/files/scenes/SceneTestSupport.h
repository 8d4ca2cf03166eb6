#pragma once
// The scene tests' world: the object model with transforms and game objects, two per-scene
// manager stand-ins, the runtime scene manager, and a log recorder.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/NamedObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/files/scenes/RuntimeSceneManager.h"

class SceneTestRenderSettings : public LevelGameManager
{
public:
    explicit SceneTestRenderSettings(MemLabelId label) : LevelGameManager(label) {}
    const Type* GetTypeRecord() const override;
    void Reset() override { ++resets; }
    void PostLoad(int mode) override
    {
        postLoadMode = mode;
        if (onPostLoad != nullptr)
            onPostLoad();
    }
    void SetName(const char* name) override { m_Name = name; }
    // Lets a test note each post-load of a stand-in it put in another manager slot.
    void (*onPostLoad)() = nullptr;
    const char* GetName() const override { return m_Name.c_str(); }
    int resets = 0;
    int postLoadMode = -1;
    std::string m_Name;
};

// A component that records "OnLevelWasLoaded" (it borrows the MeshFilter record).
class SceneProbe : public Component
{
public:
    explicit SceneProbe(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override;
    void Transfer(BinaryWriteTransfer& t) override;
    void Transfer(BinaryReadTransfer& t) override;
    void Transfer(PPtrRemapTransfer& t) override;
};

// An asset of the level files (the Mesh record): integrated before the scene activates.
class SceneTestMesh : public NamedObject
{
public:
    explicit SceneTestMesh(MemLabelId label) : NamedObject(label) {}
    const Type* GetTypeRecord() const override;
    void Transfer(BinaryWriteTransfer& t) override;
    void Transfer(BinaryReadTransfer& t) override;
    void PostLoad(int mode) override { postLoadMode = mode; }
    int32_t value = 0;
    int postLoadMode = -1;
};

namespace scenetest
{
// Starts the scene tests' world once (the test program's environment does; a program without
// GoogleTest's run, such as a fuzz target, calls it itself).
void StartSceneWorld();
// The static methods of the managed class "Tests.RunOnLoad" ("First", "Second", "Throws",
// "Third") append their names here; "Throws" raises after appending.
std::vector<std::string>& RunOnLoadCalls();
// (build index, game object name) of every "OnLevelWasLoaded" a probe received.
std::vector<std::pair<int, std::string>>& LevelMessages();
// The data folder of the test program (a search root of the persistent manager).
const std::string& DataFolder();
// A level file: a root game object `rootName` with a probe and a child, a mesh asset, a
// BuildSettings object (never loaded by a scene load) and `renderSettings` RenderSettings.
// `diskName` (default: the file name) is the name of the file in the data folder.
void WriteLevel(const char* fileName, const char* rootName, int renderSettings, const char* diskName = nullptr);
// A shared-assets file: a PreloadData (object 1) naming a mesh (object 2) when `withPreload`,
// otherwise two meshes.
void WriteSharedAssets(const char* fileName, bool withPreload);
// Where a chain level puts each game object's components in the file.
enum class ChainLayout
{
    kComponentsBeside, // game object, its Transform, its probe, then the next game object
    kComponentsAfterAll, // every game object first, then every Transform, then every probe
    kComponentsBeforeAll, // every probe, then every Transform, then every game object
};
// A level file of `count` game objects "node <i>", each with a Transform and a probe, the
// Transform of node i a child of node i - 1's unless i is a multiple of 7 (chains of seven
// roots down), laid out in the file as `layout` says.
void WriteChainLevel(const char* fileName, int count, ChainLayout layout);
// A change to a chain level's links before it is written: node i's game object, Transform and
// probe in `gameObjects[i]`, `transforms[i]` and `probes[i]`; the links (the Transforms', the
// components' game objects and the game objects' lists) are put back after writing.
struct ChainLinks
{
    std::vector<Transform*> transforms;
    std::vector<Component*> probes;
    std::vector<GameObject*> gameObjects;
};
void WriteChainLevel(const char* fileName, int count, ChainLayout layout, void (*edit)(ChainLinks&));
// An edit: node `a`'s Transform written with node `b`'s fields (game object, father, children)
// and the other way round.
void SwapTransformBodies(ChainLinks& links, size_t a, size_t b);
// Slot 10: a BuildSettings listing `scenes`.
void SetBuildScenes(const std::vector<std::string>& scenes);
template <typename T>
int CountObjectsOf()
{
    ObjectArray all(kMemTempAlloc);
    FindObjectsOfType(TypeOf<T>(), all, false);
    return int(all.size());
}
int CountObjectsNamed(const char* name);
struct Logged
{
    std::string message;
    int mode;
};
// Written by any thread under a lock; read Log() directly only while nothing loads.
std::vector<Logged>& Log();
void ClearLog();
int CountLogged(const std::string& text);
} // namespace scenetest

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A root game object with a Transform, active, joined to the scene the hooks give.
    GameObject* MakeGO(const char* name, GameObject* parent = nullptr);
    static bool Alive(int32_t id) { return FindObjectInInstanceIDMap(id) != nullptr; }
    RuntimeSceneManager& M() { return GetRuntimeSceneManager(); }
    // Steps the preload manager until `done` or about two seconds passed.
    template <typename F>
    static bool StepUntil(F&& done)
    {
        for (int i = 0; i < 4000; ++i)
        {
            if (done())
                return true;
            StepPreload();
        }
        return done();
    }
    static void StepPreload();
};
