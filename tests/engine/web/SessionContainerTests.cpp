#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "engine/core/utility/XXHash.h"
#include "engine/web/SessionContainer.h"
#include "tests/engine/web/CloudTestSupport.h"

namespace sessioncontainertests
{
using namespace QuarnEngine::CloudWebService;

class SessionContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloudtest::EnsureEnvironment();
        cloudtest::SetEpochSeconds(1700000000);
        container.archiveFolder = folder.Path().c_str();
    }
    void Add(const char* text, uint32_t flags)
    {
        SessionEventRecord* record = SessionEventRecord::Create(core::string(text), flags);
        container.AddEvent(record);
        record->Release();
    }
    std::vector<std::pair<uint32_t, std::string>> Events(const SessionContainer& c)
    {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (SessionEventRecord* r : c.events)
            out.emplace_back(r->flags, std::string(r->text.c_str(), r->text.size()));
        return out;
    }
    std::string FolderOf(const SessionContainer& c) { return folder / c.folderName.c_str(); }

    cloudtest::TempFolder folder;
    SessionContainer container;
    char buffer[8];
};

TEST_F(SessionContainerTest, SaveNamesTheFolderAndWritesEachFile)
{
    container.header = "{\"h\":1}";
    container.headerDirty = true;
    container.formatMarker = "2";
    Add("{\"a\":1}", 0);
    Add("{\"b\":2}", 3);
    EXPECT_EQ(container.immediateCount, 1u);
    EXPECT_EQ(container.createdTime, 1700000000u);
    EXPECT_EQ(container.blockId, 1700000000ull * 100000u + container.counter);
    ASSERT_TRUE(container.Save());
    EXPECT_FALSE(container.dirty);
    EXPECT_FALSE(container.headerDirty);
    char expected[64];
    snprintf(expected, sizeof(expected), "%llu.%08x", static_cast<unsigned long long>(container.blockId),
             ComputeXXHash32("{\"h\":1}", 7, 0x8f37154b));
    EXPECT_STREQ(container.folderName.c_str(), expected);
    EXPECT_EQ(cloudtest::ReadText(FolderOf(container) + "/e"), "{\"a\":1}\n(3){\"b\":2}\n");
    EXPECT_EQ(cloudtest::ReadText(FolderOf(container) + "/s"), "{\"h\":1}");
    EXPECT_EQ(cloudtest::ReadText(FolderOf(container) + "/g"), "2");
    std::string first = container.folderName.c_str();
    container.RemoveFirst(1);
    ASSERT_TRUE(container.Save());
    EXPECT_EQ(first, container.folderName.c_str());
    EXPECT_EQ(cloudtest::ReadText(FolderOf(container) + "/e"), "(3){\"b\":2}\n");
    EXPECT_EQ(container.immediateCount, 1u);
}

TEST_F(SessionContainerTest, AFailedHeaderWriteFailsTheSaveAndStaysDirty)
{
    container.header = "{\"h\":1}";
    container.headerDirty = true;
    Add("{\"a\":1}", 0);
    container.folderName = "5.00000000";
    std::filesystem::create_directories(folder / "5.00000000/s");
    EXPECT_FALSE(container.Save());
    EXPECT_TRUE(container.headerDirty);
    EXPECT_FALSE(container.dirty);
    std::filesystem::remove(folder / "5.00000000/s");
    EXPECT_TRUE(container.Save());
    EXPECT_FALSE(container.headerDirty);
    EXPECT_EQ(cloudtest::ReadText(folder / "5.00000000/s"), "{\"h\":1}");
}

