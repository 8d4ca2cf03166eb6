#pragma once
// Per-frame constant memory of the Metal device: constant sets are laid out per pass, written
// by the programs and bound by offset into 256 KiB chunks of the device's scratch buffer. A set
// is copied forward after every draw, so memory a draw was bound to is never rewritten.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/graphics/device/metal/MetalScratchBuffer.h"

struct MetalCommandState;

class MetalConstantMemory
{
public:
    enum
    {
        kStageCount = 6,
        kBindCount = 31,
        kChunkGranularity = 0x40000,
        kAlignment = 64,
    };

    explicit MetalConstantMemory(MetalScratchBuffer* scratch) : m_Scratch(scratch) {}
    ~MetalConstantMemory() { m_Chunk.Clear(); }
    MetalConstantMemory(const MetalConstantMemory&) = delete;
    MetalConstantMemory& operator=(const MetalConstantMemory&) = delete;

    void BeginConstantFrame();
    // Drops the chunk at command-buffer commit; the current set is carried to the next chunk.
    void EndConstantFrame();
    // A chunk for the current set after a commit dropped it (the carried bytes copied in).
    void EnsureChunk();
    void BeginLayout();
    void AddConstantBuffer(int stage, uint32_t size, int bindIndex);
    void EndLayout();
    void CopySetForward();
    void Append(const void* source, uint32_t length);
    void SaveSet();
    void RestoreSet();

    // Null when there is no chunk or the stage or index is out of range.
    uint8_t* ConstantBufferAddress(int stage, int bindIndex) const;
    void BindConstantBuffer(MetalCommandState& command, int stage, int bindIndex) const;

    const MetalScratchAllocation& GetChunk() const { return m_Chunk; }
    uint32_t GetSetOffset() const { return m_SetOffset; }
    uint32_t GetSetSize() const { return m_SetSize; }
    uint32_t GetTableOffset(int stage, int bindIndex) const { return m_Table[stage][bindIndex]; }

    // CPU address of the chunk's first byte.
    uint8_t* Base() const { return m_Chunk.address != nullptr ? m_Chunk.address + m_Chunk.offset : nullptr; }

private:
    void NewChunk(uint32_t atLeast);

    MetalScratchBuffer* m_Scratch;
    MetalScratchAllocation m_Chunk;
    uint32_t m_SetOffset = 0;
    uint32_t m_SetSize = 0;
    uint32_t m_Table[kStageCount][kBindCount] = {};
    uint32_t m_SavedTable[kStageCount][kBindCount] = {};
    uint32_t m_SavedSize = 0;
    uint32_t m_SavedOffset = 0;
    uint8_t* m_SavedChunk = nullptr;
    bool m_HasSaved = false;
    std::vector<uint8_t> m_Carry;
};
