#pragma once
// The device, its resources (buffers and textures in CPU memory, sampler states), the
// descriptor classes found by name in the stand-in bundle and the run-time introspection
// answers. What a device reports (name, feature sets, sample counts, introspection, thread
// limit) comes from the DeviceProfile it is created with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/metal/MtlObject.h"
#include "platform/metal/MtlTypes.h"

namespace mtl
{
class CommandQueue;
class DepthStencilDescriptor;
class DepthStencilState;
class RenderPipelineDescriptor;
class RenderPipelineState;
class ComputePipelineDescriptor;
class ComputePipelineState;
class CompileOptions;
class Library;
class Function;
class Error;

struct DeviceProfile
{
    std::string name = "Stand-in GPU";
    // Bit n set: supportsFeatureSet: answers yes for code n (0..63).
    uint64_t featureSets = 0;
    // Bit n set: sample count n is supported (1..32). Unused when the query is absent.
    uint64_t sampleCounts = (1u << 1) | (1u << 2) | (1u << 4);
    bool answersSampleCountQuery = true;        // supportsTextureSampleCount: exists
    bool renderEncoderHasSetBufferOffset = true; // protocol declares setVertexBufferOffset:atIndex:
    bool textureHasViewSliceLevel = true;        // newTextureViewWithPixelFormat:textureType:levels:slices:
    bool textureDescriptorHasUsage = true;       // class property "usage"
    uint64_t maxThreadsPerThreadgroup = 512;
};

class Buffer : public Object
{
public:
    uint64_t length() const { return m_Length; }
    void* contents() { return m_Data.get(); }
    uint32_t options() const { return m_Options; }

private:
    friend class Device;
    Buffer(uint64_t length, uint32_t options);
    std::unique_ptr<uint8_t[]> m_Data;
    uint64_t m_Length;
    uint32_t m_Options;
};

class TextureDescriptor : public Object
{
public:
    TextureType textureType = TextureType2D;
    PixelFormat pixelFormat = PixelFormatRGBA8Unorm;
    uint64_t width = 1, height = 1, depth = 1;
    uint64_t mipmapLevelCount = 1;
    uint64_t sampleCount = 1;
    uint64_t arrayLength = 1;
    StorageMode storageMode = StorageModeShared;
    uint32_t usage = TextureUsageShaderRead;
    // A copy with every field equal (copyWithZone:), one reference for the caller.
    TextureDescriptor* copy() const;
};

// The memory of a texture, shared by the texture and its views.
struct TextureStorage;

class Texture : public Object
{
public:
    TextureType textureType() const { return m_Type; }
    PixelFormat pixelFormat() const { return m_Format; }
    uint64_t width() const { return m_Width; }
    uint64_t height() const { return m_Height; }
    uint64_t depth() const { return m_Depth; }
    uint64_t mipmapLevelCount() const { return m_LevelCount; }
    uint64_t arrayLength() const { return m_ArrayLength; }
    uint64_t sampleCount() const { return m_SampleCount; }
    StorageMode storageMode() const { return m_StorageMode; }
    uint32_t usage() const { return m_Usage; }
    Texture* parentTexture() const { return m_Parent; }

    // Levels 0.. of the slice; bytesPerRow 0 only for PVRTC (whole images); bytesPerImage
    // counts for 3D regions. Out-of-range regions, levels and slices do nothing.
    void replaceRegion(const Region& region, uint64_t level, uint64_t slice, const void* bytes, uint64_t bytesPerRow,
                       uint64_t bytesPerImage);
    void replaceRegion(const Region& region, uint64_t level, const void* bytes, uint64_t bytesPerRow)
    {
        replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
    }
    void getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const Region& region, uint64_t level,
                  uint64_t slice) const;
    void getBytes(void* bytes, uint64_t bytesPerRow, const Region& region, uint64_t level) const
    {
        getBytes(bytes, bytesPerRow, 0, region, level, 0);
    }
    // Views share the parent's memory; null for an incompatible request. One reference.
    Texture* newTextureViewWithPixelFormat(PixelFormat format);
    Texture* newTextureViewWithPixelFormat(PixelFormat format, TextureType type, Range levels, Range slices);

    // --- For the stand-in's command execution and for tests -----------------------------
    // Slices as stored: array length x 6 for cubes and cube arrays, else array length.
    uint64_t storedSliceCount() const;
    uint64_t levelWidth(uint64_t level) const;
    uint64_t levelHeight(uint64_t level) const;
    uint64_t levelDepth(uint64_t level) const;
    // Start of one image of (level, slice, depth plane) or null (memoryless, out of range);
    // rows are PixelFormatRowBytes x sample count.
    uint8_t* imagePointer(uint64_t level, uint64_t slice, uint64_t plane) const;
    uint64_t rowBytes(uint64_t level) const;
    // Whether the texture has CPU-visible memory (not memoryless).
    bool hasStorage() const;

private:
    friend class Device;
    Texture() = default;
    ~Texture() override;
    uint64_t viewLevel(uint64_t level) const { return level + m_LevelOffset; }
    uint64_t viewSlice(uint64_t slice) const { return slice + m_SliceOffset; }

