#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/AssetReference.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/player/services/UnusedAssetCollector.h"

namespace
{
// An object of a chosen class whose reference visitor reports its references.
template <class Base>
class Referencing : public Base
{
public:
    Referencing(MemLabelId label, const Type* type) : Base(label), m_Type(type) {}
    const Type* GetTypeRecord() const override { return m_Type; }
    void Transfer(PPtrRemapTransfer& transfer) override
    {
        for (int32_t& id : references)
            transfer.TransferPPtr(id);
    }
    std::vector<int32_t> references;

private:
    const Type* m_Type;
};
typedef Referencing<Object> Asset;
typedef Referencing<Component> SceneComponent;
typedef Referencing<GlobalGameManager> Manager;

std::string* g_Console = nullptr;
bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (g_Console != nullptr)
        g_Console->append(buffer);
    return false;
}

class UnusedAssetCollectorTest : public ::testing::Test
{
protected:
    void SetUp() override { BuildNoTraversalTypes(); }
    void TearDown() override
    {
        for (int32_t id : made)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DeleteObject(o);
    }
    template <class T>
    T* Make(const Type& type, bool persistent = false)
    {
        T* object = QUARN_NEW(T, kMemBaseObject)(kMemBaseObject, &type);
        Object::AllocateInstanceID(object);
        if (persistent)
            Object::SetIsPersistent(object, true);
        made.push_back(object->GetInstanceID());
        return object;
    }
    static bool Alive(const Object* o, int32_t id) { return o != nullptr && FindObjectInInstanceIDMap(id) == o; }
    // Runs a pass and answers its console output.
    std::string Collect()
    {
        std::string console;
        g_Console = &console;
        SetConsoleHook(CaptureConsole);
        CollectUnusedAssets(false);
        SetConsoleHook(nullptr);
        g_Console = nullptr;
        return console;
    }
    std::vector<int32_t> made;
};
} // namespace

TEST_F(UnusedAssetCollectorTest, AssetsReachedFromSceneComponentsSurviveUntilTheComponentGoes)
{
    Asset* texture = Make<Asset>(TypeStorage::Texture2D);
    Asset* material = Make<Asset>(TypeStorage::Material);
    material->references.push_back(texture->GetInstanceID());
    SceneComponent* renderer = Make<SceneComponent>(TypeStorage::MeshRenderer);
    renderer->references.push_back(material->GetInstanceID());
    Asset* orphan = Make<Asset>(TypeStorage::Material);
    const int32_t textureID = texture->GetInstanceID(), materialID = material->GetInstanceID();
    const int32_t orphanID = orphan->GetInstanceID();

    const std::string console = Collect();
    EXPECT_TRUE(Alive(texture, textureID));
    EXPECT_TRUE(Alive(material, materialID));
    EXPECT_EQ(FindObjectInInstanceIDMap(orphanID), nullptr);
    EXPECT_EQ(GetLastUnusedAssetCollectionResult().unloaded, 1);
    const std::string expected = "\nUnloading 1 unused Assets to reduce memory usage. Loaded Objects now: " +
                                 std::to_string(GetLastUnusedAssetCollectionResult().countAfter) + ".\n";
    EXPECT_EQ(console.substr(0, expected.size()), expected);
    EXPECT_NE(console.find("Total: "), std::string::npos);
    EXPECT_NE(console.find(" ms (FindLiveObjects: "), std::string::npos);
    EXPECT_NE(console.find(" ms  DeleteObjects: "), std::string::npos);
    EXPECT_EQ(console.substr(console.size() - 6), " ms)\n\n");

    DeleteObject(renderer);
    Collect();
    EXPECT_EQ(FindObjectInInstanceIDMap(textureID), nullptr);
    EXPECT_EQ(FindObjectInInstanceIDMap(materialID), nullptr);
}

TEST_F(UnusedAssetCollectorTest, AssetBundlesStayButTheirReferencesAreNotFollowed)
{
    Asset* mesh = Make<Asset>(TypeStorage::Mesh, true);
    Asset* bundle = Make<Asset>(TypeStorage::AssetBundle, true);
    bundle->references.push_back(mesh->GetInstanceID());
    const int32_t meshID = mesh->GetInstanceID(), bundleID = bundle->GetInstanceID();
    Collect();
    EXPECT_TRUE(Alive(bundle, bundleID));
    EXPECT_EQ(FindObjectInInstanceIDMap(meshID), nullptr);
}

TEST_F(UnusedAssetCollectorTest, KeepLoadedObjectsAndManagersKeepWhatTheyReference)
{
    Asset* kept = Make<Asset>(TypeStorage::Material, true);
    kept->SetHideFlags(32);
    Asset* shader = Make<Asset>(TypeStorage::Shader, true);
    kept->references.push_back(shader->GetInstanceID());

    Manager* manager = Make<Manager>(TypeStorage::QualitySettings, true);
    Asset* managed = Make<Asset>(TypeStorage::Shader, true);
    manager->references.push_back(managed->GetInstanceID());
    GameManager* previous = GetGameManager(kQualitySettingsSlot);
    SetManagerPtr(kQualitySettingsSlot, manager);

    const int32_t ids[] = {kept->GetInstanceID(), shader->GetInstanceID(), manager->GetInstanceID(),
                           managed->GetInstanceID()};
    Collect();
    SetManagerPtr(kQualitySettingsSlot, previous);
    for (int32_t id : ids)
        EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr);
}

