// GfxDeviceMetal: fixed-function state copies, pipeline and depth-stencil states, draws.
#include "engine/graphics/device/metal/MetalPipelines.h"
#include <string>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CityHash.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalDynamicVBO.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/device/metal/MetalSurfaces.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlStates.h"

namespace metalpipelines_detail
{
enum
{
    kIndexTypeUInt16 = 0,
    kStepConstant = 0,
    kStepPerVertex = 1,
    kWindingClockwise = 0,
    kWindingCounterClockwise = 1,
    kDefaultStream = 4,
    kVertexFormatFloat4 = 31,
};

// MTLBlendFactor by engine code.
const uint32_t kBlendFactors[] = {0, 1, 6, 2, 7, 4, 3, 8, 9, 10, 5};
const uint32_t kStencilCompare[] = {7, 0, 1, 2, 3, 4, 5, 6, 7};
const uint32_t kDepthCompare[] = {7, 0, 4, 2, 6, 1, 5, 3, 7};
// MTLPrimitiveType by topology: Point 0, Line 1, LineStrip 2, Triangle 3, TriangleStrip 4.
const uint32_t kPrimitiveTypes[] = {3, 4, 3, 1, 2, 0};

// MTLVertexFormat by channel format and component count 1-4.
const uint32_t kVertexFormats[13][4] = {
    {28, 29, 30, 31}, // float
    {0, 25, 26, 27},  // half
    {0, 7, 8, 9},     // colour
    {0, 7, 8, 9},     // unorm8
    {0, 10, 11, 12},  // snorm8
    {0, 19, 20, 21},  // unorm16
    {0, 22, 23, 24},  // snorm16
    {0, 1, 2, 3},     // uint8
    {0, 4, 5, 6},     // sint8
    {0, 13, 14, 15},  // uint16
    {0, 16, 17, 18},  // sint16
    {36, 37, 38, 39}, // uint32
    {32, 33, 34, 35}, // sint32
};

bool IsOpaqueDefault(const GfxBlendTargetState& t)
{
    return t.writeMask == 15 && t.srcBlend == 1 && t.dstBlend == 0 && t.srcBlendAlpha == 1 && t.dstBlendAlpha == 0 &&
           t.blendOp == 0 && t.blendOpAlpha == 0;
}

void ReportBadCode(const char* what)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                        "Metal: %s holds an out-of-range code; the default is used\n", what);
}

const MetalCapsData& Caps()
{
    return GetMetalCapsData(GetGraphicsCaps());
}
} // namespace metalpipelines_detail

uint32_t MetalBlendFactor(int code, uint32_t fallback, bool* bad)
{
    if (code < 0 || code > 10)
    {
        *bad = true;
        return fallback;
    }
    return metalpipelines_detail::kBlendFactors[code];
}

uint32_t MetalBlendOperation(int code, bool* bad)
{
    if (code >= 0 && code <= 4)
        return uint32_t(code);
    if (code < 0 || code > 35)
        *bad = true;
    return 0;
}

uint32_t MetalStencilCompare(int code, bool* bad)
{
    if (code < 0 || code > 8)
    {
        *bad = true;
        return 7;
    }
    return metalpipelines_detail::kStencilCompare[code];
}

uint32_t MetalDepthCompare(int code, bool* bad)
{
    if (code < 0 || code > 8)
    {
        *bad = true;
        return 7;
    }
    return metalpipelines_detail::kDepthCompare[code];
}

uint32_t MetalStencilOperation(int code, bool* bad)
{
    if (code < 0 || code > 7)
    {
        *bad = true;
        return 0;
    }
    return uint32_t(code);
}

uint32_t MetalCullMode(int code, bool* bad)
{
    if (code < 0 || code > 2)
    {
        *bad = true;
        return 0;
    }
    return uint32_t(code);
}

uint32_t MetalPrimitiveType(uint32_t topology)
{
    return topology < 6 ? metalpipelines_detail::kPrimitiveTypes[topology] : 3;
}

uint32_t MetalVertexFormat(int format, int components)
{
    if (format < 0 || format >= 13 || components < 1 || components > 4)
        return 0;
    return metalpipelines_detail::kVertexFormats[format][components - 1];
}

uint32_t MetalPrimitiveCount(uint32_t topology, uint32_t n)
{
    switch (topology)
    {
    case kPrimitiveTriangles:
        return n / 3;
    case kPrimitiveTriangleStrip:
        return n >= 2 ? n - 2 : 0;
    case kPrimitiveQuads:
        return n / 4 * 2;
    case kPrimitiveLines:
        return n / 2;
    case kPrimitiveLineStrip:
        return n >= 1 ? n - 1 : 0;
    case kPrimitivePoints:
        return n;
    default:
        return 0;
    }
}

// --- Declarations -----------------------------------------------------------------------------

