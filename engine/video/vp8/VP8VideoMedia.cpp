#include "engine/video/vp8/VP8VideoMedia.h"

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vpx/vp8dx.h>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/video/playback/VideoDataProvider.h"
#include "engine/video/playback/VideoYUVConvert.h"

namespace vp8_types
{
bool IsUrl(const char* path)
{
    if (path == nullptr)
        return false;
    size_t i = 0;
    while ((path[i] >= 'a' && path[i] <= 'z') || (path[i] >= 'A' && path[i] <= 'Z'))
        ++i;
    return i > 0 && std::strncmp(path + i, "://", 3) == 0;
}

bool HasPrefixNoCase(const char* text, const char* prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
    {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

QuarnVP8Reader::~QuarnVP8Reader()
{
    if (m_Provider != nullptr)
        QUARN_DELETE(m_Provider, kMemVideo);
}

bool QuarnVP8Reader::Open(const char* path, uint64_t offset, uint64_t size)
{
    if (path == nullptr)
        return false;
    if (m_Provider != nullptr)
        QUARN_DELETE(m_Provider, kMemVideo);
    if (IsUrl(path) && !HasPrefixNoCase(path, "file:"))
        m_Provider = QUARN_NEW(VideoDataWebProvider, kMemVideo)();
    else
        m_Provider = QUARN_NEW(VideoDataFileProvider, kMemVideo)();
    return m_Provider->Init(path, offset, size);
}

int QuarnVP8Reader::Read(long long pos, long len, unsigned char* buf)
{
    if (pos < 0 || len < 0 || m_Provider == nullptr)
        return -1;
    if (len == 0)
        return 0;
    return m_Provider->ReadAt(uint64_t(pos), uint64_t(len), buf) == uint64_t(len) ? 0 : -1;
}

int QuarnVP8Reader::Length(long long* total, long long* available)
{
    if (m_Provider == nullptr)
        return -1;
    const long long size = (long long)m_Provider->GetSize();
    if (total != nullptr)
        *total = size;
    if (available != nullptr)
        *available = size;
    return 0;
}

const VP8DecoderInterface kVP8DecoderInterface = {"vp8", 0x30385056u, &vpx_codec_vp8_dx};

const mkvparser::Track* FirstVideoTrack(const mkvparser::Segment* segment)
{
    if (segment == nullptr)
        return nullptr;
    const mkvparser::Tracks* tracks = segment->GetTracks();
    for (unsigned long i = 0; tracks != nullptr && i < tracks->GetTracksCount(); ++i)
    {
        const mkvparser::Track* t = tracks->GetTrackByIndex(i);
        if (t != nullptr && t->GetType() == mkvparser::Track::kVideo)
            return t;
    }
    return nullptr;
}
} // namespace vp8_types

MediaAttributes* VP8MediaAttributes::Clone(MemLabelId label) const
{
    VP8MediaAttributes* copy = QUARN_NEW(VP8MediaAttributes, label)();
    copy->CopyFrom(*this);
    return copy;
}

VP8VideoMedia::VP8VideoMedia()
    : m_Aborted(0),
      m_CurrentFrame(-1),
      m_CurrentTime(-1.0),
      m_FrameCount(-1),
      m_LengthEstimated(false),
      m_CountSetByEnd(false),
      m_OutputWidth(0),
      m_OutputHeight(0),
      m_Mode(0),
      m_Open(false),
      m_Path(kMemVideo),
      m_DecoderReady(false),
      m_AlphaReady(false),
      m_Interface(&vp8_types::kVP8DecoderInterface),
      m_MatchedInterface(nullptr),
      m_FrameBuffer(kMemVideo),
      m_AlphaBuffer(kMemDynamicArray),
      m_SplitLayout(false),
      m_FileHasAlpha(false)
{
    std::memset(&m_Decoder, 0, sizeof(m_Decoder));
    std::memset(&m_AlphaDecoder, 0, sizeof(m_AlphaDecoder));
    m_DecoderConfig.threads = 1;
    m_DecoderConfig.w = 0;
    m_DecoderConfig.h = 0;
}

VP8VideoMedia::~VP8VideoMedia()
{
    Close();
}

void VP8VideoMedia::SetAudioTrackEnabled(uint16_t track, bool enabled)
{
    if (track < m_Demux.audioTracks.size() && m_Demux.audioTracks[track] != nullptr)
        m_Demux.audioTracks[track]->m_Enabled = enabled;
}

bool VP8VideoMedia::TakeAudioSamples(uint16_t track, dynamic_array<float>& samples)
{
    if (!IsReadable() || track >= m_Demux.audioTracks.size() || m_Demux.audioTracks[track] == nullptr)
        return false;
    dynamic_array<float>& own = m_Demux.audioTracks[track]->m_Samples;
    samples.swap(own);
    own.resize_uninitialized(0);
    return true;
}

double VP8VideoMedia::GetDuration()
{
    const float rate = m_Attributes.GetFrameRate();
    // Without a usable frame rate the media has no frames and no duration.
    if (!(rate > 0.0f))
        return 0.0;
    return double(GetFrameCount()) / double(rate);
}

int64_t VP8VideoMedia::GetFrameFromTime(double time)
{
    const float rate = m_Attributes.GetFrameRate();
    if (!(rate > 0.0f))
        return 0;
    const double frame = time * double(rate) + 0.5;
    if (!(frame > -9.0e18 && frame < 9.0e18))
        return frame > 0 ? INT64_MAX : 0;
    return int64_t(frame);
}

double VP8VideoMedia::GetTimeFromFrame(uint64_t frame)
{
    const float rate = m_Attributes.GetFrameRate();
    if (!(rate > 0.0f))
        return 0.0;
    return double(frame) / double(rate);
}

void VP8VideoMedia::FreeDemuxState()
{
    for (VorbisAudioTrack*& track : m_Demux.audioTracks)
    {
        if (track != nullptr)
            QUARN_DELETE(track, kMemVideo);
        track = nullptr;
    }
    m_Demux.audioTracks.clear_dealloc();
    if (m_Demux.reader != nullptr)
    {
        vp8_types::QuarnVP8Reader* reader = static_cast<vp8_types::QuarnVP8Reader*>(m_Demux.reader);
        QUARN_DELETE(reader, kMemVideo);
        m_Demux.reader = nullptr;
    }
    delete m_Demux.segment;
    m_Demux.segment = nullptr;
    m_Demux.cluster = nullptr;
    m_Demux.blockEntry = nullptr;
    m_Demux.frameIndex = 0;
    m_Demux.time = 0;
}

void VP8VideoMedia::DisableAudio(dynamic_array<uint8_t>& saved)
{
    saved.resize_uninitialized(m_Demux.audioTracks.size());
    for (size_t i = 0; i < m_Demux.audioTracks.size(); ++i)
    {
        VorbisAudioTrack* t = m_Demux.audioTracks[i];
        saved[i] = t != nullptr && t->m_Enabled ? 1 : 0;
        if (t != nullptr)
            t->m_Enabled = false;
    }
}

void VP8VideoMedia::RestoreAudio(const dynamic_array<uint8_t>& saved)
{
    for (size_t i = 0; i < m_Demux.audioTracks.size() && i < saved.size(); ++i)
    {
        VorbisAudioTrack* t = m_Demux.audioTracks[i];
        if (t == nullptr)
            continue;
        t->m_Enabled = saved[i] != 0;
        if (t->m_Enabled)
            t->Restart(uint64_t(std::llround(std::max(0.0, m_CurrentTime) * double(t->GetSampleRate()))));
    }
}

void VP8VideoMedia::SetAudioEnds()
{
    // An estimated length may still grow: the sound is not cut by it.
    const bool known = !m_LengthEstimated || m_CountSetByEnd;
    const double duration = GetDuration();
    for (VorbisAudioTrack* t : m_Demux.audioTracks)
        if (t != nullptr)
            t->SetEndSample(known && duration > 0.0 && duration < 1e9
                                ? uint64_t(std::llround(duration * double(t->GetSampleRate())))
                                : UINT64_MAX);
}

void VP8VideoMedia::EstimateFrameRate()
{
    dynamic_array<uint8_t> saved(kMemTempAlloc);
    DisableAudio(saved);
    dynamic_array<uint8_t> frame(kMemTempAlloc), extra(kMemTempAlloc);
    uint64_t read = 0, beforeNonZero = 0, firstNonZero = 0, last = 0;
    bool sawNonZero = false;
    // A clip under 1 fps shows its second distinct time after the first second.
    while ((m_Demux.time < 1000000000 || !(sawNonZero && last > firstNonZero)) && read < 50)
    {
        if (ReadNextVideoFrame(m_Demux, frame, extra) != 0)
            break;
        ++read;
        last = uint64_t(m_Demux.time);
        if (!sawNonZero)
        {
            if (m_Demux.time != 0)
            {
                sawNonZero = true;
                firstNonZero = uint64_t(m_Demux.time);
            }
            else
                ++beforeNonZero;
        }
    }
    // Fewer than two distinct non-zero timestamps give no usable rate: it stays 0.
    if (sawNonZero && last > firstNonZero && read > beforeNonZero + 1)
        m_Input.frameRate = double(read - beforeNonZero - 1) * 1e9 / double(last - firstNonZero);
    else
        m_Input.frameRate = 0.0;
    m_Demux.cluster = m_Demux.segment->GetFirst();
    m_Demux.blockEntry = nullptr;
    m_Demux.frameIndex = 0;
    m_Demux.time = 0;
    RestoreAudio(saved);
}

int64_t VP8VideoMedia::EstimateFrameCount() const
{
    const double rate = m_Input.frameRate;
    if (!(rate > 0.0))
        return 0;
    const std::vector<std::unique_ptr<mkvparser::Cluster>>& clusters = m_Demux.segment->m_clusters;
    for (size_t c = clusters.size(); c-- > 0;)
    {
        const mkvparser::Cluster* cluster = clusters[c].get();
        const mkvparser::BlockEntry* entry = nullptr;
        long long lastTime = -1;
        int lastFrames = 0;
        // A cluster that does not parse (a cut file) gives way to the one before it.
        for (long status = cluster->GetFirst(entry); status == 0 && entry != nullptr && !entry->EOS();
             status = cluster->GetNext(entry, entry))
        {
            const mkvparser::Block* block = entry->GetBlock();
            if (block != nullptr && block->GetTrackNumber() == m_Demux.videoTrack && block->GetFrameCount() > 0)
            {
                lastTime = block->GetTime(cluster);
                lastFrames = block->GetFrameCount();
            }
        }
        if (lastTime < 0)
            continue;
        // The last frame's index by its time (laced frames follow their block's at the rate).
        const double index = std::floor(double(lastTime) * rate / 1e9 + 0.5) + double(lastFrames - 1);
        return index < 9.0e18 ? int64_t(index) + 1 : INT64_MAX;
    }
    return 0;
}

long long VP8VideoMedia::FirstVideoFrameTime() const
{
    for (const std::unique_ptr<mkvparser::Cluster>& cluster : m_Demux.segment->m_clusters)
    {
        const mkvparser::BlockEntry* entry = nullptr;
        for (long status = cluster->GetFirst(entry); status == 0 && entry != nullptr && !entry->EOS();
             status = cluster->GetNext(entry, entry))
        {
            const mkvparser::Block* block = entry->GetBlock();
            if (block != nullptr && block->GetTrackNumber() == m_Demux.videoTrack && block->GetFrameCount() > 0)
                return std::max(0LL, block->GetTime(cluster.get()));
        }
    }
    return 0;
}

void VP8VideoMedia::CountFramesShown(bool ended)
{
    if (!m_LengthEstimated || m_CountSetByEnd)
        return;
    // At the end the frames read are the length; a decode past the end (the RGBA path answers
    // true there, holding the last picture) advances the position but no longer the count.
    m_CountSetByEnd = ended;
    const int64_t count = m_FrameCount.load(std::memory_order_relaxed);
    if (ended ? m_CurrentFrame != count : m_CurrentFrame > count)
        m_FrameCount.store(m_CurrentFrame, std::memory_order_release);
    SetAudioEnds();
}

bool VP8VideoMedia::Open(const char* path, uint64_t offset, uint64_t size, char mode, const MediaAttributes& requested)
{
    if (mode != 'r' || path == nullptr)
        return false;
    if (m_Open)
        Close();
    const char* used = vp8_types::HasPrefixNoCase(path, "file://") ? path + 7 : path;
    m_Path = core::string(used, kMemVideo);
    m_Input = VP8InputInfo();
    m_Input.path = m_Path.c_str();

    vp8_types::QuarnVP8Reader* reader = QUARN_NEW(vp8_types::QuarnVP8Reader, kMemVideo)();
    m_Demux.reader = reader;
    // A provider that cannot open shows up as the header message below.
    reader->Open(m_Path.c_str(), offset, size);

    mkvparser::EBMLHeader header;
    long long pos = 0;
    if (header.Parse(reader, pos) < 0)
    {
        ErrorStringMsg("Error: Unable to read movie header for %s\n\nmkvparser::EBMLHeader::Parse() failed", m_Path.c_str());
        FreeDemuxState();
        return false;
    }
    mkvparser::Segment* segment = nullptr;
    if (mkvparser::Segment::CreateInstance(reader, pos, segment) != 0 || segment == nullptr)
    {
        ErrorStringMsg("Error: Unable to read movie header for %s\n\nmkvparser::Segment::CreateInstance() failed",
                       m_Path.c_str());
        delete segment;
        FreeDemuxState();
        return false;
    }
    m_Demux.segment = segment;
    if (segment->Load() < 0)
    {
        ErrorStringMsg("Error: Unable to read movie header for %s\n\nmkvparser::Segment::Load() failed", m_Path.c_str());
        FreeDemuxState();
        return false;
    }

    const mkvparser::Tracks* tracks = segment->GetTracks();
    const mkvparser::VideoTrack* video = nullptr;
    dynamic_array<const mkvparser::AudioTrack*> audio(kMemTempAlloc);
    for (unsigned long i = 0; tracks != nullptr && i < tracks->GetTracksCount(); ++i)
    {
        const mkvparser::Track* t = tracks->GetTrackByIndex(i);
        if (t == nullptr)
            continue;
        if (t->GetType() == mkvparser::Track::kVideo && video == nullptr)
        {
            video = static_cast<const mkvparser::VideoTrack*>(t);
            m_Demux.videoTrack = int32_t(t->GetNumber());
            m_Input.frameRate = video->GetFrameRate();
            if (m_Input.frameRate == 0.0 && video->GetDefaultDuration() > 0)
                m_Input.frameRate = 1e9 / double(video->GetDefaultDuration());
        }
        else if (t->GetType() == mkvparser::Track::kAudio)
            audio.push_back(static_cast<const mkvparser::AudioTrack*>(t));
    }
    if (video == nullptr)
    {
        ErrorStringMsg("Error: No video tracks were found in %s", m_Path.c_str());
        FreeDemuxState();
        return false;
    }
    const char* codec = video->GetCodecId();
    if (std::strncmp(codec, "V_VP8", 5) != 0)
    {
        const char* shown = std::strncmp(codec, "V_", 2) == 0 && codec[2] != 0 ? codec + 2 : codec;
        ErrorStringMsg("Error: Unsupported video codec '%s' found in %s", shown, m_Path.c_str());
        FreeDemuxState();
        return false;
    }
    m_Input.fourcc = 0x30385056u;
    m_MatchedInterface = m_Input.fourcc == m_Interface->fourcc ? m_Interface : nullptr;
    // Beyond 32 bits a stated size reads as 0, refused below with the others.
    m_Input.codedWidth = video->GetWidth() > 0 && video->GetWidth() <= UINT32_MAX ? uint32_t(video->GetWidth()) : 0;
    m_Input.codedHeight = video->GetHeight() > 0 && video->GetHeight() <= UINT32_MAX ? uint32_t(video->GetHeight()) : 0;
    if (!IsVideoPictureSizeTaken(m_Input.codedWidth, m_Input.codedHeight))
    {
        ErrorStringMsg("Error: The video track of %s states a picture of %lld x %lld pixels (taken: 1 to %u a "
                       "side, %llu in all)",
                       m_Path.c_str(), video->GetWidth(), video->GetHeight(),
                       unsigned(kVideoMaxPictureSide), (unsigned long long)kVideoMaxPicturePixels);
        FreeDemuxState();
        return false;
    }
    // A display size only scales the aspect; one outside 32 bits counts as none.
    const auto displaySide = [](long long v) { return v > 0 && v <= UINT32_MAX ? uint32_t(v) : 0u; };
    m_Input.displayWidth = displaySide(video->GetDisplayWidth());
    m_Input.displayHeight = displaySide(video->GetDisplayHeight());
    m_FileHasAlpha = video->GetAlphaMode() != 0;
    const long long duration = segment->GetInfo() != nullptr ? segment->GetInfo()->GetDuration() : -1;

    for (size_t i = 0; i < audio.size(); ++i)
        m_Demux.audioTracks.push_back(CreateVorbisAudioTrack(*audio[i], int(i), m_Path.c_str()));
    m_Demux.cluster = segment->GetFirst();
    m_Demux.blockEntry = nullptr;
    m_Demux.frameIndex = 0;
    m_Demux.time = 0;

    if (!(m_Input.frameRate > 0.0 && m_Input.frameRate <= 120.0))
        EstimateFrameRate();

    m_DecoderConfig.threads = 1;
    m_DecoderConfig.w = m_Input.codedWidth;
    m_DecoderConfig.h = m_Input.codedHeight;
    if (vpx_codec_dec_init(&m_Decoder, vpx_codec_vp8_dx(), &m_DecoderConfig, 0) != VPX_CODEC_OK)
    {
        FreeDemuxState();
        return false;
    }
    m_DecoderReady = true;
    if (m_FileHasAlpha)
    {
        if (vpx_codec_dec_init(&m_AlphaDecoder, m_Interface->iface(), &m_DecoderConfig, 0) != VPX_CODEC_OK)
        {
            FreeDemuxState();
            vpx_codec_destroy(&m_Decoder);
            m_DecoderReady = false;
            return false;
        }
        m_AlphaReady = true;
    }

    const int32_t requestedFormat = requested.GetPixelFormat();
    m_SplitLayout = requestedFormat == 1 || requestedFormat == 3;
    uint32_t pictureWidth = m_Input.codedWidth;
    if (!m_FileHasAlpha && m_SplitLayout)
    {
        m_OutputWidth = m_Input.codedWidth >> 1;
        pictureWidth = m_Input.codedWidth / 2;
    }
    else
        m_OutputWidth = m_Input.codedWidth;
    m_OutputHeight = m_Input.codedHeight;

    // Every cluster is known once the segment is loaded.
    long long clusterPos = 0;
    long clusterSize = 0;
    while (segment->LoadCluster(clusterPos, clusterSize) == 0)
    {
    }
    const double rate = m_Input.frameRate;
    m_LengthEstimated = duration < 0;
    m_CountSetByEnd = false;
    // Frames are numbered from the first picture, so the span they cover starts there: a muxer
    // starts the pictures late behind a sound track's lead (32 ms behind a Vorbis track at
    // 8 kHz), and the whole duration counted a frame the file lacks (31 for 30), the loop and
    // the sound's cut a frame late every lap.
    m_FirstPictureTime = FirstVideoFrameTime();
    const long long span = duration < 0 ? duration : std::max(0LL, duration - m_FirstPictureTime);
    if (m_LengthEstimated)
    {
        // No duration (a live or browser recording): the frames its last cluster reaches, set
        // right as it plays.
        m_FrameCount = EstimateFrameCount();
        WarningStringMsg("Warning: %s states no duration: its length of %lld frames is estimated and counted as it "
                         "plays; it cannot seek without cues",
                         m_Path.c_str(), (long long)m_FrameCount.load());
    }
    else if (rate > 0.0 && rate < 1.0)
    {
        // Under 1 fps the rate is not truncated (it would count no frames).
        const double count = std::floor((5e8 / rate + double(span)) * rate / 1e9);
        m_FrameCount = count < 9.0e18 ? int64_t(count) : INT64_MAX;
    }
    else
    {
        // The half-frame term is added before scaling; a 29.97 rate counts as 29.
        const __int128 half = rate > 0.0 ? __int128(int64_t(5e8 / rate)) : 0;
        const __int128 count = (half + __int128(span)) * __int128(int64_t(rate)) / 1000000000;
        m_FrameCount = count < 0 ? 0 : count > __int128(INT64_MAX) ? INT64_MAX : int64_t(count);
    }

    m_Attributes.SetSize(pictureWidth, m_Input.codedHeight);
    m_Attributes.SetCropRect(0, 0, int32_t(pictureWidth), int32_t(m_Input.codedHeight));
    m_Attributes.SetFrameRate(float(rate));
    const float aspectX = m_Input.displayWidth == 0 || m_OutputWidth == 0 ? 1.0f
                                                                          : float(m_Input.displayWidth) / float(m_OutputWidth);
    const float aspectY = m_Input.displayHeight == 0 || m_OutputHeight == 0
                              ? 1.0f
                              : float(m_Input.displayHeight) / float(m_OutputHeight);
    m_Attributes.SetPixelAspect(aspectX, aspectY);
    m_Attributes.SetFrameCount(uint64_t(m_FrameCount.load()));
    m_Attributes.SetPixelFormat(m_SplitLayout ? requestedFormat : m_FileHasAlpha ? 1 : 0);
    m_Attributes.SetAudioTrackCount(uint16_t(m_Demux.audioTracks.size()));
    for (size_t i = 0; i < m_Demux.audioTracks.size(); ++i)
    {
        const VorbisAudioTrack* t = m_Demux.audioTracks[i];
        m_Attributes.SetAudioChannelCount(uint16_t(i), t != nullptr ? t->GetChannelCount() : 0);
        m_Attributes.SetAudioSampleRate(uint16_t(i), t != nullptr ? t->GetSampleRate() : 0);
        m_Attributes.SetAudioLanguage(uint16_t(i), t != nullptr ? t->m_Language : core::string());
    }

    m_Mode = 'r';
    m_Open = true;
    m_CurrentFrame = 0;
    m_CurrentTime = 0.0;
    SetAudioEnds();
    return true;
}

void VP8VideoMedia::Close()
{
    if (m_Open && m_Mode == 'r')
    {
        if (m_DecoderReady)
            vpx_codec_destroy(&m_Decoder);
        if (m_AlphaReady)
            vpx_codec_destroy(&m_AlphaDecoder);
        m_DecoderReady = false;
        m_AlphaReady = false;
        FreeDemuxState();
    }
    m_Attributes.CopyFrom(VP8MediaAttributes());
    m_CurrentFrame = 0;
    m_CurrentTime = 0.0;
    m_FrameCount = -1;
    m_LengthEstimated = false;
    m_CountSetByEnd = false;
    m_Open = false;
}

bool VP8VideoMedia::DecodeCurrent(vpx_image_t*& colour, vpx_image_t*& alpha, bool wantAlpha)
{
    colour = nullptr;
    alpha = nullptr;
    // A key frame of another size is refused before the decoder allocates its pictures.
    if (!KeyFrameFits(m_FrameBuffer) || (wantAlpha && m_AlphaReady && !KeyFrameFits(m_AlphaBuffer)))
        return false;
    if (vpx_codec_decode(&m_Decoder, m_FrameBuffer.data(), unsigned(m_FrameBuffer.size()), nullptr, 0) != VPX_CODEC_OK)
        return false;
    vpx_codec_iter_t iter = nullptr;
    colour = vpx_codec_get_frame(&m_Decoder, &iter);
    // A frame of another size than the opened one would be read past its planes.
    if (colour == nullptr || colour->fmt != VPX_IMG_FMT_I420 || colour->d_w != m_Input.codedWidth ||
        colour->d_h != m_Input.codedHeight)
        return false;
    if (!wantAlpha || !m_AlphaReady)
        return true;
    if (vpx_codec_decode(&m_AlphaDecoder, m_AlphaBuffer.data(), unsigned(m_AlphaBuffer.size()), nullptr, 0) != VPX_CODEC_OK)
        return false;
    iter = nullptr;
    alpha = vpx_codec_get_frame(&m_AlphaDecoder, &iter);
    return alpha != nullptr && alpha->fmt == VPX_IMG_FMT_I420 && alpha->d_w == colour->d_w && alpha->d_h == colour->d_h;
}

bool VP8VideoMedia::KeyFrameFits(const dynamic_array<uint8_t>& frame) const
{
    vpx_codec_stream_info_t info;
    std::memset(&info, 0, sizeof(info));
    info.sz = sizeof(info);
    if (frame.empty() || vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), frame.data(), unsigned(frame.size()), &info) != VPX_CODEC_OK)
        return true; // not a key frame the peek reads: the decoder judges it
    return !info.is_kf || (info.w == m_Input.codedWidth && info.h == m_Input.codedHeight);
}

