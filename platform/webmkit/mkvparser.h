#pragma once
// The WebM container reader (namespace mkvparser) over libwebm's callback parser. Positions are
// absolute byte positions of the caller's reader; times are nanoseconds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mkvparser
{
// Debian's libwebm.so exports its own mkvparser classes of another layout: this inline namespace
// gives ours other symbol names, so neither definition replaces the other in a program linking both.
inline namespace webmkit
{

// Random access to the file's bytes. Read answers 0 when all `len` bytes were read, else
// non-zero; Length gives the byte count in both values.
class IMkvReader
{
public:
    virtual int Read(long long pos, long len, unsigned char* buf) = 0;
    virtual int Length(long long* total, long long* available) = 0;

protected:
    virtual ~IMkvReader() {}
};

struct EBMLHeader
{
    long long m_version = 1;
    long long m_readVersion = 1;
    long long m_maxIdLength = 4;
    long long m_maxSizeLength = 8;
    std::string m_docType;
    long long m_docTypeVersion = 1;
    long long m_docTypeReadVersion = 1;

    // Parses the header at the start of the file; on success `pos` is the position of the
    // element that follows it (the segment) and the answer is 0, else negative.
    long long Parse(IMkvReader* reader, long long& pos);
};

class Segment;
class Cluster;
class Block;
class BlockEntry;

struct SegmentInfo
{
    long long m_timecodeScale = 1000000;
    double m_duration = -1.0; // in timecode-scale units; negative when absent
    long long GetTimeCodeScale() const { return m_timecodeScale; }
    // Nanoseconds, or -1 when the file gives none.
    long long GetDuration() const;
};

class Track
{
public:
    enum Type
    {
        kVideo = 1,
        kAudio = 2,
        kSubtitle = 0x11,
        kMetadata = 0x21
    };
    virtual ~Track() {}
    long GetType() const { return m_type; }
    long GetNumber() const { return m_number; }
    const char* GetCodecId() const { return m_codecId.c_str(); }
    // Null when the track names none.
    const char* GetLanguage() const { return m_hasLanguage ? m_language.c_str() : nullptr; }
    const unsigned char* GetCodecPrivate(size_t& size) const
    {
        size = m_codecPrivate.size();
        return m_codecPrivate.empty() ? nullptr : m_codecPrivate.data();
    }
    unsigned long long GetDefaultDuration() const { return m_defaultDuration; }
    // The entry of this track's last key block at or before `timeNs` (the first block of the
    // track when none is): 0, or negative on a parse error or when the track has no block.
    long Seek(long long timeNs, const BlockEntry*& result) const;

    const Segment* m_segment = nullptr;
    long m_type = 0;
    long m_number = 0;
    std::string m_codecId;
    std::string m_language;
    bool m_hasLanguage = false;
    std::vector<unsigned char> m_codecPrivate;
    unsigned long long m_defaultDuration = 0;
};

class VideoTrack : public Track
{
public:
    long long GetWidth() const { return m_width; }
    long long GetHeight() const { return m_height; }
    long long GetDisplayWidth() const { return m_displayWidth; }
    long long GetDisplayHeight() const { return m_displayHeight; }
    double GetFrameRate() const { return m_frameRate; }
    unsigned long long GetAlphaMode() const { return m_alphaMode; }

    long long m_width = 0, m_height = 0, m_displayWidth = 0, m_displayHeight = 0;
    double m_frameRate = 0.0;
    unsigned long long m_alphaMode = 0;
};

class AudioTrack : public Track
{
public:
    double GetSamplingRate() const { return m_rate; }
    long long GetChannels() const { return m_channels; }

    double m_rate = 8000.0;
    long long m_channels = 1;
};

class Tracks
{
public:
    unsigned long GetTracksCount() const { return (unsigned long)m_tracks.size(); }
    const Track* GetTrackByIndex(unsigned long index) const
    {
        return index < m_tracks.size() ? m_tracks[index].get() : nullptr;
    }
    const Track* GetTrackByNumber(long number) const;

    std::vector<std::unique_ptr<Track>> m_tracks;
};

class Block
{
public:
    struct Frame
    {
        long long pos;
        long len;
        // 0 when all bytes were read into the buffer.
        long Read(IMkvReader* reader, unsigned char* buffer) const;
    };
    long long GetTrackNumber() const { return m_track; }
    long long GetTimeCode(const Cluster* cluster) const;
    long long GetTime(const Cluster* cluster) const;
    bool IsKey() const { return m_key; }
    int GetFrameCount() const { return int(m_frames.size()); }
    const Frame& GetFrame(int index) const { return m_frames[size_t(index)]; }

    long long m_track = 0;
    int m_timecode = 0; // relative to the cluster's
    bool m_key = false;
    std::vector<Frame> m_frames;
};

class BlockEntry
{
public:
    enum Kind
    {
        kBlockEOS,
        kBlockSimple,
        kBlockGroup
    };
    virtual ~BlockEntry() {}
    virtual Kind GetKind() const = 0;
    const Block* GetBlock() const { return &m_block; }
    const Cluster* GetCluster() const { return m_cluster; }
    long GetIndex() const { return m_index; }
    bool EOS() const { return GetKind() == kBlockEOS; }

    const Cluster* m_cluster = nullptr;
    long m_index = 0;
    Block m_block;
};

class SimpleBlock : public BlockEntry
{
public:
    Kind GetKind() const override { return kBlockSimple; }
};

class BlockGroup : public BlockEntry
{
public:
    Kind GetKind() const override { return kBlockGroup; }
    // The first block addition (the alpha frame of a file with alpha), {position, length};
    // length 0 when the group has none.
    long long GetAdditionalPos() const { return m_additionalPos; }
    long GetAdditionalSize() const { return m_additionalLen; }

    long long m_additionalPos = 0;
    long m_additionalLen = 0;
};

class Cluster
{
public:
    // The cluster's own time code (timecode-scale units) and time (ns). Both parse the cluster.
    long long GetTimeCode() const;
    long long GetTime() const;
    long long GetPosition() const { return m_pos; }
    bool EOS() const { return m_segment == nullptr; }
    // 0 with the first entry (null for an empty cluster), negative on a parse error.
    long GetFirst(const BlockEntry*& first) const;
    // 0 with the entry after `current` (null after the last), negative on a parse error.
    long GetNext(const BlockEntry* current, const BlockEntry*& next) const;
    long GetEntryCount() const;
    const BlockEntry* GetEntry(long index) const;
    // Parses the blocks once; false on a parse error (then every later visit fails too).
    bool Parse() const;

    const Segment* m_segment = nullptr; // null for the end-of-stream cluster
    long long m_pos = 0;
    long m_index = 0;
    mutable bool m_parsed = false;
    mutable bool m_failed = false;
    mutable long long m_timecode = 0;
    mutable std::vector<std::unique_ptr<BlockEntry>> m_entries;
};

class CuePoint
{
public:
    struct TrackPosition
    {
        long long m_track = 0;
        long long m_pos = 0;   // the cluster's position relative to the segment's data
        long long m_block = 1; // 1-based number of the block inside the cluster
    };
    long long GetTimeCode() const { return m_timecode; }
    long long GetTime(const Segment* segment) const;
    const TrackPosition* Find(const Track* track) const;

    long long m_timecode = 0;
    std::vector<TrackPosition> m_positions;
};

class Cues
{
public:
    // Makes the next parsed cue point visible; false when none is left.
    bool LoadCuePoint() const;
    bool DoneParsing() const { return m_loaded >= m_points.size(); }
    const CuePoint* GetFirst() const { return m_loaded ? &m_points[0] : nullptr; }
    const CuePoint* GetLast() const { return m_loaded ? &m_points[m_loaded - 1] : nullptr; }
    // The last loaded cue point at or before `timeNs` that names the track.
    bool Find(long long timeNs, const Track* track, const CuePoint*& point,
              const CuePoint::TrackPosition*& position) const;
    const BlockEntry* GetBlock(const CuePoint* point, const CuePoint::TrackPosition* position) const;

    const Segment* m_segment = nullptr;
    std::vector<CuePoint> m_points;
    mutable size_t m_loaded = 0;
};

class Segment
{
public:
    ~Segment();
    // 0 with a new segment when an element of the segment begins at `pos`; else negative.
    static long long CreateInstance(IMkvReader* reader, long long pos, Segment*& segment);
    // Reads the information, tracks, cues and the cluster positions; 0, or negative on error.
    long Load();
    // Every cluster is known after Load: answers 1 (no more to load).
    long LoadCluster(long long& pos, long& size)
    {
        pos = 0;
        size = 0;
        return 1;
    }
    const SegmentInfo* GetInfo() const { return &m_info; }
    const Tracks* GetTracks() const { return &m_tracks; }
    const Cues* GetCues() const { return m_hasCues ? &m_cues : nullptr; }
    unsigned long GetCount() const { return (unsigned long)m_clusters.size(); }
    // The first cluster, or the end-of-stream cluster when there is none.
    const Cluster* GetFirst() const;
    const Cluster* GetNext(const Cluster* current) const;
    const Cluster* GetEOS() const { return &m_eos; }
    // The cluster beginning at the absolute position, or null.
    const Cluster* FindCluster(long long pos) const;

    IMkvReader* const m_pReader;
    long long m_start = 0;       // first byte of the segment's data
    long long m_elementPos = 0;  // first byte of the segment element
    long long m_end = 0;         // one past the last byte the segment may use
    SegmentInfo m_info;
    Tracks m_tracks;
    Cues m_cues;
    bool m_hasCues = false;
    std::vector<std::unique_ptr<Cluster>> m_clusters;
    Cluster m_eos;

private:
    explicit Segment(IMkvReader* reader) : m_pReader(reader) {}
};

} // namespace webmkit
} // namespace mkvparser
