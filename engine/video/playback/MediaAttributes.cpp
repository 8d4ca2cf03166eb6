#include "engine/video/playback/MediaAttributes.h"

#include "engine/core/memory/MemoryMacros.h"

void MediaAttributes::CopyFrom(const MediaAttributes& other)
{
    SetReservedA(other.GetReservedA());
    uint32_t w = 0, h = 0;
    other.GetSize(w, h);
    SetSize(w, h);
    int32_t x = 0, y = 0, cw = 0, ch = 0;
    other.GetCropRect(x, y, cw, ch);
    SetCropRect(x, y, cw, ch);
    float ax = 1.0f, ay = 1.0f;
    other.GetPixelAspect(ax, ay);
    SetPixelAspect(ax, ay);
    SetFrameRate(other.GetFrameRate());
    SetReservedB(other.GetReservedB());
    SetFrameCount(other.GetFrameCount());
    SetPixelFormat(other.GetPixelFormat());
    SetReservedC(other.GetReservedC());
    SetReservedD(other.GetReservedD());
    const uint16_t tracks = other.GetAudioTrackCount();
    SetAudioTrackCount(tracks);
    for (uint16_t t = 0; t < tracks; ++t)
    {
        SetAudioChannelCount(t, other.GetAudioChannelCount(t));
        SetAudioSampleRate(t, other.GetAudioSampleRate(t));
        SetAudioLanguage(t, other.GetAudioLanguage(t));
    }
}

MediaAttributes* MediaAttributes::Clone(MemLabelId label) const
{
    SimpleMediaAttributes* copy = QUARN_NEW(SimpleMediaAttributes, label)();
    copy->CopyFrom(*this);
    return copy;
}

void SimpleMediaAttributes::SetSize(uint32_t width, uint32_t height)
{
    m_Width = width;
    m_Height = height;
    SetCropRect(0, 0, int32_t(width), int32_t(height));
}

void SimpleMediaAttributes::GetCropRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    x = m_CropX;
    y = m_CropY;
    width = m_CropWidth;
    height = m_CropHeight;
}

void SimpleMediaAttributes::SetCropRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_CropX = x;
    m_CropY = y;
    m_CropWidth = width;
    m_CropHeight = height;
}

void SimpleMediaAttributes::SetAudioTrackCount(uint16_t count)
{
    m_AudioTracks.resize_initialized(count, AudioTrack());
}

void SimpleMediaAttributes::SetAudioChannelCount(uint16_t track, uint32_t channels)
{
    if (track < m_AudioTracks.size())
        m_AudioTracks[track].channelCount = channels;
}

uint32_t SimpleMediaAttributes::GetAudioChannelCount(uint16_t track) const
{
    return track < m_AudioTracks.size() ? m_AudioTracks[track].channelCount : 0;
}

void SimpleMediaAttributes::SetAudioSampleRate(uint16_t track, uint32_t rate)
{
    if (track < m_AudioTracks.size())
        m_AudioTracks[track].sampleRate = rate;
}

uint32_t SimpleMediaAttributes::GetAudioSampleRate(uint16_t track) const
{
    return track < m_AudioTracks.size() ? m_AudioTracks[track].sampleRate : 0;
}

void SimpleMediaAttributes::SetAudioLanguage(uint16_t track, const core::string& language)
{
    if (track < m_AudioTracks.size())
        m_AudioTracks[track].language = language;
}

core::string SimpleMediaAttributes::GetAudioLanguage(uint16_t track) const
{
    if (track < m_AudioTracks.size())
        return m_AudioTracks[track].language;
    return core::string(kMemString);
}