void VP8VideoMedia::Advance(VideoFrameInfo* info, bool blockRead)
{
    const float rate = m_Attributes.GetFrameRate();
    // A picture is due at its block's time. The rate's grid keeps the time where the block's is
    // only its millisecond rounding; a file of variable rate (a screen or phone recording) leaves
    // the grid by more than half a frame, and its pictures would be shown early or late.
    if (blockRead && rate > 0.0f)
    {
        const double block = double(m_Demux.time - m_FirstPictureTime) / 1e9;
        if (block >= 0.0 && std::fabs(block - m_CurrentTime) > 0.5 / double(rate))
            m_CurrentTime = block;
    }
    if (info != nullptr)
    {
        info->frameIndex = m_CurrentFrame;
        info->time = m_CurrentTime;
    }
    m_CurrentFrame += 1;
    CountFramesShown(false);
    if (rate > 0.0f)
        m_CurrentTime += 1.0 / double(rate);
}

bool VP8VideoMedia::DecodeFrameRGBA(ImageReference& image, VideoFrameInfo* info)
{
    if (!IsReadable() || image.GetImageData() == nullptr)
        return false;
    const int read = ReadNextVideoFrame(m_Demux, m_FrameBuffer, m_AlphaBuffer);
    if (read < 0)
        return false;
    if (read == 1)
        CountFramesShown(true);
    if (read == 0)
    {
        // The target must hold the whole picture.
        if (image.GetWidth() < int32_t(m_OutputWidth) || image.GetHeight() < int32_t(m_OutputHeight) ||
            image.GetRowBytes() < int32_t(m_OutputWidth) * 4)
            return false;
        vpx_image_t* colour = nullptr;
        vpx_image_t* alpha = nullptr;
        if (!DecodeCurrent(colour, alpha, true))
            return false;
        // The picture is read bottom-up (the image's first row is the bottom one). The flip is
        // made here rather than by the decoder's image flip, which starts the chroma at row
        // (height >> 1) - 1: one row short of the last for an odd height.
        const int64_t lumaRows = int64_t(colour->d_h);
        const int64_t chromaRows = (lumaRows + 1) / 2;
        VideoYUVPlanes planes;
        planes.y = colour->planes[VPX_PLANE_Y] + (lumaRows - 1) * colour->stride[VPX_PLANE_Y];
        planes.u = colour->planes[VPX_PLANE_U] + (chromaRows - 1) * colour->stride[VPX_PLANE_U];
        planes.v = colour->planes[VPX_PLANE_V] + (chromaRows - 1) * colour->stride[VPX_PLANE_V];
        planes.yStride = -colour->stride[VPX_PLANE_Y];
        planes.uStride = -colour->stride[VPX_PLANE_U];
        planes.vStride = -colour->stride[VPX_PLANE_V];
        const int32_t format = m_Attributes.GetPixelFormat();
        planes.hasAlpha = format == 1 || format == 3;
        planes.separateAlpha = m_AlphaReady;
        if (alpha != nullptr)
        {
            planes.alpha = alpha->planes[VPX_PLANE_Y] + (int64_t(alpha->d_h) - 1) * alpha->stride[VPX_PLANE_Y];
            planes.alphaStride = -alpha->stride[VPX_PLANE_Y];
        }
        planes.width = int32_t(m_OutputWidth);
        planes.height = int32_t(m_OutputHeight);
        VideoRGBATarget target;
        target.pixels = image.GetImageData();
        target.stride = image.GetRowBytes();
        if (!ConvertYUVToRGBA(planes, target))
            return false;
    }
    Advance(info, read == 0);
    return true;
}