TEST_F(SessionContainerTest, LoadFollowsTheLineRulesAcrossSmallReads)
{
    std::string name = "170000000000007.12345678";
    std::filesystem::create_directories(folder / name);
    cloudtest::WriteText(folder / name + "/e",
                         "(7)\n(x)plain\n\n{\"long\":\"line longer than the buffer\"}\n(4294967296)big\n(12)t\nlast");
    cloudtest::WriteText(folder / name + "/s", "{\"h\":2}");
    cloudtest::WriteText(folder / name + "/g", "3|http://x/");
    ASSERT_TRUE(container.Load(core::string(name.c_str()), buffer, sizeof(buffer)));
    EXPECT_EQ(container.blockId, 170000000000007ull);
    EXPECT_EQ(container.createdTime, 1700000000u);
    EXPECT_EQ(container.counter, 7u);
    std::vector<std::pair<uint32_t, std::string>> expected = {
        {7, ""}, {0, "(x)plain"}, {0, "{\"long\":\"line longer than the buffer\"}"}, {0, "(4294967296)big"}, {12, "t"}};
    EXPECT_EQ(Events(container), expected);
    EXPECT_STREQ(container.header.c_str(), "{\"h\":2}");
    EXPECT_STREQ(container.formatMarker.c_str(), "3|http://x/");
    EXPECT_FALSE(container.dirty);
}

TEST_F(SessionContainerTest, AnOverlongLineIsDroppedWithoutStoppingTheLoad)
{
    std::string name = "9.00000000";
    std::filesystem::create_directories(folder / name);
    cloudtest::WriteText(folder / name + "/e", "(1){}\n" + std::string((1u << 20) + 10, 'x') + "\n(2){\"b\":1}\n");
    ASSERT_TRUE(container.Load(core::string(name.c_str()), buffer, sizeof(buffer)));
    std::vector<std::pair<uint32_t, std::string>> expected = {{1, "{}"}, {2, "{\"b\":1}"}};
    EXPECT_EQ(Events(container), expected);
}

TEST_F(SessionContainerTest, LoadFailsWithoutEventsOrHeader)
{
    std::filesystem::create_directories(folder / "notablock");
    EXPECT_FALSE(container.Load(core::string("notablock"), buffer, sizeof(buffer)));
    EXPECT_EQ(container.blockId, 0u);
    // A folder holding only the header still loads.
    cloudtest::WriteText(folder / "notablock/s", "{}");
    EXPECT_TRUE(container.Load(core::string("notablock"), buffer, sizeof(buffer)));
    EXPECT_TRUE(container.events.empty());
}

TEST_F(SessionContainerTest, DeleteFolderRemovesTheFolderButNeverFollowsALink)
{
    cloudtest::TempFolder outside;
    cloudtest::WriteText(outside / "keep", "precious");
    std::string name = "1.00000000";
    std::filesystem::create_directories(folder / name);
    cloudtest::WriteText(folder / name + "/e", "x\n");
    std::filesystem::create_directory_symlink(outside.Path(), folder / name + "/link");
    EXPECT_TRUE(container.DeleteFolder(core::string(name.c_str())));
    EXPECT_FALSE(cloudtest::Exists(folder / name));
    EXPECT_EQ(cloudtest::ReadText(outside / "keep"), "precious");

    // A folder name that is itself a link: the link goes, its target stays.
    std::filesystem::create_directory_symlink(outside.Path(), folder / "2.00000000");
    EXPECT_TRUE(container.DeleteFolder(core::string("2.00000000")));
    EXPECT_FALSE(cloudtest::Exists(folder / "2.00000000"));
    EXPECT_EQ(cloudtest::ReadText(outside / "keep"), "precious");
    // A missing folder counts as deleted.
    EXPECT_TRUE(container.DeleteFolder(core::string("3.00000000")));
}

