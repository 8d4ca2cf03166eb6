#pragma once
// The block-walking half of the WebM media source: the next video frame of the file, and the
// audio blocks met on the way decoded into their Vorbis tracks' float samples.
#include <atomic>
#include <cstdint>
#include <vorbis/codec.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

// Declared as platform/webmkit/mkvparser.h declares them, in its inline namespace.
namespace mkvparser
{
inline namespace webmkit
{
class IMkvReader;
class Segment;
class Cluster;
class BlockEntry;
class Block;
class AudioTrack;
} // namespace webmkit
} // namespace mkvparser

class VorbisAudioTrack
{
public:
    // Reads the three header packets from the track's private data; IsInitialised tells
    // whether the decoder is ready (the media keeps only tracks that are).
    explicit VorbisAudioTrack(const mkvparser::AudioTrack& track);
    ~VorbisAudioTrack();
    VorbisAudioTrack(const VorbisAudioTrack&) = delete;
    VorbisAudioTrack& operator=(const VorbisAudioTrack&) = delete;

    bool IsInitialised() const { return m_Initialised; }
    // Decodes every frame of the block into the samples; false when a read or a packet failed
    // (the samples decoded before stay). Blocks of other tracks and a disabled track: true.
    bool DecodeBlock(const mkvparser::Block* block, mkvparser::IMkvReader* reader);
    // The next packet starts a fresh sequence and the undelivered samples are dropped; its sound
    // stands `position` samples into the stream (0 at its start).
    void Restart(uint64_t position = 0);
    // Samples from `end` on (the clip's end, UINT64_MAX: none) are not kept: a WebM's last Vorbis
    // block is padded past the clip's end, and a looping clip would play the padding (silence, a
    // block long at most) at every loop point.
    void SetEndSample(uint64_t end) { m_EndSample = end; }

    uint16_t GetChannelCount() const { return uint16_t(m_Info.channels); }
    uint32_t GetSampleRate() const { return uint32_t(m_Info.rate); }

    int64_t m_TrackNumber;
    core::string m_Language;
    uint64_t m_PacketCount;
    bool m_Initialised;
    // Switched by the main thread while the decode thread reads blocks.
    std::atomic<bool> m_Enabled;
    dynamic_array<uint8_t> m_Packet;
    dynamic_array<float> m_Samples; // interleaved by channel

private:
    bool HeaderIn(const uint8_t* data, size_t size, bool first);

    vorbis_info m_Info;
    vorbis_comment m_Comment;
    vorbis_dsp_state m_Dsp;
    vorbis_block m_Block;
    bool m_DspReady;
    bool m_BlockReady;
    uint64_t m_Position = 0; // of the next sample out
    uint64_t m_EndSample = UINT64_MAX;
};

// The media's reading position in the file and its audio tracks.
struct WebmDemuxState
{
    WebmDemuxState() : audioTracks(kMemVideo) {}
    mkvparser::IMkvReader* reader = nullptr; // owned (a QuarnVP8Reader)
    dynamic_array<VorbisAudioTrack*> audioTracks; // owned; an entry may be null
    mkvparser::Segment* segment = nullptr; // owned
    const mkvparser::Cluster* cluster = nullptr;
    const mkvparser::BlockEntry* blockEntry = nullptr;
    uint32_t frameIndex = 0; // the next frame inside the current block
    int32_t videoTrack = 0;
    int64_t time = 0; // nanoseconds: the block time of the last video frame read
};
typedef WebmDemuxState WebMReadCursor;

// 0: a video frame was read (with the block group's addition, when present, into
// `additional`); 1: the end of the stream without a frame; -1: a read or parse error.
int ReadNextVideoFrame(WebmDemuxState& cursor, dynamic_array<uint8_t>& frame, dynamic_array<uint8_t>& additional);
// Hands the block to the enabled track with its number; blocks of other tracks are ignored.
void DispatchAudioBlock(dynamic_array<VorbisAudioTrack*>& tracks, const mkvparser::Block* block,
                        mkvparser::IMkvReader* reader);
// Null, with the message, for a codec other than Vorbis; null without one when the headers
// are refused. `index` is the track's place among the audio tracks.
VorbisAudioTrack* CreateVorbisAudioTrack(const mkvparser::AudioTrack& track, int index, const char* path);
