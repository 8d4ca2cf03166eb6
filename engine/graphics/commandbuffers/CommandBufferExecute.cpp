// RenderingCommandBuffer::Execute: set-up, the walk over the command stream and the restore
// of the device state commands may change. Every record's length is checked against the
// stream before it is read; script-given indices and counts are checked before use.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/commandbuffers/CommandBufferFormat.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/compute/ComputeBuffer.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/GraphicsHelper.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/Object.h"

int32_t GetRenderCommandRecordSize(int32_t id)
{
    static const int32_t kSizes[kRenderCommandCount] = {
        12, 80, 88, 88, 16, 24, -1, 24, 16, 28, 24, 24, 124, 16, 68, 48, 28, 56,
        4,  8,  20, 68, 16, 8,  -1, -1, -1, 8,  132, 8, 16, 16, 8,  8,  24, 48};
    return id >= 0 && id < kRenderCommandCount ? kSizes[id] : -1;
}

struct CommandBufferExecutor
{
    RenderingCommandBuffer& buffer;
    GlobalShaderState& state;
    GfxDevice& device;
    const uint8_t* data;
    size_t size;
    bool targetChanged = false;
    // The last target a command chose no longer exists (an object since destroyed, a temporary
    // given back): clears and draws meant for it are skipped (not sent to the target bound
    // before, often the screen) until another target is chosen.
    bool targetGone = false;
    RenderTexture* shadowTexture = nullptr;
    int32_t shadowPreviousFilter = 0;
    // The draw nodes reserved on the render loop's queue: draw commands take them in order.
    RenderNodeQueue* queue = nullptr;
    uint32_t drawNode = 0;
    uint32_t drawNodeEnd = 0;

    // The next reserved node, cleared, or null when no queue was given or the recorded node
    // count ran out (the draw then uses a node of its own). The index advances either way.
    RenderNode* TakeNode(uint32_t& index)
    {
        index = drawNode++;
        if (queue == nullptr || index >= drawNodeEnd)
            return nullptr;
        RenderNode* node = &queue->GetNode(index);
        std::memset(static_cast<void*>(node), 0, sizeof(RenderNode));
        return node;
    }

    template <typename T>
    T At(size_t offset) const
    {
        T v;
        std::memcpy(&v, data + offset, sizeof(T));
        return v;
    }
    CommandTextureRef Ref(size_t offset) const
    {
        return CommandTextureRef{At<int32_t>(offset + 4), At<int32_t>(offset + 8), At<int32_t>(offset)};
    }
    static bool IsDestroyed(int32_t instanceID) { return instanceID != 0 && PPtrDereference(instanceID) == nullptr; }
    // A ref of no built-in kind and no temporary's name: the object alone.
    static bool NamesOnlyAnObject(const CommandTextureRef& ref)
    {
        return (ref.type <= 0 || ref.type >= kBuiltinRenderTextureCount) && ref.nameID == -1;
    }
    // After a failed resolution: whether the ref named a target that no longer exists (an object
    // since destroyed, or a temporary's name not taken or given back), as opposed to a built-in
    // kind this camera lacks.
    static bool NamesAMissingTarget(const CommandTextureRef& ref)
    {
        const bool builtin = ref.type > 0 && ref.type < kBuiltinRenderTextureCount;
        return !builtin && (ref.nameID != -1 || IsDestroyed(ref.instanceID));
    }
    // Whether a command names an object that no longer exists; says so once per buffer and
    // command (a game destroying a target it still names would otherwise log every frame).
    bool Gone(int32_t instanceID, const char* command) const
    {
        if (!IsDestroyed(instanceID))
            return false;
        LogOnce(Format("CommandBuffer %s: %s names a destroyed object; skipped", buffer.GetName(), command).c_str(),
                kLogModeWarning, 0);
        return true;
    }
    template <typename T>
    static T* ObjectOf(int32_t instanceID)
    {
        if (instanceID == 0)
            return nullptr;
        Object* o = PPtrDereference(instanceID);
        return o != nullptr && o->IsDerivedFrom(T::GetTypeStatic()) ? static_cast<T*>(o) : nullptr;
    }
    // Name first: the object, replaced by the resolved texture unless the ref names no
    // temporary (type outside 1..19 with nameID -1). False when the resolution failed or the
    // object alone is named and was destroyed.
    bool ResolveNameFirst(const CommandTextureRef& ref, const char* command, Texture*& out)
    {
        out = ObjectOf<Texture>(ref.instanceID);
        if (NamesOnlyAnObject(ref))
            return !Gone(ref.instanceID, command);
        RenderTexture* resolved = nullptr;
        if (!buffer.ResolveTexture(ref.type, ref.nameID, command, resolved))
            return false;
        out = resolved;
        return true;
    }
    uint32_t BufferHandle(int64_t value) const
    {
        const CommandBufferHooks& hooks = GetCommandBufferHooks();
        return hooks.computeBufferHandle != nullptr ? hooks.computeBufferHandle(value) : uint32_t(value);
    }
    ComputeShader* Shader(size_t offset) const { return ObjectOf<ComputeShader>(At<int32_t>(offset)); }

    void Run(int32_t id, size_t r, size_t length);