VertexDeclaration* VertexDeclarationCacheMetal::CreateVertexDeclaration(const ChannelLayout& description)
{
    return QUARN_NEW(VertexDeclarationMetal, kMemGfxDevice)(description);
}

void VertexDeclarationCacheMetal::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    QUARN_DELETE(declaration, kMemGfxDevice);
}

// --- Pipeline cache ---------------------------------------------------------------------------

namespace metalpipelines_detail
{
bool IsEmptyKey(const MetalPipelineKey& k)
{
    static const MetalPipelineKey zero = {};
    return std::memcmp(&k, &zero, sizeof(k)) == 0;
}
bool IsErasedKey(const MetalPipelineKey& k)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&k);
    for (size_t i = 0; i < sizeof(k); ++i)
        if (b[i] != 0xFF)
            return false;
    return true;
}
} // namespace metalpipelines_detail

size_t MetalPipelineCache::Probe(const MetalPipelineKey& key, bool forInsert) const
{
    namespace d = metalpipelines_detail;
    const size_t mask = m_Buckets.size() - 1;
    size_t index = size_t(CityHash64(&key, sizeof(key))) & mask;
    size_t firstErased = SIZE_MAX;
    for (size_t step = 1; step <= m_Buckets.size(); ++step)
    {
        const MetalPipelineKey& k = m_Buckets[index].key;
        if (d::IsEmptyKey(k))
            return forInsert && firstErased != SIZE_MAX ? firstErased : (forInsert ? index : SIZE_MAX);
        if (d::IsErasedKey(k))
        {
            if (firstErased == SIZE_MAX)
                firstErased = index;
        }
        else if (std::memcmp(&k, &key, sizeof(key)) == 0)
            return index;
        index = (index + step) & mask;
    }
    return forInsert ? firstErased : SIZE_MAX;
}

bool MetalPipelineCache::Find(const MetalPipelineKey& key, mtl::RenderPipelineState** state) const
{
    const size_t at = Probe(key, false);
    if (at == SIZE_MAX)
        return false;
    *state = m_Buckets[at].state;
    return true;
}

void MetalPipelineCache::Resize(size_t buckets)
{
    std::vector<Entry> old;
    old.swap(m_Buckets);
    m_Buckets.assign(buckets, Entry{MetalPipelineKey{}, nullptr});
    m_Live = 0;
    m_Used = 0;
    for (const Entry& e : old)
        if (!metalpipelines_detail::IsEmptyKey(e.key) && !metalpipelines_detail::IsErasedKey(e.key))
        {
            const size_t at = Probe(e.key, true);
            m_Buckets[at] = e;
            ++m_Live;
            ++m_Used;
        }
}

void MetalPipelineCache::Insert(const MetalPipelineKey& key, mtl::RenderPipelineState* state)
{
    // The empty and erased patterns cannot be keys (a key always names a vertex program).
    if (metalpipelines_detail::IsEmptyKey(key) || metalpipelines_detail::IsErasedKey(key))
    {
        mtl::Release(state);
        return;
    }
    size_t at = Probe(key, false);
    if (at != SIZE_MAX)
    {
        mtl::Release(m_Buckets[at].state);
        m_Buckets[at].state = state;
        return;
    }
    if ((m_Used + 1) * 2 > m_Buckets.size())
        Resize((m_Live + 1) * 2 > m_Buckets.size() ? m_Buckets.size() * 2 : m_Buckets.size());
    at = Probe(key, true);
    if (!metalpipelines_detail::IsErasedKey(m_Buckets[at].key))
        ++m_Used;
    m_Buckets[at].key = key;
    m_Buckets[at].state = state;
    ++m_Live;
}

void MetalPipelineCache::EraseProgram(const void* program)
{
    bool erased = false;
    for (Entry& e : m_Buckets)
    {
        if (metalpipelines_detail::IsEmptyKey(e.key) || metalpipelines_detail::IsErasedKey(e.key))
            continue;
        if (e.key.vertexProgram == program || e.key.fragmentProgram == program)
        {
            mtl::Release(e.state);
            e.state = nullptr;
            std::memset(&e.key, 0xFF, sizeof(e.key));
            --m_Live;
            erased = true;
        }
    }
    if (!erased)
        return;
    size_t buckets = m_Buckets.size();
    while (buckets > 65 && m_Live * 5 < buckets)
        buckets /= 2;
    if (buckets < kMinBuckets)
        buckets = kMinBuckets;
    if (buckets != m_Buckets.size())
        Resize(buckets);
}

void MetalPipelineCache::Clear()
{
    for (Entry& e : m_Buckets)
        mtl::Release(e.state);
    m_Buckets.clear();
    Resize(kMinBuckets);
}

MetalPipelineState::~MetalPipelineState()
{
    for (auto& entry : depthStencilStates)
        mtl::Release(entry.second);
}

// --- Device: states ---------------------------------------------------------------------------