    std::shared_ptr<TextureStorage> m_Storage;
    Texture* m_Parent = nullptr;
    TextureType m_Type = TextureType2D;
    PixelFormat m_Format = PixelFormatInvalid;
    uint64_t m_Width = 0, m_Height = 0, m_Depth = 1;
    uint64_t m_LevelCount = 1, m_ArrayLength = 1, m_SampleCount = 1;
    uint64_t m_LevelOffset = 0, m_SliceOffset = 0;
    StorageMode m_StorageMode = StorageModeShared;
    uint32_t m_Usage = 0;
};

class SamplerDescriptor : public Object
{
public:
    SamplerMinMagFilter minFilter = SamplerMinMagFilterNearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilterNearest;
    SamplerMipFilter mipFilter = SamplerMipFilterNotMipmapped;
    uint64_t maxAnisotropy = 1;
    SamplerAddressMode sAddressMode = SamplerAddressModeClampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressModeClampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressModeClampToEdge;
};

class SamplerState : public Object
{
public:
    const SamplerDescriptor& descriptor() const { return m_Desc; }

private:
    friend class Device;
    SamplerState() = default;
    SamplerDescriptor m_Desc;
};

class Device : public Object
{
public:
    // One reference for the caller.
    static Device* Create(const DeviceProfile& profile);

    const std::string& name() const { return m_Profile.name; }
    bool supportsFeatureSet(uint32_t featureSet) const;
    // Only meaningful when the profile answers the query (respondsToSupportsTextureSampleCount).
    bool supportsTextureSampleCount(uint64_t count) const;
    bool respondsToSupportsTextureSampleCount() const { return m_Profile.answersSampleCountQuery; }
    uint64_t maxThreadsPerThreadgroup() const { return m_Profile.maxThreadsPerThreadgroup; }
    const DeviceProfile& profile() const { return m_Profile; }

    // "new..." calls: one reference for the caller, null on failure.
    Buffer* newBufferWithLength(uint64_t length, uint32_t options);
    Buffer* newBufferWithBytes(const void* bytes, uint64_t length, uint32_t options);
    Texture* newTextureWithDescriptor(const TextureDescriptor* descriptor);
    SamplerState* newSamplerStateWithDescriptor(const SamplerDescriptor* descriptor);
    CommandQueue* newCommandQueue();
    DepthStencilState* newDepthStencilStateWithDescriptor(const DepthStencilDescriptor* descriptor);
    // Finds the source's vertex, fragment and kernel functions; none is an error (description
    // and failure reason, autoreleased into *error).
    Library* newLibraryWithSource(const char* source, const CompileOptions* options, Error** error);
    RenderPipelineState* newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor* descriptor,
                                                              Error** error);
    ComputePipelineState* newComputePipelineStateWithFunction(const Function* function, Error** error);
    ComputePipelineState* newComputePipelineStateWithDescriptor(const ComputePipelineDescriptor* descriptor,
                                                                Error** error);

    // Tests: make the next texture or buffer creations fail.
    void setFailResourceCreation(bool fail) { m_FailCreation = fail; }
    // Counters of what was created (tests read them).
    uint64_t buffersCreated() const { return m_BuffersCreated; }
    uint64_t samplersCreated() const { return m_SamplersCreated; }
    uint64_t texturesCreated() const { return m_TexturesCreated; }

private:
    explicit Device(const DeviceProfile& profile) : m_Profile(profile) {}
    DeviceProfile m_Profile;
    bool m_FailCreation = false;
    uint64_t m_BuffersCreated = 0;
    uint64_t m_SamplersCreated = 0;
    uint64_t m_TexturesCreated = 0;
};

// The descriptor classes of the stand-in bundle, found by name.
class Class
{
public:
    const char* name() const { return m_Name; }
    // A new instance (one reference) of the class.
    Object* newInstance() const { return m_Make(); }
    // class_getProperty: answered from the profile of the newest device.
    bool hasProperty(const char* property) const;

    const char* m_Name;
    Object* (*m_Make)();
};

class Bundle : public Object
{
public:
    // The framework bundle (one reference): the platform layer loads it when it picks Metal.
    static Bundle* LoadMetalFramework();
    // Null for names the bundle does not hold.
    const Class* classNamed(const char* name) const;
};

// protocol_getMethodDescription for a required instance method: answered from the profile of
// the newest device for the two methods the device layer asks about; true for other methods
// the stand-in implements, false for the rest.
bool ProtocolDeclaresMethod(const char* protocol, const char* selector);
} // namespace mtl