    // The passes a draw runs: one, or all for a negative index. False (after the once-only
    // error) for an index outside the active subshader's passes.
    bool SelectPasses(Material* material, SharedMaterialData*& shared, int32_t pass, const char* command,
                      ShaderKit::SubShader*& sub, int& first, int& last)
    {
        shared = buffer.AcquireMaterial(material);
        ::Shader* shader = shared != nullptr ? shared->shader : nullptr;
        ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
        sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
        if (sub == nullptr)
            return false;
        if (pass < 0)
        {
            first = 0;
            last = sub->GetPassCount() - 1;
            return true;
        }
        if (pass >= sub->GetPassCount())
        {
            LogOnce(Format("RenderingCommandBuffer: invalid pass index %i in %s", int(pass), command).c_str(),
                    kLogModeError, 0);
            return false;
        }
        first = last = pass;
        return true;
    }
    void DrawRenderer(size_t r);
    void DrawMesh(int32_t id, size_t r);
    void DrawProcedural(int32_t id, size_t r);
};

void CommandBufferExecutor::DrawRenderer(size_t r)
{
    uint32_t nodeIndex = 0;
    RenderNode* reserved = TakeNode(nodeIndex);
    ::Renderer* renderer = ObjectOf<::Renderer>(At<int32_t>(r));
    Material* material = ObjectOf<Material>(At<int32_t>(r + 4));
    const int32_t packed = At<int32_t>(r + 8);
    const int32_t subMesh = int32_t(int16_t(packed & 0xFFFF));
    const int32_t pass = (uint32_t(packed) >> 16) == 0xFFFF ? -1 : int32_t(uint32_t(packed) >> 16);
    if (Gone(At<int32_t>(r), "DrawRenderer") || Gone(At<int32_t>(r + 4), "DrawRenderer"))
        return;
    if (renderer == nullptr || material == nullptr)
        return;
    SharedMaterialData* shared = nullptr;
    ShaderKit::SubShader* sub = nullptr;
    int first = 0, last = -1;
    if (!SelectPasses(material, shared, pass, "DrawRenderer", sub, first, last))
        return;
    // Drawn outside culling: the transform data may be stale and the kind's per-camera
    // preparation (trail and line geometry, for instance) has not run.
    renderer->UpdateTransformInfo();
    renderer->PrepareForRendering();
    // A reserved node keeps its data on the queue's pages until the queue releases it.
    LinearPageAllocator localAllocator(kMemTempAlloc);
    RenderNode localNode;
    std::memset(static_cast<void*>(&localNode), 0, sizeof(localNode));
    RenderNode& node = reserved != nullptr ? *reserved : localNode;
    const RenderNodeSource source{renderer, 1.0f, reserved != nullptr ? nodeIndex : 0,
                                  reserved != nullptr ? &queue->GetMainThreadAllocator() : &localAllocator};
    // The renderer writes the node at the source's index of the array it is given.
    if (renderer->AddAsRenderNode(reserved != nullptr ? queue->GetNodes() : &localNode, source) == -1)
    {
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        return;
    }
    device.SetWorldMatrixAndType(node.worldMatrix, int(node.transformType));
    // The recorded sub-mesh within the node's range (statically batched renderers draw a slice).
    const int32_t nodeSubMeshes = node.rendererData.staticBatchSubMeshCount;
    const int32_t drawnSubMesh = (nodeSubMeshes > 0 ? std::clamp(std::max(subMesh, 0), 0, nodeSubMeshes - 1)
                                                    : std::max(subMesh, 0)) +
                                 node.rendererData.staticBatchFirstSubMesh;
    const ShaderKeywordSet saved = state.m_Keywords;
    state.m_Keywords |= shared->shaderKeywordSet;
    for (int p = first; p <= last && node.drawSingle != nullptr; ++p)
    {
        const int32_t mask = SharedMaterialData::ApplyPass(*shared, state, shared->shader, *sub->GetPass(p), p);
        if (mask == -1)
            continue;
        RenderNodeDrawContext context;
        context.device = &device;
        context.pass = p;
        context.channelMask = uint32_t(mask);
        context.subMesh = uint32_t(drawnSubMesh);
        node.drawSingle(node, &context);
    }
    state.m_Keywords = saved;
    if (reserved == nullptr)
        BaseRenderer::ReleaseRenderNode(node);
}

