#pragma once
// The media stand-in's asset reader: decodes one video track of an asset, in presentation order,
// into BGRA pixel buffers handed out as sample buffers by a track output. Decoding happens on the
// caller's thread, one frame per copyNextSampleBuffer, so a caller (and a test) knows exactly how
// many samples it read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pal/MediaAsset.h"
#include "platform/pal/MediaPlayer.h"

namespace pal
{
// One decoded video sample: its picture and presentation time (timescale of the track).
struct CMSampleBuffer
{
    CVPixelBufferRef imageBuffer;
    CMTime presentationTime = kCMTimeInvalid;
};
typedef std::shared_ptr<CMSampleBuffer> CMSampleBufferRef;
CVPixelBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sample);
CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& sample);
// Compares two times by their seconds (invalid times compare below every valid one).
int32_t CMTimeCompare(const CMTime& a, const CMTime& b);

enum AVAssetReaderStatus
{
    AVAssetReaderStatusUnknown = 0,
    AVAssetReaderStatusReading = 1,
    AVAssetReaderStatusCompleted = 2,
    AVAssetReaderStatusFailed = 3,
    AVAssetReaderStatusCancelled = 4,
};

class AVAssetReader;

class AVAssetReaderTrackOutput
{
public:
    // Video tracks with 32-bit BGRA output only (null otherwise).
    static std::shared_ptr<AVAssetReaderTrackOutput>
    assetReaderTrackOutputWithTrack_outputSettings(std::shared_ptr<AVAssetTrack> track, uint32_t pixelFormat);
    ~AVAssetReaderTrackOutput();
    void setAlwaysCopiesSampleData(bool copies) { m_AlwaysCopies = copies; }
    bool alwaysCopiesSampleData() const { return m_AlwaysCopies; }
    const std::shared_ptr<AVAssetTrack>& track() const { return m_Track; }
    // The next sample of the reader's time range; null once the range is read (the reader is
    // then completed), when the reader is not reading, or on a decoding error (reader failed).
    CMSampleBufferRef copyNextSampleBuffer();
    // Samples handed out so far.
    int SamplesCopied() const { return m_Copied; }

    struct Decoder;

private:
    friend class AVAssetReader;
    AVAssetReaderTrackOutput() = default;

    std::shared_ptr<AVAssetTrack> m_Track;
    bool m_AlwaysCopies = true;
    AVAssetReader* m_Reader = nullptr;
    std::unique_ptr<Decoder> m_Decoder;
    int m_Copied = 0;
};

class AVAssetReader
{
public:
    // Null with *error set when the asset is null.
    static std::shared_ptr<AVAssetReader> assetReaderWithAsset_error(std::shared_ptr<AVURLAsset> asset,
                                                                     std::string* error);
    ~AVAssetReader();
    const std::shared_ptr<AVURLAsset>& asset() const { return m_Asset; }
    // Before reading starts; an invalid duration reads to the end.
    void setTimeRange(const CMTimeRange& range) { m_Range = range; }
    CMTimeRange timeRange() const { return m_Range; }
    // One output, before reading starts, over a track of this reader's asset.
    bool canAddOutput(const std::shared_ptr<AVAssetReaderTrackOutput>& output) const;
    void addOutput(std::shared_ptr<AVAssetReaderTrackOutput> output);
    // Opens the container and the output's decoder; false (status failed, error set) when that fails.
    bool startReading();
    void cancelReading();
    AVAssetReaderStatus status() const;
    std::string error() const;

private:
    friend class AVAssetReaderTrackOutput;
    AVAssetReader() = default;
    void Finish(AVAssetReaderStatus status, const std::string& error);

    std::shared_ptr<AVURLAsset> m_Asset;
    CMTimeRange m_Range{kCMTimeZero, kCMTimeInvalid};
    std::shared_ptr<AVAssetReaderTrackOutput> m_Output;
    mutable std::mutex m_Mutex;
    AVAssetReaderStatus m_Status = AVAssetReaderStatusUnknown;
    std::string m_Error;
};
} // namespace pal
