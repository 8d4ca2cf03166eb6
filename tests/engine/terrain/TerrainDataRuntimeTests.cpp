// The terrain data at run time: the sorted users list, notifications in id order over a copy of
// the list, flag 256 while the generated textures still exist, the load on a loading thread ending
// with one base map and one atlas finished on the main thread, and the shutdown clean-up.
#include <gtest/gtest.h>
#include <algorithm>
#include <thread>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace terraindataruntimetests
{
struct Call
{
    int32_t user;
    int32_t flags;
    bool basemapAlive;
};
std::vector<Call>& Calls()
{
    static std::vector<Call> calls;
    return calls;
}
TerrainData* g_Data = nullptr;
int32_t g_RemoveOnCall = 0;
void Record(GameObject& user, int32_t flags)
{
    bool alive = g_Data != nullptr && g_Data->GetSplatDatabase().GetMetallicBasemap() != nullptr;
    Calls().push_back({user.GetInstanceID(), flags, alive});
    // A receiver that changes the users list while the pass runs.
    if (g_RemoveOnCall != 0 && g_Data != nullptr)
    {
        g_Data->RemoveUser(g_RemoveOnCall);
        g_Data->AddUser(user.GetInstanceID() + 1000);
    }
}

class TerrainDataRuntimeTest : public ::testing::Test
{
protected:
    // The handler installed before the test (the terrain component's), put back afterwards.
    TerrainData::TerrainChangedHandler savedHandler = TerrainData::GetTerrainChangedHandler();
    void SetUp() override
    {
        Calls().clear();
        g_RemoveOnCall = 0;
        TerrainData::SetTerrainChangedHandler(&Record);
        data = MakeData();
        g_Data = data;
    }
    void TearDown() override
    {
        TerrainData::SetTerrainChangedHandler(savedHandler);
        g_Data = nullptr;
        terraintestsupport::DestroyObjects(objects);
    }
    TerrainData* MakeData()
    {
        TerrainData* d = static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        objects.push_back(d->GetInstanceID());
        d->GetHeightmap().m_Levels = 0;
        d->GetHeightmap().EnsureResolution();
        d->GetSplatDatabase().m_AlphamapResolution = 16;
        d->GetSplatDatabase().m_BaseMapResolution = 16;
        return d;
    }
    GameObject* MakeUser()
    {
        GameObject* go = static_cast<GameObject*>(
            Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        objects.push_back(go->GetInstanceID());
        return go;
    }
    Texture2D* MakeTexture(int32_t size, ColorRGBA32 color)
    {
        Texture2D* texture = terraintestsupport::MakeFilledTexture(size, size, color);
        objects.push_back(texture->GetInstanceID());
        return texture;
    }
    static terrainfields::Texture2DReference Reference(Object* o)
    {
        terrainfields::Texture2DReference r;
        r.instanceID = o->GetInstanceID();
        return r;
    }
    static std::vector<int32_t> Users(const TerrainData& d)
    {
        return std::vector<int32_t>(d.GetUsers().begin(), d.GetUsers().end());
    }

    TerrainData* data = nullptr;
    std::vector<int32_t> objects;
    terraintestsupport::LogCapture log;
};

TEST_F(TerrainDataRuntimeTest, UsersStaySortedAndUniqueAndAreToldInThatOrder)
{
    data->AddUser(40);
    data->AddUser(-8);
    data->AddUser(12);
    data->AddUser(12);
    EXPECT_EQ(Users(*data), (std::vector<int32_t>{-8, 12, 40}));
    data->RemoveUser(12);
    data->RemoveUser(99);
    EXPECT_EQ(Users(*data), (std::vector<int32_t>{-8, 40}));
    data->RemoveUser(-8);
    data->RemoveUser(40);
    // Without users nothing is told.
    data->NotifyUsers(8);
    EXPECT_TRUE(Calls().empty());

    // Three game objects, told in ascending id order; an id that no longer resolves is skipped
    // and stays listed.
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(MakeUser()->GetInstanceID());
    for (int32_t id : {ids[1], ids[2], ids[0]})
        data->AddUser(id);
    data->AddUser(123456);
    std::sort(ids.begin(), ids.end());
    data->NotifyUsers(4);
    ASSERT_EQ(Calls().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Calls()[i].user, ids[i]);
        EXPECT_EQ(Calls()[i].flags, 4);
    }
    EXPECT_EQ(data->GetUsers().size(), 4u);

    // A receiver that removes a later user and adds another: the pass walks what was listed.
    Calls().clear();
    g_RemoveOnCall = ids[2];
    data->NotifyUsers(1);
    EXPECT_EQ(Calls().size(), 3u);
    EXPECT_EQ(std::count(data->GetUsers().begin(), data->GetUsers().end(), ids[2]), 0);
}

TEST_F(TerrainDataRuntimeTest, ALoadOnTheLoadingThreadEndsWithOneBaseMapAndOneAtlas)
{
    GameObject* user = MakeUser();
    data->AddUser(user->GetInstanceID());
    SplatDatabase& splats = data->GetSplatDatabase();
    SplatPrototype splat;
    splat.texture = MakeTexture(4, ColorRGBA32(80, 160, 240, 255))->GetInstanceID();
    splat.tileSize = Vector2f(16, 16);
    splats.m_Splats.push_back(splat);
    splats.m_AlphaTextures.push_back(Reference(MakeTexture(16, ColorRGBA32(255, 0, 0, 0))));
    DetailDatabase& details = data->GetDetailDatabase();
    Texture2D* grass = MakeTexture(8, ColorRGBA32(10, 200, 10, 255));
    details.m_PreloadTextureAtlasData.push_back(Reference(grass));
    DetailPrototype prototype;
    prototype.prototypeTexture = grass->GetInstanceID();
    details.m_DetailPrototypes.push_back(prototype);

    ObjectArray before(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::Texture2D, before, false);
    std::thread loader([this] { data->PostLoadThreaded(); });
    loader.join();
    EXPECT_TRUE(details.IsDirty());
    ASSERT_NE(details.GetAtlasTexture(), nullptr);
    EXPECT_EQ(details.GetAtlasTexture()->GetInstanceID(), 0);
    ASSERT_NE(splats.GetMetallicBasemap(), nullptr);
    EXPECT_EQ(splats.GetMetallicBasemap()->GetInstanceID(), 0);

    data->PostLoad(0);
    Texture2D* base = splats.GetBasemap();
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->GetInstanceID(), 0);
    EXPECT_NE(details.GetAtlasTexture()->GetInstanceID(), 0);
    EXPECT_FALSE(details.IsDirty());
    ObjectArray after(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::Texture2D, after, false);
    EXPECT_EQ(after.size(), before.size() + 3) << "one base map, one metallic map, one atlas";
    std::vector<ColorRGBA32> pixels(16 * 16);
    ASSERT_TRUE(base->GetPixels32(0, pixels.data(), 256));
    EXPECT_EQ(pixels[0].b, 239);
    // The tree refresh and the load itself each tell the users that everything changed.
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].flags, 8);
    EXPECT_EQ(Calls()[1].flags, 8);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(TerrainDataRuntimeTest, DestructionTellsTheUsersWhileItsTexturesStillExist)
{
    GameObject* user = MakeUser();
    data->AddUser(user->GetInstanceID());
    data->PostLoad(0);
    ASSERT_NE(data->GetSplatDatabase().GetMetallicBasemap(), nullptr);
    const int32_t basemap = data->GetSplatDatabase().GetBasemap()->GetInstanceID();
    Calls().clear();
    DeleteObject(data);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].flags, 256);
    EXPECT_TRUE(Calls()[0].basemapAlive);
    EXPECT_EQ(FindObjectInInstanceIDMap(basemap), nullptr) << "the base map went with the data";
    g_Data = nullptr;
}

TEST_F(TerrainDataRuntimeTest, TheShutdownStepDestroysEveryRemainingTerrainData)
{
    MakeData();
    ObjectArray alive(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::TerrainData, alive, false);
    ASSERT_EQ(alive.size(), 2u);
    g_Data = nullptr;
    // The engine runs this list once the scene objects are destroyed.
    EngineCallbacks::Get()[19].Invoke();
    alive.clear();
    FindObjectsOfType(&TypeStorage::TerrainData, alive, false);
    EXPECT_TRUE(alive.empty());
}
} // namespace terraindataruntimetests
