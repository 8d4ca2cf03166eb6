#include "engine/video/vp8/WebMFrameReader.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "platform/pal/MediaAudioDownmix.h"
#include "platform/webmkit/mkvparser.h"

namespace webmreader_detail
{
// One Xiph-laced length (runs of 255 and a final byte) at `pos`; false past the end.
inline bool ReadXiphLength(const uint8_t* p, size_t n, size_t& pos, size_t& length)
{
    length = 0;
    for (;;)
    {
        if (pos >= n)
            return false;
        const uint8_t b = p[pos++];
        length += b;
        if (length > n)
            return false;
        if (b != 255)
            return true;
    }
}
} // namespace webmreader_detail

VorbisAudioTrack::VorbisAudioTrack(const mkvparser::AudioTrack& track)
    : m_TrackNumber(track.GetNumber()),
      m_Language(track.GetLanguage() != nullptr ? track.GetLanguage() : "", kMemVideo),
      m_PacketCount(0),
      m_Initialised(false),
      m_Enabled(true),
      m_Packet(kMemVideo),
      m_Samples(kMemVideo),
      m_DspReady(false),
      m_BlockReady(false)
{
    vorbis_info_init(&m_Info);
    vorbis_comment_init(&m_Comment);
    std::memset(&m_Dsp, 0, sizeof(m_Dsp));
    std::memset(&m_Block, 0, sizeof(m_Block));

    size_t n = 0;
    const uint8_t* p = track.GetCodecPrivate(n);
    if (p == nullptr || n < 3 || p[0] != 2)
        return;
    // Header lengths are Xiph-laced: 255 or more is a run of 255-bytes and a final byte.
    size_t pos = 1, a = 0, b = 0;
    if (!webmreader_detail::ReadXiphLength(p, n, pos, a) || !webmreader_detail::ReadXiphLength(p, n, pos, b))
        return;
    if (a > n - pos || b > n - pos - a)
        return;
    const size_t setup = n - pos - a - b;
    if (!HeaderIn(p + pos, a, true))
        return;
    if (!HeaderIn(p + pos + a, b, false))
        return;
    if (!HeaderIn(p + pos + a + b, setup, false))
        return;
    if (vorbis_synthesis_init(&m_Dsp, &m_Info) != 0)
        return;
    m_DspReady = true;
    if (vorbis_block_init(&m_Dsp, &m_Block) != 0)
        return;
    m_BlockReady = true;
    m_Initialised = true;
}

bool VorbisAudioTrack::HeaderIn(const uint8_t* data, size_t size, bool first)
{
    ogg_packet op;
    op.packet = const_cast<unsigned char*>(data);
    op.bytes = long(size);
    op.b_o_s = first ? 1 : 0;
    op.e_o_s = 0;
    op.granulepos = 0;
    op.packetno = ogg_int64_t(m_PacketCount++);
    if (first && vorbis_synthesis_idheader(&op) != 1)
        return false;
    return vorbis_synthesis_headerin(&m_Info, &m_Comment, &op) == 0;
}

VorbisAudioTrack::~VorbisAudioTrack()
{
    vorbis_block_clear(&m_Block);
    vorbis_dsp_clear(&m_Dsp);
    vorbis_comment_clear(&m_Comment);
    vorbis_info_clear(&m_Info);
}

void VorbisAudioTrack::Restart(uint64_t position)
{
    if (m_DspReady)
        vorbis_synthesis_restart(&m_Dsp);
    m_Samples.resize_uninitialized(0);
    m_Position = position;
}

bool VorbisAudioTrack::DecodeBlock(const mkvparser::Block* block, mkvparser::IMkvReader* reader)
{
    if (block == nullptr || block->GetTrackNumber() != m_TrackNumber || !m_Enabled || !m_Initialised)
        return true;
    const int frames = block->GetFrameCount();
    for (int i = 0; i < frames; ++i)
    {
        const mkvparser::Block::Frame& f = block->GetFrame(i);
        m_Packet.resize_uninitialized(size_t(f.len));
        if (f.Read(reader, m_Packet.data()) != 0)
            return false;
        ++m_PacketCount;
        ogg_packet op;
        op.packet = m_Packet.data();
        op.bytes = f.len;
        op.b_o_s = 0;
        op.e_o_s = 0;
        op.granulepos = 0;
        op.packetno = ogg_int64_t(m_PacketCount);
        if (vorbis_synthesis(&m_Block, &op) != 0 || vorbis_synthesis_blockin(&m_Dsp, &m_Block) != 0)
            return false;
        float** pcm = nullptr;
        const int count = vorbis_synthesis_pcmout(&m_Dsp, &pcm);
        const uint64_t room = m_Position < m_EndSample ? m_EndSample - m_Position : 0;
        const int kept = count > 0 ? int(std::min<uint64_t>(uint64_t(count), room)) : 0;
        if (count > 0)
            m_Position += uint64_t(count);
        if (kept >= 1)
        {
            const size_t channels = size_t(m_Info.channels);
            const size_t old = m_Samples.size();
            m_Samples.resize_uninitialized(old + size_t(kept) * channels, true);
            float* out = m_Samples.data() + old;
            const uint8_t* order = pal::MediaVorbisChannelOrder(uint32_t(channels));
            for (int s = 0; s < kept; ++s)
                for (size_t c = 0; c < channels; ++c)
                    out[size_t(s) * channels + c] = pcm[order != nullptr ? order[c] : c][s];
        }
        if (vorbis_synthesis_read(&m_Dsp, count > 0 ? count : 0) != 0)
            return false;
    }
    return true;
}

