// Video players on the headless OpenGL ES device, with clips the tests encode: a player is put
// on an active game object (which plays it on awake), frames are decoded by passes the test runs
// (no decode threads) on a clock the test steps, and the video manager updates and draws them as
// the player loop would. The frames' colours and the placements are read back as pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoPlayback.h"
#include "engine/video/playback/VideoPresentationClock.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "tests/engine/video/playback/draws/VideoDecodeGLESFixture.h"
#include "tools/sample/SampleWebmClips.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/ResidentMemory.h"

namespace videoplayerdrawtests
{
// The graphics environment registers every declared class without the video module's (and the
// mesh renderer's) factories: they are put on the registered types here.
void SetVideoFactories()
{
    RegisterVideoClasses();
    RegisterMeshRendererClasses();
    for (Type* type : {&TypeStorage::VideoClip, &TypeStorage::VideoPlayer, &TypeStorage::MeshRenderer})
        if (type->factory == nullptr)
        {
            const ClassImplementation* impl = GetClassImplementation(*type);
            if (impl == nullptr)
                continue;
            type->factory = impl->factory;
            type->size = impl->size;
        }
}

double gNow = 0.0;
double Now()
{
    return gNow;
}
int32_t NoThreads()
{
    return 0;
}
void NoStart(const char*) {}
void NoStop() {}
const VideoPlatform kNoThreads = {&NoThreads, &NoStart, &NoStop};

struct Heard
{
    int32_t kind;
    std::string text;
    int64_t index;
};
std::vector<Heard> gEvents;
void Probe(VideoPlayer&, int32_t kind, const char* text, double, int64_t index)
{
    gEvents.push_back(Heard{kind, text != nullptr ? text : "", index});
}
std::vector<int32_t> Kinds()
{
    std::vector<int32_t> k;
    for (const Heard& h : gEvents)
        k.push_back(h.kind);
    return k;
}

class VideoPlayerDraw : public videodecodeglesdraw_tests::VideoDecodeGLESDraw
{
protected:
    void SetUp() override
    {
        videodecodeglesdraw_tests::VideoDecodeGLESDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetVideoFactories();
        // The graphics environment initialises only its own classes.
        if (GetVideoManager() == nullptr)
            CreateVideoManager();
        ASSERT_NE(GetVideoManager(), nullptr);
        char pattern[] = "/tmp/videoplayerdrawXXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        root = dir;
        bars = root + "/bars.webm";
        ASSERT_TRUE(webmtest::WriteFile(bars, webmtest::MakeNamedClip("bars")));
        webmtest::ClipOptions shortClip;
        shortClip.frames = 6;
        brief = root + "/brief.webm";
        ASSERT_TRUE(webmtest::WriteFile(brief, webmtest::MakeClip(shortClip)));
        SetVideoPlatform(&kNoThreads);
        SetVideoRealtimeFunction(&Now);
        gNow = 0.0;
        gEvents.clear();
        SetVideoPlayerEventProbe(&Probe);
    }
    void TearDown() override
    {
        for (size_t i = objects.size(); i > 0; --i)
            if (Object* o = FindObjectInInstanceIDMap(objects[i - 1]))
                DestroyObjectImmediate(o, true);
        objects.clear();
        EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr) << "a player left its playback behind";
        if (GetVideoManager() != nullptr)
        {
            EXPECT_TRUE(GetVideoManager()->GetPlayers().empty());
        }
        SetVideoPlayerEventProbe(nullptr);
        SetVideoRealtimeFunction(nullptr);
        SetVideoPlatform(nullptr);
        if (!root.empty())
        {
            unlink(bars.c_str());
            unlink(brief.c_str());
            rmdir(root.c_str());
        }
        videodecodeglesdraw_tests::VideoDecodeGLESDraw::TearDown();
    }

