#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include "platform/metal/MtlDevice.h"

namespace metalglobals_detail
{
mtl::Device* g_Device = nullptr;
std::atomic<int32_t> g_FrameCounter{1};
std::atomic<int32_t> g_LastCompletedFrame{0};
const mtl::Class* g_Classes[kMetalClassCount] = {};
const char* const kClassNames[kMetalClassCount] = {
    "MTLDepthStencilDescriptor",
    "MTLStencilDescriptor",
    "MTLRenderPipelineDescriptor",
    "MTLComputePipelineDescriptor",
    "MTLRenderPipelineColorAttachmentDescriptor",
    "MTLRenderPassDescriptor",
    "MTLRenderPassAttachmentDescriptor",
    "MTLRenderPassColorAttachmentDescriptor",
    "MTLRenderPassDepthAttachmentDescriptor",
    "MTLRenderPassStencilAttachmentDescriptor",
    "MTLSamplerDescriptor",
    "MTLVertexDescriptor",
    "MTLVertexAttributeDescriptor",
    "MTLVertexBufferLayoutDescriptor",
    "MTLTextureDescriptor",
    "MTLCompileOptions",
};
} // namespace metalglobals_detail

mtl::Device* GetMetalDeviceObject()
{
    return metalglobals_detail::g_Device;
}

void SetMetalDeviceObject(mtl::Device* device)
{
    mtl::Assign(metalglobals_detail::g_Device, device);
}

int32_t GetMetalFrameCounter()
{
    return metalglobals_detail::g_FrameCounter.load(std::memory_order_acquire);
}

int32_t AdvanceMetalFrameCounter()
{
    return metalglobals_detail::g_FrameCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
}

int32_t GetMetalLastCompletedFrame()
{
    return metalglobals_detail::g_LastCompletedFrame.load(std::memory_order_acquire);
}

void SetMetalLastCompletedFrame(int32_t frame)
{
    metalglobals_detail::g_LastCompletedFrame.store(frame, std::memory_order_release);
}

void ResetMetalFrameCountersForTests()
{
    metalglobals_detail::g_FrameCounter.store(1);
    metalglobals_detail::g_LastCompletedFrame.store(0);
}

void ResolveMetalClasses()
{
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    mtl::Bundle* bundle = platform.getMetalBundle ? static_cast<mtl::Bundle*>(platform.getMetalBundle()) : nullptr;
    for (int i = 0; i < kMetalClassCount; ++i)
        metalglobals_detail::g_Classes[i] =
            bundle != nullptr ? bundle->classNamed(metalglobals_detail::kClassNames[i]) : nullptr;
}

const mtl::Class* GetMetalClass(MetalClassIndex index)
{
    return index >= 0 && index < kMetalClassCount ? metalglobals_detail::g_Classes[index] : nullptr;
}

mtl::Object* NewMetalInstance(MetalClassIndex index)
{
    const mtl::Class* c = GetMetalClass(index);
    return c != nullptr ? c->newInstance() : nullptr;
}

MetalRetiredChunks& GetMetalRetiredChunks()
{
    static MetalRetiredChunks list;
    return list;
}
