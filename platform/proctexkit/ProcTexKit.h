#pragma once
// The procedural-texture kit: a small deterministic generator of our own. A package (our own
// little-endian binary form, see README.md) holds graphs by prototype name, each with typed
// inputs and outputs made of a short list of fixed node operations. The linker joins pushed
// graphs into a linked blob, re-creating outputs as channel shuffles; a runtime handle made
// from the blob takes input values and output requests and computes on the calling thread.
// Every call returns 0 on success.
#include <cstddef>
#include <cstdint>

struct SubstanceContext;
struct SubstanceHandle;
struct SubstanceLinkerContext;
struct SubstanceLinkerHandle;

// Error codes.
enum SubstanceKitError : int32_t
{
    kSubstanceKitOk = 0,
    kSubstanceKitInvalidArgument = 1,
    kSubstanceKitBadData = 2,
    kSubstanceKitOutOfMemory = 3,
    kSubstanceKitNotFound = 4,
    kSubstanceKitBadState = 5,
};

// One image as the kit hands it out or reads it (16 bytes). A mip count of 0 means the full chain.
struct SubstanceKitImage
{
    void* buffer;
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat;
    uint8_t channelsOrder;
    uint8_t mipmapCount;
    uint8_t reserved;
};
static_assert(sizeof(SubstanceKitImage) == 16, "the kit's image record is 16 bytes");

// What the kit asks the texture-input callback for: the record to fill, then the wanted size,
// pixel format code and mip byte.
struct SubstanceKitImageRequest
{
    SubstanceKitImage image;
    uint32_t width;
    uint32_t height;
    uint8_t pixelFormat;
    uint8_t mipmaps;
};

// Pixel format codes of images (outputs and requests). Bit 16 means 16 bits per channel.
enum SubstanceKitPixelFormat : uint8_t
{
    kSubstanceKitRGBA8 = 0,
    kSubstanceKitRGB8 = 8,
    kSubstanceKitL8 = 12,
    kSubstanceKitRGBA16 = 16,
    kSubstanceKitRGB16 = 24,
    kSubstanceKitL16 = 28,
};

// Input types: 0 to 3 one to four floats, 4 and 8 to 10 one to four integers, 5 an image.
enum SubstanceKitInputType : uint32_t
{
    kSubstanceKitInputFloat = 0,
    kSubstanceKitInputFloat2 = 1,
    kSubstanceKitInputFloat3 = 2,
    kSubstanceKitInputFloat4 = 3,
    kSubstanceKitInputInt = 4,
    kSubstanceKitInputImage = 5,
    kSubstanceKitInputInt2 = 8,
    kSubstanceKitInputInt3 = 9,
    kSubstanceKitInputInt4 = 10,
};

// Node operations of an output.
enum SubstanceKitNodeOp : uint8_t
{
    kSubstanceNodeConstant = 1,  // colour (4 bytes), float4 input id (0: the literal colour)
    kSubstanceNodeChecker = 2,   // cell size in pixels, colour a, colour b
    kSubstanceNodeNoise = 3,     // octaves, base cell size, seed input id (0: seed 0)
    kSubstanceNodeGradient = 4,  // axis (0 x, 1 y), colour a, colour b
    kSubstanceNodeMultiply = 5,  // image input id, request pixel format code
    kSubstanceNodeNormal = 6,    // strength (float): normal from the red channel as height
};

// Callback type codes.
enum SubstanceKitCallbackType : uint32_t
{
    kSubstanceCallbackOutput = 2,       // void (SubstanceHandle*, uint32_t outputIndex, size_t userData)
    kSubstanceCallbackBudget = 3,       // void (SubstanceHandle*): the memory budget is too small
    kSubstanceCallbackCollision = 4,    // linker: void (SubstanceLinkerHandle*, uint32_t kind, uint32_t old, uint32_t new)
    kSubstanceCallbackMalloc = 5,       // void* (size_t bytes, size_t alignment)
    kSubstanceCallbackFree = 6,         // void (void*)
    kSubstanceCallbackInputImage = 9,   // void (SubstanceHandle*, uint32_t inputIndex, SubstanceKitImageRequest*)
    kSubstanceCallbackProgress = 10,    // void (SubstanceHandle*), once per computed output
};
typedef void (*SubstanceKitCallback)();

typedef void (*SubstanceOutputCallback)(SubstanceHandle* handle, uint32_t outputIndex, size_t userData);
typedef void (*SubstanceBudgetCallback)(SubstanceHandle* handle);
typedef void (*SubstanceCollisionCallback)(SubstanceLinkerHandle* handle, uint32_t kind, uint32_t oldIdentifier,
                                           uint32_t newIdentifier);
typedef void* (*SubstanceMallocCallback)(size_t bytes, size_t alignment);
typedef void (*SubstanceFreeCallback)(void* pointer);
typedef void (*SubstanceInputImageCallback)(SubstanceHandle* handle, uint32_t inputIndex,
                                            SubstanceKitImageRequest* request);
typedef void (*SubstanceProgressCallback)(SubstanceHandle* handle);

struct SubstanceKitOutputDesc
{
    uint32_t identifier;
    uint32_t pixelFormat;
    uint32_t mipmaps;
};

struct SubstanceKitInputDesc
{
    uint32_t identifier;
    uint32_t type;
    const char* name; // lives as long as the handle
};

