#pragma once
// The compressed video frames of a WebM file, read out beforehand for the raw-decoder baselines.
#include <cstdint>
#include <vector>
#include "engine/video/vp8/VP8VideoMedia.h"

inline std::vector<std::vector<uint8_t>> DemuxVideoFrames(const char* path)
{
    std::vector<std::vector<uint8_t>> frames;
    vp8_types::QuarnVP8Reader reader;
    reader.Open(path, 0, 0);
    mkvparser::EBMLHeader header;
    long long pos = 0;
    mkvparser::Segment* segment = nullptr;
    if (header.Parse(&reader, pos) < 0 || mkvparser::Segment::CreateInstance(&reader, pos, segment) != 0 ||
        segment->Load() < 0)
    {
        delete segment;
        return frames;
    }
    WebmDemuxState cursor;
    cursor.reader = &reader;
    cursor.segment = segment;
    cursor.cluster = segment->GetFirst();
    cursor.videoTrack = 1;
    dynamic_array<uint8_t> frame(kMemVideo), extra(kMemVideo);
    while (ReadNextVideoFrame(cursor, frame, extra) == 0)
        frames.emplace_back(frame.begin(), frame.end());
    delete segment;
    return frames;
}
