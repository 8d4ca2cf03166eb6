// File-region byte serving and the read-buffer pool: requests of the custom scheme are answered
// from the region's provider in chunks of pooled buffers, and the pool ages its buffers on a
// timer of the low-priority background queue, here a manual queue on a virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/files/FileSystem.h"
#include "engine/video/playback/VideoDataProvider.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "engine/video/platform/VideoReadBufferPool.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/engine/video/platform/PoolTestSupport.h"

namespace videoregionservingtests
{
constexpr uint64_t kMiB = 1048576;

// A file of `size` bytes whose byte i is (i * 7 + 3) & 255, after a prefix of `prefix` bytes.
struct RegionFile
{
    std::string path;
    RegionFile(uint64_t prefix, uint64_t size)
    {
        char pattern[] = "/tmp/videoregionXXXXXX";
        const int fd = mkstemp(pattern);
        path = pattern;
        std::vector<uint8_t> block(1 << 20);
        uint64_t written = 0;
        const uint64_t total = prefix + size;
        while (written < total)
        {
            const size_t n = size_t(std::min<uint64_t>(block.size(), total - written));
            for (size_t i = 0; i < n; ++i)
            {
                const uint64_t at = written + i;
                block[i] = at < prefix ? 0xEE : uint8_t(((at - prefix) * 7 + 3) & 255);
            }
            if (write(fd, block.data(), n) != ssize_t(n))
                break;
            written += n;
        }
        close(fd);
    }
    ~RegionFile() { unlink(path.c_str()); }
};

bool Expected(const pal::NSData& data, uint64_t regionOffset)
{
    const uint8_t* b = static_cast<const uint8_t*>(data.bytes());
    for (size_t i = 0; i < data.length(); i += 4099)
        if (b[i] != uint8_t(((regionOffset + i) * 7 + 3) & 255))
            return false;
    return data.length() == 0 || b[data.length() - 1] == uint8_t(((regionOffset + data.length() - 1) * 7 + 3) & 255);
}

class RegionServing : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
    }
    void SetUp() override
    {
        queue = std::make_unique<pal::DispatchQueue>(&clock, false);
        pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_LOW, queue.get());
        DrainPool();
    }
    void TearDown() override
    {
        DrainPool();
        pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_LOW, nullptr);
    }
    void DrainPool() { videoplatformtest::DrainVideoReadBufferPool(); }
    // One second on the virtual clock and the due timer firings.
    int Tick()
    {
        clock.Advance(1.0);
        return queue->RunDue();
    }
    std::shared_ptr<pal::AVAssetResourceLoadingRequest> Request(const std::string& url, bool info, int64_t offset,
                                                                int64_t length, bool data = true)
    {
        return std::make_shared<pal::AVAssetResourceLoadingRequest>(pal::NSURL{url}, info, data, offset, length);
    }

    pal::VirtualClock clock{100.0};
    std::unique_ptr<pal::DispatchQueue> queue;
};
} // namespace videoregionservingtests

using videoregionservingtests::kMiB;
using videoregionservingtests::RegionServing;

TEST(VideoReadChunk, TheDataPerFrameGoesToTheNearestPowerOfTwoWithinTheLimits)
{
    struct Case
    {
        double rate, fps;
        uint64_t chunk;
    };
    const Case cases[] = {
        {4000000, 30, 131072},      {40000000, 25, 2097152},  {1000000000, 1, 16777216},
        {3500000, 1, 4194304},      // q 3500000: P 4194304, 3500000 - 2097152 >= 4194304 - 3500000
        {3000000, 1, 2097152},      // q 3000000: nearer the half
        {3145728, 1, 4194304},      // a tie takes P
        {4000000, 0, 131072},       // no frame rate: an infinite quotient is out of range
        {-5, 30, 131072},           {0, 30, 131072},
        {std::nan(""), 30, 131072},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AVFoundationMediaLoader::ReadChunkSizeFor(c.rate, c.fps), c.chunk) << c.rate << " / " << c.fps;
}