TEST_F(UnusedAssetCollectorTest, AssetReferencesAreRootsUntilReleased)
{
    Asset* clip = Make<Asset>(TypeStorage::AnimationClip, true);
    const int32_t clipID = clip->GetInstanceID();
    {
        AssetReference held(clipID);
        Collect();
        EXPECT_TRUE(Alive(clip, clipID));
    }
    Collect();
    EXPECT_EQ(FindObjectInInstanceIDMap(clipID), nullptr);
}

// The collector's roots take the collector as argument; the low-memory event fires with none.
// Sharing an array would hand the roots garbage when memory runs low.
TEST_F(UnusedAssetCollectorTest, RootCallbacksHaveAnArrayOfTheirOwn)
{
    AssetReference held(Make<Asset>(TypeStorage::AnimationClip, true)->GetInstanceID());
    Collect(); // registers the asset-reference root
    EXPECT_GE(EngineCallbacks::Get().At(kUnusedAssetRootCallbacks).GetCount(), 1u);
    for (int position = 0; position < kEngineCallbackCount; ++position)
    {
        if (position == kUnusedAssetRootCallbacks)
            continue;
        const CallbackArray& other = EngineCallbacks::Get()[position];
        const CallbackArray& roots = EngineCallbacks::Get().At(kUnusedAssetRootCallbacks);
        for (uint32_t i = 0; i < other.GetCount(); ++i)
            for (uint32_t k = 0; k < roots.GetCount(); ++k)
                EXPECT_NE(other.GetEntry(i).function, roots.GetEntry(k).function) << "array " << position;
    }
    EXPECT_EQ(EngineCallbacks::Get().At(kLowMemoryCallbacks).GetCount(), 0u);
    EngineCallbacks::Get().At(kLowMemoryCallbacks).Invoke<>(); // nothing to call with the wrong arguments
}

TEST_F(UnusedAssetCollectorTest, NoTraversalTypesAreKeptButKeepNothingElse)
{
    SceneComponent* filter = Make<SceneComponent>(TypeStorage::MeshFilter);
    Asset* mesh = Make<Asset>(TypeStorage::Mesh, true);
    Asset* behindMesh = Make<Asset>(TypeStorage::Material, true);
    filter->references.push_back(mesh->GetInstanceID());
    mesh->references.push_back(behindMesh->GetInstanceID());
    EXPECT_TRUE(IsNoTraversalType(TypeStorage::Mesh.runtimeTypeIndex));
    EXPECT_FALSE(IsNoTraversalType(TypeStorage::Material.runtimeTypeIndex));
    const int32_t meshID = mesh->GetInstanceID(), behindID = behindMesh->GetInstanceID();
    Collect();
    EXPECT_TRUE(Alive(mesh, meshID));
    EXPECT_EQ(FindObjectInInstanceIDMap(behindID), nullptr);
}

TEST_F(UnusedAssetCollectorTest, NothingUnusedReportsZero)
{
    SceneComponent* component = Make<SceneComponent>(TypeStorage::MeshFilter);
    (void)component;
    Collect(); // clears whatever earlier tests left
    const std::string console = Collect();
    EXPECT_EQ(GetLastUnusedAssetCollectionResult().unloaded, 0);
    EXPECT_EQ(console.find("\nUnloading 0 unused Assets to reduce memory usage."), 0u);
}

namespace
{
std::vector<int32_t> g_Unloaded;
void RecordUnload(Object* behaviour)
{
    g_Unloaded.push_back(behaviour->GetInstanceID());
}
} // namespace

TEST_F(UnusedAssetCollectorTest, DetachedScriptBehavioursAreUnloadedAfterTheirNotification)
{
    UnusedAssetCollectorHooks hooks;
    hooks.unloadManagedBehaviour = RecordUnload;
    SetUnusedAssetCollectorHooks(hooks);
    g_Unloaded.clear();
    SceneComponent* detached = Make<SceneComponent>(TypeStorage::ManagedBehaviour);
    SceneComponent* renderer = Make<SceneComponent>(TypeStorage::MeshRenderer);
    const int32_t detachedID = detached->GetInstanceID();
    Collect();
    SetUnusedAssetCollectorHooks(UnusedAssetCollectorHooks());
    EXPECT_EQ(g_Unloaded, (std::vector<int32_t>{detachedID}));
    EXPECT_EQ(FindObjectInInstanceIDMap(detachedID), nullptr);
    EXPECT_NE(FindObjectInInstanceIDMap(renderer->GetInstanceID()), nullptr); // a scene component is a root
}
