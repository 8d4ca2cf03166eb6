#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/settings/ResourceManager.h"
#include "tests/engine/player/settings/SettingsTestSupport.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace
{
ResourceManager* MakeResourceManager()
{
    return static_cast<ResourceManager*>(
        Object::Produce(&TypeStorage::ResourceManager, 0, kMemBaseObject, kCreateObjectDefault));
}

std::vector<int32_t> Ids(const ResourceManager::Range& range)
{
    std::vector<int32_t> ids;
    for (auto it = range.first; it != range.second; ++it)
        ids.push_back(it->second);
    return ids;
}

ResourceManager_Dependency Dependency(int32_t object, std::initializer_list<int32_t> deps)
{
    ResourceManager_Dependency d;
    d.m_Object.SetInstanceID(object);
    for (int32_t id : deps)
        d.m_Dependencies.push_back(PPtr<Object>(id));
    return d;
}

} // namespace

TEST(ResourceManager, PathRangesAreExactAfterLoweringTheRequest)
{
    ResourceManager* r = MakeResourceManager();
    r->AddResource(core::string("a/b"), 2);
    r->AddResource(core::string("a/B"), 4);
    r->AddResource(core::string("ui/icons"), 30);
    r->AddResource(core::string("ui/icons"), 10);
    r->AddResource(core::string("ui/icons"), 20);
    r->AddResource(core::string("ui/iconsx"), 40);
    EXPECT_EQ(Ids(r->GetPathRange(core::string("A/B"))), std::vector<int32_t>{2});
    EXPECT_EQ(Ids(r->GetPathRange(core::string("UI/Icons"))), (std::vector<int32_t>{30, 10, 20}));
    EXPECT_TRUE(Ids(r->GetPathRange(core::string("ui/icon"))).empty());
    EXPECT_TRUE(r->ClassFlagQuery());

    // The stored order of equal keys and the sorted dependency table survive a round trip.
    r->GetDependentAssets().push_back(Dependency(8, {2, 4}));
    r->GetDependentAssets().push_back(Dependency(6, {}));
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*r, buffer);
    TypeTree tree;
    GenerateTypeTree(*r, tree, 0);
    EXPECT_STREQ(tree.Root().FindChild("m_Container").Type(), "map");
    EXPECT_STREQ(tree.Root().FindChild("m_DependentAssets").Type(), "vector");
    for (int viaTree = 0; viaTree < 2; ++viaTree)
    {
        ResourceManager* t = MakeResourceManager();
        t->AddResource(core::string("stale"), 99);
        if (viaTree)
            ReadObjectWithTree(*t, tree, buffer);
        else
            ReadObjectFromBuffer(*t, buffer);
        EXPECT_EQ(t->GetContainer().size(), 6u) << viaTree;
        EXPECT_EQ(Ids(t->GetPathRange(core::string("ui/icons"))), (std::vector<int32_t>{30, 10, 20})) << viaTree;
        ASSERT_EQ(t->GetDependentAssets().size(), 2u);
        EXPECT_EQ(t->GetDependentAssets()[0].m_Object.GetInstanceID(), 6) << viaTree;
        EXPECT_EQ(t->GetDependentAssets()[1].m_Dependencies.size(), 2u) << viaTree;
        DeleteObject(t);
    }
    DeleteObject(r);
}

TEST(ResourceManager, PreloadingFollowsTheGraphScriptsFirstAndEndsOnCycles)
{
    PersistentFolder folder;
    folder.Write("resources.assets",
                 {{1, &TypeStorage::TextAsset}, {2, &TypeStorage::ManagedScript}, {3, &TypeStorage::TextAsset}});
    PersistentManager& pm = GetPersistentManager();
    int32_t a = pm.GetInstanceIDFromPathAndLocalID("resources.assets", 1);
    int32_t b = pm.GetInstanceIDFromPathAndLocalID("resources.assets", 2);
    int32_t c = pm.GetInstanceIDFromPathAndLocalID("resources.assets", 3);

    ResourceManager* r = MakeResourceManager();
    // Stored out of order; A -> B -> A, and C alone.
    r->GetDependentAssets().push_back(Dependency(b, {a}));
    r->GetDependentAssets().push_back(Dependency(a, {b}));
    r->SortDependencies();

    r->PreloadDependencies(c);
    EXPECT_EQ(FindObjectInInstanceIDMap(b), nullptr);
    r->PreloadDependencies(a);
    EXPECT_NE(FindObjectInInstanceIDMap(b), nullptr);
    EXPECT_NE(FindObjectInInstanceIDMap(a), nullptr);
    EXPECT_EQ(FindObjectInInstanceIDMap(c), nullptr);
    for (int32_t id : {a, b})
        DestroyObjectFromInstanceID(id);
    DeleteObject(r);
}
