// Compute shaders come from assets and bundles: one selector byte (bits 0-1: binary,
// byte-swapped binary or type-tree form; bits 2-3: the renderer of the device, Metal, OpenGL ES
// or none), then the shader's stored bytes. After the read the kernels are created and every
// stored parameter name is set with more bytes than any parameter takes, so stored offsets,
// sizes, counts and bind points all reach their users.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace computeshaderfuzz
{
// Valid program handles for any code, so kernels reach their binding and dispatch steps.
class FuzzDevice : public RecordingGfxDevice
{
public:
    explicit FuzzDevice(int32_t renderer) : RecordingGfxDevice(renderer) { SetRecording(false); }
    ComputeProgramHandle CreateComputeProgram(const uint8_t*, size_t size) override
    {
        ComputeProgramHandle h;
        if (size != 0)
            h.object = reinterpret_cast<void*>(uintptr_t(0x1000));
        return h;
    }
    void DestroyComputeProgram(ComputeProgramHandle& h) override { h.object = nullptr; }
};

bool QuietComputeFuzz(int, const char*, va_list)
{
    return false;
}

int32_t g_Renderer = kGfxRendererMetal;

void UseDevice(int32_t renderer)
{
    if (GetGfxDevice() != nullptr && GetGfxDevice()->GetRenderer() == renderer)
        return;
    DestroyGfxDevice();
    if (renderer == kGfxRendererNone)
        return;
    g_Renderer = renderer;
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return 2; };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(FuzzDevice, kMemGfxDevice)(g_Renderer); });
    InitializeGfxDevice(0);
    GetGraphicsCaps().shaderCaps |= kShaderCapsCompute;
    GetGraphicsCaps().glLevel = 4;
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(QuietComputeFuzz);
    InitializeObjectModelRuntime();
    RegisterComputeShaderClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    RegisterBasicTypeConversions();
    InstallNamedObjectTransfers();
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}
} // namespace computeshaderfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = computeshaderfuzz;
    f::InitializeOnce();
    if (size == 0)
        return 0;
    const int form = data[0] & 3;
    const int32_t renderers[4] = {kGfxRendererMetal, kGfxRendererGLES3, kGfxRendererNone, kGfxRendererMetal};
    f::UseDevice(renderers[(data[0] >> 2) & 3]);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    ComputeShader* shader =
        static_cast<ComputeShader*>(Object::Produce(&TypeStorage::ComputeShader, 0, kMemBaseObject, kCreateObjectDefault));
    shader->Reset();
    if (form == 2)
        f::ReadWithTree(*shader, bytes);
    else
        ReadObjectFromBuffer(*shader, bytes, form == 1 ? uint32_t(kSwapEndianess) : 0u);
    shader->PostLoad(0);

    // Every stored name, set with more bytes than a parameter can take, and each kernel bound
    // and dispatched.
    static uint8_t s_Payload[4096];
    dynamic_array<int32_t> names(kMemTempAlloc);
    for (const ComputeShaderVariant& v : shader->GetVariants())
    {
        for (const ComputeShaderCB& cb : v.constantBuffers)
            for (const ComputeShaderParam& p : cb.params)
                names.push_back(p.name);
        for (const ComputeShaderKernel& k : v.kernels)
        {
            for (const ComputeShaderResource& r : k.textures)
                names.push_back(r.name);
            for (const ComputeShaderResource& r : k.outBuffers)
                names.push_back(r.name);
        }
    }
    for (int32_t name : names)
        shader->SetValueParam(name, int32_t(sizeof(s_Payload)), s_Payload);
    for (int32_t k = -1; k <= shader->GetKernelCount(); ++k)
    {
        for (int32_t name : names)
        {
            shader->SetTextureParam(k, name, 11, 2);
            shader->SetBufferParam(k, name, 3);
        }
        shader->DispatchComputeShader(k, 1, 1, 1);
        shader->DispatchComputeShaderIndirect(k, 3, 0);
    }
    DestroyObjectImmediate(shader, true);
    return 0;
}
