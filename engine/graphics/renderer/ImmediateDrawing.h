#pragma once
// Small drawing routines between the higher layers and the device: one sub-mesh drawn at once,
// a mesh drawn with a given world matrix, a small mesh copied into the dynamic vertex buffer,
// the vertex-less procedural draws of command buffers, and the render-node callbacks of line
// and trail geometry. Run on the thread that owns the device calls.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

class Mesh;
class Matrix4x4f;
class VertexFormat;
struct Vector3f;
struct Quaternionf;
struct RenderNode;

// The vertex channels a shader pass reads and the format it asks for.
struct ShaderVertexInput
{
    uint32_t channelMask;
    VertexFormat* vertexFormat;
};

// What LineRenderer and TrailRenderer leave in a render node's custom data.
struct LineGeometry
{
    DynamicVBOChunkHandle chunk;
    uint32_t firstElement;
    uint8_t hasNormalsAndTangents;
    uint32_t elementCount;
};

// Bytes of one vertex holding the mask's channels in the default layout.
uint32_t ComputeVertexStrideForMask(uint32_t channelMask);

void DrawSubMeshNow(uint32_t shaderChannels, Mesh& mesh, int32_t subMeshIndex);
void DrawMeshWithMatrixAndType(uint32_t shaderChannels, Mesh& mesh, int32_t subMeshIndex, const Matrix4x4f& matrix,
                               int transformType);
void DrawMeshWithMatrix(uint32_t shaderChannels, Mesh& mesh, const Matrix4x4f& matrix, int32_t subMeshIndex);
void DrawMeshWithPositionRotation(uint32_t shaderChannels, Mesh& mesh, const Vector3f& position,
                                  const Quaternionf& rotation, int32_t subMeshIndex);
void DrawMeshDynamic(uint32_t shaderChannels, Mesh& mesh, const ShaderVertexInput& input);

void IssueProceduralDraw(int32_t topology, int32_t vertexCount, int32_t instanceCount);
void IssueProceduralDrawIndirect(int32_t topology, int32_t computeBufferID, int32_t argumentOffset);

// Render-node callbacks of line geometry (custom data: a LineGeometry). The context is a
// RenderNodeDrawContext or a bare device, as for the mesh node callbacks.
void DrawLineGeometryNode(const RenderNode& node, void* context);
void DrawLineGeometryNodeBatch(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context);
// How many line batches took their ranges from the heap (more than 99 nodes): what tests read.
uint32_t GetLineBatchHeapRangeCount();

// Fills the command buffers' procedural-draw hooks and the projectors' receiver drawing (each
// kept when a caller installed its own).
void InstallImmediateDrawingHooks();