bool VP8VideoMedia::DecodeFramePlanar(ImageReference& y, ImageReference& u, ImageReference& v, VideoFrameInfo* info)
{
    if (!IsReadable())
        return false;
    const int read = ReadNextVideoFrame(m_Demux, m_FrameBuffer, m_AlphaBuffer);
    if (read == 1)
        CountFramesShown(true);
    if (read != 0)
        return false;
    const bool copy = y.GetImageData() != nullptr && u.GetImageData() != nullptr && v.GetImageData() != nullptr;
    vpx_image_t* colour = nullptr;
    vpx_image_t* alpha = nullptr;
    if (!DecodeCurrent(colour, alpha, copy))
        return false;
    if (copy)
    {
        const int32_t w = int32_t(colour->d_w), h = int32_t(colour->d_h);
        const int32_t cw = colour->x_chroma_shift != 0 ? (w + 1) >> colour->x_chroma_shift : w;
        const int32_t ch = colour->y_chroma_shift != 0 ? (h + 1) >> colour->y_chroma_shift : h;
        // The views are the decoder's rows top-down; the blit's flip turns them bottom-up.
        ImageReference ySource(w, h, colour->stride[VPX_PLANE_Y], kTexFormatAlpha8, colour->planes[VPX_PLANE_Y]);
        y.BlitImage(ySource, 0, 0, false, 0, true);
        if (alpha != nullptr)
        {
            ImageReference aSource(int32_t(alpha->d_w), int32_t(alpha->d_h), alpha->stride[VPX_PLANE_Y], kTexFormatAlpha8,
                                   alpha->planes[VPX_PLANE_Y]);
            y.BlitImage(aSource, w, 0, false, 0, true);
        }
        ImageReference uSource(cw, ch, colour->stride[VPX_PLANE_U], kTexFormatAlpha8, colour->planes[VPX_PLANE_U]);
        ImageReference vSource(cw, ch, colour->stride[VPX_PLANE_V], kTexFormatAlpha8, colour->planes[VPX_PLANE_V]);
        u.BlitImage(uSource, 0, 0, false, 0, true);
        v.BlitImage(vSource, 0, 0, false, 0, true);
    }
    Advance(info, read == 0);
    return true;
}

