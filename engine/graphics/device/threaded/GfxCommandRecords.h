#pragma once
// The fixed-layout records of the device command stream, shared by the writer and the reader.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

namespace gfxcommand
{
// Records whose layout the stream fixes.
struct alignas(4) ClearRecord
{
    uint32_t flags;
    float color[4];
    float depth;
    uint32_t stencil;
};
static_assert(sizeof(ClearRecord) == 28, "clear record");

struct ConstantBufferRecord
{
    int32_t id;
    uint32_t pad;
    uint64_t size;
    uint8_t hasData;
    uint8_t pad2[7];
};
static_assert(sizeof(ConstantBufferRecord) == 24, "constant buffer record");

struct DrawBuffersRecord
{
    const void* indexBuffer;
    uint32_t streamCount;
    uint32_t rangeCount;
    const void* vertexDecl;
    uint32_t channelMask;
    uint32_t pad;
};
static_assert(sizeof(DrawBuffersRecord) == 32, "draw record");

struct DrawIndirectRecord
{
    const void* indexBuffer;
    uint32_t streamCount;
    uint32_t pad;
    const void* vertexDecl;
    uint32_t topology;
    uint32_t argsBuffer;
    uint32_t argsOffset;
    uint32_t channelMask;
};
static_assert(sizeof(DrawIndirectRecord) == 40, "indirect draw record");

struct BeginBatchRecord
{
    uint32_t channelMask;
    uint32_t availableChannels;
    uint32_t stride;
    uint32_t pad;
    const void* vertexDecl;
    uint64_t maxVertices;
    uint64_t maxIndices;
    uint32_t topology;
    uint32_t pad2;
};
static_assert(sizeof(BeginBatchRecord) == 48, "batch record");

struct BatchMeshRecord
{
    float matrix[16];
    uint8_t source[104]; // the batch source (104 bytes here, one pointer more than 96)
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint64_t indices;
    uint32_t indexCount;
    uint32_t transformFlags;
    int32_t color;
    uint32_t pad;
};
static_assert(sizeof(BatchMeshRecord) == 200, "batch mesh record");

// A run of sprites (command 10190): this header, `meshCount` mesh records, then `count` sprite
// records, each its own record (the writer publishes after the meshes and after every
// kBatchSpritesPerPublish sprites, so no stretch of unpublished bytes nears a small ring's size).
// Longer runs travel as several commands of at most kBatchSpritesPerCommand sprites.
struct BatchSpritesRecord
{
    uint32_t meshCount;
    uint32_t count;
};
static_assert(sizeof(BatchSpritesRecord) == 8, "batch sprites record");

struct BatchSpriteMeshRecord
{
    uint8_t source[104]; // the batch source, as in BatchMeshRecord
    uint64_t indices;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t pad;
};
static_assert(sizeof(BatchSpriteMeshRecord) == 128, "batch sprite mesh record");

struct BatchSpriteRecord
{
    float matrix[16];
    uint32_t mesh;
    uint32_t transformFlags;
    int32_t color;
    uint32_t noMatrix; // 1: the caller gave none
};
static_assert(sizeof(BatchSpriteRecord) == 80, "batch sprite record");

const uint32_t kBatchSpritesPerCommand = 64;
const uint32_t kBatchSpritesPerPublish = 8;

struct SkinRecord
{
    VertexStreamSource source;
    const void* sourceBuffer;
    const void* poseBuffer;
    const void* destination;
    uint32_t vertexCount;
    uint32_t bonesPerVertex;
    uint32_t channelMask;
    uint8_t flag;
    uint8_t pad[3];
};
static_assert(sizeof(SkinRecord) == 56, "skin record");

struct ProxyAndValue
{
    const void* proxy;
    uint32_t value;
    uint32_t pad;
};
static_assert(sizeof(ProxyAndValue) == 16, "proxy record");

struct GrabRecord
{
    const void* color;
    const void* depth;
    int32_t x, y, width, height;
};
static_assert(sizeof(GrabRecord) == 32, "grab record");

struct NativeTextureRecord
{
    uint32_t texture;
    uint32_t pad;
    uint64_t native;
    uint32_t dim;
    uint32_t pad2;
};
static_assert(sizeof(NativeTextureRecord) == 24, "native texture record");

struct ArrayUploadRecord
{
    uint32_t texture;
    uint32_t colorSpace;
    uint64_t elementSize;
    uint32_t args[4];
    uint32_t a32;
    uint32_t a36;
};
static_assert(sizeof(ArrayUploadRecord) == 40, "array upload record");

struct SparseRecord
{
    uint32_t args[5];
    uint32_t pad;
    void* result;
};
static_assert(sizeof(SparseRecord) == 32, "sparse record");

struct PresentRecord
{
    uint8_t signal;
    uint8_t pad[3];
    int32_t eye;
    uint32_t frame;
};
static_assert(sizeof(PresentRecord) == 12, "present record");

struct ScreenshotRecord
{
    int32_t left, bottom, width, height;
    void* destination;
    void* result;
};
static_assert(sizeof(ScreenshotRecord) == 32, "screenshot record");

struct ReadbackRecord
{
    void* image;
    int32_t args[6];
    void* result;
};
static_assert(sizeof(ReadbackRecord) == 40, "readback record");

struct ResolveComputeRecord
{
    const void* holder;
    uint64_t kernel;
    uint64_t constantBuffers;
    uint64_t parameters;
    uint8_t preResolved;
    uint8_t pad[7];
};
static_assert(sizeof(ResolveComputeRecord) == 40, "resolve record");

struct BlitEventRecord
{
    uint8_t bytes[32];
};

struct ShadersRecord
{
    const void* programs[kShaderStageCount];
    const void* parameters[kShaderStageCount];
};
static_assert(sizeof(ShadersRecord) == 96, "shaders record");

struct RenderTargetRecordCheck
{
    static_assert(sizeof(RenderTargetSetup) <= 112, "render target setup fits its record");
};

struct ChunkUploadRecord
{
    uint32_t stride;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t renderMode;
    DynamicVBOChunkHandle chunk;
};
static_assert(sizeof(ChunkUploadRecord) == 40, "chunk upload record");

struct ChunkDrawRecord
{
    uint32_t shaderChannels;
    uint32_t availableChannels;
    const void* vertexDecl;
    DynamicVBOChunkHandle chunk;
    uint32_t rangeCount;
    uint32_t pad;
};
static_assert(sizeof(ChunkDrawRecord) == 48, "chunk draw record");
} // namespace gfxcommand