void CommandBufferExecutor::DrawMesh(int32_t id, size_t r)
{
    uint32_t nodeIndex = 0;
    RenderNode* reserved = TakeNode(nodeIndex);
    const bool plain = id == kRenderCommandDrawMesh;
    const size_t at = plain ? r + 64 : r;
    Mesh* mesh = ObjectOf<Mesh>(At<int32_t>(at));
    Material* material = ObjectOf<Material>(At<int32_t>(at + 4));
    const int32_t subMesh = At<int16_t>(at + 8);
    const int32_t pass = At<int16_t>(at + 10);
    const int32_t blockIndex = At<int32_t>(id == kRenderCommandDrawMeshInstancedIndirect ? at + 20 : at + 12);
    static const char* const kNames[6] = {"DrawRenderer", "DrawMesh", "DrawProcedural", "DrawProceduralIndirect",
                                          "DrawMeshInstanced", "DrawMeshInstancedIndirect"};
    if (Gone(At<int32_t>(at), kNames[id]) || Gone(At<int32_t>(at + 4), kNames[id]))
        return;
    if (mesh == nullptr || material == nullptr)
        return;
    if (id == kRenderCommandDrawMeshInstanced && !material->GetEnableInstancingVariants())
    {
        LogOnce(Format("CommandBuffer: material '%s' cannot be used with DrawMeshInstanced because it doesn't enable "
                       "instancing.",
                       material->GetName())
                    .c_str(),
                kLogModeError, material->GetInstanceID());
        return;
    }
    SharedMaterialData* shared = nullptr;
    ShaderKit::SubShader* sub = nullptr;
    int first = 0, last = -1;
    if (!SelectPasses(material, shared, pass, kNames[id], sub, first, last))
        return;
    if ((mesh->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0)
        mesh->UpdateGpuBuffers();
    // The mesh's rendering data: in the reserved node (on the queue's pages, released with the
    // node) or local to this draw.
    MeshRenderingData localData;
    MeshRenderingData* meshData = &localData;
    if (reserved != nullptr)
        meshData = new (queue->GetMainThreadAllocator().Allocate(sizeof(MeshRenderingData))) MeshRenderingData;
    meshData->Init(*mesh, nullptr, mesh->GetInstanceID(), nullptr, nullptr);
    if (reserved != nullptr)
        SetMeshRenderNodeCallbacks(*reserved, meshData);
    MeshRenderingData& rd = *meshData;
    if (plain)
    {
        Matrix4x4f matrix;
        std::memcpy(matrix.m_Data, data + r, 64);
        device.SetWorldMatrixAndType(matrix, int(ComputeTransformType(matrix, 1e-5f)));
    }
    const int32_t count = mesh->GetSubMeshCount();
    const int32_t clampedSubMesh = count > 0 ? std::clamp(subMesh, 0, count - 1) : 0;
    ShaderPropertySheet* block = buffer.GetPropertyBlock(blockIndex);
    const ShaderKeywordSet saved = state.m_Keywords;
    state.m_Keywords |= shared->shaderKeywordSet;
    if (id == kRenderCommandDrawMeshInstanced)
        state.m_Keywords.Enable(25);
    else if (id == kRenderCommandDrawMeshInstancedIndirect)
        state.m_Keywords.Enable(26);
    const bool instanced = id == kRenderCommandDrawMeshInstanced;
    for (int p = first; p <= last; ++p)
    {
        ShaderSubProgram* programs[kShaderStageCount] = {};
        const int32_t mask =
            SharedMaterialData::ApplyPass(*shared, state, shared->shader, *sub->GetPass(p), p, instanced ? programs : nullptr);
        if (mask == -1)
            continue;
        // The draw's property block goes over the material's values of the pass just applied.
        if (block != nullptr)
            device.SetShaderPropertiesCopied(*block);
        MeshDrawStreams streams;
        streams.Clear();
        DrawBuffersRange range;
        std::memset(&range, 0, sizeof(range));
        if (!rd.PrepareDraw(uint32_t(mask), clampedSubMesh, streams, range))
            continue;
        if (id == kRenderCommandDrawMeshInstancedIndirect)
        {
            device.DrawBuffersIndirect(streams.indexBuffer, streams.streams, streams.streamCount,
                                       streams.vertexDeclaration, uint32_t(mask), 0,
                                       ComputeBufferID(BufferHandle(At<int32_t>(at + 12))), uint32_t(At<int32_t>(at + 16)));
            continue;
        }
        range.instanceCount = 0;
        range.baseInstance = 0;
        if (instanced)
        {
            // The per-instance layout of the variants just applied; one without an instancing
            // block draws the mesh once.
            const GpuProgramParameters* parameters[6] = {};
            for (int i = 0; i < kShaderStageCount && i < 6; ++i)
                parameters[i] = programs[i] != nullptr ? programs[i]->m_Parameters : nullptr;
            InstancingLayout layout;
            BuildInstancingLayout(layout, parameters);
            if (DrawInstancedWithProperties(device, layout, block, &shared->properties, streams.indexBuffer,
                                            streams.streams, streams.streamCount, streams.vertexDeclaration, range,
                                            uint32_t(mask)) > 0)
                continue;
        }
        device.DrawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &range, 1,
                           streams.vertexDeclaration, uint32_t(mask));
    }
    state.m_Keywords = saved;
    if (reserved == nullptr)
        rd.Release();
}

// No node: the recorded matrix with transform type 1, then per selected pass the pass, the
// property block over it and the procedural draw.
void CommandBufferExecutor::DrawProcedural(int32_t id, size_t r)
{
    const CommandBufferHooks& hooks = GetCommandBufferHooks();
    Material* material = ObjectOf<Material>(At<int32_t>(r + 64));
    if (Gone(At<int32_t>(r + 64), id == kRenderCommandDrawProcedural ? "DrawProcedural" : "DrawProceduralIndirect"))
        return;
    if (material == nullptr)
        return;
    SharedMaterialData* shared = nullptr;
    ShaderKit::SubShader* sub = nullptr;
    int first = 0, last = -1;
    if (!SelectPasses(material, shared, At<int32_t>(r + 68),
                      id == kRenderCommandDrawProcedural ? "DrawProcedural" : "DrawProceduralIndirect", sub, first, last))
        return;
    Matrix4x4f matrix;
    std::memcpy(matrix.m_Data, data + r, 64);
    device.SetWorldMatrixAndType(matrix, 1);
    const int32_t topology = At<int32_t>(r + 72);
    ShaderPropertySheet* block = buffer.GetPropertyBlock(At<int32_t>(r + 84));
    const ShaderKeywordSet saved = state.m_Keywords;
    state.m_Keywords |= shared->shaderKeywordSet;
    for (int p = first; p <= last; ++p)
    {
        if (SharedMaterialData::ApplyPass(*shared, state, shared->shader, *sub->GetPass(p), p) == -1)
            continue;
        if (block != nullptr)
            device.SetShaderPropertiesCopied(*block);
        if (id == kRenderCommandDrawProcedural)
        {
            if (hooks.drawProcedural != nullptr)
                hooks.drawProcedural(topology, At<int32_t>(r + 76), At<int32_t>(r + 80));
        }
        else if (hooks.drawProceduralIndirect != nullptr)
            hooks.drawProceduralIndirect(topology, At<int32_t>(r + 76), At<int32_t>(r + 80));
    }
    state.m_Keywords = saved;
}