bool VP8VideoMedia::SkipFrames(uint64_t count)
{
    if (count == 0)
        return true;
    if (!IsReadable())
        return false;
    dynamic_array<uint8_t> saved(kMemTempAlloc);
    DisableAudio(saved);
    for (uint64_t i = 0; i < count; ++i)
    {
        const int read = ReadNextVideoFrame(m_Demux, m_FrameBuffer, m_AlphaBuffer);
        if (read < 0)
        {
            RestoreAudio(saved);
            return false;
        }
        if (read == 0)
        {
            vpx_image_t* colour = nullptr;
            vpx_image_t* alpha = nullptr;
            DecodeCurrent(colour, alpha, true);
        }
        else
            CountFramesShown(true);
        Advance(nullptr, read == 0);
    }
    RestoreAudio(saved);
    return true;
}

bool VP8VideoMedia::SeekToFrame(uint64_t frame)
{
    const int64_t count = m_FrameCount.load(std::memory_order_acquire);
    if (!IsReadable() || count <= 0 || frame >= uint64_t(count))
        return false;
    // Without cues a file cannot seek, not even to where it stands.
    const mkvparser::Cues* cues = m_Demux.segment->GetCues();
    if (cues == nullptr)
        return false;
    if (int64_t(frame) == m_CurrentFrame)
        return true;
    const double tSeconds = GetTimeFromFrame(frame) * 1e9;
    const long long t = tSeconds < 9.0e18 ? (long long)tSeconds : LLONG_MAX;
    while (!cues->DoneParsing())
    {
        const mkvparser::CuePoint* last = cues->GetLast();
        if (last != nullptr && last->GetTime(m_Demux.segment) >= t)
            break;
        cues->LoadCuePoint();
    }
    const mkvparser::Track* track = vp8_types::FirstVideoTrack(m_Demux.segment);
    if (track == nullptr)
        return false;
    const mkvparser::CuePoint* point = nullptr;
    const mkvparser::CuePoint::TrackPosition* position = nullptr;
    if (!cues->Find(t, track, point, position))
        return false;
    const mkvparser::BlockEntry* entry = cues->GetBlock(point, position);
    if (entry == nullptr || entry->EOS())
        return false;
    const long long k = entry->GetBlock()->GetTime(entry->GetCluster());
    dynamic_array<uint8_t> saved(kMemTempAlloc);
    DisableAudio(saved);
    m_Demux.cluster = entry->GetCluster();
    m_Demux.blockEntry = entry;
    m_Demux.frameIndex = 0;
    const int64_t n = GetFrameFromTime(double(t - k) / 1e9);
    // The frames to read follow from the cue's and the target's times, both the file's word: the
    // walk ends with the stream (or an unreadable frame), however many frames they promise.
    for (int64_t i = 0; i < n; ++i)
    {
        const int read = ReadNextVideoFrame(m_Demux, m_FrameBuffer, m_AlphaBuffer);
        if (read != 0)
            break;
        vpx_image_t* colour = nullptr;
        vpx_image_t* alpha = nullptr;
        DecodeCurrent(colour, alpha, true);
    }
    m_CurrentTime = GetTimeFromFrame(frame);
    m_CurrentFrame = int64_t(frame);
    RestoreAudio(saved);
    return true;
}

bool VP8VideoMedia::IsAtEndOfStream()
{
    // The reader stands on the segment's closing cluster once it has read the last block.
    return !IsReadable() || m_Demux.segment == nullptr || m_Demux.cluster == nullptr || m_Demux.cluster->EOS();
}

bool VP8VideoMedia::Rewind()
{
    if (!IsReadable() || m_Demux.segment->GetTracks()->GetTracksCount() < 1)
        return false;
    if (vp8_types::FirstVideoTrack(m_Demux.segment) == nullptr)
        return false;
    // From the segment's first block, as the first lap read it: a muxer may store the first
    // audio blocks ahead of the first video block (ffmpeg does), and a lap begun at the video
    // block would lose them and the decoder's next packet that they prime (26 ms at 44.1 kHz).
    const mkvparser::Cluster* first = m_Demux.segment->GetFirst();
    if (first == nullptr || first->EOS())
        return false;
    m_Demux.cluster = first;
    m_Demux.blockEntry = nullptr;
    m_Demux.frameIndex = 0;
    m_CurrentFrame = 0;
    m_CurrentTime = 0.0;
    for (VorbisAudioTrack* t : m_Demux.audioTracks)
        if (t != nullptr)
            t->Restart();
    return true;
}