void GfxDeviceMetal::CreatePipelineState()
{
    m_Pipelines = QUARN_NEW(MetalPipelineState, kMemGfxDevice)();
}

void GfxDeviceMetal::DestroyPipelineState()
{
    QUARN_DELETE(m_Pipelines, kMemGfxDevice);
    m_Pipelines = nullptr;
}

DeviceBlendState* GfxDeviceMetal::CreateBlendState(const GfxBlendState& state)
{
    auto it = m_Pipelines->blendStates.find(state);
    if (it != m_Pipelines->blendStates.end())
        return &it->second;
    bool bad = false;
    for (const GfxBlendTargetState& t : state.renderTarget)
    {
        MetalBlendFactor(t.srcBlend, 1, &bad);
        MetalBlendFactor(t.dstBlend, 0, &bad);
        MetalBlendFactor(t.srcBlendAlpha, 1, &bad);
        MetalBlendFactor(t.dstBlendAlpha, 0, &bad);
        MetalBlendOperation(t.blendOp, &bad);
        MetalBlendOperation(t.blendOpAlpha, &bad);
    }
    if (bad)
        metalpipelines_detail::ReportBadCode("blend state");
    DeviceBlendState& kept = m_Pipelines->blendStates[state];
    kept.sourceState = state;
    return &kept;
}

DeviceDepthState* GfxDeviceMetal::CreateDepthState(const GfxDepthState& state)
{
    auto it = m_Pipelines->depthStates.find(state);
    if (it != m_Pipelines->depthStates.end())
        return &it->second;
    bool bad = false;
    MetalDepthCompare(state.depthFunc, &bad);
    if (bad)
        metalpipelines_detail::ReportBadCode("depth state");
    DeviceDepthState& kept = m_Pipelines->depthStates[state];
    kept.sourceState = state;
    return &kept;
}

DeviceStencilState* GfxDeviceMetal::CreateStencilState(const GfxStencilState& state)
{
    auto it = m_Pipelines->stencilStates.find(state);
    if (it != m_Pipelines->stencilStates.end())
        return &it->second;
    bool bad = false;
    MetalStencilCompare(state.stencilFuncFront, &bad);
    MetalStencilCompare(state.stencilFuncBack, &bad);
    for (int op : {state.stencilPassOpFront, state.stencilFailOpFront, state.stencilZFailOpFront,
                   state.stencilPassOpBack, state.stencilFailOpBack, state.stencilZFailOpBack})
        MetalStencilOperation(op, &bad);
    if (bad)
        metalpipelines_detail::ReportBadCode("stencil state");
    DeviceStencilState& kept = m_Pipelines->stencilStates[state];
    kept.sourceState = state;
    return &kept;
}

DeviceRasterState* GfxDeviceMetal::CreateRasterState(const GfxRasterState& state)
{
    auto it = m_Pipelines->rasterStates.find(state);
    if (it != m_Pipelines->rasterStates.end())
        return &it->second;
    bool bad = false;
    MetalCullMode(state.cullMode, &bad);
    if (bad)
        metalpipelines_detail::ReportBadCode("raster state");
    DeviceRasterState& kept = m_Pipelines->rasterStates[state];
    kept.sourceState = state;
    return &kept;
}

void GfxDeviceMetal::SetRasterState(const DeviceRasterState* state)
{
    if (state != m_RasterState)
        m_RasterDirty = true;
    m_RasterState = state;
}

void GfxDeviceMetal::SetDepthState(const DeviceDepthState* state)
{
    if (state == m_DepthState)
        return;
    m_DepthState = state;
    m_DepthStencilDirty = true;
}

void GfxDeviceMetal::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (state == m_StencilState && stencilRef == m_StencilRef)
        return;
    m_StencilState = state;
    m_StencilRef = stencilRef;
    m_DepthStencilDirty = true;
}

void GfxDeviceMetal::SetUserBackfaceMode(bool enable)
{
    if (m_State.userBackfaceMode == enable)
        return;
    m_State.userBackfaceMode = enable;
    m_State.stateDirty = true;
    m_RasterDirty = true;
}

void GfxDeviceMetal::SetForceCullMode(int cullMode)
{
    if (m_State.forceCullMode == cullMode)
        return;
    m_State.forceCullMode = cullMode;
    m_State.stateDirty = true;
    m_RasterDirty = true;
}

void GfxDeviceMetal::SetWireframe(bool wire)
{
    if (m_Wireframe != wire)
        m_RasterDirty = true;
    m_Wireframe = wire;
}

void GfxDeviceMetal::SetOddNegativeScale(bool odd)
{
    if (m_OddNegativeScale != odd)
        m_RasterDirty = true;
    m_OddNegativeScale = odd;
}

void GfxDeviceMetal::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    m_RasterDirty = true;
}

