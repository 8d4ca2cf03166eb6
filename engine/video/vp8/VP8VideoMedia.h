#pragma once
// The engine's media source for WebM files with VP8 video and optional Vorbis audio: the
// container through platform/webmkit, VP8 through libvpx (a second decoder for the alpha
// frames of a file with alpha), Vorbis through libvorbis. Reading only.
#include <atomic>
#include <cstdint>
#include <vpx/vpx_decoder.h>
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/vp8/WebMFrameReader.h"
#include "platform/webmkit/mkvparser.h"

class VideoDataProvider;

class VP8MediaAttributes : public SimpleMediaAttributes
{
public:
    ~VP8MediaAttributes() override {}
    MediaAttributes* Clone(MemLabelId label) const override;
    int32_t GetNativeFormat() const override { return 4; }
};

namespace vp8_types
{
// A URL: one or more letters followed by "://".
bool IsUrl(const char* path);
// ASCII letters compared without case.
bool HasPrefixNoCase(const char* text, const char* prefix);

// The file's bytes through one owned data provider.
class QuarnVP8Reader : public mkvparser::IMkvReader
{
public:
    QuarnVP8Reader() : m_Provider(nullptr) {}
    ~QuarnVP8Reader() override;
    // A URL that is not a local-file URL reads through a download, else through the file.
    bool Open(const char* path, uint64_t offset, uint64_t size);
    int Read(long long pos, long len, unsigned char* buf) override;
    int Length(long long* total, long long* available) override;

private:
    VideoDataProvider* m_Provider;
};
} // namespace vp8_types

struct VP8InputInfo
{
    const char* path = nullptr;
    uint32_t codedWidth = 0;
    uint32_t codedHeight = 0;
    uint32_t fourcc = 0;
    double frameRate = 0.0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
};

struct VP8DecoderInterface
{
    const char* name;
    uint32_t fourcc;
    vpx_codec_iface_t* (*iface)();
};

class VP8VideoMedia : public VideoClipMedia
{
public:
    VP8VideoMedia();
    ~VP8VideoMedia() override;

    MediaAttributes* GetAttributes() override { return &m_Attributes; }
    void SetAudioTrackEnabled(uint16_t track, bool enabled) override;
    bool ReadFrame(ImageReference& image) override { return DecodeFrameRGBA(image, nullptr); }
    bool TakeAudioSamples(uint16_t track, dynamic_array<float>& samples) override;
    bool SeekToFrame(uint64_t frame) override;
    double GetDuration() override;
    uint64_t GetFrameCount() override { return uint64_t(m_FrameCount.load(std::memory_order_acquire)); }
    int64_t GetFrameFromTime(double time) override;
    double GetTimeFromFrame(uint64_t frame) override;
    core::string GetPath() override { return m_Path; }
    bool Open(const char* path, uint64_t offset, uint64_t size, char mode, const MediaAttributes& requested) override;
    using VideoClipMedia::Open;
    void Close() override;
    bool DecodeFrameRGBA(ImageReference& image, VideoFrameInfo* info) override;
    bool DecodeFramePlanar(ImageReference& y, ImageReference& u, ImageReference& v, VideoFrameInfo* info) override;
    bool SkipFrames(uint64_t count) override;
    bool Rewind() override;
    bool IsAtEndOfStream() override;
    void Abort() override { m_Aborted = 1; }
    bool IsAborted() override { return m_Aborted != 0; }
    bool IsPlanar() override { return true; }
    bool CanDecodeToTexture(double, double) override { return false; }

    int64_t GetCurrentFrame() const { return m_CurrentFrame; }
    double GetCurrentTime() const { return m_CurrentTime; }
    uint32_t GetOutputWidth() const { return m_OutputWidth; }
    uint32_t GetOutputHeight() const { return m_OutputHeight; }
    bool HasAlphaDecoder() const { return m_AlphaReady; }
    // A file without a duration (a live or browser recording): its frame count is estimated
    // from its last frames' times at open and set to the frames read once the stream ends.
    bool IsLengthEstimated() const { return m_LengthEstimated; }
    uint16_t GetAudioTrackCount() const { return uint16_t(m_Demux.audioTracks.size()); }
    VorbisAudioTrack* GetAudioTrack(uint16_t index) const
    {
        return index < m_Demux.audioTracks.size() ? m_Demux.audioTracks[index] : nullptr;
    }

private:
    bool IsReadable() const { return m_Mode == 'r' && m_Open; }
    void FreeDemuxState();
    // Disables every audio track, keeping its flag in `saved`; Restore gives them back,
    // restarting the tracks turned on again.
    void DisableAudio(dynamic_array<uint8_t>& saved);
    void RestoreAudio(const dynamic_array<uint8_t>& saved);
    // Each track's sound ends with the clip (while its length is known).
    void SetAudioEnds();
    void EstimateFrameRate();
    // The frames up to the last video block of the last cluster that has one, by its time; 0
    // when no cluster shows a video block.
    int64_t EstimateFrameCount() const;
    // The first video frame's time in the file (ns), 0 when none is found.
    long long FirstVideoFrameTime() const;
    // The stream ended (`ended`) or a frame was read past the estimate: the count follows, until
    // the end has set it (reads past the end never raise it again).
    void CountFramesShown(bool ended);
    // Decodes the frame and alpha buffers; the images when both succeed (alpha null without
    // the alpha decoder). False on a decode failure or a picture of another size.
    bool DecodeCurrent(vpx_image_t*& colour, vpx_image_t*& alpha, bool wantAlpha);
    // blockRead: m_Demux.time is the time of the picture just read.
    void Advance(VideoFrameInfo* info, bool blockRead);
    bool KeyFrameFits(const dynamic_array<uint8_t>& frame) const;

    uint8_t m_Aborted;
    int64_t m_CurrentFrame;
    double m_CurrentTime;
    long long m_FirstPictureTime = 0; // nanoseconds: the first picture's block time
    std::atomic<int64_t> m_FrameCount; // the decode thread corrects an estimate
    bool m_LengthEstimated;
    bool m_CountSetByEnd; // an estimated length the stream's end has fixed
    uint32_t m_OutputWidth;
    uint32_t m_OutputHeight;
    VP8MediaAttributes m_Attributes;
    char m_Mode;
    bool m_Open;
    core::string m_Path;
    vpx_codec_ctx_t m_Decoder;
    vpx_codec_ctx_t m_AlphaDecoder;
    bool m_DecoderReady;
    bool m_AlphaReady;
    vpx_codec_dec_cfg_t m_DecoderConfig;
    const VP8DecoderInterface* m_Interface;
    const VP8DecoderInterface* m_MatchedInterface;
    VP8InputInfo m_Input;
    WebmDemuxState m_Demux;
    dynamic_array<uint8_t> m_FrameBuffer;
    dynamic_array<uint8_t> m_AlphaBuffer;
    bool m_SplitLayout;
    bool m_FileHasAlpha;
};
