#include "platform/metal/MtlStates.h"
#include <cctype>
#include <cstring>
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlPixelFormat.h"

namespace mtl
{
DepthStencilDescriptor::DepthStencilDescriptor() : m_Front(new StencilDescriptor()), m_Back(new StencilDescriptor()) {}

DepthStencilDescriptor::~DepthStencilDescriptor()
{
    m_Front->release();
    m_Back->release();
}

Library::~Library() = default;

Function* Library::newFunctionWithName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (size_t i = 0; i < m_Names.size(); ++i)
        if (m_Names[i] == name)
            return new Function(m_Names[i], m_Types[i]);
    return nullptr;
}

VertexDescriptor::VertexDescriptor()
{
    for (auto& a : m_Attributes)
        a = new VertexAttributeDescriptor();
    for (auto& l : m_Layouts)
        l = new VertexBufferLayoutDescriptor();
}

VertexDescriptor::~VertexDescriptor()
{
    for (auto* a : m_Attributes)
        a->release();
    for (auto* l : m_Layouts)
        l->release();
}

RenderPipelineDescriptor::RenderPipelineDescriptor()
{
    for (auto& c : m_Colors)
        c = new RenderPipelineColorAttachmentDescriptor();
}

RenderPipelineDescriptor::~RenderPipelineDescriptor()
{
    for (auto* c : m_Colors)
        c->release();
    Release(m_Vertex);
    Release(m_Fragment);
    Release(m_VertexDescriptor);
}

namespace mtlstates_detail
{
bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Finds "<qualifier> <type> <name>(" at the top of the source: the qualifier as a whole word,
// then words (the return type, possibly templated) up to the name before '('.
void ScanFunctions(const std::string& src, std::vector<std::string>& names, std::vector<FunctionType>& types)
{
    static const struct
    {
        const char* word;
        FunctionType type;
    } kQualifiers[] = {{"vertex", FunctionTypeVertex}, {"fragment", FunctionTypeFragment}, {"kernel", FunctionTypeKernel}};
    for (const auto& q : kQualifiers)
    {
        const size_t len = std::strlen(q.word);
        for (size_t pos = src.find(q.word); pos != std::string::npos; pos = src.find(q.word, pos + len))
        {
            if ((pos > 0 && IsIdentChar(src[pos - 1])) || (pos + len < src.size() && IsIdentChar(src[pos + len])))
                continue;
            const size_t paren = src.find('(', pos + len);
            const size_t stop = src.find_first_of(";{}", pos + len);
            if (paren == std::string::npos || (stop != std::string::npos && stop < paren))
                continue;
            size_t end = paren;
            while (end > pos + len && std::isspace(static_cast<unsigned char>(src[end - 1])))
                --end;
            size_t begin = end;
            while (begin > pos + len && IsIdentChar(src[begin - 1]))
                --begin;
            // A return type must stand between the qualifier and the name.
            const std::string between = src.substr(pos + len, begin - pos - len);
            bool hasType = false;
            for (char c : between)
                hasType |= IsIdentChar(c);
            if (begin == end || !hasType)
                continue;
            names.push_back(src.substr(begin, end - begin));
            types.push_back(q.type);
        }
    }
}

void SetError(Error** out, const char* description, const std::string& reason)
{
    if (out != nullptr)
        *out = Autorelease(new Error(description, reason));
}
} // namespace mtlstates_detail

DepthStencilState* Device::newDepthStencilStateWithDescriptor(const DepthStencilDescriptor* d)
{
    if (d == nullptr)
        return nullptr;
    DepthStencilState* s = new DepthStencilState();
    s->depthCompareFunction = d->depthCompareFunction;
    s->depthWriteEnabled = d->depthWriteEnabled;
    auto copy = [](const StencilDescriptor* from) {
        return StencilValues{from->stencilCompareFunction, from->stencilFailureOperation, from->depthFailureOperation,
                             from->depthStencilPassOperation, from->readMask, from->writeMask};
    };
    s->front = copy(d->frontFaceStencil());
    s->back = copy(d->backFaceStencil());
    if (d->hasLabel())
        s->setLabel(d->label().c_str());
    return s;
}

Library* Device::newLibraryWithSource(const char* source, const CompileOptions*, Error** error)
{
    if (error != nullptr)
        *error = nullptr;
    std::vector<std::string> names;
    std::vector<FunctionType> types;
    if (source != nullptr)
        mtlstates_detail::ScanFunctions(source, names, types);
    if (names.empty())
    {
        mtlstates_detail::SetError(error, "Compilation failed",
                                   "program_source: error: no vertex, fragment or kernel function");
        return nullptr;
    }
    Library* library = new Library();
    library->m_Names = std::move(names);
    library->m_Types = std::move(types);
    // A "#warning" line compiles, with the warning reported through the error object.
    const char* warning = source != nullptr ? std::strstr(source, "#warning") : nullptr;
    if (warning != nullptr)
    {
        const char* stop = std::strchr(warning, '\n');
        mtlstates_detail::SetError(error, "Compilation succeeded with warnings",
                                   std::string(warning, stop != nullptr ? size_t(stop - warning) : std::strlen(warning)));
    }
    return library;
}

