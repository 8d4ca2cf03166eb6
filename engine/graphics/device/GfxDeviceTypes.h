#pragma once
// Handles, records and state descriptors of the graphics device interface.
#include <cstddef>
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"

class GfxDevice;
class DynamicVBO;
class GpuProgram;
class GpuProgramParameters;
class ShaderPropertySheet;
class ShaderSubProgram;
class VertexDeclaration;
class ImageReference;
struct ChannelInfo;
struct GPUSkinPoseBuffer;
struct SharedMeshData;
struct SharedTextureData;
struct ThreadSharedObject;
struct ComputeKernelDescription;
struct GfxTextureSamplingParams;
struct GeometryJobInstruction;
struct DynamicVBOGeometryJobEntry;
struct CustomBlitParameters;
struct ShaderChannelLayout;

typedef uint32_t TextureID;       // 0 none; first id 11
typedef uint32_t ComputeBufferID; // 0 none
typedef int32_t ShaderStage;      // program stage 0..5
typedef int32_t TextureDimension;
typedef int32_t TextureFormat;       // 1..63
typedef int32_t RenderTextureFormat; // 0..25
typedef int32_t DepthBufferFormat;

enum GfxRenderer : int32_t
{
    kGfxRendererNone = 4,
    kGfxRendererGLES2 = 8,
    kGfxRendererGLES3 = 11,
    kGfxRendererMetal = 16,
    kGfxRendererGLCore = 17,
};

enum
{
    kMaxSupportedRenderTargets = 8,
    kShaderStageCount = 6,
    kBuiltinVectorParamCount = 113,
    kBuiltinMatrixParamCount = 19,
    kBuiltinTextureParamCount = 23,
    kFirstTextureID = 11,
};

// The first four built-in matrices.
enum BuiltinMatrixParam : int32_t
{
    kBuiltinMatrixDeviceProjection = 0,
    kBuiltinMatrixView = 1,
    kBuiltinMatrixInverseView = 2,
    kBuiltinMatrixViewProjection = 3,
};

// Built-in vectors that the device layer writes itself.
enum BuiltinVectorParam : int32_t
{
    kBuiltinVectorProjectionParams = 38, // first component: projection sign
    kBuiltinVectorStereoEyeIndex = 111,
};

enum GfxMatrixChangeBits : uint32_t
{
    kGfxMatrixViewChanged = 1,
    kGfxMatrixProjectionChanged = 2,
};

struct RectInt
{
    int32_t x, y, width, height;
};

// One colour or depth surface of a render target; back ends append their own fields.
struct RenderSurfaceBase
{
    TextureID textureID;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t samples;
    uint32_t flags;
    int32_t dim;
    uint8_t loadAction;
    uint8_t storeAction;
    bool colorSurface;
    bool backBuffer;
};
typedef RenderSurfaceBase* RenderSurfaceHandle;

enum RenderSurfaceFlags : uint32_t
{
    kSurfaceCreateNeverUsed = 0x40,  // native creation failed
    kSurfaceCreateMemoryless = 0x2000,
};

enum RenderSurfaceAction : uint8_t
{
    kGfxRTLoadActionLoad = 0,
    kGfxRTLoadActionClear = 1,
    kGfxRTLoadActionDontCare = 2,
    kGfxRTStoreActionStore = 0,
    kGfxRTStoreActionResolve = 1,
};

struct RenderTargetSetup
{
    RenderSurfaceHandle color[kMaxSupportedRenderTargets];
    RenderSurfaceHandle depth;
    int32_t colorCount;
    int32_t mipLevel;
    int32_t cubemapFace;
    int32_t depthSlice;
    uint32_t flags;
    uint8_t colorLoadAction[kMaxSupportedRenderTargets];
    uint8_t colorStoreAction[kMaxSupportedRenderTargets];
    uint8_t depthLoadAction;
    uint8_t depthStoreAction;
};

enum GfxPrimitiveType : uint32_t
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
};

struct DrawBuffersRange
{
    uint32_t topology;
    uint32_t firstIndexByte;
    uint32_t indexCount;
    int32_t baseVertex;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t instanceCount; // 0 counts as 1
    uint32_t baseInstance;
};
static_assert(sizeof(DrawBuffersRange) == 32, "DrawBuffersRange is 32 bytes");

class GfxBuffer;
struct VertexStreamSource
{
    GfxBuffer* buffer;
    uint32_t stride;
};

enum GfxBufferTarget : uint32_t
{
    kGfxBufferTargetVertex = 0x1,
    kGfxBufferTargetIndex = 0x2,
    kGfxBufferTargetComputeMask = 0x7C,
    kGfxBufferTargetCounterMask = 0x30,
};

