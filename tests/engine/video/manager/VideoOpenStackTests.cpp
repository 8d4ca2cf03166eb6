// The stack the remote open and finishing jobs take with hostile clips a user or a server gives
// (deep element nesting, large tracks and headers): each clip is opened, the way the jobs open it,
// on a thread whose whole stack was painted first, and the deepest byte written is measured. Every
// clip keeps within the stack of the thread the jobs run on, with a margin.
#include <algorithm>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "tools/sample/SampleWebmClips.h"
#include "tests/support/TestHttpServer.h"

namespace videoopenstacktests
{
int32_t NoThreads()
{
    return 0;
}
void NoStart(const char*) {}
void NoStop() {}
const VideoPlatform kNoThreads = {&NoThreads, &NoStart, &NoStop};

// The bytes of stack `body` used, run on a fresh thread over a painted stack of `size` bytes.
size_t StackUsedBy(size_t size, const std::function<void()>& body)
{
    const uint8_t kPaint = 0xA5;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return size;
    std::memset(memory, kPaint, size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, memory, size);
    pthread_t thread;
    auto run = [](void* b) -> void* {
        (*static_cast<const std::function<void()>*>(b))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    // The stack grows down from the top of the block: the first unpainted byte from the bottom.
    const uint8_t* bytes = static_cast<const uint8_t*>(memory);
    size_t untouched = 0;
    while (untouched < size && bytes[untouched] == kPaint)
        ++untouched;
    munmap(memory, size);
    return started ? size - untouched : size;
}

typedef std::vector<uint8_t> Bytes;
void Id(Bytes& out, uint32_t id)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0)
            out.push_back(uint8_t(id >> shift));
}
// An element with an eight-byte size.
void Element(Bytes& out, uint32_t id, const Bytes& payload)
{
    Id(out, id);
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8)
        out.push_back(uint8_t(uint64_t(payload.size()) >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
}
Bytes Text(uint32_t id, const std::string& text)
{
    Bytes out;
    Element(out, id, Bytes(text.begin(), text.end()));
    return out;
}

// Tags whose simple tag holds another `depth` times (the format lets simple tags nest).
Bytes NestedSimpleTags(int depth)
{
    Bytes inner = Text(0x45A3, "deep");
    for (int i = 0; i < depth; ++i)
    {
        Bytes tag = Text(0x45A3, "level");
        tag.insert(tag.end(), inner.begin(), inner.end());
        inner.clear();
        Element(inner, 0x67C8, tag);
    }
    Bytes tag, tags;
    Element(tag, 0x7373, inner);
    Element(tags, 0x1254C367, tag);
    return tags;
}

// Chapters whose atom holds another `depth` times (chapter atoms nest too).
Bytes NestedChapterAtoms(int depth)
{
    Bytes inner;
    for (int i = 0; i < depth; ++i)
    {
        Bytes atom;
        Element(atom, 0x73C4, Bytes{uint8_t(1 + i % 200)});
        Element(atom, 0x91, Bytes{0});
        atom.insert(atom.end(), inner.begin(), inner.end());
        inner.clear();
        Element(inner, 0xB6, atom);
    }
    Bytes edition, chapters;
    Element(edition, 0x45B9, inner);
    Element(chapters, 0x1043A770, edition);
    return chapters;
}

// Unknown master-like elements nested `depth` deep (a reader skips what it does not know).
Bytes NestedUnknown(int depth)
{
    Bytes inner;
    for (int i = 0; i < depth; ++i)
    {
        Bytes outer;
        Element(outer, 0x7E7E, inner);
        inner.swap(outer);
    }
    return inner;
}

class VideoOpenStackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
    }
    static void TearDownTestSuite()
    {
        GetQuarnWebRequestManager().Cleanup();
        DestroyJobSystem();
    }
    void SetUp() override { SetVideoPlatform(&kNoThreads); }
    void TearDown() override { SetVideoPlatform(nullptr); }
};
} // namespace videoopenstacktests

using videoopenstacktests::VideoOpenStackTest;

