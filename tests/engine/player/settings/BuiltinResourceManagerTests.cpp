#include <gtest/gtest.h>
#include <sys/stat.h>
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "tests/engine/player/PlayerTestSupport.h"
#include "tests/engine/player/settings/SettingsTestSupport.h"

namespace
{
const char kMissing[] = " could not be loaded from the resource file!";

class BuiltinResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mkdir((m_Folder.Path() + "/Library").c_str(), 0700);
        m_Folder.Write("Library/quarn default resources", {{10001, &TypeStorage::Texture2D},
                                                           {10100, &TypeStorage::Material},
                                                           {10102, &TypeStorage::Font},
                                                           {10103, &TypeStorage::Texture2D},
                                                           {10202, &TypeStorage::TextAsset}});
    }
    void TearDown() override
    {
        m_Manager.UnloadAll();
        rmdir((m_Folder.Path() + "/Library").c_str());
    }
    Object* Get(const Type* type, const char* name) { return m_Manager.GetResource(type, core::string(name)); }

    PersistentFolder m_Folder;
    BuiltinResourceManager m_Manager;
};
} // namespace

TEST_F(BuiltinResourcesTest, BeforeInitialisationOnlySoftPsdIsLookedUp)
{
    LogCapture capture;
    EXPECT_EQ(Get(&TypeStorage::Font, "Arial.ttf"), nullptr);
    EXPECT_TRUE(capture.entries.empty());
    EXPECT_EQ(Get(&TypeStorage::Texture2D, "Soft.psd"), nullptr);
    ASSERT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(capture.entries[0].message, std::string("The resource Soft.psd") + kMissing);
}

TEST_F(BuiltinResourcesTest, ResourcesByExactNameAndClass)
{
    m_Manager.Initialize();
    EXPECT_EQ(m_Manager.GetResourcePath(), "Library/quarn default resources");
    ASSERT_EQ(m_Manager.GetResources().size(), 58u);
    EXPECT_EQ(m_Manager.GetResourceInstanceID(&TypeStorage::Texture2D, core::string("QuarnWaterMark-dev.png")),
              GetPersistentManager().GetInstanceIDFromPathAndLocalID("Library/quarn default resources", 10405))
        << "the splash's development watermark";
    EXPECT_STREQ(m_Manager.GetResources()[0].name, "Arial.ttf");

    Object* font = Get(&TypeStorage::Font, "Arial.ttf");
    Object* material = Get(&TypeStorage::Material, "Arial.ttf");
    Object* texture = Get(&TypeStorage::Texture2D, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(font, material);
    EXPECT_NE(material, texture);
    EXPECT_EQ(Get(&TypeStorage::Font, "Arial.ttf"), font);
    EXPECT_EQ(m_Manager.GetResourceInstanceID(&TypeStorage::Font, core::string("Arial.ttf")),
              GetPersistentManager().GetInstanceIDFromPathAndLocalID("Library/quarn default resources", 10102));

    LogCapture capture;
    EXPECT_EQ(Get(&TypeStorage::Mesh, "Arial.ttf"), nullptr);
    EXPECT_EQ(Get(&TypeStorage::Font, "arial.ttf"), nullptr);
    EXPECT_EQ(Get(&TypeStorage::Texture, "Soft.psd"), nullptr);
    // Stored under the mesh's identifier, but the object there is no mesh.
    EXPECT_EQ(Get(&TypeStorage::Mesh, "Cube.fbx"), nullptr);
    ASSERT_EQ(capture.entries.size(), 4u);
    EXPECT_EQ(capture.entries[1].message, std::string("The resource arial.ttf") + kMissing);
    EXPECT_EQ(capture.entries[3].type, LogType_Error);
    EXPECT_NE(Get(&TypeStorage::Texture2D, "Soft.psd"), nullptr);

    int32_t fontID = font->GetInstanceID();
    m_Manager.UnloadAll();
    EXPECT_EQ(FindObjectInInstanceIDMap(fontID), nullptr);
    EXPECT_EQ(Get(&TypeStorage::Font, "Arial.ttf"), nullptr);
    EXPECT_EQ(capture.entries.size(), 5u);
    // The stored object of the wrong class was loaded but is no resource: destroy it here.
    DestroyObjectFromInstanceID(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID("Library/quarn default resources", 10202));
}
