#include "platform/metal/MtlDevice.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlPixelFormat.h"
#include "platform/metal/MtlStates.h"

namespace mtl
{
struct TextureStorage
{
    PixelFormat format = PixelFormatInvalid;
    uint64_t width = 0, height = 0, depth = 1, levels = 1, slices = 1, samples = 1;
    bool memoryless = false;
    std::vector<uint64_t> offsets; // per (slice, level): slice * levels + level
    std::vector<uint8_t> data;

    uint64_t LevelWidth(uint64_t l) const { return std::max<uint64_t>(1, width >> l); }
    uint64_t LevelHeight(uint64_t l) const { return std::max<uint64_t>(1, height >> l); }
    uint64_t LevelDepth(uint64_t l) const { return std::max<uint64_t>(1, depth >> l); }
    uint64_t RowBytes(uint64_t l) const { return PixelFormatRowBytes(format, LevelWidth(l)) * samples; }
    uint64_t ImageBytes(uint64_t l) const
    {
        return PixelFormatImageBytes(format, LevelWidth(l), LevelHeight(l)) * samples;
    }
};

namespace mtldevice_detail
{
// The profile of the newest device answers the process-wide introspection questions.
std::mutex g_ProfileMutex;
DeviceProfile g_NewestProfile;

uint64_t FullMipCount(uint64_t w, uint64_t h, uint64_t d)
{
    uint64_t m = std::max(w, std::max(h, d));
    uint64_t n = 1;
    while (m > 1)
    {
        m >>= 1;
        ++n;
    }
    return n;
}

bool SameStorageShape(PixelFormat a, PixelFormat b)
{
    const PixelFormatInfo x = GetPixelFormatInfo(a);
    const PixelFormatInfo y = GetPixelFormatInfo(b);
    return x.blockBytes == y.blockBytes && x.blockWidth == y.blockWidth && x.blockHeight == y.blockHeight &&
           x.minBlocksX == y.minBlocksX && x.minBlocksY == y.minBlocksY;
}

// Shared by replaceRegion and getBytes: walks the block rows of a region; false when the
// region does not lie in the level.
template <typename Fn>
bool ForEachRegionRow(const TextureStorage& st, PixelFormat format, const Region& r, uint64_t level, uint64_t slice,
                      uint64_t bytesPerRow, uint64_t bytesPerImage, Fn fn)
{
    if (st.memoryless || st.samples != 1 || level >= st.levels || slice >= st.slices)
        return false;
    const uint64_t lw = st.LevelWidth(level), lh = st.LevelHeight(level), ld = st.LevelDepth(level);
    if (r.size.width == 0 || r.size.height == 0 || r.size.depth == 0)
        return false;
    if (r.origin.x > lw || r.size.width > lw - r.origin.x || r.origin.y > lh || r.size.height > lh - r.origin.y ||
        r.origin.z > ld || r.size.depth > ld - r.origin.z)
        return false;
    const PixelFormatInfo info = GetPixelFormatInfo(format);
    const uint8_t* base = st.data.data() + st.offsets[slice * st.levels + level];
    const uint64_t imageBytes = st.ImageBytes(level);
    const uint64_t rowBytes = st.RowBytes(level);
    if (info.pvrtc)
    {
        // Whole images only.
        if (r.origin.x != 0 || r.origin.y != 0 || r.size.width != lw || r.size.height != lh)
            return false;
        for (uint64_t z = 0; z < r.size.depth; ++z)
            fn(const_cast<uint8_t*>(base + (r.origin.z + z) * imageBytes), z * imageBytes, imageBytes);
        return true;
    }
    if (r.origin.x % info.blockWidth != 0 || r.origin.y % info.blockHeight != 0)
        return false;
    const uint64_t bx = r.origin.x / info.blockWidth, by = r.origin.y / info.blockHeight;
    const uint64_t bw = (r.size.width + info.blockWidth - 1) / info.blockWidth;
    const uint64_t bh = (r.size.height + info.blockHeight - 1) / info.blockHeight;
    const uint64_t copyBytes = bw * info.blockBytes;
    if (bytesPerRow < copyBytes)
        return false;
    const uint64_t image = bytesPerImage != 0 ? bytesPerImage : bytesPerRow * bh;
    for (uint64_t z = 0; z < r.size.depth; ++z)
        for (uint64_t row = 0; row < bh; ++row)
            fn(const_cast<uint8_t*>(base + (r.origin.z + z) * imageBytes + (by + row) * rowBytes +
                                     bx * info.blockBytes),
               z * image + row * bytesPerRow, copyBytes);
    return true;
}
} // namespace mtldevice_detail

// --- Buffer ------------------------------------------------------------------------------

Buffer::Buffer(uint64_t length, uint32_t options) : m_Data(new uint8_t[length]()), m_Length(length), m_Options(options)
{
}

// --- TextureDescriptor -------------------------------------------------------------------

TextureDescriptor* TextureDescriptor::copy() const
{
    TextureDescriptor* d = new TextureDescriptor();
    d->textureType = textureType;
    d->pixelFormat = pixelFormat;
    d->width = width;
    d->height = height;
    d->depth = depth;
    d->mipmapLevelCount = mipmapLevelCount;
    d->sampleCount = sampleCount;
    d->arrayLength = arrayLength;
    d->storageMode = storageMode;
    d->usage = usage;
    return d;
}

// --- Texture -----------------------------------------------------------------------------

Texture::~Texture()
{
    Release(m_Parent);
}

uint64_t Texture::storedSliceCount() const
{
    const bool cube = m_Type == TextureTypeCube || m_Type == TextureTypeCubeArray;
    return m_ArrayLength * (cube ? 6 : 1);
}

uint64_t Texture::levelWidth(uint64_t level) const
{
    return std::max<uint64_t>(1, m_Width >> level);
}
uint64_t Texture::levelHeight(uint64_t level) const
{
    return std::max<uint64_t>(1, m_Height >> level);
}
uint64_t Texture::levelDepth(uint64_t level) const
{
    return std::max<uint64_t>(1, m_Depth >> level);
}

bool Texture::hasStorage() const
{
    return m_Storage && !m_Storage->memoryless;
}

uint64_t Texture::rowBytes(uint64_t level) const
{
    return m_Storage ? m_Storage->RowBytes(viewLevel(level)) : 0;
}

uint8_t* Texture::imagePointer(uint64_t level, uint64_t slice, uint64_t plane) const
{
    if (!hasStorage() || level >= m_LevelCount || slice >= storedSliceCount() || plane >= levelDepth(level))
        return nullptr;
    const TextureStorage& st = *m_Storage;
    const uint64_t l = viewLevel(level), s = viewSlice(slice);
    return const_cast<uint8_t*>(st.data.data()) + st.offsets[s * st.levels + l] + plane * st.ImageBytes(l);
}

void Texture::replaceRegion(const Region& region, uint64_t level, uint64_t slice, const void* bytes,
                            uint64_t bytesPerRow, uint64_t bytesPerImage)
{
    if (bytes == nullptr || !m_Storage || level >= m_LevelCount || slice >= storedSliceCount())
        return;
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    mtldevice_detail::ForEachRegionRow(*m_Storage, m_Format, region, viewLevel(level), viewSlice(slice), bytesPerRow,
                                       bytesPerImage, [&](uint8_t* dst, uint64_t srcOffset, uint64_t n)
                                       { std::memcpy(dst, src + srcOffset, n); });
}

void Texture::getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const Region& region,
                       uint64_t level, uint64_t slice) const
{
    if (bytes == nullptr || !m_Storage || level >= m_LevelCount || slice >= storedSliceCount())
        return;
    uint8_t* dst = static_cast<uint8_t*>(bytes);
    mtldevice_detail::ForEachRegionRow(*m_Storage, m_Format, region, viewLevel(level), viewSlice(slice), bytesPerRow,
                                       bytesPerImage, [&](uint8_t* texels, uint64_t dstOffset, uint64_t n)
                                       { std::memcpy(dst + dstOffset, texels, n); });
}