TEST_F(VideoOpenStackTest, HostileClipsOpenWithinTheStackOfTheOpenJobsThread)
{
    namespace t = videoopenstacktests;
    struct Row
    {
        const char* name;
        webmtest::ClipOptions options;
    };
    std::vector<Row> rows;
    auto add = [&rows](const char* name, webmtest::ClipOptions o) {
        o.frames = 8;
        rows.push_back({name, o});
    };
    add("plain", webmtest::ClipOptions());
    {
        webmtest::ClipOptions o;
        o.audio = {webmtest::AudioKind::kVorbis, webmtest::AudioKind::kVorbis};
        o.longComment = true;
        o.audioChannels = 8;
        add("two eight-channel Vorbis tracks, long comment", o);
    }
    {
        webmtest::ClipOptions o;
        o.alpha = true;
        o.width = 1920;
        o.height = 1088;
        add("alpha, full-HD frames", o);
    }
    for (int depth : {30, 1000})
    {
        webmtest::ClipOptions o;
        o.segmentPrefix = t::NestedSimpleTags(depth);
        add(depth == 30 ? "simple tags nested 30 deep" : "simple tags nested 1000 deep", o);
        o.segmentPrefix = t::NestedChapterAtoms(depth);
        add(depth == 30 ? "chapter atoms nested 30 deep" : "chapter atoms nested 1000 deep", o);
        o.segmentPrefix = t::NestedUnknown(depth);
        add(depth == 30 ? "unknown elements nested 30 deep" : "unknown elements nested 1000 deep", o);
    }
    std::vector<t::Bytes> clips;
    for (const Row& row : rows)
        clips.push_back(webmtest::MakeClip(row.options));

    testsupport::TestHttpServer server([&clips](const testsupport::TestHttpRequest& request) {
        testsupport::TestHttpResponse response;
        const size_t at = request.target.rfind('/');
        const size_t index = at == std::string::npos ? clips.size() : size_t(std::atoi(request.target.c_str() + at + 1));
        if (index < clips.size())
            response.body.assign(clips[index].begin(), clips[index].end());
        else
        {
            response.status = 404;
            response.reason = "Not Found";
        }
        return response;
    });
    const size_t limit = VideoClipPlayback::kOpenJobStackSize;
    // Room left for what the thread itself and a later library version take.
    const size_t margin = limit / 4;
    const size_t painted = 8 * limit;
    // What a thread given a stack block takes of it before running anything: the thread's
    // descriptor and static thread-local storage sit at the top of the block (a thread sanitizer's
    // per-thread state alone is most of a megabyte there), and the job thread pays it too.
    const size_t threadOwn = t::StackUsedBy(painted, [] {});
    ASSERT_LT(threadOwn, painted / 2);
    // The process's own names: copies of the program run side by side share the folder.
    const std::string folder = ::testing::TempDir() + "openstack-" + std::to_string(getpid());
    ASSERT_TRUE(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].name);
        // The open job's own call, through the download reader the remote clip is read with.
        const std::string url = server.Url("/clips/" + std::to_string(i));
        bool opened = false;
        size_t openUse = t::StackUsedBy(painted, [&] {
            VP8VideoMedia media;
            SimpleMediaAttributes requested;
            requested.SetPixelFormat(rows[i].options.alpha ? 3 : 0);
            opened = media.Open(url.c_str(), 0, 0, 'r', requested);
        });
        // The whole open and finishing work (media, output, audio tracks) on one thread.
        const std::string path = folder + "/clip" + std::to_string(i) + ".webm";
        ASSERT_TRUE(webmtest::WriteFile(path, clips[i]));
        int32_t status = -1;
        size_t fullUse = t::StackUsedBy(painted, [&] {
            VideoPlayback* p = VideoPlaybackMgr::CreatePlaybackForClip(path.c_str(), path.c_str(), 0, 0, 4, false,
                                                                       rows[i].options.alpha, nullptr, nullptr,
                                                                       nullptr, nullptr);
            if (p == nullptr)
                return;
            status = static_cast<VideoClipPlayback*>(p)->GetStatus();
            VideoPlaybackMgr::DestroyPlayback(p);
        });
        unlink(path.c_str());
        openUse -= std::min(openUse, threadOwn);
        fullUse -= std::min(fullUse, threadOwn);
        std::printf("[ stack    ] %-48s open %6zu bytes, open and finish %6zu bytes (%s)\n", rows[i].name, openUse,
                    fullUse, opened ? "opened" : "refused");
        EXPECT_EQ(opened, status == 0) << "the download and the file read alike";
        EXPECT_LT(openUse + margin, limit);
        EXPECT_LT(fullUse + margin, limit);
    }
    rmdir(folder.c_str());
}
