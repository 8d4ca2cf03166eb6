#include "platform/pal/FileAttributes.h"
#include "platform/pal/testing/FakeFileAttributes.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/platform/pal/PalTestUtil.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/xattr.h>

using namespace pal;

namespace
{
// Runs the mark's rules against one backend.
void CheckBackupMarkRules(FileAttributes& attributes, const std::string& root)
{
    std::string file = root + "/Documents/data.bin";
    std::string folder = root + "/Caches";
    WriteTextFile(file, "x");

    EXPECT_FALSE(attributes.HasBackupMark(file.c_str()));
    EXPECT_FALSE(attributes.RemoveBackupMark(file.c_str())) << "removing a mark that is not there fails";
    EXPECT_TRUE(attributes.SetBackupMark(file.c_str()));
    EXPECT_TRUE(attributes.HasBackupMark(file.c_str()));
    EXPECT_TRUE(attributes.SetBackupMark(file.c_str())) << "setting twice is fine";
    EXPECT_TRUE(attributes.RemoveBackupMark(file.c_str()));
    EXPECT_FALSE(attributes.HasBackupMark(file.c_str()));

    EXPECT_TRUE(attributes.SetBackupMark(folder.c_str())) << "folders take the mark too";
    EXPECT_TRUE(attributes.HasBackupMark(folder.c_str()));

    std::string missing = root + "/Documents/missing.bin";
    EXPECT_FALSE(attributes.SetBackupMark(missing.c_str()));
    EXPECT_FALSE(attributes.RemoveBackupMark(missing.c_str()));
    EXPECT_FALSE(attributes.SetBackupMark(nullptr));
    EXPECT_FALSE(attributes.RemoveBackupMark(nullptr));
}
} // namespace

TEST(FileAttributes, ExtendedAttributeBackend)
{
    TemporaryFolders temp;
    std::string probe = temp.Root() + "/probe";
    WriteTextFile(probe, "p");
    if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the temporary folder's file system has no user extended attributes";

    ExtendedAttributes attributes;
    CheckBackupMarkRules(attributes, temp.Root());

    // The mark is exactly the attribute the backup service reads: one byte, value 1.
    std::string file = temp.Root() + "/Documents/data.bin";
    ASSERT_TRUE(attributes.SetBackupMark(file.c_str()));
    unsigned char value[4] = {};
    EXPECT_EQ(1, ::getxattr(file.c_str(), "user.com.apple.MobileBackup", value, sizeof(value)));
    EXPECT_EQ(1, value[0]);
    EXPECT_STREQ("user.com.apple.MobileBackup", kBackupMarkAttribute);
}

TEST(FileAttributes, FakeBackendFollowsTheSameRules)
{
    TemporaryFolders temp;
    FakeFileAttributes attributes;
    CheckBackupMarkRules(attributes, temp.Root());
}