    VideoClip* Clip(const std::string& path, uint64_t offset = 0, uint64_t size = 0)
    {
        VideoClip* clip =
            static_cast<VideoClip*>(Object::Produce(&TypeStorage::VideoClip, 0, kMemBaseObject, kCreateObjectDefault));
        clip->Reset();
        clip->m_OriginalPath = path.c_str();
        clip->m_ExternalResources.source = path.c_str();
        clip->m_ExternalResources.offset = offset;
        clip->m_ExternalResources.size = size;
        clip->m_Format = 4;
        objects.insert(objects.begin(), clip->GetInstanceID());
        return clip;
    }
    // A player with the given settings on a new active game object (so it plays on awake).
    VideoPlayer* Player(VideoClip* clip, int32_t renderMode, RenderTexture* targetTexture = nullptr,
                        bool looping = false)
    {
        GameObject* go = static_cast<GameObject*>(
            Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        Transform* t =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        VideoPlayer* p = static_cast<VideoPlayer*>(
            Object::Produce(&TypeStorage::VideoPlayer, 0, kMemBaseObject, kCreateObjectDefault));
        p->Reset();
        p->ResetToDefaults();
        p->m_VideoClip = PPtr<VideoClip>(clip);
        p->m_RenderMode = renderMode;
        p->m_TargetTexture = PPtr<RenderTexture>(targetTexture);
        p->m_Looping = looping;
        p->m_AudioOutputMode = 0;
        p->m_FrameReadyEventEnabled = true;
        p->CheckConsistency();
        go->AddComponentInternal(p);
        objects.push_back(go->GetInstanceID());
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        return p;
    }
    // One frame of the player loop: the clock moves, the decode passes fill the pools, the
    // manager updates the players and draws the render-texture ones.
    void Frame()
    {
        gNow += 1.0 / 30.0;
        if (VideoPlaybackMgr* manager = VideoPlaybackMgr::Get())
        {
            VideoDecodeThread thread(manager);
            for (int i = 0; i < 40 && manager->RunDecodePass(&thread); ++i)
            {
            }
        }
        GetVideoManager()->Update();
        GetVideoManager()->RenderTargets();
    }
    int64_t LastFrameIndex() const
    {
        for (size_t i = gEvents.size(); i > 0; --i)
            if (gEvents[i - 1].kind == VideoPlayer::kFrameReady)
                return gEvents[i - 1].index;
        return -1;
    }
    void ExpectColour(RenderTexture* from, int x, int y, const std::vector<int>& want, const std::string& where)
    {
        const std::vector<int> px = PixelOf(from, x, y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(px[size_t(c)], want[size_t(c)], 14) << where << " at " << x << "," << y << " channel " << c;
    }
    static std::vector<int> Colour(int64_t frame)
    {
        const webmtest::Rgb rgb = webmtest::FrameColour(uint64_t(frame));
        return {rgb.r, rgb.g, rgb.b, 255};
    }

    std::string root, bars, brief;
    std::vector<int32_t> objects;
};

TEST_F(VideoPlayerDraw, ARenderTextureOfTheVideosSizeReceivesTheFramesDirectly)
{
    RenderTexture* screen = MakeTarget(160, 96);
    VideoPlayer* p = Player(Clip(bars), VideoPlayer::kRenderTexture, screen);
    ASSERT_NE(p->GetPlayback(), nullptr) << console.Text();
    // Playing on awake before the playback was ready defers the start.
    EXPECT_TRUE(p->IsDeferredStart());
    EXPECT_EQ(Kinds(), std::vector<int32_t>({VideoPlayer::kStarted}));
    Frame();
    EXPECT_TRUE(p->IsPrepared());
    EXPECT_TRUE(p->IsTargetTextureBorrowed());
    EXPECT_EQ(p->GetTargetTextureID(), screen->GetInstanceID());
    EXPECT_TRUE(p->GetPlayback()->IsPlaying());
    // Ready: Started again, then PrepareCompleted, in the same flush; no frame yet.
    EXPECT_EQ(Kinds(),
              std::vector<int32_t>({VideoPlayer::kStarted, VideoPlayer::kStarted, VideoPlayer::kPrepareCompleted}));
    EXPECT_FALSE(p->IsFirstFrameShown());
    for (int i = 0; i < 20; ++i)
    {
        Frame();
        const int64_t index = LastFrameIndex();
        ASSERT_GE(index, 0) << i;
        ExpectColour(screen, 80, 48, Colour(index), "frame " + std::to_string(index));
    }
    EXPECT_TRUE(p->IsFirstFrameShown());
    EXPECT_GE(LastFrameIndex(), 15);
}

TEST_F(VideoPlayerDraw, AnotherSizeIsDrawnWithTheAspectPlacementOnTransparentBlack)
{
    struct Case
    {
        int32_t aspect;
        bool bandsAboveAndBelow; // letterboxed (fit to width) or covering (fit to height)
    };
    const Case cases[] = {{VideoPlayer::kFitHorizontally, true},
                          {VideoPlayer::kFitInside, true},
                          {VideoPlayer::kFitOutside, false},
                          {VideoPlayer::kStretch, false}};
    for (const Case& c : cases)
    {
        RenderTexture* square = MakeTarget(256, 256);
        VideoPlayer* p = Player(Clip(bars), VideoPlayer::kRenderTexture, square);
        p->m_AspectRatio = c.aspect;
        for (int i = 0; i < 6; ++i)
            Frame();
        EXPECT_FALSE(p->IsTargetTextureBorrowed());
        const int64_t index = LastFrameIndex();
        ASSERT_GE(index, 0);
        const std::string where = "aspect " + std::to_string(c.aspect);
        ExpectColour(square, 128, 128, Colour(index), where);
        // Fit to width: 160 x 96 in 256 x 256 covers rows 51 to 204.
        const std::vector<int> band = c.bandsAboveAndBelow ? std::vector<int>{0, 0, 0, 0} : Colour(index);
        ExpectColour(square, 128, 20, band, where);
        ExpectColour(square, 128, 236, band, where);
        ExpectColour(square, 4, 128, Colour(index), where);
        p->Stop();
        EXPECT_EQ(p->GetTargetTextureID(), 0);
    }
}

TEST_F(VideoPlayerDraw, TheNearPlaneAtHalfAlphaBlendsOverWhatIsThere)
{
    RenderTexture* screen = MakeTarget(160, 96);
    // A player in API-only mode decodes into its own texture; the test draws it as a camera would.
    VideoPlayer* p = Player(Clip(bars), VideoPlayer::kAPIOnly);
    for (int i = 0; i < 4; ++i)
        Frame();
    ASSERT_TRUE(p->IsFirstFrameShown());
    const std::vector<int> video = Colour(LastFrameIndex());
    p->m_RenderMode = VideoPlayer::kCameraNearPlane;
    p->m_TargetCameraAlpha = 0.5f;
    p->m_AspectRatio = VideoPlayer::kStretch;
    RenderTexture::SetActive(screen);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(7, red, 1.0f, 0);
    p->RenderFrame(0.0f, 0.0f, 160.0f, 96.0f);
    const std::vector<int> px = PixelOf(screen, 80, 48);
    EXPECT_NEAR(px[0], (255 + video[0]) / 2, 16);
    EXPECT_NEAR(px[1], video[1] / 2, 16);
    EXPECT_NEAR(px[2], video[2] / 2, 16);

    // The hook kinds: near plane with alpha below 1 after the transparent objects, with alpha 1
    // before the opaque ones, far plane 0; a stop removes it.
    p->m_TargetCamera = PPtr<Camera>(camera);
    p->UpdateCameraHook(VideoPlayer::kCameraNearPlane);
    EXPECT_EQ(p->GetHookedCameraID(), camera->GetInstanceID());
    EXPECT_EQ(p->GetHookKind(), 2);
    p->m_TargetCameraAlpha = 1.0f;
    p->UpdateCameraHook(VideoPlayer::kCameraNearPlane);
    EXPECT_EQ(p->GetHookKind(), 1);
    p->UpdateCameraHook(VideoPlayer::kCameraFarPlane);
    EXPECT_EQ(p->GetHookKind(), 0);
    p->Stop();
    EXPECT_EQ(p->GetHookedCameraID(), 0);
}

TEST_F(VideoPlayerDraw, ApplicationPauseStopsAndResumeRestartsThePlayingClip)
{
    RenderTexture* screen = MakeTarget(160, 96);
    VideoPlayer* p = Player(Clip(bars), VideoPlayer::kRenderTexture, screen);
    VideoPlayer* stopped = Player(Clip(bars), VideoPlayer::kRenderTexture, MakeTarget(160, 96));
    for (int i = 0; i < 5; ++i)
        Frame();
    stopped->Stop();
    ASSERT_TRUE(p->GetPlayback()->IsPlaying());
    VideoManager* manager = GetVideoManager();
    manager->SetPaused(true);
    EXPECT_FALSE(p->GetPlayback()->IsPlaying());
    ASSERT_EQ(manager->GetPausedPlayers().size(), 1u);
    const int64_t before = LastFrameIndex();
    // Time passes while paused; the picture stays.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(LastFrameIndex(), before);
    manager->SetPaused(false);
    EXPECT_TRUE(manager->GetPausedPlayers().empty());
    EXPECT_TRUE(p->GetPlayback()->IsPlaying());
    EXPECT_EQ(stopped->GetPlayback(), nullptr);
    EXPECT_EQ(manager->GetLastRealtime(), -1.0);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_GT(LastFrameIndex(), before);
    ExpectColour(screen, 80, 48, Colour(LastFrameIndex()), "after resume");
}

TEST_F(VideoPlayerDraw, TheEndReportsTheLoopPointAndTheNextPlayRewinds)
{
    VideoPlayer* p = Player(Clip(brief), VideoPlayer::kAPIOnly);
    for (int i = 0; i < 14; ++i)
        Frame();
    int loops = 0;
    for (const Heard& h : gEvents)
        loops += h.kind == VideoPlayer::kLoopPointReached ? 1 : 0;
    EXPECT_GE(loops, 1);
    ASSERT_NE(p->GetPlayback(), nullptr);
    EXPECT_FALSE(p->GetPlayback()->IsPlaying());
    gEvents.clear();
    p->Play();
    for (int i = 0; i < 3; ++i)
        Frame();
    const std::vector<int32_t> kinds = Kinds();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), int32_t(VideoPlayer::kSeekCompleted)), kinds.end());
    EXPECT_EQ(kinds.front(), VideoPlayer::kStarted);
    EXPECT_TRUE(p->GetPlayback()->IsPlaying());
    EXPECT_LE(LastFrameIndex(), 3);
}