TEST(VideoReadBufferClasses, ByteCountsMapToTheEightPowerOfTwoClasses)
{
    const std::pair<size_t, int> cases[] = {{0, 0},       {1, 0},       {131072, 0},   {131073, 1}, {262144, 1},
                                            {300000, 2},  {524288, 2},  {100000, 0},   {4 * kMiB, 5},
                                            {8 * kMiB, 6}, {16 * kMiB, 7}, {16 * kMiB + 1, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(VideoReadBufferSizeClass(c.first), c.second) << c.first;
}

TEST(VideoRegionURL, TheCustomSchemeCarriesTheEscapedPath)
{
    EXPECT_EQ(AVFoundationMediaLoader::MakeRegionURL("/data/Sample Game/clip%1.resource").absoluteString,
              "quarnvideo:///data/Sample%20Game/clip%251.resource");
    EXPECT_EQ(AVFoundationMediaLoader::MakeRegionURL("/d/\xC3\xA9t\xC3\xA9").absoluteString, "quarnvideo:///d/%C3%A9t%C3%A9");
    EXPECT_EQ(AVFoundationMediaLoader::MakeRegionURL("/d/x").scheme(), "quarnvideo");
    EXPECT_TRUE(AVFoundationMediaLoader::schemeSupported("quarnvideo"));
    for (const char* other : {"QUARNVIDEO", "quarnvideo ", "http", ""})
        EXPECT_FALSE(AVFoundationMediaLoader::schemeSupported(other)) << other;
}

TEST_F(RegionServing, ARequestIsServedInChunksAndFinishedAtTheLimit)
{
    videoregionservingtests::RegionFile file(1000, 24 * kMiB);
    AVFoundationMediaLoader loader(nullptr, false);
    ASSERT_TRUE(loader.CreateRegionProvider(file.path.c_str(), 1000, 24 * kMiB));
    EXPECT_FALSE(loader.CreateRegionProvider(file.path.c_str(), 0, 0)) << "one provider per loader";

    // Content information with the bytes: the region's size, byte ranges served.
    auto first = Request("quarnvideo://" + file.path, true, 0, int64_t(20 * kMiB));
    ASSERT_TRUE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, first.get()));
    ASSERT_NE(first->contentInformationRequest(), nullptr);
    EXPECT_EQ(first->contentInformationRequest()->contentType(), "public.mpeg-4");
    EXPECT_EQ(first->contentInformationRequest()->contentLength(), int64_t(24 * kMiB));
    EXPECT_TRUE(first->contentInformationRequest()->isByteRangeAccessSupported());
    // Before the tracks are known: 4 MiB chunks, finished after 8 MiB.
    EXPECT_TRUE(first->isFinished());
    std::vector<std::shared_ptr<pal::NSData>> parts = first->dataRequest()->TakeResponses();
    ASSERT_EQ(parts.size(), 2u);
    uint64_t at = 0;
    for (const auto& part : parts)
    {
        EXPECT_EQ(part->length(), 4 * kMiB);
        EXPECT_TRUE(videoregionservingtests::Expected(*part, at)) << at;
        at += part->length();
    }
    // Handed over without copying: released, the buffers come back to the 4 MiB class.
    EXPECT_EQ(GetPooledVideoReadBufferCount(), 0);
    parts.clear();
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(5), 2u);
    EXPECT_TRUE(HasVideoReadBufferTimer());

    // With a known chunk size of 128 KiB the request is finished after 1 MiB; reused buffers go
    // last in, first out.
    loader.SetReadChunkSize(131072);
    auto second = Request("quarnvideo://" + file.path, false, int64_t(3 * kMiB), int64_t(20 * kMiB));
    ASSERT_TRUE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, second.get()));
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(second->contentInformationRequest(), nullptr);
    parts = second->dataRequest()->TakeResponses();
    ASSERT_EQ(parts.size(), 8u);
    at = 3 * kMiB;
    for (const auto& part : parts)
    {
        EXPECT_EQ(part->length(), 131072u);
        EXPECT_TRUE(videoregionservingtests::Expected(*part, at)) << at;
        at += part->length();
    }
    parts.clear();
    void* again = TakeVideoReadBuffer(4 * kMiB);
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(5), 1u);
    GiveBackVideoReadBuffer(again, 4 * kMiB);

    // Past the end of the region: the bytes there are handed over, then the empty read answers NO
    // and leaves the request unfinished.
    auto tail = Request("quarnvideo://" + file.path, false, int64_t(24 * kMiB - 1000), 5000);
    EXPECT_FALSE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, tail.get()));
    EXPECT_EQ(tail->dataRequest()->RespondedLength(), 1000);
    EXPECT_FALSE(tail->isFinished());
}

