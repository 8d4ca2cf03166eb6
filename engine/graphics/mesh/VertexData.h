#pragma once
// The vertex store: one block holding the vertices of a mesh in up to four streams, described
// by eight fixed shader channels. Also the channel and format vocabulary and the layout
// helpers that build channel layouts from a channel mask.
#include <cstddef>
#include <cstdint>
#include "engine/core/geometry/ChannelInfo.h"
#include "engine/core/geometry/VertexChannelLayout.h"
#include "engine/core/memory/MemoryLabels.h"

enum ShaderChannel : int32_t
{
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal = 1,
    kShaderChannelColor = 2,
    kShaderChannelTexCoord0 = 3,
    kShaderChannelTexCoord1 = 4,
    kShaderChannelTexCoord2 = 5,
    kShaderChannelTexCoord3 = 6,
    kShaderChannelTangent = 7,
    kShaderChannelCount = 8,
};

enum ShaderChannelMask : uint32_t
{
    kShaderChannelsAll = 0xFF,
    kShaderChannelsTexCoords = 0x78,
};

enum VertexChannelFormat : uint8_t
{
    kChannelFormatFloat = 0,
    kChannelFormatFloat16 = 1,
    kChannelFormatColor = 2,
    kChannelFormatUNorm8 = 3,
    kChannelFormatSNorm8 = 4,
    kChannelFormatUNorm16 = 5,
    kChannelFormatSNorm16 = 6,
    kChannelFormatUInt8 = 7,
    kChannelFormatSInt8 = 8,
    kChannelFormatUInt16 = 9,
    kChannelFormatSInt16 = 10,
    kChannelFormatUInt32 = 11,
    kChannelFormatSInt32 = 12,
    kChannelFormatCount = 13,
};

enum
{
    kMaxVertexStreams = 4,
    // Trailing bytes every vertex block carries beyond its data size.
    kVertexDataPadding = 16,
    kVertexStreamAlign = 16,
    kVertexDataAlign = 32,
};

// Eight channels in channel order; copied and compared as 32 raw bytes.
struct ChannelLayout
{
    ChannelInfo channels[kShaderChannelCount];
};
static_assert(sizeof(ChannelInfo) == 4, "ChannelInfo is 4 bytes");
static_assert(sizeof(ChannelLayout) == 32, "ChannelLayout is 32 bytes");

// Unsigned byte-wise order of the 32 bytes: the key order of the vertex format table.
bool ChannelLayoutLess(const ChannelLayout& a, const ChannelLayout& b);
struct ChannelLayoutLessFunctor
{
    bool operator()(const ChannelLayout& a, const ChannelLayout& b) const { return ChannelLayoutLess(a, b); }
};

struct StreamInfo
{
    uint32_t channelMask;
    uint32_t offset;
    uint8_t stride;
    uint8_t padding[3];
};
static_assert(sizeof(StreamInfo) == 12, "four streams are 48 bytes");

// The defaults used wherever a layout is built from a bare channel mask.
extern const ChannelFormatAndDimension kDefaultChannelFormats[kShaderChannelCount];
extern const uint32_t kDefaultStreamMasks[kMaxVertexStreams]; // every channel in stream 0
extern const uint32_t kSplitStreamMasks[kMaxVertexStreams];   // geometry, then the rest

// Strided access to one channel: {null, 1} when the channel is absent or there is no block.
struct VertexChannelPointer
{
    uint8_t* data;
    uint32_t stride;
};

// Every channel of the mask placed in stream 0 at the running offset; channels outside the
// mask are not written. Returns the stride.
uint32_t BuildVertexChannelsForMask(uint32_t channelMask, const ChannelFormatAndDimension formats[8],
                                    ChannelInfo outChannels[8]);
// As above for the union of both masks, override formats first.
uint32_t BuildVertexChannelsForMaskWithFormats(uint32_t overrideMask,
                                               const ChannelFormatAndDimension overrideFormats[8], uint32_t channelMask,
                                               const ChannelFormatAndDimension baseFormats[8],
                                               ChannelInfo outChannels[8]);
// Summed byte size of the mask's channels; each channel's running offset when asked.
uint32_t ComputeVertexStride(uint32_t channelMask, const ChannelFormatAndDimension formats[8],
                             uint32_t* outOffsets = nullptr);