TEST_F(VideoPlayerDraw, AClipThatCannotOpenReportsAnErrorOnEveryPlay)
{
    const std::string missing = root + "/missing.webm";
    VideoPlayer* p = Player(Clip(missing), VideoPlayer::kAPIOnly);
    EXPECT_EQ(p->GetPlayback(), nullptr);
    p->Play();
    ASSERT_EQ(gEvents.size(), 2u);
    for (const Heard& h : gEvents)
    {
        EXPECT_EQ(h.kind, VideoPlayer::kErrorReceived);
        EXPECT_EQ(h.text, "VideoPlayer cannot play clip [" + missing + "]");
    }
    // A resource region past the end of its file fails the same way.
    gEvents.clear();
    VideoPlayer* past = Player(Clip(bars, 1u << 30, 100), VideoPlayer::kAPIOnly);
    EXPECT_EQ(past->GetPlayback(), nullptr);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].kind, VideoPlayer::kErrorReceived);
    // A URL source with an empty URL and a clip set makes no playback and reports nothing.
    gEvents.clear();
    VideoPlayer* noUrl = Player(Clip(bars), VideoPlayer::kAPIOnly);
    noUrl->Stop();
    noUrl->m_DataSource = 1;
    gEvents.clear();
    noUrl->Play();
    EXPECT_EQ(noUrl->GetPlayback(), nullptr);
    EXPECT_TRUE(gEvents.empty());
    Frame();
}

