#pragma once
// ComputeShader (class 72): the asset of compiled compute kernels for several graphics back
// ends. After load it picks the variant that fits the running device, creates one device
// compute program per kernel, keeps CPU copies of the constant buffers and the per-kernel
// bindings of values, textures and buffers, and dispatches. Main thread or the thread that
// executes command buffers; no locking.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/compute/ComputeShaderData.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/object/NamedObject.h"

class ComputeBuffer;
struct ComputeKernelDescription;

// The runtime bindings of one kernel. Each resource kind holds at most 16 entries.
struct ComputeKernelState
{
    static const int kMaxEntries = 16;
    ComputeProgramHandle program;
    int32_t name = -1;
    int32_t cbBindPoints[kMaxEntries];

    int32_t textureCount = 0;
    int32_t textureNames[kMaxEntries];
    int32_t textureBindPoints[kMaxEntries];
    TextureID textureIDs[kMaxEntries];
    int32_t textureDimensions[kMaxEntries];

    int32_t samplerCount = 0;
    uint32_t samplers[kMaxEntries]; // bind point low 16 bits, sampler high 16 bits

    int32_t inBufferCount = 0;
    int32_t inBufferNames[kMaxEntries];
    int32_t inBufferBindPoints[kMaxEntries];
    ComputeBufferCounter inBufferCounters[kMaxEntries];
    ComputeBufferID inBuffers[kMaxEntries];

    int32_t outCount = 0;
    int32_t outNames[kMaxEntries];
    uint32_t outBindPoints[kMaxEntries]; // bit 31: a texture is bound there
    ComputeBufferCounter outCounters[kMaxEntries];
    ComputeBufferID outBuffers[kMaxEntries];
    TextureID outTextureIDs[kMaxEntries];
    int32_t outTextureDimensions[kMaxEntries];

    // What the device reports when it resolves the kernel's resources, and the kernel's own
    // plain parameters (the OpenGL ES device's uniform list).
    ComputeKernelDescription* resolve = nullptr;
    void* uniforms = nullptr;
};

class ComputeShader : public NamedObject
{
public:
    static const int kMaxConstantBuffers = 16;
    // The largest constant buffer any device binds (64 KB).
    static const int32_t kMaxConstantBufferSize = 65536;
    static const int32_t kRunningDeviceRenderer = 23;

    explicit ComputeShader(MemLabelId label);
    ~ComputeShader() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Renderer 23 is the running device (with a fallback inside the OpenGL level family).
    // Appends and returns an empty variant when nothing fits.
    ComputeShaderVariant& GetCompatibleVariant(int32_t renderer, int32_t level);
    void CreateKernels();
    void DestroyRuntimeData();

    bool SetValueParam(int32_t name, int32_t byteCount, const void* data);
    bool SetTextureParam(int32_t kernel, int32_t name, TextureID textureID, int32_t dimension);
    bool SetBufferParam(int32_t kernel, int32_t name, ComputeBufferID buffer);
    bool DispatchComputeShader(int32_t kernel, int32_t x, int32_t y, int32_t z);
    bool DispatchComputeShaderIndirect(int32_t kernel, ComputeBufferID argsBuffer, uint32_t argsOffset);
    // The index of the kernel with that name, or -1.
    int32_t FindKernel(int32_t name) const;

    dynamic_array<ComputeShaderVariant>& GetVariants() { return m_Variants; }
    int32_t GetKernelCount() const { return m_KernelCount; }
    const ComputeKernelState* GetKernelState(int32_t kernel) const;
    int32_t GetConstantBufferCount() const { return m_CBCount; }
    const uint8_t* GetConstantBufferData() const { return m_CBData; }
    int32_t GetConstantBufferOffset(int32_t i) const { return m_CBOffsets[i]; }
    uint32_t GetDirtyMask() const { return m_DirtyMask; }

private:
    bool PrepareDispatch(int32_t kernel);
    void FreeKernelStates();

    dynamic_array<ComputeShaderVariant> m_Variants;
    ComputeKernelState* m_Kernels = nullptr;
    int32_t m_KernelCount = 0;
    uint8_t* m_CBData = nullptr;
    int32_t m_CBDataSize = 0;
    uint32_t m_DirtyMask = 0;
    int32_t m_CBCount = 0;
    int32_t m_CBOffsets[kMaxConstantBuffers] = {};
    uint32_t m_CBSizes[kMaxConstantBuffers] = {};
    ComputeBufferID m_CBHandles[kMaxConstantBuffers] = {};
    // The OpenGL ES device's list of constant buffers it found while resolving.
    void* m_DeviceConstantBuffers = nullptr;
};

// Registers class 72 (start-up; tests may call it again).
void RegisterComputeShaderClass();