void CommandBufferExecutor::Run(int32_t id, size_t r, size_t length)
{
    const CommandBufferHooks& hooks = GetCommandBufferHooks();
    const bool drawsIntoTarget = id <= kRenderCommandDrawMeshInstancedIndirect || id == kRenderCommandClearRenderTarget;
    if (targetGone && drawsIntoTarget)
        return;
    switch (id)
    {
    case kRenderCommandDrawRenderer:
        DrawRenderer(r);
        break;
    case kRenderCommandDrawMesh:
    case kRenderCommandDrawMeshInstanced:
    case kRenderCommandDrawMeshInstancedIndirect:
        DrawMesh(id, r);
        break;
    case kRenderCommandDrawProcedural:
    case kRenderCommandDrawProceduralIndirect:
        DrawProcedural(id, r);
        break;
    case kRenderCommandSetComputeValueParam:
        if (ComputeShader* shader = Shader(r))
            shader->SetValueParam(At<int32_t>(r + 4), At<int32_t>(r + 8), data + r + 12);
        break;
    case kRenderCommandSetComputeTextureParam:
        if (ComputeShader* shader = Shader(r))
        {
            Texture* texture = buffer.ResolveTextureRef(Ref(r + 12), "SetComputeTextureParam");
            shader->SetTextureParam(At<int32_t>(r + 4), At<int32_t>(r + 8), texture != nullptr ? texture->GetTextureID() : 0,
                                    texture != nullptr ? texture->GetDimension() : 2);
        }
        break;
    case kRenderCommandSetComputeBufferParam:
        if (ComputeShader* shader = Shader(r))
            shader->SetBufferParam(At<int32_t>(r + 4), At<int32_t>(r + 8), BufferHandle(At<int32_t>(r + 12)));
        break;
    case kRenderCommandDispatchCompute:
        if (ComputeShader* shader = Shader(r))
        {
            const int32_t args = At<int32_t>(r + 20);
            if (args != 0)
                shader->DispatchComputeShaderIndirect(At<int32_t>(r + 4), BufferHandle(args), uint32_t(At<int32_t>(r + 24)));
            else
                shader->DispatchComputeShader(At<int32_t>(r + 4), At<int32_t>(r + 8), At<int32_t>(r + 12), At<int32_t>(r + 16));
        }
        break;
    case kRenderCommandCopyCounterValue:
        ComputeBuffer::CopyCount(At<ComputeBuffer*>(r), At<ComputeBuffer*>(r + 8), uint32_t(At<int32_t>(r + 16)));
        break;
    case kRenderCommandSetRenderTarget:
    {
        Texture* texture = nullptr;
        if (!ResolveNameFirst(Ref(r), "SetRenderTarget", texture))
        {
            targetGone = targetGone || NamesAMissingTarget(Ref(r));
            break;
        }
        targetGone = false;
        RenderTexture* rt = texture != nullptr && texture->IsDerivedFrom(RenderTexture::GetTypeStatic())
                                ? static_cast<RenderTexture*>(texture)
                                : nullptr;
        RenderTexture::SetActive(rt, At<int32_t>(r + 12), At<int32_t>(r + 16), At<int32_t>(r + 20), 0);
        targetChanged = true;
        break;
    }
    case kRenderCommandSetRenderTargetMulti:
    {
        const int32_t count = At<int32_t>(r);
        if (count < 1 || count > 8)
        {
            LogOnce(Format("CommandBuffer %s: SetRenderTarget with %d colour buffers ignored (1 to 8 are allowed)",
                           buffer.GetName(), int(count))
                        .c_str(),
                    kLogModeWarning, 0);
            break;
        }
        RenderSurfaceHandle colors[8] = {};
        RenderTexture* first = nullptr;
        bool ok = true;
        CommandTextureRef failed = Ref(r + 100); // the ref whose resolution failed
        for (int32_t i = 0; i < count && ok; ++i)
        {
            const CommandTextureRef ref{At<int32_t>(r + 36 + 4 * size_t(i)), At<int32_t>(r + 68 + 4 * size_t(i)),
                                        At<int32_t>(r + 4 + 4 * size_t(i))};
            Texture* texture = nullptr;
            ok = ResolveNameFirst(ref, "SetRenderTarget color buffer", texture);
            if (!ok)
                failed = ref;
            RenderTexture* rt = texture != nullptr && texture->IsDerivedFrom(RenderTexture::GetTypeStatic())
                                    ? static_cast<RenderTexture*>(texture)
                                    : nullptr;
            if (rt != nullptr && !rt->IsCreated())
                rt->Create();
            colors[i] = rt != nullptr && rt->GetColorSurface() != nullptr ? rt->GetColorSurface()
                                                                          : device.GetBackBufferColorSurface();
            if (i == 0)
                first = rt;
        }
        Texture* depthTexture = nullptr;
        ok = ok && ResolveNameFirst(Ref(r + 100), "SetRenderTarget depth buffer", depthTexture);
        if (!ok)
        {
            targetGone = targetGone || NamesAMissingTarget(failed);
            break;
        }
        targetGone = false;
        RenderTexture* depthRT = depthTexture != nullptr && depthTexture->IsDerivedFrom(RenderTexture::GetTypeStatic())
                                     ? static_cast<RenderTexture*>(depthTexture)
                                     : nullptr;
        if (depthRT != nullptr && !depthRT->IsCreated())
            depthRT->Create();
        RenderSurfaceHandle depth = depthRT != nullptr && depthRT->GetDepthSurface() != nullptr
                                        ? depthRT->GetDepthSurface()
                                        : device.GetBackBufferDepthSurface();
        RenderTexture::SetActiveSurfaces(count, colors, depth, first, At<int32_t>(r + 112), At<int32_t>(r + 116),
                                         At<int32_t>(r + 120), 0);
        targetChanged = true;
        break;
    }
    case kRenderCommandSetViewport:
    {
        const float x = At<float>(r), y = At<float>(r + 4), w = At<float>(r + 8), h = At<float>(r + 12);
        device.SetViewport(RectInt{int32_t(x), int32_t(y), int32_t(w), int32_t(h)});
        break;
    }
    case kRenderCommandCopyTexture:
    {
        Texture* source = buffer.ResolveTextureRef(Ref(r), "Copy source");
        Texture* destination = buffer.ResolveTextureRef(Ref(r + 36), "Copy destination");
        if (source == nullptr || destination == nullptr)
            break;
        const TextureID s = source->GetTextureID(), d = destination->GetTextureID();
        switch (At<int32_t>(r + 64))
        {
        case 1: device.CopyTexture(s, d); break;
        case 2: device.CopyTextureElement(s, At<int32_t>(r + 12), -1, d, At<int32_t>(r + 48), -1); break;
        case 3:
            device.CopyTextureElement(s, At<int32_t>(r + 12), At<int32_t>(r + 16), d, At<int32_t>(r + 48),
                                      At<int32_t>(r + 52));
            break;
        case 4:
            device.CopyTextureRegion(s, At<int32_t>(r + 12), At<int32_t>(r + 16), At<int32_t>(r + 20), At<int32_t>(r + 24),
                                     At<int32_t>(r + 28), At<int32_t>(r + 32), d, At<int32_t>(r + 48),
                                     At<int32_t>(r + 52), At<int32_t>(r + 56), At<int32_t>(r + 60));
            break;
        default: break;
        }
        break;
    }
    case kRenderCommandBlit:
    {
        static int32_t s_MainTex = -1;
        if (s_MainTex == -1)
            FastPropertyName::Init(s_MainTex, "_MainTex");
        const CommandTextureRef src = Ref(r), dst = Ref(r + 12);
        // Into the current target while that is a destroyed object: skipped as a draw into it.
        if (targetGone && dst.type == 1)
            break;
        // A destroyed source or material draws nothing (not a plain copy, nor the material over
        // no texture); the destination is still chosen, as the blit would have.
        Texture* source = ObjectOf<Texture>(src.instanceID);
        const bool sourceGone = (NamesOnlyAnObject(src) && Gone(src.instanceID, "Blit source")) ||
                                (targetGone && source == nullptr && src.type == 1);
        const bool materialGone = Gone(At<int32_t>(r + 24), "Blit material");
        bool sourceOk = true;
        const bool lateSource = source == nullptr && src.type == 1 && !sourceGone;
        if (source == nullptr && !lateSource && !sourceGone)
        {
            RenderTexture* resolved = nullptr;
            sourceOk = buffer.ResolveTexture(src.type, src.nameID, "Blit source", resolved);
            source = resolved;
        }
        Material* material = ObjectOf<Material>(At<int32_t>(r + 24));
        SharedMaterialData* pinned = buffer.AcquireMaterial(material);
        const uint32_t blitFlags = source != nullptr && material != nullptr && material->HasProperty(s_MainTex) ? 3 : 1;
        Texture* destination = nullptr;
        const bool destinationOk = ResolveNameFirst(dst, "Blit destination", destination);
        if (lateSource)
            source = RenderTexture::GetActive(0);
        if (!destinationOk)
            targetGone = targetGone || NamesAMissingTarget(dst);
        if (!sourceOk || !destinationOk)
            break;
        targetGone = false;
        RenderTexture* target = destination != nullptr && destination->IsDerivedFrom(RenderTexture::GetTypeStatic())
                                    ? static_cast<RenderTexture*>(destination)
                                    : nullptr;
        const int32_t slice = dst.type == 1 ? device.GetState().activeDepthSlice : 0;
        const float scale[2] = {At<float>(r + 32), At<float>(r + 36)};
        const float offset[2] = {At<float>(r + 40), At<float>(r + 44)};
        if (sourceGone || materialGone)
        {
            // nothing drawn
        }
        else if (material != nullptr)
        {
            if (hooks.materialBlit != nullptr)
                hooks.materialBlit(source, target, slice, pinned, "(Unknown material)", int32_t(At<int16_t>(r + 28)),
                                   blitFlags);
        }
        else if (hooks.blit != nullptr)
            hooks.blit(source, target, scale, offset);
        else if (source != nullptr && source->IsDerivedFrom(RenderTexture::GetTypeStatic()) && scale[0] == 1.0f &&
                 scale[1] == 1.0f && offset[0] == 0.0f && offset[1] == 0.0f)
        {
            RenderTexture* from = static_cast<RenderTexture*>(source);
            if (!from->IsCreated())
                from->Create();
            if (target != nullptr && !target->IsCreated())
                target->Create();
            RenderSurfaceHandle to = target != nullptr ? target->GetColorSurface() : device.GetBackBufferColorSurface();
            if (from->GetColorSurface() != nullptr && to != nullptr)
                device.ResolveColorSurface(from->GetColorSurface(), to);
        }
        RenderTexture::SetActive(target, 0, -1, slice, 0);
        targetChanged = true;
        break;
    }
    case kRenderCommandClearRenderTarget:
    {
        float color[4];
        std::memcpy(color, data + r, 16);
        GraphicsHelper::Clear(uint32_t(At<int32_t>(r + 16)), color, At<float>(r + 20), At<int32_t>(r + 24),
                              state.m_Properties);
        break;
    }
    case kRenderCommandGetTempRT:
    {
        RenderTextureDescriptor desc;
        std::memcpy(&desc, data + r + 4, sizeof(desc));
        if (data[r + 52] != 0)
            desc.vrUsage = 0; // no two-view mode on this platform
        RenderBufferManager* pool = GetRenderBufferManagerPtr();
        RenderTexture* texture = pool != nullptr ? pool->GetTempBufferWithDesc(desc) : nullptr;
        if (texture == nullptr)
            break;
        texture->SetFilterMode(At<int32_t>(r + 48));
        const int32_t nameID = At<int32_t>(r);
        if (buffer.m_ActiveTempRTs != nullptr)
            buffer.m_ActiveTempRTs->push_back(TempRTPair{nameID, texture});
        if (state.m_Properties != nullptr && nameID != -1)
        {
            const TexturePropertyNameSet names(nameID);
            state.m_Properties->SetTextureFromTexture(names, texture);
        }
        break;
    }
    case kRenderCommandReleaseTempRT:
    {
        TempRTPair* pair = buffer.FindTempRTPair(At<int32_t>(r));
        if (pair == nullptr)
            break;
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseTempBuffer(pair->texture);
        dynamic_array<TempRTPair>& list = *buffer.m_ActiveTempRTs;
        *pair = list.back();
        list.pop_back();
        break;
    }
    case kRenderCommandSetGlobalFloat:
        if (state.m_Properties != nullptr)
            state.m_Properties->SetFloat(At<int32_t>(r), At<float>(r + 4), 0);
        break;
    case kRenderCommandSetGlobalVector:
    case kRenderCommandSetGlobalMatrix:
    {
        const int32_t nameID = At<int32_t>(r);
        const uint32_t top = uint32_t(nameID) & kShaderPropBuiltinMask;
        const uint32_t index = uint32_t(nameID) & kShaderPropBuiltinIndexMask;
        const bool vector = id == kRenderCommandSetGlobalVector;
        GfxDeviceState& ds = device.GetStateForWrite();
        if (nameID != -1 && top == (vector ? kShaderPropBuiltinVectorMask : kShaderPropBuiltinMatrixMask))
        {
            const uint32_t limit = vector ? uint32_t(kBuiltinVectorParamCount) : uint32_t(kBuiltinMatrixParamCount);
            if (index >= limit)
            {
                LogOnce(Format("CommandBuffer %s: built-in shader value %u out of range ignored", buffer.GetName(),
                               unsigned(index))
                            .c_str(),
                        kLogModeWarning, 0);
                break;
            }
            if (vector)
                std::memcpy(ds.builtinVectors[index], data + r + 4, 16);
            else
                std::memcpy(ds.builtinMatrices[index].m_Data, data + r + 4, 64);
            ds.builtinParamsDirty = true;
            break;
        }
        if (state.m_Properties == nullptr)
            break;
        if (vector)
        {
            float v[4];
            std::memcpy(v, data + r + 4, 16);
            state.m_Properties->SetVector(nameID, v, 0);
        }
        else
        {
            float m[16];
            std::memcpy(m, data + r + 4, 64);
            state.m_Properties->SetMatrix(nameID, m, 0);
        }
        break;
    }
    case kRenderCommandSetGlobalTexture:
    {
        if (state.m_Properties == nullptr)
            break;
        const int32_t nameID = At<int32_t>(r);
        const CommandTextureRef ref = Ref(r + 4);
        const TexturePropertyNameSet names(nameID);
        if (ref.type == -1)
        {
            state.m_Properties->SetTextureFromTexture(names, ObjectOf<Texture>(ref.instanceID));
            break;
        }
        Texture* texture = nullptr;
        if (ResolveNameFirst(ref, "SetGlobalTexture", texture))
            state.m_Properties->SetTextureFromTexture(names, texture);
        break;
    }
    case kRenderCommandSetGlobalBuffer:
        if (state.m_Properties != nullptr)
            state.m_Properties->SetBuffer(At<int32_t>(r), int32_t(BufferHandle(At<int32_t>(r + 4))), 0);
        break;
    case kRenderCommandSetGlobalFloatArray:
    case kRenderCommandSetGlobalVectorArray:
    case kRenderCommandSetGlobalMatrixArray:
        if (state.m_Properties != nullptr)
        {
            const ShaderPropertyKind kind = ShaderPropertyKind(id - kRenderCommandSetGlobalFloatArray);
            // The walk checked the count against the stream; the floats may be unaligned.
            const int32_t count = At<int32_t>(r + 4);
            dynamic_array<float> values(kMemTempAlloc);
            values.resize_uninitialized((length - 8) / 4);
            if (!values.empty())
                std::memcpy(values.data(), data + r + 8, values.size() * 4);
            state.m_Properties->SetArray(At<int32_t>(r), kind, values.data(), count);
        }
        break;
    case kRenderCommandSetShaderKeyword:
    {
        const int32_t index = At<int32_t>(r);
        if (index < 0 || index > 255)
        {
            LogOnce(Format("CommandBuffer %s: shader keyword index %d out of range ignored", buffer.GetName(), int(index))
                        .c_str(),
                    kLogModeWarning, 0);
            break;
        }
        if (data[r + 4] != 0)
            state.m_Keywords.Enable(index);
        else
            state.m_Keywords.Disable(index);
        break;
    }
    case kRenderCommandSetViewProjectionMatrices:
    {
        const bool setProjection = data[r + 128] != 0, setView = data[r + 129] != 0;
        Matrix4x4f m;
        if (setProjection)
        {
            std::memcpy(m.m_Data, data + r, 64);
            device.SetProjectionMatrix(m);
        }
        if (setView)
        {
            std::memcpy(m.m_Data, data + r + 64, 64);
            device.SetViewMatrix(m);
        }
        device.UpdateViewProjectionMatrix();
        break;
    }
    case kRenderCommandSetGlobalDepthBias:
        device.SetGlobalDepthBias(At<float>(r), At<float>(r + 4));
        break;
    case kRenderCommandSetShadowSamplingMode:
    {
        Texture* texture = nullptr;
        if (!ResolveNameFirst(Ref(r), "Shadowmap", texture) || texture == nullptr ||
            !texture->IsDerivedFrom(RenderTexture::GetTypeStatic()))
            break;
        RenderTexture* rt = static_cast<RenderTexture*>(texture);
        if (rt->GetColorFormat() != 3)
            break;
        const int32_t mode = At<int32_t>(r + 12);
        const int32_t previousFilter = rt->GetFilterMode();
        rt->SetShadowSamplingMode(mode);
        if (mode == 1)
            rt->SetFilterMode(0);
        shadowTexture = rt;
        shadowPreviousFilter = previousFilter;
        break;
    }
    case kRenderCommandIssuePluginEvent:
        device.CallPluginRenderEvent(At<QuarnRenderingEvent>(r), At<int32_t>(r + 8));
        break;
    case kRenderCommandMarker32:
    case kRenderCommandMarker33:
        break;
    case kRenderCommandIssuePluginEventAndData:
        device.CallPluginEventWithData(At<QuarnRenderingEventAndData>(r), At<int32_t>(r + 8), At<void*>(r + 16));
        break;
    case kRenderCommandIssuePluginCustomBlit:
    {
        const CommandTextureRef src{At<int32_t>(r + 12), At<int32_t>(r + 16), At<int32_t>(r + 20)};
        const CommandTextureRef dst{At<int32_t>(r + 24), At<int32_t>(r + 28), At<int32_t>(r + 32)};
        Texture* source = buffer.ResolveTextureRef(src, "Plugin Custom Blit Source");
        Texture* destination = buffer.ResolveTextureRef(dst, "Plugin Custom Blit Destination");
        CustomBlitParameters params;
        std::memset(&params, 0, sizeof(params));
        params.source = source != nullptr ? source->GetTextureID() : 0;
        params.destination = destination != nullptr && destination->IsDerivedFrom(RenderTexture::GetTypeStatic())
                                 ? static_cast<RenderTexture*>(destination)->GetColorSurface()
                                 : nullptr;
        params.command = uint32_t(At<int32_t>(r + 8));
        params.commandParam = uint32_t(At<int32_t>(r + 36));
        params.commandFlags = uint32_t(At<int32_t>(r + 40));
        device.CallPluginBlitEvent(At<QuarnRenderingEventAndData>(r), &params);
        break;
    }
    default: break;
    }
}