TEST_F(VideoPlayerDraw, DisablingStopsAndEnablingAgainPlaysFromANewPlayback)
{
    VideoPlayer* p = Player(Clip(bars), VideoPlayer::kAPIOnly);
    for (int i = 0; i < 3; ++i)
        Frame();
    ASSERT_NE(p->GetPlayback(), nullptr);
    EXPECT_EQ(GetVideoManager()->GetPlayers().size(), 1u);
    p->SetEnabled(false);
    EXPECT_EQ(p->GetPlayback(), nullptr);
    EXPECT_TRUE(GetVideoManager()->GetPlayers().empty());
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);
    gEvents.clear();
    p->SetEnabled(true);
    ASSERT_NE(p->GetPlayback(), nullptr);
    EXPECT_EQ(Kinds(), std::vector<int32_t>({VideoPlayer::kStarted}));
    EXPECT_FALSE(p->IsPrepared());
}
TEST_F(VideoPlayerDraw, MaterialOverrideWritesTheFramesIntoTheRenderersTextureAndClearsItOnStop)
{
    GameObject* holder =
        static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    holder->Reset();
    objects.push_back(holder->GetInstanceID());
    MeshRenderer* renderer = static_cast<MeshRenderer*>(
        Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(renderer, nullptr);
    renderer->Reset();
    holder->AddComponentInternal(renderer);
    VideoPlayer* p = Player(Clip(bars), VideoPlayer::kMaterialOverride);
    p->m_TargetMaterialRenderer = PPtr<Renderer>(renderer);
    ShaderPropertySheet& sheet = renderer->GetWritablePropertySheet();
    const int32_t hashBefore = sheet.GetHash();
    for (int i = 0; i < 6; ++i)
        Frame();
    ASSERT_TRUE(p->IsPrepared());
    EXPECT_EQ(p->GetBoundRendererID(), renderer->GetInstanceID());
    EXPECT_EQ(p->GetBoundProperty(), p->m_TargetMaterialProperty);
    Texture* shown = p->GetDisplayTexture();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(p->IsTargetTextureBorrowed());
    const int32_t offset = sheet.FindTexture(p->m_TargetMaterialProperty);
    ASSERT_GE(offset, 0);
    EXPECT_EQ(sheet.GetTexEnvAt(offset)->textureId, int32_t(shown->GetTextureID()));
    EXPECT_NE(sheet.GetHash(), hashBefore);
    // The texture holds the frame due.
    RenderTexture* target = static_cast<RenderTexture*>(shown);
    ExpectColour(target, 80, 48, Colour(LastFrameIndex()), "material override");
    // A stop unbinds: the property goes back to no texture and the hash follows.
    const int32_t hashBound = sheet.GetHash();
    p->Stop();
    EXPECT_EQ(p->GetBoundRendererID(), 0);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(p->m_TargetMaterialProperty))->textureId, 0);
    EXPECT_NE(sheet.GetHash(), hashBound);
}
} // namespace videoplayerdrawtests

// The walk: players as a game uses them, on files the ffmpeg program encodes from content nobody
// here wrote (Debian's icons), against ffmpeg's own decode of the same files and their frames'
// timestamps as ffprobe reads them.
namespace videoplayerdrawtests
{
const char* const kRealImage = "/usr/share/icons/Adwaita/512x512/places/folder-pictures.png";
// Fails under CI=true (the install step installs the icon theme), else skips.
#define REAL_IMAGE_OR_SKIP()                                                                                           \
    do                                                                                                                 \
    {                                                                                                                  \
        if (access(kRealImage, R_OK) != 0)                                                                             \
        {                                                                                                              \
            if (referencesound::UnderCi())                                                                             \
                FAIL() << "missing " << kRealImage << " (scripts/install-deps.sh installs adwaita-icon-theme)";        \
            GTEST_SKIP() << "missing " << kRealImage;                                                                  \
        }                                                                                                              \
    } while (false)

struct Reference
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // every frame, top row first
    std::vector<double> pts;
    size_t Frames() const { return width * height > 0 ? rgba.size() / size_t(width * height * 4) : 0; }
    const uint8_t* Frame(size_t i) const { return rgba.data() + i * size_t(width * height * 4); }
};

// The decoder's own pictures: ffmpeg's decode of `path` to planar 4:2:0 (chroma rounded up for
// odd sizes), turned to RGBA by the BT.601 studio-range model, each pixel taking chroma sample
// (x / 2, y / 2) (ffmpeg's own RGBA of an odd size goes through its scaler and moves the
// picture by a fraction of a pixel); and ffprobe's timestamps of its pictures.
bool DecodeReference(const referencesound::TempFolder& folder, const std::string& path, int width, int height,
                     Reference& out, std::string* failure)
{
    const std::string raw = folder.File("reference.yuv"), times = folder.File("reference.pts");
    if (!referencesound::Run("ffmpeg -nostdin -v error -y -i '" + path +
                                 "' -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + raw + "'",
                             failure) ||
        !referencesound::Run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + path +
                                 "' > '" + times + "'",
                             failure))
        return false;
    out.width = width;
    out.height = height;
    const std::vector<uint8_t> yuv = referencesound::ReadBytes(raw);
    const size_t cw = size_t(width + 1) / 2, ch = size_t(height + 1) / 2;
    const size_t frameBytes = size_t(width * height) + 2 * cw * ch;
    const auto clampByte = [](double v) { return uint8_t(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); };
    for (size_t f = 0; f + frameBytes <= yuv.size(); f += frameBytes)
    {
        const uint8_t* y = yuv.data() + f;
        const uint8_t* u = y + width * height;
        const uint8_t* v = u + cw * ch;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
            {
                const double l = 1.164 * (y[j * width + i] - 16);
                const double cu = u[size_t(j / 2) * cw + size_t(i / 2)] - 128.0;
                const double cv = v[size_t(j / 2) * cw + size_t(i / 2)] - 128.0;
                out.rgba.push_back(clampByte(l + 1.596 * cv));
                out.rgba.push_back(clampByte(l - 0.392 * cu - 0.813 * cv));
                out.rgba.push_back(clampByte(l + 2.017 * cu));
                out.rgba.push_back(255);
            }
    }
    const std::vector<uint8_t> text = referencesound::ReadBytes(times);
    std::string line;
    for (const uint8_t c : text)
        if (c == '\n')
        {
            if (!line.empty())
            {
                // ffprobe writes N/A for a picture of a damaged file without a time.
                char* end = nullptr;
                const double t = std::strtod(line.c_str(), &end);
                out.pts.push_back(end != line.c_str() ? t : std::nan(""));
            }
            line.clear();
        }
        else
            line += char(c);
    // A damaged file's pictures past its last readable time have none.
    out.pts.resize(out.Frames(), std::nan(""));
    if (out.Frames() == 0 && failure != nullptr)
        *failure = "the reference decodes no picture of " + path;
    return out.Frames() > 0;
}