// The channel shuffle of a new output: destination channels in order, each from a source
// output's channel (0 R, 1 G, 2 B, 3 A), mapped to [levelLow, levelHigh] when levels are used.
struct SubstanceKitShuffleChannel
{
    uint32_t sourceOutput;
    uint32_t sourceChannel;
    float levelLow;
    float levelHigh;
};
struct SubstanceKitShuffle
{
    SubstanceKitShuffleChannel channels[4];
    uint32_t useLevels;
};

// Linker select modes.
enum : uint32_t
{
    kSubstanceSelectSelect = 1,
    kSubstanceSelectClear = 2,
};
// Push flags.
enum : uint32_t
{
    kSubstancePushOutputs = 2,
    kSubstancePushHint = 0x800,
};
// The only accepted context versions.
enum : uint32_t
{
    kSubstanceRuntimeVersion = 65540,
    kSubstanceLinkerVersion = 65537,
    kSubstanceLinkerTarget = 27,
};

// Runtime.
int32_t substanceRuntimeContextCreate(SubstanceContext** context, void* userData, uint32_t version, uint32_t flags);
int32_t substanceRuntimeSetCallback(SubstanceContext* context, uint32_t type, SubstanceKitCallback callback);
int32_t substanceRuntimeContextRelease(SubstanceContext* context);
void* substanceRuntimeUserData(const SubstanceContext* context);
int32_t substanceHandleInit(SubstanceHandle** handle, SubstanceContext* context, const void* blob, size_t bytes,
                            void* reserved);
SubstanceContext* substanceHandleContext(const SubstanceHandle* handle);
// The budget record is 112 bytes: bytes 4 to 35 one usage byte per core, bytes 72 to 79 the
// memory budget (0: unlimited).
int32_t substanceHandleSetMemoryBudget(SubstanceHandle* handle, uint32_t flags, const void* record, void* reserved,
                                       uint32_t count);
uint64_t substanceHandleMemoryBudget(const SubstanceHandle* handle);
int32_t substanceHandleInputDescription(SubstanceHandle* handle, uint32_t index, SubstanceKitInputDesc* desc);
int32_t substanceHandleOutputDescription(SubstanceHandle* handle, uint32_t index, SubstanceKitOutputDesc* desc);
// flags 0: a value (four floats, four int32 or a SubstanceKitImage the kit reads at computation);
// flags 0x800: a hint (no value).
int32_t substanceHandlePushValue(SubstanceHandle* handle, uint32_t flags, uint32_t inputIndex, uint32_t type,
                                 const void* value, void* reserved);
// flags 2: compute these outputs at the next start; 0x802: a hint.
int32_t substanceHandlePushOutputList(SubstanceHandle* handle, uint32_t flags, const uint32_t* identifiers,
                                      uint32_t count, size_t userData);
// Computes every requested output on the calling thread and reports each through the output
// callback before returning.
int32_t substanceHandleCompute(SubstanceHandle* handle, uint32_t flags);
// mode 2: by identifier; count 1. The pixel memory then belongs to the caller (the free callback's).
int32_t substanceHandleTakeOutputs(SubstanceHandle* handle, uint32_t mode, uint32_t identifier, uint32_t count,
                                   SubstanceKitImage* image);
int32_t substanceHandleFlush(SubstanceHandle* handle);
int32_t substanceHandleFree(SubstanceHandle* handle);

// Linker.
int32_t substanceLinkerContextCreate(SubstanceLinkerContext** context, uint32_t version, uint32_t target);
int32_t substanceLinkerSetCallback(SubstanceLinkerContext* context, uint32_t type, SubstanceKitCallback callback);
int32_t substanceLinkerContextFree(SubstanceLinkerContext* context);
int32_t substanceLinkerHandleCreate(SubstanceLinkerHandle** handle, SubstanceLinkerContext* context);
int32_t substanceLinkerHandleFree(SubstanceLinkerHandle* handle);
// Parses the package (every count and size checked against the bytes) and adds its graphs;
// identifiers that collide with pushed ones are renumbered through the collision callback
// (kind 0 output, 1 input).
int32_t substanceLinkerHandlePushAssemblyMemory(SubstanceLinkerHandle* handle, const void* bytes, size_t count);
int32_t substanceLinkerHandleCreateShuffle(SubstanceLinkerHandle* handle, uint32_t* newIdentifier,
                                           uint32_t pixelFormat, uint32_t mipmaps, uint32_t mode,
                                           const SubstanceKitShuffle* shuffle);
int32_t substanceLinkerHandleFixInput(SubstanceLinkerHandle* handle, uint32_t inputIdentifier, const int32_t values[4]);
int32_t substanceLinkerHandleSelectOutputs(SubstanceLinkerHandle* handle, uint32_t mode, uint32_t identifier);
// The blob stays valid until the handle is freed. Its first 8 bytes hold its own size, so a
// runtime handle can also be made from it with a byte count of 0.
int32_t substanceLinkerHandleLink(SubstanceLinkerHandle* handle, const void** blob, size_t* bytes);

// The kit's value noise hash (seed, x, y, octave), exposed for tests.
uint32_t SubstanceKitHash(uint32_t seed, int32_t x, int32_t y, uint32_t octave);
