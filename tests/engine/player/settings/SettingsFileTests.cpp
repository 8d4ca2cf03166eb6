#include <gtest/gtest.h>
#include <string>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/player/settings/SettingsTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

// The settings managers as the player finds them: objects of a managers file, read through
// the persistent manager with and without stored type trees, reached through their slots.
TEST(SettingsFile, ManagersLoadFromAManagersFileIntoTheirSlots)
{
    for (int typeTrees = 0; typeTrees < 2; ++typeTrees)
    {
        SCOPED_TRACE(typeTrees);
        PersistentFolder folder;
        {
            PlayerSettings* p = static_cast<PlayerSettings*>(
                Object::Produce(&TypeStorage::PlayerSettings, 0, kMemBaseObject, kCreateObjectDefault));
            BuildSettings* b = static_cast<BuildSettings*>(
                Object::Produce(&TypeStorage::BuildSettings, 0, kMemBaseObject, kCreateObjectDefault));
            p->productName = "Harbour Run";
            p->m_ActiveColorSpace = 1;
            b->scenes.push_back(core::string("Assets/Scenes/Main.quarn"));
            b->m_Version = "1207.3.9f1";
            SerializedFileWriter writer;
            writer.SetWriteTypeTrees(typeTrees != 0);
            writer.AddObject(1, *p);
            writer.AddObject(11, *b);
            ASSERT_TRUE(writer.WriteToFile((folder.Path() + "/globalgamemanagers").c_str()));
            DeleteObject(p);
            DeleteObject(b);
        }
        PersistentManager& pm = GetPersistentManager();
        ClearManagerTable();
        Object* p = PPtrDereference(pm.GetInstanceIDFromPathAndLocalID("globalgamemanagers", 1));
        Object* b = PPtrDereference(pm.GetInstanceIDFromPathAndLocalID("globalgamemanagers", 11));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(b, nullptr);
        SetManagerPtr(kPlayerSettingsSlot, static_cast<GameManager*>(p));
        SetManagerPtr(kBuildSettingsSlot, static_cast<GameManager*>(b));
        EXPECT_EQ(GetPlayerSettings().productName, "Harbour Run");
        EXPECT_EQ(GetActiveColorSpace(), 1);
        ASSERT_NE(GetBuildSettings(), nullptr);
        EXPECT_EQ(GetBuildSettings()->GetSceneIndex(core::string("Main")), 0);
        ASSERT_EQ(GetBuildSettings()->GetLevelNames().size(), 1u);
        EXPECT_EQ(GetBuildSettings()->GetLevelNames()[0], "level0");
        DeleteObject(p);
        DeleteObject(b);
        EXPECT_EQ(GetPlayerSettingsPtr(), nullptr);
    }
}