void GfxDeviceMetal::SetInvertProjectionMatrix(bool enable)
{
    if (m_State.invertProjectionMatrix == enable)
        return;
    GfxDevice::SetInvertProjectionMatrix(enable);
    m_RasterDirty = true;
    m_DepthStencilDirty = true;
}

VertexDeclaration* GfxDeviceMetal::GetVertexDeclaration(const ChannelInfo* channels)
{
    if (channels == nullptr)
        return nullptr;
    ChannelLayout layout;
    std::memcpy(&layout, channels, sizeof(layout));
    return m_Pipelines->declarations.GetVertexDeclaration(layout);
}

// --- Device: pipelines ----------------------------------------------------------------------

uint32_t GfxDeviceMetal::FirstVertexBufferIndex() const
{
    const GpuProgramParameters* params = m_Params[1];
    if (params == nullptr)
        return 0;
    return uint32_t(params->GetBufferParams().size() + params->GetConstantBuffers().size());
}

mtl::RenderPipelineState* GfxDeviceMetal::GetRenderPipeline(const MetalPipelineKey& key)
{
    namespace d = metalpipelines_detail;
    mtl::RenderPipelineState* cached = nullptr;
    if (m_Pipelines->pipelines.Find(key, &cached))
        return cached;
    const GpuProgramMetal* vs = static_cast<const GpuProgramMetal*>(key.vertexProgram);
    const GpuProgramMetal* fs = static_cast<const GpuProgramMetal*>(key.fragmentProgram);
    if (vs == nullptr || fs == nullptr || m_Device == nullptr)
        return nullptr;
    const uint32_t formatIndex = key.FormatIndex();
    if (formatIndex >= m_Pipelines->formats.size())
        return nullptr;
    const MetalRenderTargetFormat& format = *m_Pipelines->formats[formatIndex];
    const GfxBlendState* blend =
        key.blendState != nullptr ? &static_cast<const DeviceBlendState*>(key.blendState)->sourceState : nullptr;

    mtl::RenderPipelineDescriptor* desc = new mtl::RenderPipelineDescriptor();
    desc->depthAttachmentPixelFormat = mtl::PixelFormat(format.depth);
    desc->stencilAttachmentPixelFormat = mtl::PixelFormat(format.stencil);
    desc->sampleCount = format.samples;
    desc->alphaToCoverageEnabled = format.samples >= 2 && blend != nullptr && (blend->flags & 2) != 0;
    for (uint32_t i = 0; i < format.colorCount && i < 8; ++i)
    {
        mtl::RenderPipelineColorAttachmentDescriptor* c = desc->colorAttachment(i);
        c->pixelFormat = mtl::PixelFormat(format.color[i]);
        if (format.color[i] == 0 || blend == nullptr)
            continue;
        const GfxBlendTargetState& t = blend->renderTarget[(blend->flags & 1) ? i : 0];
        if (d::IsOpaqueDefault(t))
            continue;
        if (!IsMetalBlendablePixelFormat(format.color[i]))
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Metal: Blending not supported for format %d\n", int(format.color[i]));
            continue;
        }
        bool bad = false;
        c->blendingEnabled = true;
        c->rgbBlendOperation = MetalBlendOperation(t.blendOp, &bad);
        c->alphaBlendOperation = MetalBlendOperation(t.blendOpAlpha, &bad);
        c->sourceRGBBlendFactor = MetalBlendFactor(t.srcBlend, 1, &bad);
        c->destinationRGBBlendFactor = MetalBlendFactor(t.dstBlend, 0, &bad);
        c->sourceAlphaBlendFactor = MetalBlendFactor(t.srcBlendAlpha, 1, &bad);
        c->destinationAlphaBlendFactor = MetalBlendFactor(t.dstBlendAlpha, 0, &bad);
        c->writeMask = t.writeMask;
    }
    desc->setVertexFunction(vs->GetFunction());
    desc->setFragmentFunction(fs->GetFunction());
    if (fs->GetName() != nullptr)
        desc->setLabel(fs->GetName());

    mtl::VertexDescriptor* vd = new mtl::VertexDescriptor();
    const VertexDeclarationMetal* decl = static_cast<const VertexDeclarationMetal*>(key.declaration);
    const uint32_t first = key.FirstBufferIndex();
    const uint32_t mask = key.ChannelMask();
    bool streamUsed[5] = {false, false, false, false, false};
    for (int i = 0; i < kShaderChannelCount; ++i)
    {
        if ((mask & (1u << i)) == 0)
            continue;
        ChannelInfo channel = {d::kDefaultStream, 0, kChannelFormatFloat, 4};
        if (decl != nullptr && decl->channels.channels[i].dimension != 0)
            channel = decl->channels.channels[i];
        // The vertex program's attribute location of channel i.
        const int32_t location = vs->m_BindingGroups[i / 4][i % 4];
        if (location < 0 || location >= int32_t(mtl::VertexDescriptor::kMaxAttributes) || channel.stream > 4)
            continue;
        mtl::VertexAttributeDescriptor* a = vd->attribute(uint32_t(location));
        a->format = MetalVertexFormat(channel.format, channel.dimension);
        a->offset = channel.offset;
        a->bufferIndex = first + channel.stream;
        streamUsed[channel.stream] = true;
    }
    for (uint32_t s = 0; s < 4; ++s)
        if (key.strides[s] != 0 && streamUsed[s])
        {
            mtl::VertexBufferLayoutDescriptor* l = vd->layout(first + s);
            if (l == nullptr)
                continue;
            l->stride = key.strides[s];
            l->stepFunction = d::kStepPerVertex;
            l->stepRate = 1;
        }
    if (streamUsed[4])
        if (mtl::VertexBufferLayoutDescriptor* l = vd->layout(first + 4))
        {
            l->stride = 16;
            l->stepFunction = d::kStepConstant;
            l->stepRate = 0;
        }
    desc->setVertexDescriptor(vd);
    vd->release();

    mtl::Error* error = nullptr;
    mtl::RenderPipelineState* state = m_Device->newRenderPipelineStateWithDescriptor(desc, &error);
    if (error != nullptr)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: Error creating pipeline state (%s): %s\n%s",
                            vs->GetName() != nullptr ? vs->GetName() : "", error->localizedDescription().c_str(),
                            error->localizedFailureReason().c_str());
    desc->release();
    m_Pipelines->pipelines.Insert(key, state);
    return state;
}

