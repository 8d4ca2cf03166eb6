#pragma once
// The DynamicVBO over ordinary device buffers. Mode 1: every vertex or index memory request
// gets a buffer of its own (max(request, configured size) bytes). Mode 2: the chunks of a frame
// are packed into shared buffers, grown to the next power of two for larger requests.
// Record arrays and buffer pools belong to the thread that owns the object.
#include "engine/graphics/mesh/DynamicVBO.h"

class GfxBuffer;
class GfxDevice;

struct GenericDynamicVBOChunkRecord : DynamicVBOChunkRecord
{
    GfxBuffer* vertexBuffer;
    GfxBuffer* indexBuffer;
    uint32_t vertexByteOffset;
    uint32_t indexByteOffset;
    // Whether a BeginBufferWrite of the chunk waits for its EndBufferWrite.
    bool vertexWriteOpen;
    bool indexWriteOpen;
};

class GenericDynamicVBO : public DynamicVBO
{
public:
    GenericDynamicVBO(GfxDevice& device, int mode, uint32_t vertexBufferSize, uint32_t indexBufferSize);
    ~GenericDynamicVBO() override;

    void SetFrameSentinel(uint32_t frame) override;
    DynamicVBOChunkRecord* GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create) override;
    void* AllocateVertexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) override;
    void* AllocateIndexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) override;
    void DrawChunkRanges(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
                         VertexDeclaration* vertexDecl, DrawBuffersRange* commands, int commandCount,
                         uint32_t stride) override;
    void CommitChunk(const DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) override;

    int GetMode() const { return m_Mode; }
    size_t GetVertexBufferCount() const { return m_VertexPool.size(); }
    size_t GetIndexBufferCount() const { return m_IndexPool.size(); }
    GfxBuffer* GetVertexBuffer(size_t i) const { return m_VertexPool[i]; }
    GfxBuffer* GetIndexBuffer(size_t i) const { return m_IndexPool[i]; }
    int GetCurrentVertexBuffer() const { return m_CurrentVertexBuffer; }
    uint32_t GetCurrentVertexOffset() const { return m_CurrentVertexOffset; }
    uint32_t GetCurrentIndexOffset() const { return m_CurrentIndexOffset; }

private:
    void* AllocateMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle, bool index);
    GenericDynamicVBOChunkRecord* FindRecord(const DynamicVBOChunkHandle& handle, bool create);

    GfxDevice& m_Device;
    int m_Mode;
    dynamic_array<GfxBuffer*> m_VertexPool;
    dynamic_array<GfxBuffer*> m_IndexPool;
    int m_CurrentVertexBuffer;
    int m_CurrentIndexBuffer;
    uint32_t m_CurrentVertexOffset;
    uint32_t m_CurrentIndexOffset;
    uint32_t m_VertexBufferSize;
    uint32_t m_IndexBufferSize;
    // Main-thread frames by parity, then render-thread numbering.
    dynamic_array<GenericDynamicVBOChunkRecord> m_Records[3];
};
