#include "engine/core/utility/PathUtils.h"
#include "engine/files/FolderContents.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/files/MemoryFileSystem.h"
#include "tests/engine/files/FilesTestSupport.h"

#include <set>

namespace
{
class FolderContents : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("dir/sub").c_str())));
        ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("dirx").c_str())));
        WriteFile(Path("dir/a.txt"), "a");
        WriteFile(Path("dir/sub/b.txt"), "b");
        WriteFile(Path("dirx/c.txt"), "c");
    }
    std::set<std::string> List(const std::string& folder, bool recursive, int32_t naming, const std::string& base)
    {
        FolderContentsSet contents;
        EXPECT_TRUE(GetFolderContentsAtPath(core::string(folder.c_str()), recursive, contents, naming,
                                            core::string(base.c_str())));
        std::set<std::string> names;
        for (const core::string& s : contents)
            names.insert(std::string(s.c_str(), s.size()));
        return names;
    }
};
} // namespace

TEST_F(FolderContents, NamingModesAndRecursion)
{
    const std::string dir = Path("dir");
    EXPECT_EQ(List(dir, false, kFolderContentsFullPaths, ""),
              (std::set<std::string>{dir + "/a.txt", dir + "/sub"}));
    EXPECT_EQ(List(dir, true, kFolderContentsFullPaths, ""),
              (std::set<std::string>{dir + "/a.txt", dir + "/sub", dir + "/sub/b.txt"}));
    EXPECT_EQ(List(dir, true, kFolderContentsRelativeToBasePath, dir),
              (std::set<std::string>{"a.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(List(dir, false, kFolderContentsRelativeToBasePath, dir + "/"),
              (std::set<std::string>{"a.txt", "sub"}));

    // Relative to the process's current folder; a relative folder resolves against it too.
    FileSystem::SetCurrentDirectory(m_Dir.c_str());
    EXPECT_EQ(List("dir", false, kFolderContentsRelativeToCurrentFolder, ""),
              (std::set<std::string>{"dir/a.txt", "dir/sub"}));
    EXPECT_EQ(List("dir", false, kFolderContentsFullPaths, ""),
              (std::set<std::string>{dir + "/a.txt", dir + "/sub"}));

    // The short form lists one level.
    FolderContentsSet contents;
    EXPECT_TRUE(GetFolderContents(core::string(dir.c_str()), contents, kFolderContentsRelativeToBasePath,
                                  core::string(dir.c_str())));
    EXPECT_EQ(2u, contents.size());
}

TEST_F(FolderContents, BasePathCountsOnlyAtAComponentBoundary)
{
    // "dir" is a text prefix of "dirx" but not its folder: the entries keep their full paths.
    const std::string dirx = Path("dirx");
    EXPECT_EQ(List(dirx, false, kFolderContentsRelativeToBasePath, Path("dir")),
              (std::set<std::string>{dirx + "/c.txt"}));
    // A base path elsewhere and an empty base path change nothing.
    EXPECT_EQ(List(dirx, false, kFolderContentsRelativeToBasePath, "/elsewhere"),
              (std::set<std::string>{dirx + "/c.txt"}));
    EXPECT_EQ(List(dirx, false, kFolderContentsRelativeToBasePath, ""),
              (std::set<std::string>{dirx + "/c.txt"}));
}

TEST_F(FolderContents, MissingFolderOrFileSystemAddsNothing)
{
    EXPECT_TRUE(List(Path("none"), true, kFolderContentsFullPaths, "").empty());
    EXPECT_TRUE(List(Path("dir/a.txt"), false, kFolderContentsFullPaths, "").empty());
    DestroyFileSystem();
    EXPECT_TRUE(List(Path("dir"), false, kFolderContentsFullPaths, "").empty());
    EXPECT_TRUE(GetApplicationFolder().empty());
    EXPECT_TRUE(IsAbsoluteFilePath(core::string("/a")));
    EXPECT_FALSE(IsAbsoluteFilePath(core::string("a")));
    CreateFileSystem();
}

TEST_F(FolderContents, ApplicationFolderHoldsTheDataFolder)
{
    core::string folder = GetApplicationFolder();
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(GetFileSystem().GetLocalFileSystem()->GetApplicationContentsPath(), folder);
    EXPECT_EQ(GetFileSystem().GetLocalFileSystem()->GetDataFolder(), AppendPathName(folder, core::string("Data")));
}

TEST_F(FolderContents, AbsolutePathsAskEveryHandler)
{
    EXPECT_TRUE(IsAbsoluteFilePath(core::string("/usr")));
    EXPECT_FALSE(IsAbsoluteFilePath(core::string("usr/lib")));
    EXPECT_FALSE(IsAbsoluteFilePath(core::string("")));
    EXPECT_FALSE(IsAbsoluteFilePath(core::string("mem:/file")));
    GetFileSystem().AcquireMemoryFileSystem();
    EXPECT_TRUE(IsAbsoluteFilePath(core::string("mem:/file")));
    GetFileSystem().ReleaseMemoryFileSystem();
}

TEST_F(FolderContents, FileIsOpenOnlyBetweenOpenAndClose)
{
    File file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Open(Path("none.txt").c_str(), kFileOpenRead));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(Path("dir/a.txt").c_str(), kFileOpenRead));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_STREQ(Path("dir/a.txt").c_str(), file.GetPath());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
}