Texture* Texture::newTextureViewWithPixelFormat(PixelFormat format)
{
    return newTextureViewWithPixelFormat(format, m_Type, Range{0, m_LevelCount}, Range{0, storedSliceCount()});
}

Texture* Texture::newTextureViewWithPixelFormat(PixelFormat format, TextureType type, Range levels, Range slices)
{
    if (!mtldevice_detail::SameStorageShape(format, m_Format) || levels.length == 0 || slices.length == 0 ||
        levels.location + levels.length > m_LevelCount || slices.location + slices.length > storedSliceCount())
        return nullptr;
    const bool cube = type == TextureTypeCube || type == TextureTypeCubeArray;
    if (cube && slices.length % 6 != 0)
        return nullptr;
    Texture* view = new Texture();
    view->m_Storage = m_Storage;
    view->m_Parent = Retain(this);
    view->m_Type = type;
    view->m_Format = format;
    view->m_LevelOffset = m_LevelOffset + levels.location;
    view->m_SliceOffset = m_SliceOffset + slices.location;
    view->m_Width = levelWidth(levels.location);
    view->m_Height = levelHeight(levels.location);
    view->m_Depth = levelDepth(levels.location);
    view->m_LevelCount = levels.length;
    view->m_ArrayLength = cube ? slices.length / 6 : slices.length;
    view->m_SampleCount = m_SampleCount;
    view->m_StorageMode = m_StorageMode;
    view->m_Usage = m_Usage;
    return view;
}

