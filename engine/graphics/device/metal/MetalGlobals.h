#pragma once
// Process-wide state of the Metal back end (there is one Metal device): the MTLDevice, the
// frame counter and the last completed frame, the descriptor classes resolved by name, and
// the list of retired scratch chunks.
#include <atomic>
#include <cstdint>

namespace mtl
{
class Device;
class Class;
class Object;
} // namespace mtl
struct MetalScratchChunk;

// The MTLDevice taken from the platform layer (retained); null when none.
mtl::Device* GetMetalDeviceObject();
// Retains `device`, releases the one held before.
void SetMetalDeviceObject(mtl::Device* device);

// Frame counter (starts at 1, advanced atomically at each frame start) and the last frame a
// completed command buffer carried (written by completion handlers on the GPU's thread).
// Storage used at frame f is free of GPU use when f < last completed frame.
int32_t GetMetalFrameCounter();
int32_t AdvanceMetalFrameCounter(); // returns the new value
int32_t GetMetalLastCompletedFrame();
void SetMetalLastCompletedFrame(int32_t frame);
// Tests: counter 1, last completed 0.
void ResetMetalFrameCountersForTests();

// The Metal descriptor classes, in the order they are resolved.
enum MetalClassIndex
{
    kMetalClassDepthStencilDescriptor,
    kMetalClassStencilDescriptor,
    kMetalClassRenderPipelineDescriptor,
    kMetalClassComputePipelineDescriptor,
    kMetalClassRenderPipelineColorAttachmentDescriptor,
    kMetalClassRenderPassDescriptor,
    kMetalClassRenderPassAttachmentDescriptor,
    kMetalClassRenderPassColorAttachmentDescriptor,
    kMetalClassRenderPassDepthAttachmentDescriptor,
    kMetalClassRenderPassStencilAttachmentDescriptor,
    kMetalClassSamplerDescriptor,
    kMetalClassVertexDescriptor,
    kMetalClassVertexAttributeDescriptor,
    kMetalClassVertexBufferLayoutDescriptor,
    kMetalClassTextureDescriptor,
    kMetalClassCompileOptions,
    kMetalClassCount
};
// Looks every class up with classNamed: on the bundle the platform layer loaded
// (GfxPlatformFunctions::getMetalBundle); classes stay null without a bundle.
void ResolveMetalClasses();
const mtl::Class* GetMetalClass(MetalClassIndex index);
// A new instance (one reference) of a resolved class; null when the class is missing.
mtl::Object* NewMetalInstance(MetalClassIndex index);

// Chunks that were current in a destroyed scratch buffer while the GPU might still use them.
struct MetalRetiredChunks;
MetalRetiredChunks& GetMetalRetiredChunks();