class VideoPlayerWalk : public VideoPlayerDraw
{
protected:
    // The mean absolute difference per channel between the target's pixels (bottom row first)
    // and reference frame `i`.
    double Difference(RenderTexture* from, const Reference& ref, size_t i)
    {
        RenderTexture::SetActive(from);
        std::vector<uint8_t> px(size_t(ref.width * ref.height * 4), 0);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, ref.width, ref.height, px.data()));
        const uint8_t* want = ref.Frame(i);
        double sum = 0.0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width * 4; ++x)
            {
                if (x % 4 == 3)
                    continue;
                const int got = px[size_t((ref.height - 1 - y) * ref.width * 4 + x)];
                sum += std::abs(got - int(want[size_t(y * ref.width * 4 + x)]));
            }
        return sum / double(ref.width * ref.height * 3);
    }
};

// Every picture a player shows into a render texture of the video's size is ffmpeg's decode of
// the frame it names, shown no earlier than its timestamp, and a clip played once ends on its last
// picture with one loop point.
TEST_F(VideoPlayerWalk, EveryFrameShownIsTheReferenceDecodeAtItsTime)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "ffprobe");
    REAL_IMAGE_OR_SKIP();
    struct Row
    {
        const char* name;
        int width, height;
        std::string filter; // over the real image panned across a test pattern
        std::string output; // ffmpeg's output options
        int frames;         // game frames at 30 a second
    };
    const std::string over = "[1][0]overlay,scroll=h=0.013:v=0.007,";
    const Row rows[] = {
        {"160x96 at 30 fps", 160, 96, over + "scale=160:96", "-t 1 -b:v 400k", 40},
        {"odd 33x17", 33, 17, over + "scale=33:17", "-t 1 -b:v 200k", 40},
        {"2x2", 2, 2, over + "scale=2:2", "-t 0.5", 25},
        {"odd 161x97 at 24 fps", 161, 97, over + "scale=161:97,fps=24", "-t 1", 40},
        {"60 fps", 96, 64, over + "scale=96:64,fps=60", "-t 1", 40},
        {"variable rate: 30 fps then 10", 64, 48, over + "scale=64:48,setpts='if(lt(N,15),N/30,0.5+(N-15)/10)/TB'",
         "-t 2 -fps_mode passthrough", 60},
        {"real-sized 1280x720", 1280, 720, over + "scale=1280:720", "-t 0.4 -b:v 2M", 20},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        referencesound::TempFolder folder;
        const std::string path = folder.File("clip.webm");
        std::string failure;
        ASSERT_TRUE(referencesound::Run(std::string("ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -i '") +
                                            kRealImage +
                                            "' -f lavfi -i testsrc2=size=512x512:rate=30 -filter_complex \"" +
                                            row.filter + "\" " + row.output + " -c:v libvpx -an '" + path + "'",
                                        &failure))
            << failure;
        Reference ref;
        ASSERT_TRUE(DecodeReference(folder, path, row.width, row.height, ref, &failure)) << failure;
        RenderTexture* screen = MakeTarget(row.width, row.height);
        gEvents.clear();
        VideoPlayer* p = Player(Clip(path), VideoPlayer::kRenderTexture, screen);
        ASSERT_NE(p->GetPlayback(), nullptr) << console.Text();
        int64_t shownBefore = -1;
        int shown = 0;
        double worst = 0.0;
        for (int i = 0; i < row.frames; ++i)
        {
            Frame();
            const int64_t index = LastFrameIndex();
            if (index == shownBefore)
                continue;
            ASSERT_GE(index, 0);
            ASSERT_LT(size_t(index), ref.Frames()) << "frame " << index;
            ASSERT_GT(index, shownBefore) << "frames went back";
            shownBefore = index;
            ++shown;
            const double time = p->GetPlayback() != nullptr ? p->GetPlayback()->GetTime() : 0.0;
            EXPECT_LE(ref.pts[size_t(index)], time + 1e-3) << "frame " << index << " shown early at " << time;
            // Nor late: the next picture was not yet due (the decode passes fill the pool each frame).
            if (size_t(index) + 1 < ref.Frames())
            {
                EXPECT_GT(ref.pts[size_t(index) + 1], time - 1e-3) << "frame " << index << " shown late at " << time;
            }
            const double d = Difference(screen, ref, size_t(index));
            worst = std::max(worst, d);
            EXPECT_LT(d, 4.0) << "frame " << index << " at " << time;
        }
        EXPECT_GT(shown, 3);
        EXPECT_EQ(size_t(shownBefore) + 1, ref.Frames()) << "the last picture shown";
        int loops = 0;
        for (const Heard& h : gEvents)
            loops += h.kind == VideoPlayer::kLoopPointReached ? 1 : 0;
        EXPECT_EQ(loops, 1);
        std::printf("[walk] %s: %d pictures shown of %zu, worst mean difference %.2f\n", row.name, shown, ref.Frames(),
                    worst);
        p->Stop();
    }
}

int gSeeksDone = 0;
void SeekDone(void*)
{
    ++gSeeksDone;
}

