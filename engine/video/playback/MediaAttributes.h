#pragma once
// What a media source found out about a video (and what a caller asks of it when opening one):
// the interface of the attributes, the value store every attributes object rests on, and the
// media source interface the engine back end drives.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/MemoryLabels.h"
#include "platform/pal/MediaPictureBounds.h"

// A picture size a file states is taken only within the media bound every decoder of pictures
// shares (platform/pal/MediaPictureBounds.h).
const uint32_t kVideoMaxPictureSide = pal::kMediaMaxPictureSide;
const uint64_t kVideoMaxPicturePixels = pal::kMediaMaxPicturePixels;
inline bool IsVideoPictureSizeTaken(uint32_t width, uint32_t height)
{
    return pal::IsMediaPictureSizeTaken(width, height);
}

class MediaAttributes
{
public:
    virtual ~MediaAttributes() {}
    // Copies every value through the other object's getters, the audio tracks last.
    virtual void CopyFrom(const MediaAttributes& other);
    virtual MediaAttributes* Clone(MemLabelId label) const;
    virtual int32_t GetReservedA() const = 0;
    virtual void SetReservedA(int32_t value) = 0;
    virtual void GetSize(uint32_t& width, uint32_t& height) const = 0;
    // Also sets the crop rectangle to the whole picture.
    virtual void SetSize(uint32_t width, uint32_t height) = 0;
    virtual void GetCropRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const = 0;
    virtual void SetCropRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void GetPixelAspect(float& x, float& y) const = 0;
    virtual void SetPixelAspect(float x, float y) = 0;
    virtual float GetFrameRate() const = 0;
    virtual void SetFrameRate(float rate) = 0;
    virtual int32_t GetNativeFormat() const = 0;
    virtual int32_t GetReservedB() const = 0;
    virtual void SetReservedB(int32_t value) = 0;
    virtual uint64_t GetFrameCount() const = 0;
    virtual void SetFrameCount(uint64_t count) = 0;
    // 0 or 2: colour only; 1 or 3: alpha delivered beside the colour.
    virtual int32_t GetPixelFormat() const = 0;
    virtual void SetPixelFormat(int32_t format) = 0;
    virtual int32_t GetReservedC() const = 0;
    virtual void SetReservedC(int32_t value) = 0;
    virtual int32_t GetReservedD() const = 0;
    virtual void SetReservedD(int32_t value) = 0;
    virtual void SetAudioTrackCount(uint16_t count) = 0;
    virtual uint16_t GetAudioTrackCount() const = 0;
    // Out-of-range tracks answer 0 (or an empty string) and setting them does nothing.
    virtual void SetAudioChannelCount(uint16_t track, uint32_t channels) = 0;
    virtual uint32_t GetAudioChannelCount(uint16_t track) const = 0;
    virtual void SetAudioSampleRate(uint16_t track, uint32_t rate) = 0;
    virtual uint32_t GetAudioSampleRate(uint16_t track) const = 0;
    virtual void SetAudioLanguage(uint16_t track, const core::string& language) = 0;
    virtual core::string GetAudioLanguage(uint16_t track) const = 0;
};

class SimpleMediaAttributes : public MediaAttributes
{
public:
    SimpleMediaAttributes() : m_AudioTracks(kMemVideo) {}

    int32_t GetReservedA() const override { return m_ReservedA; }
    void SetReservedA(int32_t value) override { m_ReservedA = value; }
    void GetSize(uint32_t& width, uint32_t& height) const override
    {
        width = m_Width;
        height = m_Height;
    }
    void SetSize(uint32_t width, uint32_t height) override;
    void GetCropRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override;
    void SetCropRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetPixelAspect(float& x, float& y) const override
    {
        x = m_PixelAspectX;
        y = m_PixelAspectY;
    }
    void SetPixelAspect(float x, float y) override
    {
        m_PixelAspectX = x;
        m_PixelAspectY = y;
    }
    float GetFrameRate() const override { return float(m_FrameRate); }
    void SetFrameRate(float rate) override { m_FrameRate = double(rate); }
    int32_t GetNativeFormat() const override { return 6; }
    int32_t GetReservedB() const override { return m_ReservedB; }
    void SetReservedB(int32_t value) override { m_ReservedB = value; }
    uint64_t GetFrameCount() const override { return m_FrameCount; }
    void SetFrameCount(uint64_t count) override { m_FrameCount = count; }
    int32_t GetPixelFormat() const override { return m_PixelFormat; }
    void SetPixelFormat(int32_t format) override { m_PixelFormat = format; }
    int32_t GetReservedC() const override { return m_ReservedC; }
    void SetReservedC(int32_t value) override { m_ReservedC = value; }
    int32_t GetReservedD() const override { return m_ReservedD; }
    void SetReservedD(int32_t value) override { m_ReservedD = value; }
    void SetAudioTrackCount(uint16_t count) override;
    uint16_t GetAudioTrackCount() const override { return uint16_t(m_AudioTracks.size()); }
    void SetAudioChannelCount(uint16_t track, uint32_t channels) override;
    uint32_t GetAudioChannelCount(uint16_t track) const override;
    void SetAudioSampleRate(uint16_t track, uint32_t rate) override;
    uint32_t GetAudioSampleRate(uint16_t track) const override;
    void SetAudioLanguage(uint16_t track, const core::string& language) override;
    core::string GetAudioLanguage(uint16_t track) const override;

private:
    struct AudioTrack
    {
        uint32_t channelCount = 0;
        uint32_t sampleRate = 0;
        core::string language;
    };