mtl::DepthStencilState* GfxDeviceMetal::GetDepthStencilState(const MetalDepthStencilKey& key)
{
    auto it = m_Pipelines->depthStencilStates.find(key);
    if (it != m_Pipelines->depthStencilStates.end())
        return it->second;
    if (m_Device == nullptr)
        return nullptr;
    bool bad = false;
    mtl::DepthStencilDescriptor* desc = new mtl::DepthStencilDescriptor();
    mtl::StencilValues front{mtl::CompareFunctionAlways, 0, 0, 0, 0xFF, 0xFF};
    mtl::StencilValues back = front;
    const DeviceStencilState* stencil = static_cast<const DeviceStencilState*>(key.stencilState);
    if (stencil != nullptr && key.stencilPresent)
    {
        const GfxStencilState& s = stencil->sourceState;
        if (s.stencilFuncFront != 0)
            front = {mtl::CompareFunction(MetalStencilCompare(s.stencilFuncFront, &bad)),
                     MetalStencilOperation(s.stencilFailOpFront, &bad),
                     MetalStencilOperation(s.stencilZFailOpFront, &bad),
                     MetalStencilOperation(s.stencilPassOpFront, &bad),
                     s.readMask,
                     s.writeMask};
        if (s.stencilFuncBack != 0)
            back = {mtl::CompareFunction(MetalStencilCompare(s.stencilFuncBack, &bad)),
                    MetalStencilOperation(s.stencilFailOpBack, &bad),
                    MetalStencilOperation(s.stencilZFailOpBack, &bad),
                    MetalStencilOperation(s.stencilPassOpBack, &bad),
                    s.readMask,
                    s.writeMask};
    }
    const DeviceDepthState* depth = static_cast<const DeviceDepthState*>(key.depthState);
    desc->depthCompareFunction =
        mtl::CompareFunction(depth != nullptr ? MetalDepthCompare(depth->sourceState.depthFunc, &bad) : 7);
    desc->depthWriteEnabled = key.depthPresent && depth != nullptr && depth->sourceState.depthWrite != 0;
    if (metalpipelines_detail::Caps().swapStencilFacesOnFlip && key.invertProjection)
        std::swap(front, back);
    auto fill = [](mtl::StencilDescriptor* to, const mtl::StencilValues& v)
    {
        to->stencilCompareFunction = v.compare;
        to->stencilFailureOperation = v.stencilFail;
        to->depthFailureOperation = v.depthFail;
        to->depthStencilPassOperation = v.pass;
        to->readMask = v.readMask;
        to->writeMask = v.writeMask;
    };
    fill(desc->frontFaceStencil(), front);
    fill(desc->backFaceStencil(), back);
    const std::string label = "DepthState_#" + std::to_string(m_Pipelines->depthStencilStates.size());
    desc->setLabel(label.c_str());
    mtl::DepthStencilState* state = m_Device->newDepthStencilStateWithDescriptor(desc);
    desc->release();
    m_Pipelines->depthStencilStates[key] = state;
    return state;
}