void RenderingCommandBuffer::Execute(GlobalShaderState& state, RenderNodeQueue* queue, uint32_t flags,
                                     dynamic_array<TempRTPair>* sharedTempRTs)
{
    GfxDevice* devicePtr = GetGfxDevice();
    if (m_Stream.empty() || devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;

    // A run inside a run of this buffer (from a callback) keeps its temporaries apart, returns
    // them at its end and gives the outer run back its list and built-in textures.
    struct NestedRun
    {
        RenderingCommandBuffer& buffer;
        const bool nested = buffer.m_ExecuteDepth > 0;
        dynamic_array<TempRTPair>* outerList = buffer.m_ActiveTempRTs;
        RenderTexture* outerBuiltins[kBuiltinRenderTextureCount] = {};
        dynamic_array<TempRTPair> temporaries{kMemTempAlloc};
        explicit NestedRun(RenderingCommandBuffer& b) : buffer(b)
        {
            std::copy(std::begin(buffer.m_BuiltinTextures), std::end(buffer.m_BuiltinTextures), outerBuiltins);
            ++buffer.m_ExecuteDepth;
        }
        ~NestedRun()
        {
            --buffer.m_ExecuteDepth;
            if (!nested)
                return;
            RenderBufferManager* pool = GetRenderBufferManagerPtr();
            for (TempRTPair& pair : temporaries)
                if (pool != nullptr && pair.texture != nullptr)
                    pool->ReleaseTempBuffer(pair.texture);
            buffer.m_ActiveTempRTs = outerList;
            std::copy(std::begin(outerBuiltins), std::end(outerBuiltins), buffer.m_BuiltinTextures);
        }
        NestedRun(const NestedRun&) = delete;
        NestedRun& operator=(const NestedRun&) = delete;
    } nestedRun(*this);

    // Set-up.
    m_ActiveTempRTs = sharedTempRTs != nullptr ? sharedTempRTs
                      : nestedRun.nested       ? &nestedRun.temporaries
                                               : &m_OwnTempRTs;
    Camera* camera = GetCameraManagerPtr() != nullptr ? GetCameraManager().GetCurrentCamera() : nullptr;
    const CommandBufferHooks& hooks = GetCommandBufferHooks();
    for (int i = 0; i < kBuiltinRenderTextureCount; ++i)
        m_BuiltinTextures[i] = nullptr;
    if (camera != nullptr)
    {
        m_BuiltinTextures[1] = RenderTexture::GetActive(0);
        m_BuiltinTextures[2] = camera->GetTargetTexturePtr();
        m_BuiltinTextures[3] = static_cast<RenderTexture*>(camera->m_DepthTexture);
        m_BuiltinTextures[4] = static_cast<RenderTexture*>(camera->m_DepthNormalsTexture);
        for (int i = 5; i < kBuiltinRenderTextureCount; ++i)
            m_BuiltinTextures[i] = hooks.renderLoopBuiltinTexture != nullptr ? hooks.renderLoopBuiltinTexture(i) : nullptr;
    }
    float savedBias = 0.0f, savedSlope = 0.0f;
    device.GetGlobalDepthBias(savedBias, savedSlope);
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();
    RenderSurfaceHandle savedColors[8] = {};
    RenderSurfaceHandle savedDepth = nullptr;
    const int savedCount = std::clamp(device.GetActiveRenderTargets(savedColors, &savedDepth), 1, 8);
    RenderTexture* savedTexture = RenderTexture::GetActive(0);
    const int32_t savedFace = device.GetState().activeCubemapFace;
    const uint8_t savedFlag = state.m_FlagA;
    state.m_FlagA = 1;

    CommandBufferExecutor run{*this, state, device, m_Stream.data(), m_Stream.size()};
    if (queue != nullptr && m_NodeCount > 0)
    {
        run.queue = queue;
        run.drawNode = queue->AddNodes(uint32_t(m_NodeCount));
        run.drawNodeEnd = run.drawNode + uint32_t(m_NodeCount);
    }
    int32_t previous = kRenderCommandCount;
    size_t pos = 0;
    const size_t size = m_Stream.size();
    while (pos < size)
    {
        pos = (pos + 3) & ~size_t(3);
        int32_t id = kRenderCommandCount;
        bool fits = pos + 4 <= size;
        if (fits)
        {
            std::memcpy(&id, m_Stream.data() + pos, 4);
            pos += 4;
        }
        size_t length = 0;
        if (fits && id >= 0 && id < kRenderCommandCount)
        {
            if (RenderCommandRecordIs8Aligned(id))
                pos = (pos + 7) & ~size_t(7);
            const int32_t fixed = GetRenderCommandRecordSize(id);
            if (fixed >= 0)
                length = size_t(fixed);
            else
            {
                // Commands 6 and 24 to 26 carry their own counts.
                const size_t header = id == kRenderCommandSetComputeValueParam ? 12 : 8;
                fits = pos <= size && header <= size - pos;
                if (fits)
                {
                    int32_t count = 0;
                    std::memcpy(&count, m_Stream.data() + pos + header - 4, 4);
                    const size_t unit = id == kRenderCommandSetComputeValueParam      ? 1
                                        : id == kRenderCommandSetGlobalFloatArray   ? 4
                                        : id == kRenderCommandSetGlobalVectorArray  ? 16
                                                                                     : 64;
                    fits = count >= 0 && uint64_t(count) * unit <= size - pos - header;
                    length = fits ? header + size_t(count) * unit : 0;
                }
            }
            fits = fits && pos <= size && length <= size - pos;
        }
        if (!fits || id < 0 || id >= kRenderCommandCount)
        {
            LogOnce(Format("Unknown RenderingCommandBuffer command: %d (previous command: %d) in %s", int(id),
                           int(previous), m_Name.c_str())
                        .c_str(),
                    kLogModeError, 0);
            break;
        }
        run.Run(id, pos, length);
        pos += length;
        previous = id;
    }

    if ((flags & 1) != 0)
        return;
    if (run.shadowTexture != nullptr)
    {
        run.shadowTexture->SetShadowSamplingMode(0);
        run.shadowTexture->SetFilterMode(run.shadowPreviousFilter);
    }
    if (run.targetChanged)
        RenderTexture::SetActiveSurfaces(savedCount, savedColors, savedDepth, savedTexture, 0, savedFace, 0, 0);
    state.m_FlagA = savedFlag;
    device.SetGlobalDepthBias(savedBias, savedSlope);
    device.SetProjectionMatrix(savedProjection);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.UpdateViewProjectionMatrix();
}
