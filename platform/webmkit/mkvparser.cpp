// The reader's calls over libwebm's callback parser: one parser per pass, fed through an adapter
// of the caller's IMkvReader that never reads past the reader's length.
#include "platform/webmkit/mkvparser.h"
#include <climits>
#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

namespace mkvparser
{
inline namespace webmkit
{
namespace webmkit_detail
{
// A status that ends a pass on purpose: neither success nor a parsing error.
const std::int32_t kStopCode = 1;

inline webm::Status Stop()
{
    return webm::Status(kStopCode);
}

class ReaderAdapter : public webm::Reader
{
public:
    ReaderAdapter(IMkvReader* reader, std::uint64_t position, std::uint64_t end)
        : m_Reader(reader), m_Position(position), m_End(end)
    {
    }

    webm::Status Read(std::size_t count, std::uint8_t* buffer, std::uint64_t* done) override
    {
        *done = 0;
        std::uint64_t n = Available(count);
        if (n == 0)
            return webm::Status(webm::Status::kEndOfFile);
        if (m_Reader->Read((long long)m_Position, long(n), buffer) != 0)
            return webm::Status(webm::Status::kEndOfFile);
        m_Position += n;
        *done = n;
        return webm::Status(n == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    webm::Status Skip(std::uint64_t count, std::uint64_t* done) override
    {
        *done = 0;
        std::uint64_t n = Available(count);
        if (n == 0)
            return webm::Status(webm::Status::kEndOfFile);
        m_Position += n;
        *done = n;
        return webm::Status(n == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    std::uint64_t Position() const override { return m_Position; }

private:
    std::uint64_t Available(std::uint64_t count) const
    {
        if (m_Position >= m_End)
            return 0;
        std::uint64_t n = m_End - m_Position;
        if (n > count)
            n = count;
        const std::uint64_t kMaxRead = 1u << 30;
        return n > kMaxRead ? kMaxRead : n;
    }

    IMkvReader* m_Reader;
    std::uint64_t m_Position;
    std::uint64_t m_End;
};

inline long long ReaderLength(IMkvReader* reader)
{
    long long total = 0, available = 0;
    if (reader == nullptr || reader->Length(&total, &available) < 0 || total < 0)
        return -1;
    return total;
}

// True when an element of known size ends after `end`.
inline bool PastEnd(const webm::ElementMetadata& m, std::uint64_t end)
{
    if (m.size == webm::kUnknownElementSize || m.position == webm::kUnknownElementPosition)
        return false;
    if (m.position > end || m.header_size > end - m.position)
        return true;
    return m.size > end - m.position - m.header_size;
}

inline bool IsTopLevel(webm::Id id)
{
    switch (id)
    {
    case webm::Id::kEbml:
    case webm::Id::kSegment:
    case webm::Id::kSeekHead:
    case webm::Id::kInfo:
    case webm::Id::kTracks:
    case webm::Id::kCues:
    case webm::Id::kChapters:
    case webm::Id::kTags:
        return true;
    default:
        return false;
    }
}

class HeaderCallback : public webm::Callback
{
public:
    explicit HeaderCallback(std::uint64_t fileEnd) : m_FileEnd(fileEnd) {}

    webm::Status OnElementBegin(const webm::ElementMetadata& m, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        // A size past the end would have the parser allocate it for the element's value.
        if (PastEnd(m, m_FileEnd))
            return webm::Status(webm::Status::kElementOverflow);
        if (m.id == webm::Id::kEbml)
        {
            if (m.size == webm::kUnknownElementSize)
                return webm::Status(webm::Status::kInvalidElementSize);
            m_End = m.position + m.header_size + m.size;
            m_Started = true;
        }
        else if (!m_Started)
            return webm::Status(webm::Status::kInvalidElementId);
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override
    {
        m_Ebml = ebml;
        m_Seen = true;
        return Stop();
    }

    std::uint64_t m_FileEnd;
    webm::Ebml m_Ebml;
    bool m_Started = false;
    bool m_Seen = false;
    std::uint64_t m_End = 0;
};

class SegmentStartCallback : public webm::Callback
{
public:
    webm::Status OnElementBegin(const webm::ElementMetadata& m, webm::Action* action) override
    {
        *action = webm::Action::kSkip;
        m_First = m;
        m_Seen = true;
        return Stop();
    }
    webm::ElementMetadata m_First{};
    bool m_Seen = false;
};

class LoadCallback : public webm::Callback
{
public:
    explicit LoadCallback(Segment& segment, std::uint64_t fileEnd) : m_Segment(segment), m_FileEnd(fileEnd) {}

    webm::Status OnElementBegin(const webm::ElementMetadata& m, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        if (m.id == webm::Id::kSegment)
        {
            if (m_InSegment)
                return Stop(); // a second segment is not read
            m_InSegment = true;
            m_Segment.m_elementPos = (long long)m.position;
            m_Segment.m_start = (long long)(m.position + m.header_size);
            std::uint64_t end = m_FileEnd;
            if (m.size != webm::kUnknownElementSize && !PastEnd(m, m_FileEnd))
                end = m.position + m.header_size + m.size;
            m_Segment.m_end = (long long)end;
            return webm::Status(webm::Status::kOkCompleted);
        }
        if (!m_InSegment)
            return webm::Status(webm::Status::kInvalidElementId);
        if (m.id == webm::Id::kCluster)
        {
            std::unique_ptr<Cluster> cluster(new Cluster());
            cluster->m_segment = &m_Segment;
            cluster->m_pos = (long long)m.position;
            cluster->m_index = long(m_Segment.m_clusters.size());
            m_Segment.m_clusters.push_back(std::move(cluster));
            // A cluster running past the end is kept (visiting it fails); the pass ends there.
            if (PastEnd(m, std::uint64_t(m_Segment.m_end)))
                return Stop();
            *action = m.size == webm::kUnknownElementSize ? webm::Action::kRead : webm::Action::kSkip;
            return webm::Status(webm::Status::kOkCompleted);
        }
        // Anything else cut short ends the pass: what came before it is kept.
        if (PastEnd(m, std::uint64_t(m_Segment.m_end)))
            return Stop();
        if (m.id == webm::Id::kCues)
            m_Segment.m_hasCues = true;
        return webm::Status(webm::Status::kOkCompleted);
    }
    // Blocks of a cluster of unknown size are left for the cluster's own pass.
    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock&, webm::Action* action) override
    {
        *action = webm::Action::kSkip;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnBlockGroupBegin(const webm::ElementMetadata&, webm::Action* action) override
    {
        *action = webm::Action::kSkip;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override
    {
        m_Segment.m_info.m_timecodeScale = info.timecode_scale.value() > 0 &&
                                                   info.timecode_scale.value() <= std::uint64_t(LLONG_MAX)
                                               ? (long long)info.timecode_scale.value()
                                               : 1000000;
        m_Segment.m_info.m_duration = info.duration.is_present() ? info.duration.value() : -1.0;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override
    {
        std::unique_ptr<Track> track;
        const webm::TrackType type = entry.track_type.value();
        if (type == webm::TrackType::kVideo)
        {
            VideoTrack* video = new VideoTrack();
            track.reset(video);
            const webm::Video& v = entry.video.value();
            video->m_width = (long long)(v.pixel_width.value() & 0x7fffffff);
            video->m_height = (long long)(v.pixel_height.value() & 0x7fffffff);
            video->m_displayWidth = v.display_width.is_present() ? (long long)(v.display_width.value() & 0x7fffffff)
                                                                 : video->m_width;
            video->m_displayHeight = v.display_height.is_present()
                                         ? (long long)(v.display_height.value() & 0x7fffffff)
                                         : video->m_height;
            video->m_frameRate = v.frame_rate.is_present() ? v.frame_rate.value() : 0.0;
            video->m_alphaMode = v.alpha_mode.value();
        }
        else if (type == webm::TrackType::kAudio)
        {
            AudioTrack* audio = new AudioTrack();
            track.reset(audio);
            const webm::Audio& a = entry.audio.value();
            audio->m_rate = a.sampling_frequency.value();
            audio->m_channels = (long long)(a.channels.value() & 0xffff);
        }
        else
            track.reset(new Track());
        track->m_segment = &m_Segment;
        track->m_type = long(type);
        track->m_number = long(entry.track_number.value() & 0x7fffffff);
        track->m_codecId = entry.codec_id.value();
        track->m_hasLanguage = entry.language.is_present();
        track->m_language = entry.language.is_present() ? entry.language.value() : std::string();
        track->m_codecPrivate = entry.codec_private.value();
        track->m_defaultDuration = entry.default_duration.value();
        m_Segment.m_tracks.m_tracks.push_back(std::move(track));
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint& cue) override
    {
        CuePoint point;
        point.m_timecode = (long long)(cue.time.value() & 0x3fffffffffffffffull);
        for (const webm::Element<webm::CueTrackPositions>& p : cue.cue_track_positions)
        {
            CuePoint::TrackPosition tp;
            tp.m_track = (long long)(p.value().track.value() & 0x7fffffff);
            tp.m_pos = (long long)(p.value().cluster_position.value() & 0x3fffffffffffffffull);
            tp.m_block = (long long)(p.value().block_number.value() & 0x7fffffff);
            point.m_positions.push_back(tp);
        }
        m_Segment.m_cues.m_points.push_back(std::move(point));
        return webm::Status(webm::Status::kOkCompleted);
    }

    bool m_InSegment = false;

private:
    Segment& m_Segment;
    std::uint64_t m_FileEnd;
};

class ClusterCallback : public webm::Callback
{
public:
    ClusterCallback(const Cluster& cluster, std::uint64_t end) : m_Cluster(cluster), m_End(end) {}

    webm::Status OnElementBegin(const webm::ElementMetadata& m, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        if (m.id == webm::Id::kCluster)
        {
            if (m_Started)
                return Stop(); // the next cluster: this one has ended
            m_Started = true;
            if (std::uint64_t(m_Cluster.m_pos) != m.position)
                return webm::Status(webm::Status::kInvalidElementId);
        }
        else if (!m_Started || IsTopLevel(m.id))
            return Stop();
        // A cluster cut short by the end of the data keeps the elements whole before the cut
        // (each is checked as it begins); the element the cut runs through ends the cluster.
        if (PastEnd(m, m_End))
        {
            m_Cut = true;
            if (m.id != webm::Id::kCluster)
                return webm::Status(webm::Status::kElementOverflow);
        }
        if (m.id == webm::Id::kBlockAdditional && m_Group != nullptr)
        {
            // The first addition only; its bytes stay in the file until read.
            if (m_Group->m_additionalLen == 0 && m.size <= std::uint64_t(LONG_MAX))
            {
                m_Group->m_additionalPos = (long long)(m.position + m.header_size);
                m_Group->m_additionalLen = long(m.size);
            }
            *action = webm::Action::kSkip;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        m_Cluster.m_timecode = (long long)(cluster.timecode.value() & 0x3fffffffffffffffull);
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        SimpleBlock* entry = new SimpleBlock();
        Add(entry, block);
        entry->m_block.m_key = block.is_key_frame;
        m_Block = &entry->m_block;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnSimpleBlockEnd(const webm::ElementMetadata&, const webm::SimpleBlock&) override
    {
        m_Block = nullptr;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnBlockGroupBegin(const webm::ElementMetadata&, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        m_Group = new BlockGroup();
        m_Group->m_cluster = &m_Cluster;
        m_Group->m_index = long(m_Cluster.m_entries.size());
        m_Cluster.m_entries.emplace_back(m_Group);
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        if (m_Group == nullptr)
            return webm::Status(webm::Status::kInvalidElementId);
        Fill(m_Group->m_block, block);
        m_Block = &m_Group->m_block;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnBlockEnd(const webm::ElementMetadata&, const webm::Block&) override
    {
        m_Block = nullptr;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& group) override
    {
        if (m_Group != nullptr)
            m_Group->m_block.m_key = group.references.empty();
        m_Group = nullptr;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnFrame(const webm::FrameMetadata& m, webm::Reader* reader, std::uint64_t* remaining) override
    {
        if (m_Block == nullptr || m.size > std::uint64_t(LONG_MAX) || m.position > m_End || m.size > m_End - m.position)
            return webm::Status(webm::Status::kElementOverflow);
        if (*remaining == m.size) // a frame is reported once, before any of it is consumed
            m_Block->m_frames.push_back(Block::Frame{(long long)m.position, long(m.size)});
        return webm::Callback::OnFrame(m, reader, remaining);
    }
    webm::Status OnClusterEnd(const webm::ElementMetadata&, const webm::Cluster&) override { return Stop(); }

private:
    void Add(BlockEntry* entry, const webm::Block& block)
    {
        entry->m_cluster = &m_Cluster;
        entry->m_index = long(m_Cluster.m_entries.size());
        Fill(entry->m_block, block);
        m_Cluster.m_entries.emplace_back(entry);
    }
    static void Fill(Block& out, const webm::Block& block)
    {
        out.m_track = (long long)(block.track_number & 0x7fffffff);
        out.m_timecode = block.timecode;
    }

public:
    // An element ran past the end of the data.
    bool m_Cut = false;

private:
    const Cluster& m_Cluster;
    std::uint64_t m_End;
    bool m_Started = false;
    BlockGroup* m_Group = nullptr;
    Block* m_Block = nullptr;
};

// Feeds until the pass ends: true when it completed or was stopped on purpose.
inline bool FeedAll(webm::WebmParser& parser, webm::Callback& callback, ReaderAdapter& reader, bool eofOk)
{
    // The adapter never blocks, so a partial answer means the input ended.
    webm::Status status = parser.Feed(&callback, &reader);
    if (status.completed_ok() || status.code == kStopCode)
        return true;
    if (status.code == webm::Status::kEndOfFile || status.code == webm::Status::kOkPartial)
        return eofOk;
    return false;
}
} // namespace webmkit_detail

long long EBMLHeader::Parse(IMkvReader* reader, long long& pos)
{
    long long length = webmkit_detail::ReaderLength(reader);
    if (length <= 0)
        return -1;
    webmkit_detail::ReaderAdapter adapter(reader, 0, std::uint64_t(length));
    webmkit_detail::HeaderCallback callback{std::uint64_t(length)};
    webm::WebmParser parser;
    if (!webmkit_detail::FeedAll(parser, callback, adapter, false) || !callback.m_Seen)
        return -1;
    const webm::Ebml& e = callback.m_Ebml;
    m_version = (long long)(e.ebml_version.value() & 0x7fffffff);
    m_readVersion = (long long)(e.ebml_read_version.value() & 0x7fffffff);
    m_maxIdLength = (long long)(e.ebml_max_id_length.value() & 0x7fffffff);
    m_maxSizeLength = (long long)(e.ebml_max_size_length.value() & 0x7fffffff);
    m_docType = e.doc_type.value();
    m_docTypeVersion = (long long)(e.doc_type_version.value() & 0x7fffffff);
    m_docTypeReadVersion = (long long)(e.doc_type_read_version.value() & 0x7fffffff);
    if (m_readVersion > 1 || (m_docType != "webm" && m_docType != "matroska"))
        return -1;
    pos = (long long)callback.m_End;
    return 0;
}

long long SegmentInfo::GetDuration() const
{
    if (!(m_duration >= 0.0))
        return -1;
    double ns = m_duration * double(m_timecodeScale);
    if (!(ns < 9.0e18))
        return -1;
    return (long long)ns;
}

const Track* Tracks::GetTrackByNumber(long number) const
{
    for (const std::unique_ptr<Track>& t : m_tracks)
        if (t->m_number == number)
            return t.get();
    return nullptr;
}

long Track::Seek(long long timeNs, const BlockEntry*& result) const
{
    result = nullptr;
    if (m_segment == nullptr)
        return -1;
    const BlockEntry* first = nullptr;
    const BlockEntry* best = nullptr;
    for (const std::unique_ptr<Cluster>& cluster : m_segment->m_clusters)
    {
        if (!cluster->Parse())
            break;
        if (best != nullptr && cluster->GetTime() > timeNs)
            break;
        for (const std::unique_ptr<BlockEntry>& entry : cluster->m_entries)
        {
            const Block* block = entry->GetBlock();
            if (block->GetTrackNumber() != m_number || block->GetFrameCount() == 0)
                continue;
            if (first == nullptr)
                first = entry.get();
            if (block->GetTime(cluster.get()) <= timeNs && block->IsKey())
                best = entry.get();
        }
    }
    result = best != nullptr ? best : first;
    return result != nullptr ? 0 : -1;
}

long Block::Frame::Read(IMkvReader* reader, unsigned char* buffer) const
{
    if (reader == nullptr || pos < 0 || len < 0)
        return -1;
    if (len == 0)
        return 0;
    return reader->Read(pos, len, buffer) == 0 ? 0 : -1;
}

long long Block::GetTimeCode(const Cluster* cluster) const
{
    return (cluster != nullptr ? cluster->GetTimeCode() : 0) + m_timecode;
}

long long Block::GetTime(const Cluster* cluster) const
{
    long long scale = cluster != nullptr && cluster->m_segment != nullptr ? cluster->m_segment->m_info.m_timecodeScale : 1000000;
    return GetTimeCode(cluster) * scale;
}

bool Cluster::Parse() const
{
    if (m_parsed)
        return !m_failed;
    m_parsed = true;
    if (m_segment == nullptr)
        return true;
    webmkit_detail::ReaderAdapter adapter(m_segment->m_pReader, std::uint64_t(m_pos), std::uint64_t(m_segment->m_end));
    webmkit_detail::ClusterCallback callback(*this, std::uint64_t(m_segment->m_end));
    webm::WebmParser parser;
    parser.DidSeek();
    // The end of the segment ends a cluster of unknown size too.
    bool eofOk = false;
    webm::Status status = parser.Feed(&callback, &adapter);
    if (status.completed_ok() || status.code == webmkit_detail::kStopCode)
        eofOk = true;
    else if (callback.m_Cut && (status.code == webm::Status::kElementOverflow || status.code == webm::Status::kEndOfFile ||
                                status.code == webm::Status::kOkPartial))
    {
        // A file cut inside this cluster: the blocks before the cut play (as other players
        // play them); the one the cut runs through is dropped.
        eofOk = true;
    }
    else if (status.code == webm::Status::kEndOfFile && adapter.Position() >= std::uint64_t(m_segment->m_end))
    {
        // Only a cluster that ran to the segment's end and whose last block was whole.
        long long length = webmkit_detail::ReaderLength(m_segment->m_pReader);
        eofOk = length >= m_segment->m_end;
    }
    if (!eofOk)
    {
        m_failed = true;
        m_entries.clear();
    }
    return !m_failed;
}

long long Cluster::GetTimeCode() const
{
    if (!Parse())
        return -1;
    return m_timecode;
}

long long Cluster::GetTime() const
{
    long long tc = GetTimeCode();
    if (tc < 0 || m_segment == nullptr)
        return tc;
    return tc * m_segment->m_info.m_timecodeScale;
}

long Cluster::GetFirst(const BlockEntry*& first) const
{
    first = nullptr;
    if (!Parse())
        return -1;
    if (!m_entries.empty())
        first = m_entries[0].get();
    return 0;
}

long Cluster::GetNext(const BlockEntry* current, const BlockEntry*& next) const
{
    next = nullptr;
    if (!Parse() || current == nullptr || current->m_cluster != this)
        return -1;
    size_t index = size_t(current->m_index) + 1;
    if (index < m_entries.size())
        next = m_entries[index].get();
    return 0;
}

long Cluster::GetEntryCount() const
{
    return Parse() ? long(m_entries.size()) : -1;
}

const BlockEntry* Cluster::GetEntry(long index) const
{
    if (!Parse() || index < 0 || size_t(index) >= m_entries.size())
        return nullptr;
    return m_entries[size_t(index)].get();
}

long long CuePoint::GetTime(const Segment* segment) const
{
    long long scale = segment != nullptr ? segment->m_info.m_timecodeScale : 1000000;
    return m_timecode * scale;
}

const CuePoint::TrackPosition* CuePoint::Find(const Track* track) const
{
    if (track == nullptr)
        return nullptr;
    for (const TrackPosition& p : m_positions)
        if (p.m_track == track->GetNumber())
            return &p;
    return nullptr;
}

bool Cues::LoadCuePoint() const
{
    if (m_loaded >= m_points.size())
        return false;
    ++m_loaded;
    return true;
}

bool Cues::Find(long long timeNs, const Track* track, const CuePoint*& point,
                const CuePoint::TrackPosition*& position) const
{
    point = nullptr;
    position = nullptr;
    if (track == nullptr)
        return false;
    for (size_t i = 0; i < m_loaded; ++i)
    {
        const CuePoint& p = m_points[i];
        const CuePoint::TrackPosition* tp = p.Find(track);
        if (tp == nullptr)
            continue;
        if (point != nullptr && p.GetTime(m_segment) > timeNs)
            break;
        point = &p;
        position = tp;
    }
    return point != nullptr;
}

const BlockEntry* Cues::GetBlock(const CuePoint* point, const CuePoint::TrackPosition* position) const
{
    if (point == nullptr || position == nullptr || m_segment == nullptr)
        return nullptr;
    if (position->m_pos > m_segment->m_end - m_segment->m_start)
        return nullptr;
    const Cluster* cluster = m_segment->FindCluster(m_segment->m_start + position->m_pos);
    if (cluster == nullptr || !cluster->Parse())
        return nullptr;
    long count = long(cluster->m_entries.size());
    if (position->m_block >= 1 && position->m_block <= count)
    {
        const BlockEntry* entry = cluster->m_entries[size_t(position->m_block - 1)].get();
        if (entry->GetBlock()->GetTrackNumber() == position->m_track)
            return entry;
    }
    for (const std::unique_ptr<BlockEntry>& entry : cluster->m_entries)
        if (entry->GetBlock()->GetTrackNumber() == position->m_track)
            return entry.get();
    return nullptr;
}

Segment::~Segment() {}

long long Segment::CreateInstance(IMkvReader* reader, long long pos, Segment*& segment)
{
    segment = nullptr;
    long long length = webmkit_detail::ReaderLength(reader);
    if (length < 0 || pos < 0 || pos >= length)
        return -1;
    webmkit_detail::ReaderAdapter adapter(reader, std::uint64_t(pos), std::uint64_t(length));
    webmkit_detail::SegmentStartCallback callback;
    webm::WebmParser parser;
    parser.DidSeek();
    if (!webmkit_detail::FeedAll(parser, callback, adapter, false) || !callback.m_Seen ||
        callback.m_First.id != webm::Id::kSegment)
        return -1;
    segment = new Segment(reader);
    segment->m_elementPos = pos;
    segment->m_start = (long long)(callback.m_First.position + callback.m_First.header_size);
    segment->m_end = length;
    segment->m_cues.m_segment = segment;
    return 0;
}

long Segment::Load()
{
    long long length = webmkit_detail::ReaderLength(m_pReader);
    if (length < 0)
        return -1;
    m_clusters.clear();
    m_tracks.m_tracks.clear();
    m_cues.m_points.clear();
    m_cues.m_loaded = 0;
    m_hasCues = false;
    webmkit_detail::ReaderAdapter adapter(m_pReader, std::uint64_t(m_elementPos), std::uint64_t(length));
    webmkit_detail::LoadCallback callback(*this, std::uint64_t(length));
    webm::WebmParser parser;
    parser.DidSeek();
    // A file cut short keeps what came before the cut: its last cluster fails when visited.
    bool ok = webmkit_detail::FeedAll(parser, callback, adapter, true);
    if (!ok || !callback.m_InSegment)
        return -1;
    return 0;
}

const Cluster* Segment::GetFirst() const
{
    return m_clusters.empty() ? &m_eos : m_clusters[0].get();
}

const Cluster* Segment::GetNext(const Cluster* current) const
{
    if (current == nullptr || current->EOS())
        return &m_eos;
    size_t index = size_t(current->m_index) + 1;
    return index < m_clusters.size() ? m_clusters[index].get() : &m_eos;
}

const Cluster* Segment::FindCluster(long long pos) const
{
    // Clusters are in file order: a binary search on their positions.
    size_t lo = 0, hi = m_clusters.size();
    while (lo < hi)
    {
        size_t mid = (lo + hi) / 2;
        if (m_clusters[mid]->m_pos < pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_clusters.size() && m_clusters[lo]->m_pos == pos ? m_clusters[lo].get() : nullptr;
}

} // namespace webmkit
} // namespace mkvparser