TEST_F(RegionServing, ShortReadsFileTheBufferUnderASmallerClassAndEmptyReadsFailTheRequest)
{
    videoregionservingtests::RegionFile file(0, 400000);
    AVFoundationMediaLoader loader(nullptr, false);
    ASSERT_TRUE(loader.CreateRegionProvider(file.path.c_str(), 0, 400000));
    // 300000 bytes asked from 100000 on: a 512 KiB buffer and a whole read.
    auto whole = Request("quarnvideo://x", false, 100000, 300000);
    ASSERT_TRUE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, whole.get()));
    EXPECT_TRUE(whole->isFinished());
    whole->dataRequest()->TakeResponses();
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(2), 1u);
    // 300000 bytes from 300000 on: the same 512 KiB buffer, 100000 bytes read; it comes back
    // under class 0. The next read (200000 bytes, a new 256 KiB buffer) finds nothing: NO.
    auto request = Request("quarnvideo://x", false, 300000, 300000);
    EXPECT_FALSE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, request.get()));
    EXPECT_FALSE(request->isFinished());
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(2), 0u) << "taken again";
    std::vector<std::shared_ptr<pal::NSData>> parts = request->dataRequest()->TakeResponses();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->length(), 100000u);
    EXPECT_TRUE(videoregionservingtests::Expected(*parts[0], 300000));
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(0), 1u) << "the empty read's buffer";
    parts.clear();
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(0), 2u);
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(2), 0u);

    // Past the end nothing is read: NO, the request left unfinished.
    auto past = Request("quarnvideo://x", false, 500000, 1000);
    EXPECT_FALSE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, past.get()));
    EXPECT_FALSE(past->isFinished());
    EXPECT_TRUE(past->dataRequest()->TakeResponses().empty());

    // Content information alone is answered YES without finishing; another scheme is not served.
    auto info = Request("quarnvideo://x", true, 0, 0, false);
    EXPECT_TRUE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, info.get()));
    EXPECT_FALSE(info->isFinished());
    EXPECT_EQ(info->contentInformationRequest()->contentLength(), 400000);
    for (const char* url : {"http://host/clip.mp4", "QUARNVIDEO://x", "file:///x"})
    {
        auto other = Request(url, true, 0, 100);
        EXPECT_FALSE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, other.get())) << url;
        EXPECT_EQ(other->dataRequest()->RespondedLength(), 0) << url;
    }
    // A cancelled request is still finished after its current chunk.
    auto cancelled = Request("quarnvideo://x", false, 0, 400000);
    cancelled->cancel();
    loader.SetReadChunkSize(131072);
    ASSERT_TRUE(loader.resourceLoader_shouldWaitForLoadingOfRequestedResource(nullptr, cancelled.get()));
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_EQ(cancelled->dataRequest()->RespondedLength(), 131072);
}