    int32_t m_ReservedA = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    int32_t m_CropX = -1, m_CropY = -1, m_CropWidth = -1, m_CropHeight = -1;
    float m_PixelAspectX = 1.0f, m_PixelAspectY = 1.0f;
    double m_FrameRate = 0.0;
    int32_t m_ReservedB = 0;
    uint64_t m_FrameCount = 0;
    int32_t m_PixelFormat = 0;
    int32_t m_ReservedC = 1;
    int32_t m_ReservedD = 2;
    dynamic_array<AudioTrack> m_AudioTracks;
};

// The engine back end's media sources, in the order of their operations; the texture-decoding
// extension (a source that decodes straight into textures) follows at the end.
class ImageReference;
class Texture;
class VideoPlayback;
struct VideoFrameInfo
{
    int64_t frameIndex = 0;
    double time = 0.0;
};

class VideoMedia
{
public:
    virtual ~VideoMedia() {}
    virtual MediaAttributes* GetAttributes() = 0;
    virtual int32_t Query3() { return 0; }
    virtual void SetAudioTrackEnabled(uint16_t track, bool enabled) = 0;
    virtual bool ReadFrame(ImageReference& image) = 0;
    // Exchanges the samples decoded for the track since the last call with the caller's array.
    virtual bool TakeAudioSamples(uint16_t track, dynamic_array<float>& samples) = 0;
    virtual bool SeekToTime(double time) { return SeekToFrame(uint64_t(GetFrameFromTime(time))); }
    virtual bool SeekToFrame(uint64_t frame) = 0;
    virtual bool ReadFrameAt(uint64_t frame, ImageReference& image) { return SeekToFrame(frame) && ReadFrame(image); }
    virtual bool ReadFrameAtTime(double time, ImageReference& image) { return SeekToTime(time) && ReadFrame(image); }
    virtual int32_t Query11() { return 0; }
    virtual int32_t Query12() { return 0; }
    virtual int32_t Query13() { return 0; }
    virtual int32_t Query14() { return 0; }
    virtual double GetDuration() = 0;
    virtual uint64_t GetFrameCount() = 0;
    virtual void GetFrameRange(uint64_t& first, uint64_t& count)
    {
        first = 0;
        count = GetFrameCount();
    }
    virtual int64_t GetFrameFromTime(double time) = 0;
    virtual double GetTimeFromFrame(uint64_t frame) = 0;
    virtual core::string GetPath() = 0;
    virtual void* Accessor21() { return nullptr; }
    virtual bool Open(const char* path, char mode, const MediaAttributes& requested)
    {
        return Open(path, 0, 0, mode, requested);
    }
    // A region of the file (size 0: to its end); only mode 'r' reads.
    virtual bool Open(const char* path, uint64_t offset, uint64_t size, char mode, const MediaAttributes& requested) = 0;
    virtual bool Open(const char* path, const char* alternatePath, uint64_t offset, uint64_t size, char mode,
                      const MediaAttributes& requested)
    {
        (void)alternatePath;
        return Open(path, offset, size, mode, requested);
    }
    virtual void Close() = 0;
    virtual bool DecodeFrameRGBA(ImageReference& image, VideoFrameInfo* info) = 0;
    virtual bool DecodeFramePlanar(ImageReference& y, ImageReference& u, ImageReference& v, VideoFrameInfo* info) = 0;
    virtual bool SkipFrames(uint64_t count) = 0;
    virtual bool Rewind() = 0;
    // No frame is left to read until a seek or rewind: a decode that fails here is not retried
    // until one of them (a source that cannot tell answers false and is retried).
    virtual bool IsAtEndOfStream() { return false; }
    virtual void Abort() = 0;
    virtual bool IsAborted() = 0;
    virtual bool IsPlanar() = 0;
    virtual bool CanDecodeToTexture(double frameDuration, double) { (void)frameDuration; return false; }
    // The texture-decoding extension: sources without it keep these answers.
    virtual bool TextureIsReady() { return false; }
    virtual bool TextureCanAdvance() { return false; }
    virtual bool TextureHasFreeFrame() { return false; }
    virtual uint32_t TextureReadyFrameCount() { return 0; }
    virtual bool TextureDecodeNext(VideoPlayback&, int64_t& index)
    {
        index = -1;
        return false;
    }
    virtual bool TexturePresentFrame(Texture&, int64_t& index)
    {
        index = -1;
        return false;
    }
    virtual bool TextureNextFrameIndex(int64_t& index)
    {
        index = -1;
        return false;
    }
};

// Between the media interface and the concrete clip sources.
class VideoClipMedia : public VideoMedia
{
};
