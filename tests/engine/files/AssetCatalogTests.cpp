#include <string>
#include "engine/files/AssetCatalogFileSystem.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace
{
class AssetCatalogTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("assets").c_str())));
        m_Source = new FolderDataAssetSource(Path("assets").c_str());
        m_Handler = new AssetCatalogFileSystemHandler("res:", m_Source);
        GetFileSystem().Mount(m_Handler);
        std::string bytes;
        for (int i = 0; i < 120; ++i)
            bytes.push_back(static_cast<char>(i));
        WriteFile(Path("assets/icon"), bytes);
        WriteFile(Path("secret"), "outside");
    }
    void TearDown() override
    {
        GetFileSystem().Unmount(m_Handler);
        delete m_Handler;
        delete m_Source;
        FilesTest::TearDown();
    }
    FolderDataAssetSource* m_Source = nullptr;
    AssetCatalogFileSystemHandler* m_Handler = nullptr;
};
} // namespace

TEST_F(AssetCatalogTest, NamesAfterThePrefixOpenTheAsset)
{
    for (const char* path : {"res:icon", "res:/icon", "res:///icon"})
    {
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(path, kFileOpenRead)) << path;
        EXPECT_EQ(accessor.GetEntry().GetHandler(), m_Handler);
        EXPECT_EQ(accessor.Size(), 120u);
    }
    EXPECT_TRUE(FileExists(core::string("res:icon")));
    EXPECT_EQ(FileLength(core::string("res:/icon")), 120u);
    EXPECT_FALSE(FileExists(core::string("res:missing")));
    EXPECT_STREQ(GetFileSystem().ToAbsolutePath("res:icon").c_str(), "res:icon");
    FileAccessor writer;
    EXPECT_FALSE(writer.Open("res:icon", kFileOpenWrite));
    FileAccessor missing;
    EXPECT_FALSE(missing.Open("res:missing", kFileOpenRead));
}

TEST_F(AssetCatalogTest, ReadsAndSeeksClampToTheLength)
{
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open("res:icon", kFileOpenRead));
    char buffer[100];
    uint64_t n = 0;
    EXPECT_TRUE(accessor.ReadAt(90, 100, buffer, &n));
    EXPECT_EQ(n, 30u);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(accessor.Position(), 120u);
    EXPECT_TRUE(accessor.ReadAt(500, 10, buffer, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(accessor.Seek(20, kFileSeekEnd));
    EXPECT_EQ(accessor.Position(), 100u);
    EXPECT_TRUE(accessor.Read(100, buffer, &n));
    EXPECT_EQ(n, 20u);
    EXPECT_FALSE(accessor.Seek(121, kFileSeekBegin));
    EXPECT_TRUE(accessor.Seek(5, 9));  // unknown origin: back to the start
    EXPECT_EQ(accessor.Position(), 0u);
    uint64_t w = 0;
    EXPECT_FALSE(accessor.Write(1, "x", &w));
}

TEST_F(AssetCatalogTest, ClosingAnUnopenedEntryFails)
{
    FileEntryData entry("res:icon");
    EXPECT_FALSE(m_Handler->Close(entry));
    EXPECT_TRUE(m_Handler->Lock(entry, kFileLockExclusive));
    EXPECT_FALSE(m_Handler->ExistsUnlessFlag(entry, 0));
    EXPECT_EQ(entry.GetError(), (uint32_t)kFileErrorNotSupported);
    EXPECT_FALSE(entry.IsDirectory());
    EXPECT_FALSE(entry.Delete(true));
}

TEST_F(AssetCatalogTest, NamesThatWouldLeaveTheAssetFolderAreRefused)
{
    for (const char* path : {"res:../secret", "res:..", "res:.", "res:", "res:sub/icon", "res:..\\secret",
                             "res:/../secret"})
    {
        FileAccessor accessor;
        EXPECT_FALSE(accessor.Open(path, kFileOpenRead)) << path;
        EXPECT_FALSE(PathExists(core::string(path))) << path;
        EXPECT_EQ(FileLength(core::string(path)), 0u) << path;
    }
    EXPECT_TRUE(IsSafeDataAssetName("icon.png"));
    EXPECT_TRUE(IsSafeDataAssetName("..hidden"));
    EXPECT_FALSE(IsSafeDataAssetName("a\\b"));
}
