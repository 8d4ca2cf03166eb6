#pragma once
// Binary program entries of a shader's program data: a little-endian record (magic
// 0x0C044F32) holding one variant's program type, keywords, code, vertex channel bindings,
// constant buffers with their parameters and resource bindings. Entries come from files:
// every read is checked against the entry's end.
#include <cstdint>

struct SerializedSubProgram;

enum : uint32_t
{
    kSubProgramBlobMagic = 0x0C044F32u,
};

// The program type of the entry: its second word when it holds at least 8 bytes and starts
// with the magic, else 0.
int32_t GetSubProgramBlobType(const uint8_t* start, const uint8_t* end);
// A new sub-program (owner: the caller, delete with QUARN_DELETE(p, kMemShader)) filled from
// the entry, or null when the entry is malformed.
SerializedSubProgram* ParseSubProgramBlob(const uint8_t* start, const uint8_t* end);