enum GfxBufferMode : uint32_t
{
    kGfxBufferModeImmutable = 0,
    kGfxBufferModeDynamic = 1,
    kGfxBufferModeStream = 2,
    kGfxBufferModeGPUWritten = 3,
};

struct GfxBufferDesc
{
    uint64_t size;
    uint32_t target;
    uint32_t usage;
    uint32_t stride;
    ComputeBufferID computeBufferID;
    uint64_t reserved;
};
static_assert(sizeof(GfxBufferDesc) == 32, "GfxBufferDesc is 32 bytes");

// Intrusive two-link node of the device's list of live buffers.
struct GfxListNode
{
    GfxListNode* prev;
    GfxListNode* next;
};

// Base of every device buffer.
class GfxBuffer
{
public:
    explicit GfxBuffer(const GfxBufferDesc& desc) : m_Link{nullptr, nullptr}, m_Desc(desc) {}
    virtual ~GfxBuffer() {}

    const GfxBufferDesc& GetDesc() const { return m_Desc; }
    GfxListNode& GetLink() { return m_Link; }
    bool IsLinked() const { return m_Link.next != nullptr; }

protected:
    GfxListNode m_Link;
    GfxBufferDesc m_Desc;
};

// Fixed-function state descriptors.
struct GfxBlendTargetState
{
    uint8_t writeMask; // bit 0 alpha, 1 blue, 2 green, 3 red
    uint8_t srcBlend;
    uint8_t dstBlend;
    uint8_t srcBlendAlpha;
    uint8_t dstBlendAlpha;
    uint8_t blendOp;
    uint8_t blendOpAlpha;
    uint8_t padding;
};
struct GfxBlendState
{
    GfxBlendTargetState renderTarget[kMaxSupportedRenderTargets];
    uint32_t flags; // bit 0 separate per target, bit 1 alpha to coverage
};
static_assert(sizeof(GfxBlendState) == 68, "GfxBlendState is 68 bytes");
struct GfxDepthState
{
    uint8_t depthWrite;
    int8_t depthFunc;
};
struct GfxStencilState
{
    uint8_t stencilEnable;
    uint8_t readMask;
    uint8_t writeMask;
    uint8_t padding;
    uint8_t stencilFuncFront, stencilPassOpFront, stencilFailOpFront, stencilZFailOpFront;
    uint8_t stencilFuncBack, stencilPassOpBack, stencilFailOpBack, stencilZFailOpBack;
};
struct GfxRasterState
{
    int32_t cullMode; // 0 off, 1 front, 2 back
    int32_t depthBias;
    float slopeScaledDepthBias;
};

// Device-owned state objects handed out by the Create*State operations.
struct DeviceBlendState
{
    GfxBlendState sourceState;
};
struct DeviceDepthState
{
    GfxDepthState sourceState;
};
struct DeviceStencilState
{
    GfxStencilState sourceState;
};
struct DeviceRasterState
{
    GfxRasterState sourceState;
};

// One chunk of the dynamic VBO as its writers hold it: the mapped vertex and index memory,
// the chunk's identity and its frame tag (top bit: a render-thread stream).
struct DynamicVBOChunkHandle
{
    void* vbPtr;
    void* ibPtr;
    uint32_t id;
    uint32_t frame;
};

struct ComputeProgramHandle
{
    void* object = nullptr;
    bool IsValid() const { return object != nullptr; }
};
struct ComputeBufferCounter
{
    int32_t bindPoint;
    int32_t offset;
};

// The sampling settings of a texture (SetTextureSamplingParams): ten 32-bit fields.
struct GfxTextureSamplingParams
{
    int32_t dimension;
    int32_t filterMode; // 0 point, 1 bilinear, 2 trilinear
    int32_t wrapU;      // 0 repeat, 1 clamp, 2 mirror, 3 mirror once
    int32_t wrapV;
    int32_t wrapW;
    int32_t anisoLevel;
    float mipBias;
    bool hasMipmaps;
    int32_t reserved;
    int32_t shadowCompare; // 0 compare, 1 none, other values leave it
};
static_assert(sizeof(GfxTextureSamplingParams) == 40, "GfxTextureSamplingParams is 40 bytes");

// One texture binding handed to SetTextures.
struct GfxTextureParam
{
    TextureID textureID;
    int32_t unit;
    int32_t sampler;
};

// A job run by ExecuteJobs: the device is stored into it before it runs, and it is marked
// finished afterwards.
struct GfxDeviceAsyncJob
{
    GfxDevice* device;
    volatile int32_t finished;
};
typedef void (*GfxDeviceJobFunc)(GfxDeviceAsyncJob* job, void* userData);

typedef void (*QuarnRenderingEvent)(int32_t eventID);
typedef void (*QuarnRenderingEventAndData)(int32_t eventID, void* data);
