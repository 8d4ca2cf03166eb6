#include "engine/graphics/device/metal/MetalConstantMemory.h"
#include <cstring>
#include "engine/graphics/device/metal/MetalCommandState.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"

namespace metalconstants_detail
{
uint32_t RoundUp(uint32_t v, uint32_t to)
{
    return (v + to - 1) / to * to;
}
} // namespace metalconstants_detail

void MetalConstantMemory::NewChunk(uint32_t atLeast)
{
    m_Chunk.Clear();
    const uint32_t size = metalconstants_detail::RoundUp(atLeast == 0 ? 1 : atLeast, kChunkGranularity);
    if (m_Scratch == nullptr || m_Scratch->Allocate(size, &m_Chunk, kAlignment) == nullptr)
        m_Chunk.Clear();
    m_SetOffset = 0;
}

void MetalConstantMemory::BeginConstantFrame()
{
    m_Carry.clear();
    NewChunk(512);
    std::memset(m_Table, 0, sizeof(m_Table));
    m_SetSize = 0;
}

void MetalConstantMemory::EndConstantFrame()
{
    // A commit inside a frame must not lose the set the next draws of the pass still use.
    m_Carry.clear();
    if (Base() != nullptr && m_SetSize > 0 && uint64_t(m_SetOffset) + m_SetSize <= m_Chunk.size)
        m_Carry.assign(Base() + m_SetOffset, Base() + m_SetOffset + m_SetSize);
    m_Chunk.Clear();
    m_SetOffset = 0;
    if (m_Scratch != nullptr)
        m_Scratch->MarkCommitted();
}

void MetalConstantMemory::EnsureChunk()
{
    if (m_Chunk.address != nullptr)
        return;
    NewChunk(m_SetSize > 512 ? m_SetSize : 512);
    if (Base() != nullptr && !m_Carry.empty() && m_Carry.size() <= m_Chunk.size)
        std::memcpy(Base(), m_Carry.data(), m_Carry.size());
    m_Carry.clear();
}

void MetalConstantMemory::BeginLayout()
{
    m_SetOffset += m_SetSize;
    std::memset(m_Table, 0, sizeof(m_Table));
    m_SetSize = 0;
}

void MetalConstantMemory::AddConstantBuffer(int stage, uint32_t size, int bindIndex)
{
    if (stage < 0 || stage >= kStageCount || bindIndex < 0 || bindIndex >= kBindCount)
        return;
    m_Table[stage][bindIndex] = m_SetSize;
    m_SetSize += metalconstants_detail::RoundUp(size, kAlignment);
}

void MetalConstantMemory::EndLayout()
{
    m_Carry.clear();
    m_SetSize = metalconstants_detail::RoundUp(m_SetSize, kAlignment);
    if (m_Chunk.address == nullptr || uint64_t(m_SetOffset) + m_SetSize > m_Chunk.size)
        NewChunk(m_SetSize);
}

void MetalConstantMemory::Append(const void* source, uint32_t length)
{
    m_SetOffset += m_SetSize;
    if (m_Chunk.address == nullptr || uint64_t(m_SetOffset) + length > m_Chunk.size)
    {
        // The source may lie in the chunk being replaced: the old buffer stays alive until
        // the copy is done.
        MetalScratchAllocation old = m_Chunk;
        if (old.buffer != nullptr)
            mtl::Retain(old.buffer);
        NewChunk(length);
        if (m_Chunk.address != nullptr && length != 0)
            std::memmove(Base() + m_SetOffset, source, length);
        old.Clear();
        return;
    }
    if (length != 0)
        std::memmove(Base() + m_SetOffset, source, length);
}

void MetalConstantMemory::CopySetForward()
{
    if (m_SetSize == 0 || m_Chunk.address == nullptr)
        return;
    Append(Base() + m_SetOffset, m_SetSize);
}

void MetalConstantMemory::SaveSet()
{
    std::memcpy(m_SavedTable, m_Table, sizeof(m_Table));
    m_SavedSize = m_SetSize;
    m_SavedOffset = m_SetOffset;
    m_SavedChunk = Base();
    m_HasSaved = true;
}

void MetalConstantMemory::RestoreSet()
{
    if (!m_HasSaved)
        return;
    if (m_SavedSize > 0 && m_SavedChunk != nullptr)
    {
        // The saved chunk is still alive only when it is the current one; a set saved in a chunk
        // that was replaced since cannot be copied back.
        if (m_SavedChunk == Base())
            Append(m_SavedChunk + m_SavedOffset, m_SavedSize);
    }
    m_SetSize = m_SavedSize;
    std::memcpy(m_Table, m_SavedTable, sizeof(m_Table));
    std::memset(m_SavedTable, 0, sizeof(m_SavedTable));
    m_SavedSize = 0;
    m_SavedOffset = 0;
    m_SavedChunk = nullptr;
    m_HasSaved = false;
}

uint8_t* MetalConstantMemory::ConstantBufferAddress(int stage, int bindIndex) const
{
    if (m_Chunk.address == nullptr || stage < 0 || stage >= kStageCount || bindIndex < 0 || bindIndex >= kBindCount)
        return nullptr;
    return Base() + m_SetOffset + m_Table[stage][bindIndex];
}

void MetalConstantMemory::BindConstantBuffer(MetalCommandState& command, int stage, int bindIndex) const
{
    if (m_Chunk.buffer == nullptr || stage < 0 || stage >= kStageCount || bindIndex < 0 || bindIndex >= kBindCount)
        return;
    const uint64_t offset = uint64_t(m_Chunk.offset) + m_SetOffset + m_Table[stage][bindIndex];
    if (stage == 1 || stage == 2)
    {
        if (command.renderEncoder == nullptr)
            return;
        if (stage == 1)
            command.renderEncoder->setVertexBuffer(m_Chunk.buffer, offset, uint64_t(bindIndex));
        else
            command.renderEncoder->setFragmentBuffer(m_Chunk.buffer, offset, uint64_t(bindIndex));
        return;
    }
    mtl::ComputeCommandEncoder* encoder = CurrentBlitOrComputeEncoder(command);
    if (encoder != nullptr)
        encoder->setBuffer(m_Chunk.buffer, offset, uint64_t(bindIndex));
}
