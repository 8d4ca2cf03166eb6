#include "platform/pal/Folders.h"
#include "platform/pal/RemoteMediaPolicy.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace pal;

namespace remotemediabodytests
{
// The files this process has open whose path starts with `prefix` (an unnamed file shows as
// "<folder>/#<n> (deleted)").
int OpenFilesUnder(const std::string& prefix)
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (dirent* e = readdir(dir))
        {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
            if (length > 0 && std::string(target, size_t(length)).rfind(prefix, 0) == 0)
                ++n;
        }
        closedir(dir);
    }
    return n;
}
} // namespace remotemediabodytests

// Bodies are written in the app's temporary cache folder, not the system's temporary folder, and
// all bodies alive hold at most the process's budget together: a further body is refused with
// its reason, and the budget is given back as bodies go. Bodies within the budget pass together.
TEST(RemoteMediaBody, BodiesInFlightAreBoundedByTheProcessBudgetInTheCacheFolder)
{
    using remotemediabodytests::OpenFilesUnder;
    static_assert(kRemoteMediaProcessBudgetBytes >= 2 * kRemoteMediaMaxBodyBytes, "two bodies at the limit pass");
    TemporaryFolders temp;
    SetFolders(&temp);
    const uint64_t kBudget = 1 << 20;
    SetRemoteMediaProcessBudgetForTesting(kBudget);
    const uint64_t before = RemoteMediaBodiesBytes();
    ASSERT_EQ(before, 0u);
    const std::vector<uint8_t> chunk(100 * 1024, 7);
    struct Case
    {
        const char* what;
        int bodies;
        int chunksEach;
        int refusedFrom; // the first body refused; -1: none
    };
    const Case cases[] = {
        {"two real bodies of 400 KiB together", 2, 4, -1},
        {"one body at the budget", 1, 10, -1},
        {"four endless bodies at once: the third is refused", 4, 4, 2},
        {"one body past the budget", 1, 11, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<RemoteMediaBody>> bodies;
        int refused = -1;
        for (int b = 0; b < c.bodies; ++b)
        {
            bodies.push_back(std::make_unique<RemoteMediaBody>(kRemoteMediaMaxBodyBytes));
            bool ok = true;
            for (int k = 0; k < c.chunksEach && ok; ++k)
                ok = bodies.back()->Append(chunk.data(), chunk.size());
            if (!ok && refused < 0)
                refused = b;
        }
        EXPECT_EQ(refused, c.refusedFrom);
        EXPECT_LE(RemoteMediaBodiesBytes(), kBudget);
        if (refused >= 0)
        {
            RemoteMediaBody& r = *bodies[size_t(refused)];
            EXPECT_TRUE(r.TooLarge());
            EXPECT_TRUE(r.OverBudget());
            EXPECT_FALSE(r.Failed());
            EXPECT_EQ(r.RefusalMessage("http://x/clip.mp4"),
                      "Media download of http://x/clip.mp4 refused: the media downloads in flight would hold more "
                      "than the 1048576-byte budget");
        }
        else
        {
            // Written where the app's temporary cache is, and read back whole.
            EXPECT_EQ(OpenFilesUnder(temp.Root() + "/Caches/RemoteMedia/"), c.bodies);
            std::vector<uint8_t> back(chunk.size());
            EXPECT_EQ(bodies[0]->ReadAt(0, back.data(), back.size()), back.size());
            EXPECT_EQ(back, chunk);
        }
        bodies.clear();
        EXPECT_EQ(RemoteMediaBodiesBytes(), before) << "given back as the bodies go";
    }
    // An announced length past what the budget has left is refused at once.
    RemoteMediaBody held(kRemoteMediaMaxBodyBytes);
    ASSERT_TRUE(held.Append(chunk.data(), chunk.size()));
    RemoteMediaBody announced(kRemoteMediaMaxBodyBytes);
    EXPECT_FALSE(announced.Announce(kBudget));
    EXPECT_TRUE(announced.OverBudget());
    RemoteMediaBody fits(kRemoteMediaMaxBodyBytes);
    EXPECT_TRUE(fits.Announce(kBudget - chunk.size()));
    SetRemoteMediaProcessBudgetForTesting(0);
    SetFolders(nullptr);
}
