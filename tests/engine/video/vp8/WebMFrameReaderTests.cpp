// The frame reader and the Vorbis tracks below the media: laced video blocks handed out frame by
// frame, the end of the stream answered for ever with empty arrays, the Vorbis private data's
// forms (first byte, Xiph-laced lengths, lengths past the data), interleaving and disabled tracks.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileSystem.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "engine/video/vp8/WebMFrameReader.h"
#include "tools/sample/SampleWebmClips.h"

namespace webmframereadertests
{
// The container of a clip, opened the way the media opens it.
struct OpenedClip
{
    explicit OpenedClip(const std::vector<uint8_t>& bytes)
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        char pattern[] = "/tmp/webmreaderXXXXXX";
        const char* dir = mkdtemp(pattern);
        path = std::string(dir != nullptr ? dir : "/tmp") + "/clip.webm";
        webmtest::WriteFile(path, bytes);
        reader = QUARN_NEW(vp8_types::QuarnVP8Reader, kMemVideo)();
        reader->Open(path.c_str(), 0, 0);
        mkvparser::EBMLHeader header;
        long long pos = 0;
        if (header.Parse(reader, pos) < 0 || mkvparser::Segment::CreateInstance(reader, pos, segment) != 0 ||
            segment->Load() < 0)
            return;
        cursor.reader = reader;
        cursor.segment = segment;
        cursor.cluster = segment->GetFirst();
        cursor.videoTrack = 1;
        const mkvparser::Tracks* tracks = segment->GetTracks();
        for (unsigned long i = 0; i < tracks->GetTracksCount(); ++i)
            if (tracks->GetTrackByIndex(i)->GetType() == mkvparser::Track::kAudio)
                cursor.audioTracks.push_back(CreateVorbisAudioTrack(
                    *static_cast<const mkvparser::AudioTrack*>(tracks->GetTrackByIndex(i)), 0, path.c_str()));
    }
    ~OpenedClip()
    {
        for (VorbisAudioTrack*& t : cursor.audioTracks)
            if (t != nullptr)
                QUARN_DELETE(t, kMemVideo);
        delete segment;
        QUARN_DELETE(reader, kMemVideo);
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    std::string path;
    vp8_types::QuarnVP8Reader* reader = nullptr;
    mkvparser::Segment* segment = nullptr;
    WebmDemuxState cursor;
};

TEST(WebMFrameReader, LacedFramesComeOneACallAndTheEndAnswersOneWithEmptyArrays)
{
    webmtest::ClipOptions o;
    o.frames = 9;
    o.framesPerBlock = 3;
    o.clusterSeconds = 10.0;
    o.audio = {webmtest::AudioKind::kVorbis};
    o.audioRate = 8000;
    OpenedClip clip(webmtest::MakeClip(o));
    ASSERT_NE(clip.segment, nullptr);
    // Blocks of three frames each.
    const mkvparser::BlockEntry* first = nullptr;
    ASSERT_EQ(clip.segment->GetFirst()->GetFirst(first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetBlock()->GetFrameCount(), 3);
    dynamic_array<uint8_t> frame(kMemVideo), extra(kMemVideo);
    std::vector<int64_t> times;
    for (int i = 0; i < 9; ++i)
    {
        ASSERT_EQ(ReadNextVideoFrame(clip.cursor, frame, extra), 0) << i;
        EXPECT_GT(frame.size(), 0u);
        EXPECT_EQ(extra.size(), 0u);
        times.push_back(clip.cursor.time);
    }
    // Frames of one block share its time.
    EXPECT_EQ(times[0], times[2]);
    EXPECT_EQ(times[3], times[5]);
    EXPECT_NE(times[2], times[3]);
    EXPECT_EQ(times[8], 200000000);
    ASSERT_NE(clip.cursor.audioTracks[0], nullptr);
    // The call that read the last frame went on through the audio after it to the end: the
    // whole 0.3 s tone (8 kHz, stereo) is decoded, and the end adds nothing.
    const size_t after = clip.cursor.audioTracks[0]->m_Samples.size();
    EXPECT_GE(after, size_t(0.3 * 8000 * 2));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ReadNextVideoFrame(clip.cursor, frame, extra), 1);
        EXPECT_EQ(frame.size(), 0u);
        EXPECT_EQ(extra.size(), 0u);
    }
    EXPECT_EQ(clip.cursor.audioTracks[0]->m_Samples.size(), after);
}