class VertexData
{
public:
    VertexData();
    ~VertexData();
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    // Computes a new layout in place; the block is not touched.
    void UpdateStreams(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels,
                       const uint32_t streamMasks[kMaxVertexStreams], const ChannelFormatAndDimension formats[8]);
    // Changes vertex count and layout, keeping the contents of channels present before and after.
    void Resize(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels,
                const uint32_t streamMasks[kMaxVertexStreams], const ChannelFormatAndDimension formats[8]);
    // Makes this (empty) vertex data a copy of source holding the channels of the mask.
    void CopyWithChannels(const VertexData& source, uint32_t channelMask, MemLabelId ownerLabel);
    // Describes a caller's array that holds one channel; the array stays the caller's.
    void InitWithSingleChannel(void* externalData, uint32_t vertexCount, ShaderChannel channel,
                               ChannelFormatAndDimension format);
    void Swap(VertexData& other);
    // Reverses the bytes of every float and half component in place.
    void SwapByteOrder();
    // Colour bytes 0xFF, every other channel zero, for the present channels of the mask.
    void InitChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channelMask);
    // Frees the block but keeps the vertex count and layout (the CPU copy of an uploaded mesh
    // that is no longer readable).
    void FreeData() { FreeBlock(); }

    void GetChannelFormats(ChannelFormatAndDimension out[8]) const;
    void GetStreamMasks(uint32_t out[kMaxVertexStreams]) const;
    VertexChannelPointer GetChannelPointer(int channel, uint32_t vertexIndex) const;

    const ChannelLayout& GetChannelLayout() const { return m_Channels; }
    const ChannelInfo* GetChannels() const { return m_Channels.channels; }
    const ChannelInfo& GetChannel(int channel) const { return m_Channels.channels[channel]; }
    const StreamInfo* GetStreams() const { return m_Streams; }
    const StreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    bool HasChannel(int channel) const { return m_Channels.channels[channel].dimension != 0; }
    uint32_t GetChannelMask() const { return m_CurrentChannels; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint64_t GetDataSize() const { return m_DataSize; }
    uint8_t* GetDataPtr() const { return m_Data; }
    // Whether the block is this object's own allocation (not none, not a caller's array).
    bool OwnsBlock() const { return m_Data != nullptr && !m_ExternalData; }
    uint32_t GetTotalStride() const { return m_TotalStride; }
    bool IsFloatAligned() const { return m_FloatAligned; }
    MemLabelId GetOwnerLabel() const { return m_OwnerLabel; }
    void SetOwnerLabel(MemLabelId label) { m_OwnerLabel = label; }

    // Stride helpers.
    uint32_t GetStreamStride(int stream) const { return m_Streams[stream].stride; }
    uint32_t GetStreamOffset(int stream) const { return m_Streams[stream].offset; }
    uint32_t GetChannelStride(int channel) const { return m_Streams[m_Channels.channels[channel].stream].stride; }
    uint32_t GetChannelOffset(int channel) const
    {
        const ChannelInfo& c = m_Channels.channels[channel];
        return m_Streams[c.stream].offset + c.offset;
    }
    uint32_t GetChannelByteSize(int channel) const;
    int GetActiveStreamCount() const;

    // The serialized form (all six transfer kinds).
    static const char* GetTypeString() { return "VertexData"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);

private:
    void FreeBlock();
    void AllocateBlock(uint64_t dataSize);
    void RecomputeFloatAligned();
    // The read side of Transfer: rebuilds the layout from the stored channels.
    void ApplyReadChannels(uint32_t storedMask, const ChannelInfo* stored, size_t count);

    ChannelLayout m_Channels;
    StreamInfo m_Streams[kMaxVertexStreams];
    uint32_t m_TotalStride;
    uint8_t* m_Data;
    uint32_t m_CurrentChannels;
    uint32_t m_VertexCount;
    uint64_t m_DataSize;
    bool m_FloatAligned;
    // A single-channel view of a caller's array: the block is not this object's to free.
    bool m_ExternalData;
    MemLabelId m_OwnerLabel;
    // Bytes of the block this object allocated (0 for none or a caller's array).
    size_t m_BlockBytes = 0;
};

// The float-aligned rule over a vertex data's channels.
bool IsVertexLayoutFloatAligned(const VertexData& data);
