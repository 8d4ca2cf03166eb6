#pragma once
// Depth-stencil and pipeline states made from descriptors, libraries made from source, and
// the errors the platform reports for them. States are checked as the platform documents:
// a pipeline against its functions and formats when it is made, and against the render pass
// when an encoder binds it (a mismatch is a validation error the encoder records).
#include <cstdint>
#include <string>
#include <vector>
#include "platform/metal/MtlObject.h"
#include "platform/metal/MtlTypes.h"

namespace mtl
{
class Error : public Object
{
public:
    Error(const std::string& description, const std::string& failureReason)
        : m_Description(description), m_FailureReason(failureReason)
    {
    }
    const std::string& localizedDescription() const { return m_Description; }
    const std::string& localizedFailureReason() const { return m_FailureReason; }

private:
    std::string m_Description;
    std::string m_FailureReason;
};

enum CompareFunction : uint32_t
{
    CompareFunctionNever = 0,
    CompareFunctionLess = 1,
    CompareFunctionEqual = 2,
    CompareFunctionLessEqual = 3,
    CompareFunctionGreater = 4,
    CompareFunctionNotEqual = 5,
    CompareFunctionGreaterEqual = 6,
    CompareFunctionAlways = 7,
};

class StencilDescriptor : public Object
{
public:
    CompareFunction stencilCompareFunction = CompareFunctionAlways;
    uint32_t stencilFailureOperation = 0; // Keep
    uint32_t depthFailureOperation = 0;
    uint32_t depthStencilPassOperation = 0;
    uint32_t readMask = 0xFF;
    uint32_t writeMask = 0xFF;
};

class DepthStencilDescriptor : public Object
{
public:
    DepthStencilDescriptor();
    ~DepthStencilDescriptor() override;
    CompareFunction depthCompareFunction = CompareFunctionAlways;
    bool depthWriteEnabled = false;
    StencilDescriptor* frontFaceStencil() const { return m_Front; }
    StencilDescriptor* backFaceStencil() const { return m_Back; }

private:
    StencilDescriptor* m_Front;
    StencilDescriptor* m_Back;
};

struct StencilValues
{
    CompareFunction compare;
    uint32_t stencilFail, depthFail, pass, readMask, writeMask;
};

class DepthStencilState : public Object
{
public:
    CompareFunction depthCompareFunction = CompareFunctionAlways;
    bool depthWriteEnabled = false;
    StencilValues front{}, back{};
};

enum FunctionType : uint32_t
{
    FunctionTypeVertex = 1,
    FunctionTypeFragment = 2,
    FunctionTypeKernel = 3,
};

class Function : public Object
{
public:
    Function(const std::string& name, FunctionType type) : m_Name(name), m_Type(type) {}
    const std::string& name() const { return m_Name; }
    FunctionType functionType() const { return m_Type; }

private:
    std::string m_Name;
    FunctionType m_Type;
};

class CompileOptions : public Object
{
public:
    bool fastMathEnabled = true;
    uint32_t languageVersion = 0;
};

class Library : public Object
{
public:
    ~Library() override;
    const std::vector<std::string>& functionNames() const { return m_Names; }
    // One reference for the caller; null when the library has no function of that name.
    Function* newFunctionWithName(const char* name) const;

private:
    friend class Device;
    Library() = default;
    std::vector<std::string> m_Names;
    std::vector<FunctionType> m_Types;
};

class VertexAttributeDescriptor : public Object
{
public:
    uint32_t format = 0; // invalid
    uint64_t offset = 0;
    uint64_t bufferIndex = 0;
};
class VertexBufferLayoutDescriptor : public Object
{
public:
    uint64_t stride = 0;
    uint32_t stepFunction = 1; // per vertex
    uint64_t stepRate = 1;
};
class VertexDescriptor : public Object
{
public:
    enum
    {
        kMaxAttributes = 31,
        kMaxLayouts = 31
    };
    VertexDescriptor();
    ~VertexDescriptor() override;
    VertexAttributeDescriptor* attribute(uint32_t i) const { return i < kMaxAttributes ? m_Attributes[i] : nullptr; }
    VertexBufferLayoutDescriptor* layout(uint32_t i) const { return i < kMaxLayouts ? m_Layouts[i] : nullptr; }

private:
    VertexAttributeDescriptor* m_Attributes[kMaxAttributes];
    VertexBufferLayoutDescriptor* m_Layouts[kMaxLayouts];
};

class RenderPipelineColorAttachmentDescriptor : public Object
{
public:
    PixelFormat pixelFormat = PixelFormatInvalid;
    bool blendingEnabled = false;
    uint32_t sourceRGBBlendFactor = 1, destinationRGBBlendFactor = 0;
    uint32_t sourceAlphaBlendFactor = 1, destinationAlphaBlendFactor = 0;
    uint32_t rgbBlendOperation = 0, alphaBlendOperation = 0;
    uint32_t writeMask = 0xF;
};

class RenderPipelineDescriptor : public Object
{
public:
    enum
    {
        kMaxColorAttachments = 8
    };
    RenderPipelineDescriptor();
    ~RenderPipelineDescriptor() override;
    Function* vertexFunction() const { return m_Vertex; }
    void setVertexFunction(Function* f) { Assign(m_Vertex, f); }
    Function* fragmentFunction() const { return m_Fragment; }
    void setFragmentFunction(Function* f) { Assign(m_Fragment, f); }
    VertexDescriptor* vertexDescriptor() const { return m_VertexDescriptor; }
    void setVertexDescriptor(VertexDescriptor* d) { Assign(m_VertexDescriptor, d); }
    RenderPipelineColorAttachmentDescriptor* colorAttachment(uint32_t i) const
    {
        return i < kMaxColorAttachments ? m_Colors[i] : nullptr;
    }
    PixelFormat depthAttachmentPixelFormat = PixelFormatInvalid;
    PixelFormat stencilAttachmentPixelFormat = PixelFormatInvalid;
    uint64_t sampleCount = 1;
    bool alphaToCoverageEnabled = false;

private:
    Function* m_Vertex = nullptr;
    Function* m_Fragment = nullptr;
    VertexDescriptor* m_VertexDescriptor = nullptr;
    RenderPipelineColorAttachmentDescriptor* m_Colors[kMaxColorAttachments];
};

class RenderPipelineState : public Object
{
public:
    ~RenderPipelineState() override { Release(m_Descriptor); }
    // The descriptor the state was made from (kept for inspection; do not change it).
    const RenderPipelineDescriptor* descriptor() const { return m_Descriptor; }
    PixelFormat colorPixelFormats[RenderPipelineDescriptor::kMaxColorAttachments] = {};
    PixelFormat depthPixelFormat = PixelFormatInvalid;
    PixelFormat stencilPixelFormat = PixelFormatInvalid;
    uint64_t sampleCount = 1;

private:
    friend class Device;
    RenderPipelineDescriptor* m_Descriptor = nullptr;
};

class ComputePipelineDescriptor : public Object
{
public:
    ~ComputePipelineDescriptor() override { Release(m_Function); }
    Function* computeFunction() const { return m_Function; }
    void setComputeFunction(Function* f) { Assign(m_Function, f); }

private:
    Function* m_Function = nullptr;
};

class ComputePipelineState : public Object
{
public:
    uint64_t maxTotalThreadsPerThreadgroup = 0;
    uint64_t threadExecutionWidth = 32;
};
} // namespace mtl
