#pragma once
// Display lists: a recorded stretch of the device client's command stream that plays again
// and again, each time with the then-current shader property values patched into it.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/player/services/ThreadSharedObject.h"

class GfxDeviceClient;
class ShaderPropertySheet;
struct GfxDeviceState;
struct GpuProgramPatchLists;

// One place in the recorded data that takes a property value at call time.
struct GfxDisplayListPatch
{
    uint64_t offset;       // byte offset in the recorded data
    int32_t name;          // property name id, or a built-in (top two bits: 1 vector, 2 matrix, 3 texture)
    int32_t cachedOffset;  // value offset in the sheet when known at recording time; negative: look the name up
    int32_t textureParamA; // texture patches: the binding's unit
    int16_t textureParamB; // texture patches: the binding's sampler
    uint16_t cachedArraySize;
    uint16_t elementCount; // elements the recorded command expects
};

enum GfxDisplayListPatchKind : int32_t
{
    kDisplayListPatchFloat = 0,
    kDisplayListPatchVector = 1,
    kDisplayListPatchMatrix = 2,
    kDisplayListPatchTexture = 3,
    kDisplayListPatchBuffer = 4,
    kDisplayListPatchKindCount = 5,
};

// Bytes per element of each kind: float, vector, matrix, texture binding, buffer.
extern const uint32_t kDisplayListPatchElementSize[kDisplayListPatchKindCount];

// The five patch arrays with their element totals (textures and buffers: one per patch).
struct GfxDisplayListPatches
{
    GfxDisplayListPatches();
    dynamic_array<GfxDisplayListPatch> patches[kDisplayListPatchKindCount];
    int32_t totals[kDisplayListPatchKindCount];
    void Clear();
    // Bytes the patch values of one kind take in a call's stream.
    uint32_t GetBlockSize(int kind) const;
    // The parameter writer's patches of one stage blob that starts at `base` in the recorded data.
    void AppendProgramPatches(const GpuProgramPatchLists& stagePatches, uint64_t base);
};

// Resolves one patch into `out` (element size x element count bytes): built-ins from the
// device state, else the sheet's value at the cached offset or found by name; elements not
// found are zeros (identity for matrices, a null binding for textures, 0 for buffers).
void ResolveDisplayListPatch(const GfxDisplayListPatch& patch, int kind, const GfxDeviceState& builtins,
                             const ShaderPropertySheet* sheet, uint8_t* out);

class GfxDisplayList : public playerservices::ThreadSharedObject<GfxDisplayList>
{
public:
    explicit GfxDisplayList(MemLabelId label) : ThreadSharedObject<GfxDisplayList>(label) {}
    virtual ~GfxDisplayList() {}
    virtual void Call(const ShaderPropertySheet* sheet) = 0;
};

struct GfxRecordingContext;

class ThreadedDisplayList : public GfxDisplayList
{
public:
    // Takes the recorded bytes and patches of `context`; the lists the recording called stay
    // referenced by this list until it dies.
    ThreadedDisplayList(GfxDeviceClient& recorder, const void* data, uint32_t size, GfxRecordingContext& context);
    ~ThreadedDisplayList() override;

    void Call(const ShaderPropertySheet* sheet) override;

    const uint8_t* GetData() const { return m_Data.data(); }
    uint32_t GetSize() const { return uint32_t(m_Data.size()); }
    const GfxDisplayListPatches& GetPatches() const { return m_Patches; }
    bool HasEndState() const { return m_ShadersSet != 0; }
    const uint8_t* GetEndStageActive() const { return m_StageActive; }
    uint32_t GetStencilRefWhenDisabled() const { return m_StencilRef; }

    // Writes every patch's value straight into the recorded data (the unthreaded call).
    void PatchInPlace(const GfxDeviceState& builtins, const ShaderPropertySheet* sheet);
    // Copies one kind's block of patch values (as a call wrote them) into the recorded data;
    // a null block (the stream could not give it) leaves the data as it is.
    void ApplyPatchBlock(int kind, const uint8_t* block);

private:
    GfxDeviceClient* m_Recorder;
    dynamic_array<uint8_t> m_Data;
    GfxDisplayListPatches m_Patches;
    dynamic_array<ThreadedDisplayList*> m_CalledLists;
    uint8_t m_ShadersSet;
    uint8_t m_StageActive[6];
    uint32_t m_StencilRef;
};