// The calls a game script makes on a playing clip, in the orders scripts make them: the speed
// (0, negative, large), seeks by time and by frame before the playback is ready, while playing
// and paused, past either end and not a number, skipping on drop or not. Every picture shown is
// the reference's decode of the frame it names, at or after that frame's time; the rows say
// where the pictures stand after the script's steps.
TEST_F(VideoPlayerWalk, ScriptControlsShowTheReferenceFrameDue)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "ffprobe");
    REAL_IMAGE_OR_SKIP();
    referencesound::TempFolder folder;
    const std::string path = folder.File("clip.webm");
    std::string failure;
    ASSERT_TRUE(referencesound::Run(std::string("ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -i '") + kRealImage +
                                        "' -f lavfi -i testsrc2=size=512x512:rate=30 -filter_complex "
                                        "\"[1][0]overlay,scroll=h=0.013:v=0.007,scale=96:64\" -t 3 -c:v libvpx -an '" +
                                        path + "'",
                                    &failure))
        << failure;
    Reference ref;
    ASSERT_TRUE(DecodeReference(folder, path, 96, 64, ref, &failure)) << failure;
    ASSERT_EQ(ref.Frames(), 90u);
    struct Step
    {
        int atFrame; // the game frame before which the script runs it (0: before the first)
        std::function<void(VideoPlayer&)> run;
    };
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
        int frames;
        int64_t lastLow, lastHigh; // the last picture shown
        int seeks;                 // seeks completed
        int loops;                 // loop points
        bool skipOnDrop = true;
    };
    const auto seek = [](double t)
    { return [t](VideoPlayer& p) { p.GetPlayback()->SeekWithClock(t, &SeekDone, nullptr); }; };
    const auto seekFrame = [](int64_t f)
    { return [f](VideoPlayer& p) { p.GetPlayback()->SeekFrameWithClock(f, &SeekDone, nullptr); }; };
    const auto speed = [](float v)
    {
        return [v](VideoPlayer& p)
        {
            p.m_PlaybackSpeed = v;
            p.ApplySettings();
        };
    };
    const auto pause = [](VideoPlayer& p) { p.GetPlayback()->PauseWithClock(); };
    const auto play = [](VideoPlayer& p) { p.Play(); };
    const double nan = std::nan("");
    std::vector<Step> everyFrameSpeeds;
    for (int f = 1; f <= 20; ++f)
        everyFrameSpeeds.push_back(Step{f, speed(f % 2 != 0 ? 2.0f : 0.0f)});
    const Row rows[] = {
        {"plain", {}, 30, 27, 30, 0, 0},
        {"speed 0 after 10 frames holds the picture", {{10, speed(0.0f)}}, 30, 8, 11, 0, 0},
        {"speed 0 then 1 goes on from there", {{10, speed(0.0f)}, {20, speed(1.0f)}}, 30, 17, 21, 0, 0},
        {"speed -1 holds or goes back, never past the clip", {{10, speed(-1.0f)}}, 30, 0, 11, 0, 0},
        {"speed 8 reaches the end and stops there once", {{5, speed(8.0f)}}, 40, 89, 89, 0, 1},
        // Seen: the clock passes the end at once and the picture stays the last decoded (4).
        {"speed 1e30 ends once", {{5, speed(1e30f)}}, 20, 0, 89, 0, 1},
        {"speed NaN", {{5, speed(std::nanf(""))}}, 20, 0, 89, 0, -1},
        // An endless speed runs as the largest float one.
        {"speed infinite ends once", {{5, speed(std::numeric_limits<float>::infinity())}}, 20, 0, 89, 0, 1},
        {"speed infinite, then 1", {{5, speed(std::numeric_limits<float>::infinity())}, {10, speed(1.0f)}}, 20, 0, 89,
         0, 1},
        // 2 on odd frames, 0 on even ones, from frame 1 to 20: 0.67 s reached (the clock starts a
        // frame in), then held.
        {"speed changed every frame", everyFrameSpeeds, 26, 18, 22, 0, 0},
        {"seek to 2 s before the playback is ready", {{0, seek(2.0)}}, 10, 60, 72, 1, 0},
        {"seek to 2 s while playing", {{10, seek(2.0)}}, 20, 60, 72, 1, 0},
        {"seek back to 0.5 s while playing", {{40, seek(0.5)}}, 50, 15, 27, 1, 0},
        {"seek to frame 45 while playing", {{10, seekFrame(45)}}, 20, 45, 57, 1, 0},
        {"seek while paused shows the frame sought", {{10, pause}, {12, seek(2.0)}}, 20, 59, 61, 1, 0},
        {"seek while held at speed 0 shows the frame sought", {{10, speed(0.0f)}, {12, seek(2.0)}}, 20, 59, 61, 1, 0},
        {"seek while paused then play", {{10, pause}, {12, seek(2.0)}, {14, play}}, 24, 65, 71, 1, 0},
        {"seek past the end", {{10, seek(100.0)}}, 20, 89, 89, 1, -1},
        {"seek to a negative time", {{10, seek(-5.0)}}, 20, 0, 12, 1, 0},
        {"seek to NaN", {{10, seek(nan)}}, 20, 0, 21, -1, 0},
        {"seek to frame -3", {{10, seekFrame(-3)}}, 20, 0, 12, 1, 0},
        {"seek to frame 1e15", {{10, seekFrame(int64_t(1e15))}}, 20, 89, 89, 1, -1},
        {"two seeks in one frame: the last wins", {{10, seek(2.5)}, {10, seek(1.0)}}, 20, 30, 42, -1, 0},
        {"looping: the second lap after one loop point",
         {{0,
           [](VideoPlayer& p)
           {
               p.m_Looping = true;
               p.ApplySettings();
           }}},
         100,
         6,
         12,
         0,
         1},
        {"looping turned off in the second lap ends it there",
         {{0,
           [](VideoPlayer& p)
           {
               p.m_Looping = true;
               p.ApplySettings();
           }},
          {95,
           [](VideoPlayer& p)
           {
               p.m_Looping = false;
               p.ApplySettings();
           }}},
         200,
         89,
         89,
         0,
         2},
        {"not waiting for the first frame",
         {{0,
           [](VideoPlayer& p)
           {
               p.Stop();
               p.m_WaitForFirstFrame = false;
               p.Play();
           }}},
         30,
         26,
         30,
         0,
         0},
        {"no skip on drop at speed 4 shows pictures in order", {{5, speed(4.0f)}}, 20, 18, 89, 0, -1, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RenderTexture* screen = MakeTarget(96, 64);
        gEvents.clear();
        gSeeksDone = 0;
        VideoPlayer* p = Player(Clip(path), VideoPlayer::kRenderTexture, screen);
        p->m_SkipOnDrop = row.skipOnDrop;
        ASSERT_NE(p->GetPlayback(), nullptr) << console.Text();
        int64_t before = -1;
        for (int i = 0; i <= row.frames; ++i)
        {
            for (const Step& step : row.steps)
                if (step.atFrame == i)
                    step.run(*p);
            if (i == row.frames)
                break;
            Frame();
            const int64_t index = LastFrameIndex();
            if (index == before || index < 0)
                continue;
            before = index;
            ASSERT_LT(size_t(index), ref.Frames());
            EXPECT_LT(Difference(screen, ref, size_t(index)), 4.0) << "frame " << index;
        }
        ASSERT_NE(p->GetPlayback(), nullptr);
        const double time = p->GetPlayback()->GetTime();
        EXPECT_TRUE(std::isfinite(time)) << time;
        EXPECT_GE(time, 0.0);
        EXPECT_LE(time, 3.0 + 1e-6);
        EXPECT_GE(before, row.lastLow);
        EXPECT_LE(before, row.lastHigh);
        if (row.seeks >= 0)
        {
            EXPECT_EQ(gSeeksDone, row.seeks);
        }
        int loops = 0;
        for (const Heard& h : gEvents)
            loops += h.kind == VideoPlayer::kLoopPointReached ? 1 : 0;
        if (row.loops >= 0)
        {
            EXPECT_EQ(loops, row.loops);
        }
        std::printf("[walk] %s: last picture %lld, time %.3f, seeks %d, loops %d\n", row.name, (long long)before, time,
                    gSeeksDone, loops);
        p->Stop();
    }
}