void DispatchAudioBlock(dynamic_array<VorbisAudioTrack*>& tracks, const mkvparser::Block* block,
                        mkvparser::IMkvReader* reader)
{
    if (block == nullptr)
        return;
    for (VorbisAudioTrack* track : tracks)
    {
        if (track == nullptr || track->m_TrackNumber != block->GetTrackNumber())
            continue;
        if (track->m_Enabled)
            track->DecodeBlock(block, reader);
        return;
    }
}

int ReadNextVideoFrame(WebmDemuxState& cursor, dynamic_array<uint8_t>& frame, dynamic_array<uint8_t>& additional)
{
    frame.resize_uninitialized(0);
    additional.resize_uninitialized(0);
    if (cursor.segment == nullptr || cursor.cluster == nullptr)
        return -1;
    bool gotFrame = false;
    for (;;)
    {
        const mkvparser::BlockEntry* entry = cursor.blockEntry;
        if (entry != nullptr && !entry->EOS())
        {
            const mkvparser::Block* block = entry->GetBlock();
            while (block != nullptr && cursor.frameIndex < uint32_t(block->GetFrameCount()))
            {
                if (block->GetTrackNumber() != cursor.videoTrack)
                {
                    DispatchAudioBlock(cursor.audioTracks, block, cursor.reader);
                    break;
                }
                if (gotFrame)
                    return 0; // this frame stays for the next call
                const mkvparser::Block::Frame& f = block->GetFrame(int(cursor.frameIndex++));
                frame.resize_uninitialized(size_t(f.len));
                cursor.time = block->GetTime(entry->GetCluster());
                if (f.Read(cursor.reader, frame.data()) != 0)
                    return -1;
                if (entry->GetKind() == mkvparser::BlockEntry::kBlockGroup)
                {
                    const mkvparser::BlockGroup* group = static_cast<const mkvparser::BlockGroup*>(entry);
                    if (group->GetAdditionalSize() > 0)
                    {
                        additional.resize_uninitialized(size_t(group->GetAdditionalSize()));
                        if (cursor.reader->Read(group->GetAdditionalPos(), group->GetAdditionalSize(), additional.data()) != 0)
                            return -1;
                    }
                }
                gotFrame = true;
            }
        }
        cursor.frameIndex = 0;
        if (cursor.cluster->EOS())
            return gotFrame ? 0 : 1;
        if (entry != nullptr && entry->EOS())
        {
            cursor.cluster = cursor.segment->GetNext(cursor.cluster);
            cursor.blockEntry = nullptr;
            continue;
        }
        const mkvparser::BlockEntry* next = nullptr;
        const long status = entry != nullptr ? cursor.cluster->GetNext(entry, next) : cursor.cluster->GetFirst(next);
        if (status != 0)
            return -1;
        cursor.blockEntry = next;
        if (next == nullptr)
            cursor.cluster = cursor.segment->GetNext(cursor.cluster);
    }
}

VorbisAudioTrack* CreateVorbisAudioTrack(const mkvparser::AudioTrack& track, int index, const char* path)
{
    const char* codec = track.GetCodecId();
    if (std::strncmp(codec, "A_VORBIS", 8) != 0)
    {
        const char* shown = std::strncmp(codec, "A_", 2) == 0 && codec[2] != 0 ? codec + 2 : codec;
        ErrorStringMsg("Error: Unsupported codec '%s' found in audio track %i of %s", shown, index, path);
        return nullptr;
    }
    VorbisAudioTrack* created = QUARN_NEW_ALIGNED(VorbisAudioTrack, kMemVideo, 16)(track);
    if (!created->IsInitialised())
    {
        QUARN_DELETE(created, kMemVideo);
        return nullptr;
    }
    return created;
}