// --- Device ------------------------------------------------------------------------------

Device* Device::Create(const DeviceProfile& profile)
{
    {
        std::lock_guard<std::mutex> lock(mtldevice_detail::g_ProfileMutex);
        mtldevice_detail::g_NewestProfile = profile;
    }
    return new Device(profile);
}

bool Device::supportsFeatureSet(uint32_t featureSet) const
{
    return featureSet < 64 && (m_Profile.featureSets >> featureSet) & 1;
}

bool Device::supportsTextureSampleCount(uint64_t count) const
{
    return count >= 1 && count <= 32 && ((m_Profile.sampleCounts >> count) & 1) != 0;
}

Buffer* Device::newBufferWithLength(uint64_t length, uint32_t options)
{
    if (m_FailCreation || length == 0 || length > (uint64_t(1) << 34))
        return nullptr;
    ++m_BuffersCreated;
    return new Buffer(length, options);
}

Buffer* Device::newBufferWithBytes(const void* bytes, uint64_t length, uint32_t options)
{
    Buffer* b = newBufferWithLength(length, options);
    if (b != nullptr && bytes != nullptr)
        std::memcpy(b->contents(), bytes, length);
    return b;
}

Texture* Device::newTextureWithDescriptor(const TextureDescriptor* d)
{
    if (d == nullptr || m_FailCreation || !IsKnownPixelFormat(d->pixelFormat))
        return nullptr;
    const uint64_t w = d->width, h = d->height;
    const bool is3D = d->textureType == TextureType3D;
    const bool isArray = d->textureType == TextureType2DArray || d->textureType == TextureType1DArray ||
                         d->textureType == TextureTypeCubeArray;
    const bool cube = d->textureType == TextureTypeCube || d->textureType == TextureTypeCubeArray;
    const uint64_t depth = is3D ? d->depth : 1;
    const uint64_t arrayLength = isArray ? d->arrayLength : 1;
    if (w == 0 || h == 0 || depth == 0 || arrayLength == 0 || w > 16384 || h > 16384 || depth > 2048 ||
        arrayLength > 2048)
        return nullptr;
    if (cube && w != h)
        return nullptr;
    const uint64_t samples = d->sampleCount;
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
        return nullptr;
    if ((samples > 1) != (d->textureType == TextureType2DMultisample))
        return nullptr;
    const uint64_t fullMips = mtldevice_detail::FullMipCount(w, h, depth);
    if (d->mipmapLevelCount == 0 || d->mipmapLevelCount > fullMips || (samples > 1 && d->mipmapLevelCount != 1))
        return nullptr;

    auto st = std::make_shared<TextureStorage>();
    st->format = d->pixelFormat;
    st->width = w;
    st->height = h;
    st->depth = depth;
    st->levels = d->mipmapLevelCount;
    st->slices = arrayLength * (cube ? 6 : 1);
    st->samples = samples;
    st->memoryless = d->storageMode == StorageModeMemoryless;
    uint64_t total = 0;
    st->offsets.resize(st->slices * st->levels);
    for (uint64_t s = 0; s < st->slices; ++s)
        for (uint64_t l = 0; l < st->levels; ++l)
        {
            st->offsets[s * st->levels + l] = total;
            total += st->ImageBytes(l) * st->LevelDepth(l);
        }
    if (!st->memoryless)
    {
        if (total > (uint64_t(1) << 32))
            return nullptr;
        st->data.assign(total, 0);
    }

    Texture* t = new Texture();
    t->m_Storage = std::move(st);
    t->m_Type = d->textureType;
    t->m_Format = d->pixelFormat;
    t->m_Width = w;
    t->m_Height = h;
    t->m_Depth = depth;
    t->m_LevelCount = d->mipmapLevelCount;
    t->m_ArrayLength = arrayLength;
    t->m_SampleCount = samples;
    t->m_StorageMode = d->storageMode;
    t->m_Usage = d->usage;
    ++m_TexturesCreated;
    return t;
}

