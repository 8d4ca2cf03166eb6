#pragma once
// The dynamic VBO of the Metal device: chunk memory comes from the device's scratch buffer and
// chunks draw through the device's DrawBuffers with their ranges moved to the chunk's place.
#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include "engine/graphics/mesh/DynamicVBO.h"

class GfxDeviceMetal;

struct MetalDynamicVBOChunkRecord : DynamicVBOChunkRecord
{
    MetalScratchAllocation vertices;
    MetalScratchAllocation indices;
};

class MetalDynamicVBO : public DynamicVBO
{
public:
    MetalDynamicVBO(GfxDeviceMetal& device, MetalScratchBuffer* scratch);
    ~MetalDynamicVBO() override;

    void SetFrameSentinel(uint32_t frame) override;
    DynamicVBOChunkRecord* GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create) override;
    void* AllocateVertexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) override;
    void* AllocateIndexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) override;
    void DrawChunkRanges(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
                         VertexDeclaration* vertexDecl, DrawBuffersRange* commands, int commandCount,
                         uint32_t stride) override;
    void CommitChunk(const DynamicVBOChunkHandle&, uint32_t, uint32_t) override {}

    size_t GetRecordCount(int table) const { return m_Records[table].size(); }

private:
    MetalDynamicVBOChunkRecord* FindRecord(const DynamicVBOChunkHandle& handle, bool create);
    void* Allocate(uint32_t bytes, const DynamicVBOChunkHandle& handle, bool index);
    static void ClearTable(dynamic_array<MetalDynamicVBOChunkRecord>& table);

    GfxDeviceMetal& m_Device;
    MetalScratchBuffer* m_Scratch; // the device's
    // Frames by parity, then the render-thread table.
    dynamic_array<MetalDynamicVBOChunkRecord> m_Records[3];
};
