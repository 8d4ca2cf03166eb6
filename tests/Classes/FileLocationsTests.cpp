#include "Classes/FileLocations.h"
#include "platform/pal/DataAsset.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/testing/FakeFileAttributes.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>

namespace
{
class FileLocations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetFolders(&m_Temp);
        QuarnResetFileLocationsForTests();
        m_File = m_Temp.Root() + "/Documents/save.dat";
        ASSERT_TRUE(pal::WriteFileAtomically(m_File, "x", 1));
    }
    void TearDown() override
    {
        pal::SetFolders(nullptr);
        pal::SetFileAttributes(nullptr);
        QuarnResetFileLocationsForTests();
    }
    pal::TemporaryFolders m_Temp;
    std::string m_File;
};
} // namespace

TEST_F(FileLocations, FoldersComeFromTheFolderService)
{
    EXPECT_EQ(m_Temp.Root() + "/Bundle", std::string(QuarnBundlePath()));
    EXPECT_EQ(m_Temp.Root() + "/Documents", std::string(QuarnDocumentsPath()));
    EXPECT_EQ(m_Temp.Root() + "/Library", std::string(QuarnLibraryPath()));
    EXPECT_EQ(m_Temp.Root() + "/Caches", std::string(QuarnCachesPath()));
    // Kept: the service is not asked again.
    int calls = m_Temp.calls;
    const char* documents = QuarnDocumentsPath();
    EXPECT_EQ(documents, QuarnDocumentsPath());
    EXPECT_EQ(calls, m_Temp.calls);
}

TEST_F(FileLocations, MissingFolderIsNullAndAskedAgain)
{
    m_Temp.SetAbsent(pal::Folder::kCaches, true);
    EXPECT_EQ(nullptr, QuarnCachesPath());
    EXPECT_EQ(nullptr, QuarnCachesPath());
    m_Temp.SetAbsent(pal::Folder::kCaches, false);
    ASSERT_NE(nullptr, QuarnCachesPath());
    EXPECT_EQ(m_Temp.Root() + "/Caches", std::string(QuarnCachesPath()));
}

TEST_F(FileLocations, NoBackupFlagEdgeCases)
{
    pal::FakeFileAttributes fake;
    pal::SetFileAttributes(&fake);
    std::string missing = m_Temp.Root() + "/Documents/missing.dat";
    EXPECT_FALSE(QuarnSetNoBackupFlag(missing.c_str(), true));
    EXPECT_FALSE(QuarnSetNoBackupFlag(m_File.c_str(), false)) << "no mark to remove";
    EXPECT_TRUE(QuarnSetNoBackupFlag(m_File.c_str(), true));
    EXPECT_TRUE(fake.HasBackupMark(m_File.c_str()));
    EXPECT_TRUE(QuarnSetNoBackupFlag(m_File.c_str(), false));
    EXPECT_FALSE(fake.HasBackupMark(m_File.c_str()));
}

TEST(AssetCatalogEntry, OpenRetainsAssetsWithDataOnly)
{
    pal::DataAsset* asset = new pal::DataAsset("0123456789", true);
    AssetCatalogEntry entry;
    entry.position = 5;
    QuarnOpenAssetCatalogEntry(&entry, asset);
    EXPECT_EQ(asset, entry.asset);
    EXPECT_EQ(10u, entry.length);
    EXPECT_EQ(0, entry.position);
    EXPECT_EQ(2, asset->References());
    QuarnCloseAssetCatalogEntry(&entry);
    EXPECT_EQ(nullptr, entry.asset);
    EXPECT_EQ(1, asset->References());
    QuarnCloseAssetCatalogEntry(&entry); // closing twice is harmless
    asset->Release();

    pal::DataAsset* empty = new pal::DataAsset("", false);
    AssetCatalogEntry none;
    QuarnOpenAssetCatalogEntry(&none, empty);
    EXPECT_EQ(nullptr, none.asset);
    EXPECT_EQ(0u, none.length);
    EXPECT_EQ(1, empty->References());
    QuarnCloseAssetCatalogEntry(&none);
    empty->Release();

    QuarnOpenAssetCatalogEntry(&none, nullptr);
    EXPECT_EQ(nullptr, none.asset);
}