SamplerState* Device::newSamplerStateWithDescriptor(const SamplerDescriptor* descriptor)
{
    if (descriptor == nullptr || m_FailCreation)
        return nullptr;
    SamplerState* s = new SamplerState();
    s->m_Desc.minFilter = descriptor->minFilter;
    s->m_Desc.magFilter = descriptor->magFilter;
    s->m_Desc.mipFilter = descriptor->mipFilter;
    s->m_Desc.maxAnisotropy = descriptor->maxAnisotropy;
    s->m_Desc.sAddressMode = descriptor->sAddressMode;
    s->m_Desc.tAddressMode = descriptor->tAddressMode;
    s->m_Desc.rAddressMode = descriptor->rAddressMode;
    if (descriptor->hasLabel())
        s->setLabel(descriptor->label().c_str());
    ++m_SamplersCreated;
    return s;
}

CommandQueue* Device::newCommandQueue()
{
    return new CommandQueue(this);
}

// --- Bundle, classes and introspection -----------------------------------------------------

namespace mtldevice_detail
{
template <typename T>
Object* MakeInstance()
{
    return new T();
}

const Class kClasses[] = {
    {"MTLDepthStencilDescriptor", &MakeInstance<DepthStencilDescriptor>},
    {"MTLStencilDescriptor", &MakeInstance<StencilDescriptor>},
    {"MTLRenderPipelineDescriptor", &MakeInstance<RenderPipelineDescriptor>},
    {"MTLComputePipelineDescriptor", &MakeInstance<ComputePipelineDescriptor>},
    {"MTLRenderPipelineColorAttachmentDescriptor", &MakeInstance<RenderPipelineColorAttachmentDescriptor>},
    {"MTLRenderPassDescriptor", &MakeInstance<RenderPassDescriptor>},
    {"MTLRenderPassAttachmentDescriptor", &MakeInstance<RenderPassAttachmentDescriptor>},
    {"MTLRenderPassColorAttachmentDescriptor", &MakeInstance<RenderPassColorAttachmentDescriptor>},
    {"MTLRenderPassDepthAttachmentDescriptor", &MakeInstance<RenderPassDepthAttachmentDescriptor>},
    {"MTLRenderPassStencilAttachmentDescriptor", &MakeInstance<RenderPassStencilAttachmentDescriptor>},
    {"MTLSamplerDescriptor", &MakeInstance<SamplerDescriptor>},
    {"MTLVertexDescriptor", &MakeInstance<VertexDescriptor>},
    {"MTLVertexAttributeDescriptor", &MakeInstance<VertexAttributeDescriptor>},
    {"MTLVertexBufferLayoutDescriptor", &MakeInstance<VertexBufferLayoutDescriptor>},
    {"MTLTextureDescriptor", &MakeInstance<TextureDescriptor>},
    {"MTLCompileOptions", &MakeInstance<CompileOptions>},
};

DeviceProfile NewestProfile()
{
    std::lock_guard<std::mutex> lock(g_ProfileMutex);
    return g_NewestProfile;
}
} // namespace mtldevice_detail

bool Class::hasProperty(const char* property) const
{
    if (property == nullptr)
        return false;
    if (std::strcmp(m_Name, "MTLTextureDescriptor") == 0 && std::strcmp(property, "usage") == 0)
        return mtldevice_detail::NewestProfile().textureDescriptorHasUsage;
    return false;
}

Bundle* Bundle::LoadMetalFramework()
{
    return new Bundle();
}

const Class* Bundle::classNamed(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const Class& c : mtldevice_detail::kClasses)
        if (std::strcmp(c.m_Name, name) == 0)
            return &c;
    return nullptr;
}

bool ProtocolDeclaresMethod(const char* protocol, const char* selector)
{
    if (protocol == nullptr || selector == nullptr)
        return false;
    const DeviceProfile p = mtldevice_detail::NewestProfile();
    if (std::strcmp(protocol, "MTLRenderCommandEncoder") == 0)
    {
        if (std::strcmp(selector, "setVertexBufferOffset:atIndex:") == 0)
            return p.renderEncoderHasSetBufferOffset;
        return std::strncmp(selector, "set", 3) == 0 || std::strncmp(selector, "draw", 4) == 0;
    }
    if (std::strcmp(protocol, "MTLTexture") == 0)
    {
        if (std::strcmp(selector, "newTextureViewWithPixelFormat:textureType:levels:slices:") == 0)
            return p.textureHasViewSliceLevel;
        return std::strcmp(selector, "newTextureViewWithPixelFormat:") == 0 ||
               std::strcmp(selector, "replaceRegion:mipmapLevel:withBytes:bytesPerRow:") == 0;
    }
    return false;
}
} // namespace mtl