TEST(WebMFrameReader, AlphaFramesComeFromTheBlockAdditions)
{
    webmtest::ClipOptions o;
    o.frames = 3;
    o.alpha = true;
    OpenedClip clip(webmtest::MakeClip(o));
    ASSERT_NE(clip.segment, nullptr);
    dynamic_array<uint8_t> frame(kMemVideo), extra(kMemVideo);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(ReadNextVideoFrame(clip.cursor, frame, extra), 0);
        EXPECT_GT(extra.size(), 0u);
    }
}

TEST(WebMFrameReader, ADisabledTrackIsLeftUntouchedAndSamplesInterleave)
{
    webmtest::ClipOptions o;
    o.frames = 12;
    o.audio = {webmtest::AudioKind::kVorbis};
    o.audioRate = 8000;
    OpenedClip clip(webmtest::MakeClip(o));
    ASSERT_NE(clip.segment, nullptr);
    VorbisAudioTrack* track = clip.cursor.audioTracks[0];
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetChannelCount(), 2u);
    EXPECT_EQ(track->GetSampleRate(), 8000u);
    EXPECT_EQ(track->m_PacketCount, 3u);
    track->m_Enabled = false;
    dynamic_array<uint8_t> frame(kMemVideo), extra(kMemVideo);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(ReadNextVideoFrame(clip.cursor, frame, extra), 0);
    EXPECT_EQ(track->m_Samples.size(), 0u);
    EXPECT_EQ(track->m_PacketCount, 3u);
    track->m_Enabled = true;
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(ReadNextVideoFrame(clip.cursor, frame, extra), 0);
    ASSERT_GT(track->m_Samples.size(), 0u);
    EXPECT_EQ(track->m_Samples.size() % 2, 0u);
    EXPECT_GT(track->m_PacketCount, 3u);
    // The same tone in both channels: L and R of each sample frame agree.
    for (size_t i = 0; i + 1 < track->m_Samples.size(); i += 2)
        ASSERT_FLOAT_EQ(track->m_Samples[i], track->m_Samples[i + 1]) << i;
}

mkvparser::AudioTrack TrackWith(const std::vector<uint8_t>& privateData)
{
    mkvparser::AudioTrack t;
    t.m_type = mkvparser::Track::kAudio;
    t.m_number = 2;
    t.m_codecId = "A_VORBIS";
    t.m_codecPrivate = privateData;
    return t;
}

TEST(VorbisAudioTrack, PrivateDataFormsDecideWhetherTheTrackIsMade)
{
    // Real headers from the encoder, with a comment longer than 255 bytes.
    webmtest::ClipOptions o;
    o.frames = 2;
    o.audio = {webmtest::AudioKind::kVorbis};
    o.longComment = true;
    OpenedClip clip(webmtest::MakeClip(o));
    ASSERT_NE(clip.segment, nullptr);
    const mkvparser::Track* audio = clip.segment->GetTracks()->GetTrackByNumber(2);
    ASSERT_NE(audio, nullptr);
    size_t n = 0;
    const unsigned char* p = audio->GetCodecPrivate(n);
    const std::vector<uint8_t> good(p, p + n);
    ASSERT_EQ(good[0], 2);
    ASSERT_EQ(good[2], 255); // the comment's length runs on in Xiph lacing

    VorbisAudioTrack made(TrackWith(good));
    EXPECT_TRUE(made.IsInitialised());
    EXPECT_EQ(made.m_PacketCount, 3u);
    EXPECT_EQ(made.m_Language.size(), 0u);

    std::vector<uint8_t> notTwo = good;
    notTwo[0] = 1;
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> pastEnd = {2, 250, 250, 1, 2, 3};
    std::vector<uint8_t> runaway = {2, 255, 255, 255};
    for (const std::vector<uint8_t>* bad : {&notTwo, &cut, &pastEnd, &runaway})
    {
        VorbisAudioTrack track(TrackWith(*bad));
        EXPECT_FALSE(track.IsInitialised());
    }
    VorbisAudioTrack empty(TrackWith({}));
    EXPECT_FALSE(empty.IsInitialised());
    // The creation call keeps only initialised tracks, and says nothing about refused headers.
    EXPECT_EQ(CreateVorbisAudioTrack(TrackWith(notTwo), 0, "x"), nullptr);
}
} // namespace webmframereadertests