RenderPipelineState* Device::newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor* d, Error** error)
{
    if (error != nullptr)
        *error = nullptr;
    if (d == nullptr)
        return nullptr;
    if (d->vertexFunction() == nullptr || d->vertexFunction()->functionType() != FunctionTypeVertex)
    {
        mtlstates_detail::SetError(error, "Render pipeline creation failed", "vertex function is missing or not a vertex function");
        return nullptr;
    }
    if (d->fragmentFunction() != nullptr && d->fragmentFunction()->functionType() != FunctionTypeFragment)
    {
        mtlstates_detail::SetError(error, "Render pipeline creation failed", "fragment function is not a fragment function");
        return nullptr;
    }
    RenderPipelineState* s = new RenderPipelineState();
    s->m_Descriptor = Retain(const_cast<RenderPipelineDescriptor*>(d));
    for (uint32_t i = 0; i < RenderPipelineDescriptor::kMaxColorAttachments; ++i)
    {
        const RenderPipelineColorAttachmentDescriptor* c = d->colorAttachment(i);
        const bool depthOrStencil = IsDepthPixelFormat(c->pixelFormat) || IsStencilPixelFormat(c->pixelFormat);
        if (c->pixelFormat != PixelFormatInvalid && (!IsKnownPixelFormat(c->pixelFormat) || depthOrStencil ||
                                                     IsCompressedPixelFormat(c->pixelFormat)))
        {
            s->release();
            mtlstates_detail::SetError(error, "Render pipeline creation failed",
                                       "color attachment " + std::to_string(i) + " has a pixel format that is not renderable");
            return nullptr;
        }
        s->colorPixelFormats[i] = c->pixelFormat;
    }
    if ((d->depthAttachmentPixelFormat != 0 && !IsDepthPixelFormat(d->depthAttachmentPixelFormat)) ||
        (d->stencilAttachmentPixelFormat != 0 && !IsStencilPixelFormat(d->stencilAttachmentPixelFormat)))
    {
        s->release();
        mtlstates_detail::SetError(error, "Render pipeline creation failed", "depth or stencil pixel format is invalid");
        return nullptr;
    }
    s->depthPixelFormat = d->depthAttachmentPixelFormat;
    s->stencilPixelFormat = d->stencilAttachmentPixelFormat;
    s->sampleCount = d->sampleCount;
    if (d->hasLabel())
        s->setLabel(d->label().c_str());
    return s;
}

ComputePipelineState* Device::newComputePipelineStateWithFunction(const Function* f, Error** error)
{
    if (error != nullptr)
        *error = nullptr;
    if (f == nullptr || f->functionType() != FunctionTypeKernel)
    {
        mtlstates_detail::SetError(error, "Compute pipeline creation failed", "function is missing or not a kernel");
        return nullptr;
    }
    ComputePipelineState* s = new ComputePipelineState();
    s->maxTotalThreadsPerThreadgroup = m_Profile.maxThreadsPerThreadgroup;
    return s;
}

ComputePipelineState* Device::newComputePipelineStateWithDescriptor(const ComputePipelineDescriptor* d, Error** error)
{
    return newComputePipelineStateWithFunction(d != nullptr ? d->computeFunction() : nullptr, error);
}

void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineState* s)
{
    Record("setRenderPipelineState:", {}, {s});
    if (s == nullptr)
        return;
    // The pipeline's formats and sample count must match the pass's attachments.
    const RenderPassDescriptor& d = *m_Descriptor;
    for (uint32_t i = 0; i < RenderPassDescriptor::kMaxColorAttachments; ++i)
    {
        const Texture* t = d.colorAttachment(i)->texture();
        const PixelFormat expected = t != nullptr ? t->pixelFormat() : PixelFormatInvalid;
        if (expected != s->colorPixelFormats[i])
            m_ValidationErrors.push_back("color attachment " + std::to_string(i) + " pixel format mismatch");
        if (t != nullptr && t->sampleCount() != s->sampleCount)
            m_ValidationErrors.push_back("color attachment " + std::to_string(i) + " sample count mismatch");
    }
    const Texture* depth = d.depthAttachment()->texture();
    if ((depth != nullptr ? depth->pixelFormat() : PixelFormatInvalid) != s->depthPixelFormat)
        m_ValidationErrors.push_back("depth attachment pixel format mismatch");
    const Texture* stencil = d.stencilAttachment()->texture();
    if ((stencil != nullptr ? stencil->pixelFormat() : PixelFormatInvalid) != s->stencilPixelFormat)
        m_ValidationErrors.push_back("stencil attachment pixel format mismatch");
}

void RenderCommandEncoder::setDepthStencilState(const DepthStencilState* s)
{
    Record("setDepthStencilState:", {}, {s});
}

void ComputeCommandEncoder::setComputePipelineState(const ComputePipelineState* s)
{
    Record("setComputePipelineState:", {}, {s});
}
} // namespace mtl