bool GfxDeviceMetal::ApplyDrawState(VertexDeclaration* declaration, const VertexStreamSource* streams, int streamCount,
                                    uint32_t channelMask, MetalPipelineKey& key)
{
    EnsureRenderPass();
    mtl::RenderCommandEncoder* encoder = m_Command.renderEncoder;
    if (encoder == nullptr)
        return false;
    if (encoder != m_StateEncoder)
    {
        // A new encoder has nothing bound.
        m_StateEncoder = encoder;
        m_BoundPipeline = nullptr;
        m_RasterDirty = true;
        m_DepthStencilDirty = true;
    }
    const mtl::RenderPassDescriptor* pass = encoder->descriptor();
    const mtl::Texture* depthTexture = pass != nullptr ? pass->depthAttachment()->texture() : nullptr;
    const mtl::Texture* stencilTexture = pass != nullptr ? pass->stencilAttachment()->texture() : nullptr;
    const uint16_t depthFormat = depthTexture != nullptr ? uint16_t(depthTexture->pixelFormat()) : 0;
    const uint16_t stencilFormat = stencilTexture != nullptr ? uint16_t(stencilTexture->pixelFormat()) : 0;

    std::memset(&key, 0, sizeof(key));
    key.vertexProgram = m_Programs[1];
    key.fragmentProgram = m_Programs[2];
    key.declaration = declaration;
    key.blendState = m_BlendState;
    for (int s = 0; s < streamCount && s < 4; ++s)
        key.strides[s] = streams != nullptr ? uint8_t(streams[s].stride) : 0;

    if (m_FormatIndex == -1)
    {
        // The pass's own attachments give the formats the pipeline must match.
        MetalRenderTargetFormat format;
        std::memset(&format, 0, sizeof(format));
        uint64_t samples = 0;
        for (uint32_t i = 0; pass != nullptr && i < 8; ++i)
            if (const mtl::Texture* t = pass->colorAttachment(i)->texture())
            {
                format.color[i] = uint16_t(t->pixelFormat());
                format.colorCount = uint8_t(i + 1);
                if (samples == 0)
                    samples = t->sampleCount();
            }
        if (samples == 0)
            samples = depthTexture != nullptr ? depthTexture->sampleCount() : 1;
        format.samples = uint8_t(samples);
        format.depth = depthFormat;
        format.stencil = stencilFormat;
        auto it = m_Pipelines->formatIndices.find(format);
        if (it == m_Pipelines->formatIndices.end())
        {
            if (m_Pipelines->formats.size() > 0xFFFF)
            {
                WriteLogEntry("Metal: too many render-target formats", 0, __FILE__, __LINE__, kLogModeError, 0);
                return false;
            }
            it = m_Pipelines->formatIndices.emplace(format, uint16_t(m_Pipelines->formats.size())).first;
            m_Pipelines->formats.push_back(&it->first);
        }
        m_FormatIndex = it->second;
    }
    bool needsDefault = false;
    const VertexDeclarationMetal* decl = static_cast<const VertexDeclarationMetal*>(declaration);
    for (int i = 0; i < kShaderChannelCount; ++i)
        if ((channelMask & (1u << i)) != 0 && (decl == nullptr || decl->channels.channels[i].dimension == 0))
            needsDefault = true;
    const uint32_t formatIndex = uint32_t(m_FormatIndex);
    key.packed = (needsDefault ? 1u : 0u) | (FirstVertexBufferIndex() & 31) << 1 | (channelMask & 0xFF) << 6 |
                 (formatIndex & 0xFF) << 14 | ((formatIndex >> 8) & 0xFF) << 22;

    mtl::RenderPipelineState* pipeline = GetRenderPipeline(key);
    if (pipeline == nullptr)
        return false;
    BeforeDrawCall();
    encoder = m_Command.renderEncoder;
    if (encoder == nullptr)
        return false;
    if (pipeline != m_BoundPipeline)
    {
        encoder->setRenderPipelineState(pipeline);
        m_BoundPipeline = pipeline;
    }
    if (m_DepthStencilDirty)
    {
        m_DepthStencilDirty = false;
        MetalDepthStencilKey dsKey;
        std::memset(&dsKey, 0, sizeof(dsKey));
        dsKey.depthState = m_DepthState;
        dsKey.stencilState = m_StencilState;
        dsKey.invertProjection = m_State.invertProjectionMatrix ? 1 : 0;
        dsKey.depthPresent = depthFormat != 0 ? 1 : 0;
        dsKey.stencilPresent = stencilFormat != 0 ? 1 : 0;
        mtl::DepthStencilState* ds = GetDepthStencilState(dsKey);
        if (dsKey.depthPresent && ds != nullptr)
            encoder->setDepthStencilState(ds);
        encoder->setStencilReferenceValue(uint32_t(m_StencilRef));
    }
    if (m_RasterDirty && m_RasterState != nullptr)
    {
        m_RasterDirty = false;
        bool bad = false;
        const GfxRasterState& r = m_RasterState->sourceState;
        const uint32_t cull =
            m_State.forceCullMode != -1 ? MetalCullMode(m_State.forceCullMode, &bad) : MetalCullMode(r.cullMode, &bad);
        encoder->setCullMode(cull);
        const bool flip = ((m_OddNegativeScale ? 1 : 0) ^ (m_State.userBackfaceMode ? 1 : 0) ^ 1) ==
                          (m_State.invertProjectionMatrix ? 1 : 0);
        encoder->setFrontFacingWinding(cull != 0 && flip ? metalpipelines_detail::kWindingCounterClockwise
                                                         : metalpipelines_detail::kWindingClockwise);
        encoder->setDepthBias(-(float(r.depthBias) + m_State.globalDepthBias),
                              -(r.slopeScaledDepthBias + m_State.globalSlopeDepthBias), 0.0f);
        encoder->setTriangleFillMode(m_Wireframe ? 1 : 0);
    }
    return true;
}