TEST_F(RegionServing, OneIdleBufferIsFreedOnTheEleventhTickAndTheTimerStopsWithTheLast)
{
    EXPECT_FALSE(HasVideoReadBufferTimer());
    GiveBackVideoReadBuffer(TakeVideoReadBuffer(200000), 200000);
    EXPECT_TRUE(HasVideoReadBufferTimer()) << "the first buffer back starts the timer";
    // The timer fires at once: idle 0 becomes 1.
    EXPECT_EQ(queue->RunDue(), 1);
    EXPECT_EQ(GetVideoReadBufferIdleCount(1, 0), 1);
    for (int tick = 2; tick <= 10; ++tick)
    {
        Tick();
        EXPECT_EQ(GetPooledVideoReadBufferCountInClass(1), 1u) << tick;
        EXPECT_EQ(GetVideoReadBufferIdleCount(1, 0), tick) << tick;
    }
    Tick();
    EXPECT_EQ(GetPooledVideoReadBufferCount(), 0);
    EXPECT_FALSE(HasVideoReadBufferTimer()) << "the purge that frees the last buffer cancels the timer";
    EXPECT_EQ(Tick(), 0);
}

TEST_F(RegionServing, TwelveIdleBuffersGoOldestFirstWhileTheThresholdIsMet)
{
    std::vector<void*> buffers;
    for (int i = 0; i < 12; ++i)
        buffers.push_back(TakeVideoReadBuffer(1000));
    for (void* b : buffers)
        GiveBackVideoReadBuffer(b, 1000);
    // Tick 1 (at once) and tick 2: every entry ages, none is past max(j, 1).
    queue->RunDue();
    Tick();
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(0), 12u);
    EXPECT_EQ(GetVideoReadBufferIdleCount(0, 0), 2);
    // Tick 3: j = -2: entries with idle 2 > 1 go while max(j, 1) stays 1 (j = -2, -1, 0, 1), the
    // fourth walked raises j to 2, and idle 2 > 2 fails: four freed.
    Tick();
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(0), 8u);
    EXPECT_EQ(GetVideoReadBufferIdleCount(0, 0), 3);
    // Tick 4: c 8, j 2: idle 3 > 2 frees one, j 3: idle 3 > 3 fails.
    Tick();
    EXPECT_EQ(GetPooledVideoReadBufferCountInClass(0), 7u);
    // A buffer taken is the most recently returned one; the older ones keep aging.
    void* taken = TakeVideoReadBuffer(1000);
    EXPECT_EQ(taken, buffers.back());
    GiveBackVideoReadBuffer(taken, 1000);
    EXPECT_EQ(GetVideoReadBufferIdleCount(0, 6), 0);
}

TEST_F(RegionServing, TheResourceLoaderAsksItsDelegateOnTheDelegatesQueue)
{
    videoregionservingtests::RegionFile file(0, 5000);
    AVFoundationMediaLoader loader(nullptr, false);
    ASSERT_TRUE(loader.CreateRegionProvider(file.path.c_str(), 0, 0));
    pal::DispatchQueue resources(&clock, false);
    pal::AVAssetResourceLoader resourceLoader;
    std::vector<int> answers;
    auto request = Request(AVFoundationMediaLoader::MakeRegionURL(file.path.c_str()).absoluteString, true, 0, 5000);
    // Without a delegate the load fails at once.
    resourceLoader.Load(request, [&](bool served) { answers.push_back(served ? 1 : 0); });
    EXPECT_EQ(answers, std::vector<int>{0});
    resourceLoader.setDelegate_queue(&loader, &resources);
    resourceLoader.Load(request, [&](bool served) { answers.push_back(served ? 1 : 0); });
    EXPECT_EQ(answers.size(), 1u) << "served on the queue, not the calling thread";
    EXPECT_EQ(resources.RunDue(), 1);
    EXPECT_EQ(answers, (std::vector<int>{0, 1}));
    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(request->contentInformationRequest()->contentLength(), 5000);
    EXPECT_EQ(request->dataRequest()->RespondedLength(), 5000);
    resourceLoader.setDelegate_queue(nullptr, &resources);
    EXPECT_EQ(resourceLoader.delegate(), nullptr);
}