// Files a game meets broken or unusual: cut short, overwritten in the middle, empty, sound only,
// wider than the picture bound, and real-sized 4K. The player shows only pictures the reference
// decodes the same way, or reports an error; it never stays silent, and what it holds stays
// within the pictures' size.
TEST_F(VideoPlayerWalk, BrokenAndUnusualFilesShowTheReferenceOrReportAnError)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "ffprobe");
    REAL_IMAGE_OR_SKIP();
    referencesound::TempFolder folder;
    std::string failure;
    const auto encode = [&](const std::string& name, int w, int h, const std::string& extra)
    {
        const std::string path = folder.File(name);
        EXPECT_TRUE(referencesound::Run(
            std::string("ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -i '") + kRealImage +
                "' -f lavfi -i testsrc2=size=512x512:rate=30 -filter_complex "
                "\"[1][0]overlay,scroll=h=0.013:v=0.007,scale=" +
                std::to_string(w) + ":" + std::to_string(h) + "\" " + extra + " -c:v libvpx '" + path + "'",
            &failure))
            << failure;
        return path;
    };
    const std::string whole = encode("whole.webm", 96, 64, "-t 2 -an");
    const std::vector<uint8_t> bytes = referencesound::ReadBytes(whole);
    ASSERT_GT(bytes.size(), 1000u);
    const auto cut = [&](const std::string& name, size_t keep, size_t spoilFrom = 0, size_t spoilLength = 0)
    {
        std::vector<uint8_t> b(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(keep, bytes.size())));
        for (size_t i = spoilFrom; i < spoilFrom + spoilLength && i < b.size(); ++i)
            b[i] = uint8_t(0xFF - (i & 0x0F));
        const std::string path = folder.File(name);
        EXPECT_TRUE(webmtest::WriteFile(path, b));
        return path;
    };
    struct Row
    {
        std::string name, path;
        int width, height;
        bool mayPlay;   // the reference decodes pictures of it
        bool mustError; // nothing of it can be shown
    };
    const std::string withSound = folder.File("sound.webm");
    ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=441:duration=1 -c:a "
                                    "libvorbis '" +
                                        withSound + "'",
                                    &failure))
        << failure;
    const Row rows[] = {
        {"whole", whole, 96, 64, true, false},
        {"three pictures", encode("three.webm", 96, 64, "-frames:v 3 -an"), 96, 64, true, false},
        {"one picture", encode("one.webm", 96, 64, "-frames:v 1 -an"), 96, 64, true, false},
        {"cut at 60 %", cut("cut60.webm", bytes.size() * 6 / 10), 96, 64, true, false},
        {"cut at 20 %", cut("cut20.webm", bytes.size() / 5), 96, 64, true, false},
        {"cut inside the header", cut("cut1.webm", 300), 96, 64, false, true},
        {"empty", cut("empty.webm", 0), 96, 64, false, true},
        {"overwritten in the middle", cut("spoilt.webm", bytes.size(), bytes.size() / 2, 400), 96, 64, true, false},
        {"header overwritten", cut("spoilthead.webm", bytes.size(), 20, 60), 96, 64, false, true},
        {"sound only", withSound, 96, 64, false, true},
        {"wider than the bound: 9000 x 16", encode("wide.webm", 9000, 16, "-frames:v 2 -an"), 9000, 16, true, true},
        {"real-sized 3840 x 2160", encode("uhd.webm", 3840, 2160, "-frames:v 4 -an -b:v 4M"), 3840, 2160, true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Reference ref;
        std::string refFailure;
        const bool referenced = DecodeReference(folder, row.path, row.width, row.height, ref, &refFailure);
        EXPECT_EQ(referenced && ref.Frames() > 0, row.mayPlay) << refFailure;
        RenderTexture* screen = MakeTarget(std::min(row.width, 4096), std::min(row.height, 4096));
        gEvents.clear();
        const long residentBefore = long(testsupport::ResidentBytes() / 1024);
        VideoPlayer* p = Player(Clip(row.path), VideoPlayer::kRenderTexture, screen);
        int64_t before = -1;
        int shown = 0;
        long residentMost = residentBefore;
        for (int i = 0; i < 30; ++i)
        {
            Frame();
            residentMost = std::max(residentMost, long(testsupport::ResidentBytes() / 1024));
            const int64_t index = LastFrameIndex();
            if (index == before || index < 0)
                continue;
            before = index;
            ++shown;
            ASSERT_TRUE(referenced);
            ASSERT_LT(size_t(index), ref.Frames()) << "a picture the reference does not decode";
            EXPECT_LT(Difference(screen, ref, size_t(index)), 4.0) << "frame " << index;
        }
        bool error = false;
        for (const Heard& h : gEvents)
            error = error || h.kind == VideoPlayer::kErrorReceived;
        if (row.mustError)
        {
            EXPECT_TRUE(error) << "no error for a file nothing of which can be shown";
            EXPECT_EQ(shown, 0);
        }
        EXPECT_TRUE(shown > 0 || error) << "neither a picture nor an error";
        // The pool holds a few pictures of the clip's size (four bytes a pixel at most).
        const long pictureKiB = long(row.width) * row.height * 4 / 1024;
        std::printf("[walk] %s: %d pictures, error %d, resident +%ld KiB (picture %ld KiB)\n", row.name.c_str(), shown,
                    int(error), residentMost - residentBefore, pictureKiB);
        if (testsupport::kResidentIsTheProgramsOwn)
        {
            EXPECT_LT(residentMost - residentBefore, 64 * 1024 + 16 * pictureKiB);
        }
        p->Stop();
    }
}

