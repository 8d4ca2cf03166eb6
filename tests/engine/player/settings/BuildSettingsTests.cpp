#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/settings/BuildSettings.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace
{
BuildSettings* MakeBuildSettings()
{
    return static_cast<BuildSettings*>(
        Object::Produce(&TypeStorage::BuildSettings, 0, kMemBaseObject, kCreateObjectDefault));
}

// The death test's child reports its console lines where the parent reads them.
bool ConsoleToStderr(int, const char* format, va_list args)
{
    vfprintf(stderr, format, args);
    return true;
}
} // namespace

TEST(BuildSettings, SceneLookups)
{
    BuildSettings* b = MakeBuildSettings();
    b->scenes.push_back(core::string("Assets/Scenes/Main.quarn"));
    b->scenes.push_back(core::string("Assets/Other/Main.quarn"));
    b->scenes.push_back(core::string("Levels/Extra.quarn"));
    const struct
    {
        const char* name;
        int index;
    } kCases[] = {{"main", 0},       {"Other/Main", 1}, {"assets/other/main.quarn", 1}, {"Scenes/Main", 0},
                  {"Extra", 2},      {"Levels/Extra", 2}, {"Nowhere", -1},               {"Other/Nowhere", -1}};
    for (const auto& c : kCases)
        EXPECT_EQ(b->GetSceneIndex(core::string(c.name)), c.index) << c.name;
    EXPECT_EQ(b->GetScenePathAt(-1), "");
    EXPECT_EQ(b->GetScenePathAt(3), "");
    EXPECT_EQ(b->GetScenePathAt(1), "Assets/Other/Main.quarn");
    b->PostLoad(3);
    ASSERT_EQ(b->GetLevelNames().size(), 3u);
    EXPECT_EQ(b->GetLevelNames()[0], "level0");
    EXPECT_EQ(b->GetLevelNames()[2], "level2");
    EXPECT_EQ(ToSceneAssetPath(core::string("Levels/One")), "Assets/Levels/One.quarn");
    EXPECT_EQ(ToSceneAssetPath(core::string("Assets/x.QUARN")), "Assets/x.QUARN");
    EXPECT_EQ(ToSceneAssetPath(core::string("assets/y")), "assets/y.quarn");
    DeleteObject(b);
}

TEST(BuildSettings, RoundTripSortsHashesAndMapsUnknownClassIDs)
{
    BuildSettings* source = MakeBuildSettings();
    source->scenes.push_back(core::string("Assets/A.quarn"));
    source->m_Version = "1207.3.9f1";
    source->m_ReservedFlags2To5[2] = true;
    source->hasSoftShadows = false;
    source->buildGUID = GUID(1, 2, 3, 4);
    source->m_GraphicsAPIs.push_back(8);
    source->m_GraphicsAPIs.push_back(11);
    const Type* placeholder = GetTypeRegistry()->FindOrCreateTypeByClassID(99991);
    source->runtimeClassHashes.push_back(BuildSettings::ClassHash{&TypeStorage::Mesh, Hash128(5, 0)});
    source->runtimeClassHashes.push_back(BuildSettings::ClassHash{placeholder, Hash128(6, 0)});
    source->runtimeClassHashes.push_back(BuildSettings::ClassHash{&TypeStorage::Camera, Hash128(7, 0)});
    source->scriptHashes.push_back(BuildSettings::ScriptHash{Hash128(0, 9), Hash128(1, 1)});
    source->scriptHashes.push_back(BuildSettings::ScriptHash{Hash128(5, 2), Hash128(2, 2)});

    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*source, buffer);
    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    EXPECT_EQ(tree.Root().GetNode().m_Version, 2);
    EXPECT_STREQ(tree.Root().FindChild("runtimeClassHashes").Type(), "map");
    EXPECT_STREQ(tree.Root().FindChild("buildGUID").Type(), "GUID");
    // The stored layout's meta flag 4 on the element of the graphics API list.
    {
        const TypeTreeIterator apis = tree.Root().FindChild("m_GraphicsAPIs");
        EXPECT_STREQ(apis.Type(), "vector");
        const TypeTreeIterator element = apis.FindChild("Array").FindChild("data");
        EXPECT_STREQ(element.Type(), "int");
        EXPECT_EQ(element.GetNode().m_MetaFlag & 4u, 4u);
        EXPECT_EQ(apis.GetNode().m_MetaFlag & 0x4000u, 0x4000u); // aligned after
    }

    for (int viaTree = 0; viaTree < 2; ++viaTree)
    {
        SCOPED_TRACE(viaTree);
        BuildSettings* b = MakeBuildSettings();
        if (viaTree)
            ReadObjectWithTree(*b, tree, buffer);
        else
            ReadObjectFromBuffer(*b, buffer);
        EXPECT_EQ(b->m_Version, "1207.3.9f1");
        EXPECT_TRUE(b->m_ReservedFlags2To5[2]);
        EXPECT_FALSE(b->hasSoftShadows);
        EXPECT_EQ(b->buildGUID, GUID(1, 2, 3, 4));
        ASSERT_EQ(b->m_GraphicsAPIs.size(), 2u);
        EXPECT_EQ(b->m_GraphicsAPIs[1], 11);
        EXPECT_EQ(b->GetRuntimeClassHash(&TypeStorage::Mesh), Hash128(5, 0));
        EXPECT_EQ(b->GetRuntimeClassHash(&TypeStorage::Camera), Hash128(7, 0));
        EXPECT_EQ(b->GetRuntimeClassHash(placeholder), Hash128(6, 0));
        EXPECT_EQ(b->GetRuntimeClassHash(&TypeStorage::Light), Hash128());
        // Sorted by identity, high word first.
        EXPECT_EQ(b->scriptHashes[0].identity, Hash128(5, 2));
        EXPECT_EQ(b->GetScriptHash(Hash128(0, 9)), Hash128(1, 1));
        EXPECT_EQ(b->GetScriptHash(Hash128(0, 8)), Hash128());
        DeleteObject(b);
    }
    DeleteObject(source);
}

TEST(BuildSettingsDeathTest, DataOfTooOldAnEngineEndsThePlayer)
{
    BuildSettings* source = MakeBuildSettings();
    source->m_Version = "5.0.0a1";
    dynamic_array<uint8_t> accepted;
    WriteObjectToBuffer(*source, accepted);
    BuildSettings* target = MakeBuildSettings();
    ReadObjectFromBuffer(*target, accepted);
    EXPECT_EQ(target->m_Version, "5.0.0a1");

    source->m_Version = "4.6.1f1";
    dynamic_array<uint8_t> old;
    WriteObjectToBuffer(*source, old);
    EXPECT_EXIT(
        {
            SetConsoleHook(ConsoleToStderr);
            ReadObjectFromBuffer(*target, old);
        },
        ::testing::ExitedWithCode(1), "Incompatible build settings\\.");
    DeleteObject(source);
    DeleteObject(target);
}