DynamicVBO* GfxDeviceMetal::CreateDynamicVBO()
{
    return QUARN_NEW(MetalDynamicVBO, kMemRenderer)(*this, m_Scratch);
}

// --- Device: draws ----------------------------------------------------------------------------

void GfxDeviceMetal::BindDrawStreams(const VertexStreamSource* streams, int count, int32_t baseVertex,
                                     const MetalPipelineKey& key)
{
    mtl::RenderCommandEncoder* encoder = m_Command.renderEncoder;
    const uint32_t first = key.FirstBufferIndex();
    for (int j = 0; j < count && j < 4; ++j)
    {
        BufferMetal* buffer = static_cast<BufferMetal*>(streams[j].buffer);
        if (buffer == nullptr)
            continue;
        mtl::Buffer* storage = buffer->UseStorage();
        const int64_t offset = int64_t(buffer->GetStorage().offset) + int64_t(baseVertex) * int64_t(streams[j].stride);
        encoder->setVertexBuffer(storage, uint64_t(offset < 0 ? 0 : offset), first + uint32_t(j));
    }
    if (key.NeedsDefaultStream())
        encoder->setVertexBuffer(m_DefaultValueBuffer, 0, first + metalpipelines_detail::kDefaultStream);
}

void GfxDeviceMetal::CountDraw(uint32_t topology, uint32_t elementCount, uint32_t vertexCount, uint32_t instances)
{
    GfxDeviceStats& stats = GetFrameStats();
    const uint32_t primitives = instances * MetalPrimitiveCount(topology, elementCount);
    stats.drawCalls += 1;
    stats.batches += 1;
    stats.primitives += primitives;
    stats.primitivesSecond += primitives;
    stats.vertices += instances * vertexCount;
}

void GfxDeviceMetal::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                                 const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                                 uint32_t channelMask)
{
    if (vertexDecl == nullptr || ranges == nullptr || rangeCount <= 0)
        return;
    MetalPipelineKey key;
    if (!ApplyDrawState(vertexDecl, vertexStreams, streamCount, channelMask, key))
        return;
    mtl::RenderCommandEncoder* encoder = m_Command.renderEncoder;
    BufferMetal* indices = static_cast<BufferMetal*>(indexBuffer);
    mtl::Buffer* indexStorage = indices != nullptr ? indices->UseStorage() : nullptr;
    for (int r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        if (r == 0 || range.baseVertex != ranges[r - 1].baseVertex)
            BindDrawStreams(vertexStreams, streamCount, range.baseVertex, key);
        const uint32_t instances = range.instanceCount != 0 ? range.instanceCount : 1;
        const uint32_t type = MetalPrimitiveType(range.topology);
        if (indices != nullptr)
        {
            encoder->drawIndexedPrimitives(type, range.indexCount, metalpipelines_detail::kIndexTypeUInt16,
                                           indexStorage, uint64_t(indices->GetStorage().offset) + range.firstIndexByte,
                                           instances);
            CountDraw(range.topology, range.indexCount, range.vertexCount, instances);
        }
        else
        {
            encoder->drawPrimitives(type, range.firstVertex, range.vertexCount, instances);
            CountDraw(range.topology, range.vertexCount, range.vertexCount, instances);
        }
    }
}