TEST_F(SessionContainerTest, NamesWithBackslashesNeverReachOutsideTheArchive)
{
    // The file layer reads "\\" as "/": such names would point elsewhere.
    cloudtest::TempFolder outside;
    std::string victim = folder.Path() + "/victim";
    std::filesystem::create_directories(victim);
    cloudtest::WriteText(victim + "/e", "{}\n");
    std::string name = "1.00000000";
    std::filesystem::create_directories(folder / name);
    cloudtest::WriteText(folder / name + "/e", "{}\n");
    cloudtest::WriteText(folder / name + "/..\\victim", "foreign");
    EXPECT_FALSE(container.DeleteFolder(core::string(name.c_str())));
    EXPECT_TRUE(cloudtest::Exists(victim + "/e"));
    EXPECT_FALSE(cloudtest::Exists(folder / name + "/e"));
    EXPECT_TRUE(cloudtest::Exists(folder / name + "/..\\victim"));

    std::filesystem::create_directories(folder / "..\\victim");
    EXPECT_FALSE(container.Load(core::string("..\\victim"), buffer, sizeof(buffer)));
    EXPECT_FALSE(container.DeleteFolder(core::string("..\\victim")));
    EXPECT_FALSE(container.DeleteFolder(core::string("..")));
    EXPECT_FALSE(container.DeleteFolder(core::string("")));
    EXPECT_TRUE(cloudtest::Exists(victim + "/e"));
    EXPECT_TRUE(cloudtest::Exists(folder.Path()));
}

TEST_F(SessionContainerTest, DeleteFolderRecordsWhatCouldNotBeDeleted)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    std::string name = "4.00000000";
    std::filesystem::create_directories(folder / name);
    cloudtest::WriteText(folder / name + "/e", "abc\n");
    cloudtest::WriteText(folder / name + "/s", "{}");
    chmod((folder / name).c_str(), 0555);
    EXPECT_FALSE(container.DeleteFolder(core::string(name.c_str())));
    EXPECT_EQ(container.eventsResult, 0);
    EXPECT_EQ(container.headerResult, 0);
    // The first byte is overwritten with a line feed, the rest stays.
    EXPECT_EQ(cloudtest::ReadText(folder / name + "/e"), "\nbc\n");
    chmod((folder / name).c_str(), 0755);
    EXPECT_FALSE(HasDeleteMarker(container.archiveFolder, core::string(name.c_str())));
    WriteDeleteMarker(container.archiveFolder, core::string(name.c_str()));
    EXPECT_TRUE(HasDeleteMarker(container.archiveFolder, core::string(name.c_str())));
    EXPECT_TRUE(container.DeleteFolder(core::string(name.c_str())));
}

TEST_F(SessionContainerTest, DeleteFolderDiagnosesFilesThatStay)
{
    std::string name = "6.00000000";
    std::filesystem::create_directories(folder / name);
    cloudtest::WriteText(folder / name + "/e", "abc\n");
    {
        cloudtest::RefusingDeletes stuck(folder.Path());
        EXPECT_FALSE(container.DeleteFolder(core::string(name.c_str())));
        EXPECT_EQ(container.eventsResult, 0);
        // "s" does not exist: nothing to delete.
        EXPECT_EQ(container.headerResult, 1);
        EXPECT_EQ(container.eventsLocked, 0);
        // The first byte is overwritten with a line feed, the rest stays.
        EXPECT_EQ(cloudtest::ReadText(folder / name + "/e"), "\nbc\n");
    }
    EXPECT_TRUE(container.DeleteFolder(core::string(name.c_str())));
    EXPECT_EQ(container.eventsResult, 0);
}

TEST_F(SessionContainerTest, ResetKeepsPlaceButForgetsEverythingElse)
{
    container.index = 2;
    container.header = "{}";
    Add("{}", 1);
    ASSERT_TRUE(container.Save());
    container.Reset();
    EXPECT_TRUE(container.events.empty());
    EXPECT_TRUE(container.folderName.empty());
    EXPECT_EQ(container.blockId, 0u);
    EXPECT_EQ(container.immediateCount, 0u);
    EXPECT_EQ(container.index, 2);
    EXPECT_STREQ(container.archiveFolder.c_str(), folder.Path().c_str());
}
} // namespace sessioncontainertests