// A player taken down or switched in the middle of its work, as a scene load or a script does it,
// beside other players: the others' pictures stay the reference's, and nothing is left behind.
TEST_F(VideoPlayerWalk, PlayersTakenDownMidWayLeaveTheOthersPlaying)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "ffprobe");
    REAL_IMAGE_OR_SKIP();
    referencesound::TempFolder folder;
    std::string failure;
    const std::string path = folder.File("clip.webm");
    ASSERT_TRUE(referencesound::Run(std::string("ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -i '") + kRealImage +
                                        "' -f lavfi -i testsrc2=size=512x512:rate=30 -filter_complex "
                                        "\"[1][0]overlay,scroll=h=0.013:v=0.007,scale=64:48\" -t 2 -an -c:v libvpx '" +
                                        path + "'",
                                    &failure))
        << failure;
    Reference ref;
    ASSERT_TRUE(DecodeReference(folder, path, 64, 48, ref, &failure)) << failure;
    struct Row
    {
        const char* name;
        int atFrame;
        std::function<void(VideoPlayer&)> act;
    };
    const auto destroy = [](VideoPlayer& p) { DestroyObjectImmediate(&p.GetGameObject(), true); };
    const auto disable = [](VideoPlayer& p) { p.SetEnabled(false); };
    const auto seekThen = [](std::function<void(VideoPlayer&)> then)
    {
        return [then](VideoPlayer& p)
        {
            if (p.GetPlayback() != nullptr)
                p.GetPlayback()->SeekWithClock(1.5, &SeekDone, nullptr);
            then(p);
        };
    };
    const auto stopPlay = [](VideoPlayer& p)
    {
        p.Stop();
        p.Play();
    };
    const Row rows[] = {
        {"destroyed while preparing", 0, destroy},
        {"disabled while preparing", 0, disable},
        {"destroyed while seeking", 5, seekThen(destroy)},
        {"disabled while seeking", 5, seekThen(disable)},
        {"stopped and played again while seeking", 5, seekThen(stopPlay)},
        {"its game object deactivated while playing", 5, [](VideoPlayer& p) { p.GetGameObject().Deactivate(); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        gEvents.clear();
        RenderTexture* a = MakeTarget(64, 48);
        RenderTexture* b = MakeTarget(64, 48);
        VideoPlayer* keep = Player(Clip(path), VideoPlayer::kRenderTexture, a);
        VideoPlayer* other = Player(Clip(path), VideoPlayer::kRenderTexture, b);
        VideoPlayer* third = Player(Clip(path), VideoPlayer::kAPIOnly);
        (void)third;
        const int otherID = other->GetInstanceID();
        for (int i = 0; i < 20; ++i)
        {
            if (i == row.atFrame)
                row.act(*other);
            Frame();
            ASSERT_NE(keep->GetPlayback(), nullptr);
            if (keep->IsFirstFrameShown())
            {
                const double time = keep->GetPlayback()->GetTime();
                const size_t due = size_t(std::min<double>(ref.Frames() - 1, std::floor(time * 30.0 + 1e-6)));
                EXPECT_LT(Difference(a, ref, due), 4.0) << "at " << time;
            }
        }
        // A player that is gone, disabled or inactive holds no playback and is not listed.
        size_t listed = 2;
        if (Object* o = FindObjectInInstanceIDMap(otherID))
        {
            VideoPlayer* survivor = static_cast<VideoPlayer*>(o);
            const bool live = survivor->GetEnabled() && survivor->GetGameObject().IsActive();
            if (!live)
            {
                EXPECT_EQ(survivor->GetPlayback(), nullptr);
            }
            listed += live ? 1 : 0;
        }
        EXPECT_EQ(GetVideoManager()->GetPlayers().size(), listed);
        for (size_t i = objects.size(); i > 0; --i)
            if (Object* o = FindObjectInInstanceIDMap(objects[i - 1]))
                DestroyObjectImmediate(o, true);
        objects.clear();
        EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr) << "a playback left behind";
    }
}
} // namespace videoplayerdrawtests