void GfxDeviceMetal::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams,
                                         int streamCount, VertexDeclaration* vertexDecl, uint32_t channelMask,
                                         uint32_t topology, ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    BufferMetal* args = FindComputeBuffer(argsBuffer);
    if (args == nullptr || vertexDecl == nullptr)
        return;
    // Arguments that do not lie wholly in the buffer are refused.
    const uint64_t argBytes = indexBuffer != nullptr ? 20 : 16;
    const uint64_t dataSize = args->GetDesc().size;
    if (uint64_t(argsOffset) + argBytes > dataSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: indirect draw arguments at offset %u do not fit the buffer of %llu bytes\n",
                            unsigned(argsOffset), static_cast<unsigned long long>(dataSize));
        return;
    }
    MetalPipelineKey key;
    if (!ApplyDrawState(vertexDecl, vertexStreams, streamCount, channelMask, key))
        return;
    BindDrawStreams(vertexStreams, streamCount, 0, key);
    mtl::RenderCommandEncoder* encoder = m_Command.renderEncoder;
    BufferMetal* indices = static_cast<BufferMetal*>(indexBuffer);
    const uint32_t type = MetalPrimitiveType(topology);
    mtl::Buffer* argStorage = args->UseStorage();
    const uint64_t argAt = uint64_t(args->GetStorage().offset) + args->GetDataStartOffset() + argsOffset;
    if (metalpipelines_detail::Caps().hasIndirectDraw)
    {
        if (indices != nullptr)
            encoder->drawIndexedPrimitivesIndirect(type, metalpipelines_detail::kIndexTypeUInt16, indices->UseStorage(),
                                                   uint64_t(indices->GetStorage().offset), argStorage, argAt);
        else
            encoder->drawPrimitivesIndirect(type, argStorage, argAt);
        return;
    }
    WaitForGPUWrites(args);
    uint32_t words[3] = {0, 0, 0};
    std::memcpy(words, static_cast<const uint8_t*>(argStorage->contents()) + argAt, indices != nullptr ? 8 : 12);
    const uint32_t instances = words[1] != 0 ? words[1] : 1;
    if (indices != nullptr)
        encoder->drawIndexedPrimitives(type, words[0], metalpipelines_detail::kIndexTypeUInt16, indices->UseStorage(),
                                       uint64_t(indices->GetStorage().offset), instances);
    else
        encoder->drawPrimitives(type, words[2], words[0], instances);
}

void GfxDeviceMetal::DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount)
{
    MetalPipelineKey key;
    if (!ApplyDrawState(nullptr, nullptr, 0, 0, key))
        return;
    const uint32_t instances = instanceCount > 0 ? uint32_t(instanceCount) : 1;
    m_Command.renderEncoder->drawPrimitives(MetalPrimitiveType(uint32_t(primitiveType)), 0, uint64_t(vertexCount),
                                            instances);
    CountDraw(uint32_t(primitiveType), uint32_t(vertexCount), uint32_t(vertexCount), instances);
}

void GfxDeviceMetal::DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                                     int instanceCount, int firstIndex)
{
    BufferMetal* indices = static_cast<BufferMetal*>(indexBuffer);
    if (indices == nullptr || indexCount < 0 || firstIndex < 0)
        return;
    MetalPipelineKey key;
    if (!ApplyDrawState(nullptr, nullptr, 0, 0, key))
        return;
    const uint32_t instances = instanceCount > 0 ? uint32_t(instanceCount) : 1;
    m_Command.renderEncoder->drawIndexedPrimitives(
        MetalPrimitiveType(uint32_t(primitiveType)), uint64_t(indexCount), metalpipelines_detail::kIndexTypeUInt16,
        indices->UseStorage(), uint64_t(indices->GetStorage().offset) + uint64_t(firstIndex) * 2, instances);
    CountDraw(uint32_t(primitiveType), uint32_t(indexCount), uint32_t(indexCount), instances);
}

void GfxDeviceMetal::DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                                      uint32_t argsOffset)
{
    BufferMetal* args = FindComputeBuffer(argsBuffer);
    if (args == nullptr)
        return;
    if (uint64_t(argsOffset) + 16 > args->GetDesc().size)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: indirect draw arguments at offset %u do not fit the buffer of %llu bytes\n",
                            unsigned(argsOffset), static_cast<unsigned long long>(args->GetDesc().size));
        return;
    }
    MetalPipelineKey key;
    if (!ApplyDrawState(nullptr, nullptr, 0, 0, key))
        return;
    m_Command.renderEncoder->drawPrimitivesIndirect(MetalPrimitiveType(uint32_t(primitiveType)), args->UseStorage(),
                                                    uint64_t(args->GetStorage().offset) + args->GetDataStartOffset() +
                                                        argsOffset);
}

void GfxDeviceMetal::DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                             ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    BufferMetal* args = FindComputeBuffer(argsBuffer);
    BufferMetal* indices = static_cast<BufferMetal*>(indexBuffer);
    if (args == nullptr || indices == nullptr)
        return;
    if (uint64_t(argsOffset) + 20 > args->GetDesc().size)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: indirect draw arguments at offset %u do not fit the buffer of %llu bytes\n",
                            unsigned(argsOffset), static_cast<unsigned long long>(args->GetDesc().size));
        return;
    }
    MetalPipelineKey key;
    if (!ApplyDrawState(nullptr, nullptr, 0, 0, key))
        return;
    m_Command.renderEncoder->drawIndexedPrimitivesIndirect(
        MetalPrimitiveType(uint32_t(primitiveType)), metalpipelines_detail::kIndexTypeUInt16, indices->UseStorage(),
        uint64_t(indices->GetStorage().offset), args->UseStorage(),
        uint64_t(args->GetStorage().offset) + args->GetDataStartOffset() + argsOffset);
}
