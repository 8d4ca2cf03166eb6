// The owner of a bundle's data copy: however it is handed on (moved into a new owner, moved over
// one holding a copy of its own, released by hand before it goes), its folder, its hold on the
// memory file system and its charge go exactly once.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleDataCopy.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"

namespace bundlecopytests
{
// A copy in memory written to `bytes` and charged for them.
AssetBundleDataCopy WrittenCopy(const char* name, uint64_t bytes)
{
    AssetBundleDataCopy copy = AssetBundleDataCopy::MakeInMemory(name);
    EXPECT_FALSE(copy.Empty());
    const std::string data(64, 'x');
    EXPECT_TRUE(WriteBytesToFile(data.data(), data.size(), AppendPathName(copy.Path(), "__data")));
    uint64_t others = 0;
    EXPECT_TRUE(copy.ChargeWritten(bytes, ~uint64_t(0), others));
    return copy;
}
} // namespace bundlecopytests

TEST(AssetBundleDataCopy, AHandedOnCopyIsReleasedOnceWithItsChargeAndMemory)
{
    namespace t = bundlecopytests;
    bundletest::EnsureStarted();
    FileSystem* fs = GetFileSystemPointer();
    ASSERT_NE(fs, nullptr);
    // The test's own hold on the memory file system and a file in it: a copy that gave the file
    // system back twice would unmount it under the test.
    ASSERT_NE(fs->AcquireMemoryFileSystem(), nullptr);
    const core::string mine = CreateTemporaryCacheDirectory("mem:/DataCopyTestOwn", 100);
    ASSERT_FALSE(mine.empty());
    const uint64_t baseline = GetHeldAssetBundleCopyBytes();

    enum Hand
    {
        kMovedIntoANewOwner,
        kMovedOverACopyOfItsOwn,
        kReleasedByHandThenDestroyed,
    };
    const struct
    {
        const char* what;
        Hand hand;
        uint64_t bytes;
    } cases[] = {
        {"moved into a new owner, the old one destroyed first", kMovedIntoANewOwner, 4096},
        {"moved over an owner holding a copy of its own", kMovedOverACopyOfItsOwn, 4096},
        {"released by hand, then destroyed", kReleasedByHandThenDestroyed, 4096},
        // Past the size after which the heap is trimmed.
        {"a large one moved into a new owner", kMovedIntoANewOwner, kAssetBundleTrimAfterBytes + 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        core::string folder;
        core::string otherFolder;
        {
            AssetBundleDataCopy holder;
            {
                AssetBundleDataCopy copy = t::WrittenCopy("DataCopyTest", c.bytes);
                folder = copy.Path();
                EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline + c.bytes);
                if (c.hand == kMovedIntoANewOwner)
                    holder = AssetBundleDataCopy(std::move(copy));
                else if (c.hand == kMovedOverACopyOfItsOwn)
                {
                    holder = t::WrittenCopy("DataCopyTestOther", 100);
                    otherFolder = holder.Path();
                    EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline + c.bytes + 100);
                    holder = std::move(copy);
                    // The copy it held went as it took the new one.
                    EXPECT_FALSE(IsDirectoryAtPath(otherFolder));
                    EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline + c.bytes);
                }
                else
                {
                    copy.Release();
                    EXPECT_TRUE(copy.Empty());
                    copy.Release();
                }
                if (c.hand != kReleasedByHandThenDestroyed)
                {
                    EXPECT_TRUE(copy.Empty());
                    EXPECT_EQ(copy.HeldBytes(), 0u);
                }
            }
            // The owner it left gave nothing back.
            if (c.hand != kReleasedByHandThenDestroyed)
            {
                EXPECT_TRUE(IsDirectoryAtPath(folder));
                EXPECT_EQ(holder.Path(), folder);
                EXPECT_EQ(holder.HeldBytes(), c.bytes);
                EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline + c.bytes);
            }
        }
        EXPECT_FALSE(IsDirectoryAtPath(folder));
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline);
        EXPECT_TRUE(IsDirectoryAtPath(mine)) << "the memory file system was given back more often than taken";
    }
    DeleteFileOrDirectory(mine);
    fs->ReleaseMemoryFileSystem();
}
