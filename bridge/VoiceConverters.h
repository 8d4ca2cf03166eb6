#pragma once
// AMR-NB voice files: CAF recordings to AMR-NB (12.2 kbit/s frames) and AMR-NB to WAVE.
// Inputs come from other players, so every read is bounded by the buffer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmoraios
{
// Big-endian readers; the caller guarantees the bytes are there.
uint16_t readUInt16(const uint8_t* p);
uint32_t readUint32(const uint8_t* p);
int64_t readSint64(const uint8_t* p);

// Offset just past the "data" chunk's header of a "caff" buffer with the chunks "desc",
// "free", "data" in that order; 0 when the buffer is not of that form.
size_t CalcCaffHeadSize(const uint8_t* data, size_t length);
// One frame of 160 samples from interleaved PCM; returns the bytes taken, 0 for a layout it
// does not read.
int ReadPCMFrameData(short* destination, const uint8_t* source, int channels, int bits);
// "#!AMR\n" plus one 32-byte frame per whole 160-sample frame of the input.
std::string EncodePCMToAMR(const uint8_t* data, size_t length, int channels, int bits);
// Payload bytes that follow a frame header byte (0 for frame types 8 and up).
int caclAMRFrameSize(uint8_t header);
// The 48-byte WAVE header for a number of 160-sample frames.
void WriteWAVEHeader(std::string* out, uint32_t frames);

// False (out untouched) when there is nothing to give.
bool CafToAmr(const uint8_t* data, size_t length, std::string* out);
bool AmrToWave(const uint8_t* data, size_t length, std::string* out);
} // namespace velmoraios
