#pragma once
// A canvas draws all its batches from one interleaved vertex buffer and one 16-bit index
// buffer. The layout follows the canvas's extra shader channels; the buffers are kept while
// they are large enough and nobody else holds them; a device geometry job transforms every
// draw record's sub-mesh into canvas space and writes it there.
#include <cstdint>
#include "engine/ui/batching/UIBatchTypes.h"

class GfxDevice;

namespace UI
{
// The device the main thread draws with: the client device, or the real one where only that
// exists (tools and tests that install a device directly).
GfxDevice* GetUIGfxDevice();

// Channel mask (bit 0 position .. bit 7 tangent): position, colour and uv0 always; normal for
// flags & 8, uv1..uv3 for flags bits 0..2, tangent for flags & 16.
uint32_t UIVertexChannelsFromFlags(int32_t flags);
// The interleaved layout of the mask with the default channel formats; returns the stride.
uint32_t BuildUIVertexLayout(uint32_t channelMask, ChannelInfo outChannels[8]);

// The buffer descriptions of a rebuild (kind 1 = vertex, 2 = index, usage 1 = dynamic).
GfxBufferDesc MakeCanvasVertexBufferDesc(uint32_t stride, uint32_t vertexTotal);
GfxBufferDesc MakeCanvasIndexBufferDesc(uint32_t indexTotal);
bool BufferDescEquals(const GfxBufferDesc& a, const GfxBufferDesc& b);

// Stride, declaration and (for non-zero totals) buffers for a rebuild.
void PrepareCanvasGeometryBuffers(CanvasBatchOutput& out, uint32_t vertexTotal, uint32_t indexTotal, int32_t flags);

// Writes the valid draw records' vertices (layout of `flags`, `stride` bytes each) and rebased
// indices. The destinations hold at least the totals of the records.
void FillCanvasGeometry(const CanvasDrawRecord* records, uint32_t count, uint8_t* vertices, uint16_t* indices,
                        uint32_t stride, int32_t flags, bool linearColorSpace);

// The device geometry job on a CanvasBatchBuild: waits for the batch jobs, fills when both
// destinations are mapped and large enough (else marks the output as not written), releases the
// mesh references and frees the rebuild's arrays.
void FillCanvasGeometryJob(void* build);
// Frees a rebuild's draw records and build record after dropping the mesh references.
void ReleaseCanvasBatchBuild(CanvasBatchBuild* build);
} // namespace UI
