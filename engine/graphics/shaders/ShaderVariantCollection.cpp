#include "engine/graphics/shaders/ShaderVariantCollection.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace shadervariantcollection_detail
{
// The warm-up triangle's layout: position, normal, colour, two uv sets and tangent (60 bytes).
StaticVertexFormat g_WarmupVertexFormat(kShaderWarmupChannelMask);

struct StoredVariantInfo
{
    core::string keywords{kMemTempAlloc};
    int32_t passType = 0;
    static const char* GetTypeString() { return "VariantInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(keywords, "keywords");
        transfer.Transfer(passType, "passType");
    }
};

struct StoredVariantSet : dynamic_array<StoredVariantInfo>
{
    StoredVariantSet() : dynamic_array<StoredVariantInfo>(kMemTempAlloc) {}
};

struct StoredShaderInfo
{
    StoredVariantSet variants;
    static const char* GetTypeString() { return "ShaderInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(variants, "variants");
    }
};

struct StoredShaderPair
{
    PPtr<Shader> first;
    StoredShaderInfo second;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// The stored map; `seen` tells a type-tree read that met no "m_Shaders" from one that did.
struct StoredShaderMap : dynamic_array<StoredShaderPair>
{
    StoredShaderMap() : dynamic_array<StoredShaderPair>(kMemTempAlloc) {}
    bool seen = false;
};

core::string KeywordSetToString(const ShaderKeywordSet& set)
{
    dynamic_array<const char*> names(kMemTempAlloc);
    ShaderKeywordSet::GetNames(set, names);
    core::string text(kMemTempAlloc);
    ShaderKeywordSet::JoinNames(names, text);
    return text;
}

ShaderKeywordSet KeywordSetFromString(const core::string& text)
{
    ShaderKeywordSet set;
    ShaderKeywordSet::FromString(text.c_str(), text.size(), set);
    return set;
}

bool IsValidPassType(int32_t passType)
{
    return uint32_t(passType) <= uint32_t(kShaderVariantMaxPassType);
}

// Begins a frame when the device is outside one; false (any frame begun here ended again)
// when the device state is not valid.
bool EnterWarmupFrame(GfxDevice& device, bool& began)
{
    began = false;
    if (!device.GetState().insideFrame)
    {
        device.BeginFrame();
        began = true;
    }
    if (!device.IsValidState())
    {
        if (began)
            device.EndFrame();
        began = false;
        return false;
    }
    return true;
}

// One zeroed, degenerate three-vertex chunk of the dynamic vertex buffer (none on the null
// device or when the buffer has no memory).
bool MakeDummyGeometry(GfxDevice& device, DynamicVBO*& vbo, DynamicVBOChunkHandle& chunk)
{
    vbo = nullptr;
    if (device.GetRenderer() == kGfxRendererNone)
        return false;
    vbo = device.GetDynamicVBO();
    if (vbo == nullptr)
        return false;
    InitDynamicVBOChunkHandle(chunk);
    if (!vbo->GetChunk(kShaderWarmupVertexStride, 3, 0, kPrimitiveTriangleStrip, chunk) || chunk.vbPtr == nullptr)
        return false;
    std::memset(chunk.vbPtr, 0, 3 * kShaderWarmupVertexStride);
    vbo->ReleaseChunk(chunk, 3, 0);
    return true;
}

VertexFormat* WarmupFormat()
{
    if (g_WarmupVertexFormat.GetVertexFormat() == nullptr)
        ResolveStaticVertexFormats(); // start-up binds them; a tool or test may draw before it
    return g_WarmupVertexFormat.GetVertexFormat();
}

// Applies `pass` with `keywords` and the shader's defaults and draws the dummy triangle; false
// when the pass could not be applied.
bool DrawPass(Shader* owner, ShaderKit::RuntimeShader& runtime, ShaderKit::Pass& pass, int passIndex,
              const ShaderKeywordSet& keywords, ShaderPassContext& context, DynamicVBO& vbo,
              const DynamicVBOChunkHandle& chunk)
{
    context.keywords = keywords;
    const ShaderPropertySheet* defaults = runtime.GetDefaultProperties();
    const int32_t stateKey = ComputeStateKey(runtime.m_StatePropertyIds, defaults, context.properties);
    const int32_t channels = pass.ApplyPass(stateKey, defaults, context, owner, passIndex, nullptr, nullptr);
    if (channels == -1)
        return false;
    VertexFormat* format = WarmupFormat();
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(uint32_t(channels)) : nullptr;
    vbo.DrawChunk(chunk, uint32_t(channels), kShaderWarmupChannelMask, declaration, nullptr, 0);
    return true;
}

ShaderPassContext GlobalContextCopy()
{
    ShaderPassContext context;
    if (GlobalShaderState* global = GlobalShaderState::Get())
    {
        context.keywords = global->m_Keywords;
        context.properties = global->m_Properties;
    }
    return context;
}

bool WarmUpCollectionHook(int32_t instanceID)
{
    // Loaded on demand: the preloaded collections live in asset files of their own.
    ShaderVariantCollection* collection = PPtr<ShaderVariantCollection>(instanceID).Dereference();
    if (collection == nullptr)
        return false;
    collection->WarmUp();
    return true;
}

Object* ProduceShaderVariantCollection(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ShaderVariantCollection(label);
}
} // namespace shadervariantcollection_detail

template <>
struct SerializeTraits<shadervariantcollection_detail::StoredVariantSet>
    : SerializeContainerTraits<shadervariantcollection_detail::StoredVariantSet>
{
    static const char* GetTypeString() { return "set"; }
};

template <>
struct SerializeTraits<shadervariantcollection_detail::StoredShaderMap>
    : SerializeContainerTraits<shadervariantcollection_detail::StoredShaderMap>
{
    static const char* GetTypeString() { return "map"; }
    template <typename TransferFunction>
    static void Transfer(shadervariantcollection_detail::StoredShaderMap& data, TransferFunction& transfer)
    {
        data.seen = true;
        transfer.TransferArray(data);
    }
};

ShaderVariantCollection::ShaderVariantCollection(MemLabelId label) : NamedObject(label), m_IsWarmedUp(false) {}

ShaderVariantCollection::~ShaderVariantCollection() {}

const Type* ShaderVariantCollection::GetTypeRecord() const
{
    return &TypeStorage::ShaderVariantCollection;
}

const Type* ShaderVariantCollection::GetTypeStatic()
{
    return &TypeStorage::ShaderVariantCollection;
}

template <class TransferFunction>
void ShaderVariantCollection::TransferImpl(TransferFunction& transfer)
{
    namespace d = shadervariantcollection_detail;
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // Keys change with the remap: the map is rebuilt in the new key order (two keys remapped
        // to one keep the earlier entry), so lookups by shader still find their entry.
        ShaderMap remapped;
        for (ShaderMap::value_type& entry : m_Shaders)
        {
            int32_t id = entry.first;
            transfer.TransferPPtr(id);
            remapped.insert(ShaderMap::value_type(id, std::move(entry.second)));
        }
        m_Shaders.swap(remapped);
        return;
    }
    else
    {
        d::StoredShaderMap stored;
        if constexpr (!std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (!transfer.IsReading())
                for (const ShaderMap::value_type& entry : m_Shaders)
                {
                    d::StoredShaderPair pair;
                    pair.first = PPtr<Shader>(entry.first);
                    pair.second.variants.reserve(entry.second.variants.size());
                    for (const VariantInfo& variant : entry.second.variants)
                    {
                        d::StoredVariantInfo info;
                        info.keywords = d::KeywordSetToString(variant.keywords);
                        info.passType = variant.passType;
                        pair.second.variants.push_back(info);
                    }
                    stored.push_back(pair);
                }
        }
        transfer.Transfer(stored, "m_Shaders");
        if (!transfer.IsReading() || !stored.seen)
            return;
        m_Shaders.clear();
        for (const d::StoredShaderPair& pair : stored)
        {
            std::pair<ShaderMap::iterator, bool> inserted =
                m_Shaders.insert(ShaderMap::value_type(pair.first.GetInstanceID(), ShaderInfo()));
            if (!inserted.second)
                continue; // a shader listed twice: the first entry stays
            dynamic_array<VariantInfo>& variants = inserted.first->second.variants;
            variants.resize_uninitialized(pair.second.variants.size());
            for (size_t i = 0; i < pair.second.variants.size(); ++i)
            {
                variants[i].keywords = d::KeywordSetFromString(pair.second.variants[i].keywords);
                variants[i].passType = pair.second.variants[i].passType;
            }
            // Writers write the set in order; data from elsewhere is put in order so the binary
            // searches hold (equal elements would be one variant listed twice).
            if (!std::is_sorted(variants.begin(), variants.end()))
                std::sort(variants.begin(), variants.end());
            variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
        }
    }
}

void ShaderVariantCollection::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void ShaderVariantCollection::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void ShaderVariantCollection::Transfer(PPtrRemapTransfer& transfer)
{
    TransferImpl(transfer);
}
void ShaderVariantCollection::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void ShaderVariantCollection::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void ShaderVariantCollection::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}

bool ShaderVariantCollection::AddVariant(Shader* shader, int32_t passType, const ShaderKeywordSet& keywords)
{
    return shader != nullptr && AddVariantForShaderID(shader->GetInstanceID(), passType, keywords);
}

bool ShaderVariantCollection::AddVariantForShaderID(int32_t shaderInstanceID, int32_t passType,
                                                    const ShaderKeywordSet& keywords)
{
    if (shaderInstanceID == 0 || !shadervariantcollection_detail::IsValidPassType(passType))
        return false;
    dynamic_array<VariantInfo>& variants = m_Shaders[shaderInstanceID].variants;
    VariantInfo info;
    info.keywords = keywords;
    info.passType = passType;
    VariantInfo* at = std::lower_bound(variants.begin(), variants.end(), info);
    if (at != variants.end() && *at == info)
        return false;
    variants.insert(at, info);
    m_IsWarmedUp = false;
    return true;
}

bool ShaderVariantCollection::RemoveVariant(Shader* shader, int32_t passType, const ShaderKeywordSet& keywords)
{
    if (shader == nullptr || !shadervariantcollection_detail::IsValidPassType(passType))
        return false;
    ShaderMap::iterator entry = m_Shaders.find(shader->GetInstanceID());
    if (entry == m_Shaders.end())
        return false;
    dynamic_array<VariantInfo>& variants = entry->second.variants;
    VariantInfo info;
    info.keywords = keywords;
    info.passType = passType;
    VariantInfo* at = std::lower_bound(variants.begin(), variants.end(), info);
    if (at == variants.end() || !(*at == info))
        return false;
    variants.erase(at);
    m_IsWarmedUp = false;
    return true;
}

bool ShaderVariantCollection::ContainsVariant(Shader* shader, int32_t passType, const ShaderKeywordSet& keywords) const
{
    if (shader == nullptr || !shadervariantcollection_detail::IsValidPassType(passType))
        return false;
    ShaderMap::const_iterator entry = m_Shaders.find(shader->GetInstanceID());
    if (entry == m_Shaders.end())
        return false;
    VariantInfo info;
    info.keywords = keywords;
    info.passType = passType;
    return std::binary_search(entry->second.variants.begin(), entry->second.variants.end(), info);
}

void ShaderVariantCollection::Clear()
{
    m_Shaders.clear();
    m_IsWarmedUp = false;
}

int ShaderVariantCollection::GetVariantCount() const
{
    int count = 0;
    for (const ShaderMap::value_type& entry : m_Shaders)
        count += int(entry.second.variants.size());
    return count;
}

void ShaderVariantCollection::WarmUp()
{
    namespace d = shadervariantcollection_detail;
    if (m_IsWarmedUp)
        return;
    m_IsWarmedUp = true;
    if (m_Shaders.empty())
        return;
    GfxDevice* device = CurrentShaderDevice();
    if (device == nullptr)
        return;
    bool began = false;
    if (!d::EnterWarmupFrame(*device, began))
        return;
    DynamicVBO* vbo = nullptr;
    DynamicVBOChunkHandle chunk;
    if (d::MakeDummyGeometry(*device, vbo, chunk))
    {
        DeviceMVPMatricesState saved(*device);
        SetupDeviceOrthoMatrix(*device, -1.0f, 100.0f);
        ShaderPassContext context = d::GlobalContextCopy();
        dynamic_array<std::pair<ShaderKit::Pass*, int>> passes(kMemTempAlloc);
        for (const ShaderMap::value_type& entry : m_Shaders)
        {
            Shader* shader = PPtr<Shader>(entry.first).Dereference();
            ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
            if (runtime == nullptr)
                continue;
            for (const VariantInfo& variant : entry.second.variants)
            {
                passes.clear();
                if (d::IsValidPassType(variant.passType))
                    for (int s = 0; s < runtime->GetSubShaderCount(); ++s)
                    {
                        const ShaderKit::SubShader& sub = runtime->GetSubShader(s);
                        if (sub.m_LOD > GlobalMaximumShaderLOD)
                            continue;
                        for (int p = 0; p < sub.GetPassCount(); ++p)
                            if (sub.GetPass(p)->m_State.m_LightMode == variant.passType)
                                passes.push_back(std::make_pair(sub.GetPass(p), p));
                    }
                for (const std::pair<ShaderKit::Pass*, int>& pass : passes)
                    if (pass.first->m_Kind == ShaderKit::kPassNormal)
                        d::DrawPass(shader, *runtime, *pass.first, pass.second, variant.keywords, context, *vbo, chunk);
            }
        }
    }
    if (began)
        device->EndFrame();
}

void WarmupAllShaders()
{
    namespace d = shadervariantcollection_detail;
    GfxDevice* device = CurrentShaderDevice();
    if (device == nullptr)
        return;
    bool began = false;
    if (!d::EnterWarmupFrame(*device, began))
        return;
    const double start = GetTimeSinceStartup();
    DynamicVBO* vbo = nullptr;
    DynamicVBOChunkHandle chunk;
    if (d::MakeDummyGeometry(*device, vbo, chunk))
    {
        DeviceMVPMatricesState saved(*device);
        SetupDeviceOrthoMatrix(*device, -1.0f, 100.0f);
        ObjectArray shaders(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Shader>(), shaders, false);
        std::set<const void*> passesSeen, programsSeen;
        int shaderCount = 0, combinations = 0;
        for (Object* object : shaders)
        {
            Shader* shader = static_cast<Shader*>(object);
            ShaderKit::RuntimeShader* runtime = shader->GetRuntimeShader();
            if (runtime == nullptr)
                continue;
            ShaderPassContext context = d::GlobalContextCopy();
            for (int s = 0; s < runtime->GetSubShaderCount(); ++s)
            {
                const ShaderKit::SubShader& sub = runtime->GetSubShader(s);
                for (int p = 0; p < sub.GetPassCount(); ++p)
                {
                    ShaderKit::Pass& pass = *sub.GetPass(p);
                    if (pass.m_Kind != ShaderKit::kPassNormal || !passesSeen.insert(&pass).second)
                        continue;
                    ShaderKit::Program* vertex = pass.m_State.m_Programs[1];
                    ShaderKit::Program* fragment = pass.m_State.m_Programs[2];
                    ShaderKit::Program* chosen = fragment;
                    if (vertex != nullptr && (fragment == nullptr || vertex->GetVariantCount() > fragment->GetVariantCount()))
                        chosen = vertex;
                    if (chosen == nullptr)
                    {
                        ++combinations;
                        continue;
                    }
                    if (!programsSeen.insert(chosen).second)
                        continue;
                    for (int v = 0; v < chosen->GetVariantCount(); ++v)
                        if (d::DrawPass(shader, *runtime, pass, p, chosen->GetVariant(v)->m_KeywordSet, context, *vbo,
                                        chunk))
                            ++combinations;
                }
            }
            ++shaderCount;
        }
        ConsolePrintf("Shader warmup: %i shaders %i combinations %.3fs\n", shaderCount, combinations,
                      GetTimeSinceStartup() - start);
    }
    if (began)
        device->EndFrame();
}

ShaderKeywordSet MakeKeywordSetFromStrings(managed::Array* keywords)
{
    ShaderKeywordSet set;
    if (keywords == nullptr || keywords->GetElementClass() != managed::Corlib().string)
        return set;
    const uint64_t count = keywords->GetLength();
    for (uint64_t i = 0; i < count; ++i)
    {
        managed::Object* element = keywords->GetRef(int64_t(i));
        if (element == nullptr)
            continue;
        const core::string text = ScriptingStringToCoreString(static_cast<managed::String*>(element));
        size_t begin = 0, end = text.size();
        while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
            ++begin;
        while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            --end;
        if (begin == end)
            continue;
        set.Enable(ShaderKeywords::GetKeywordIndex(text.c_str() + begin, end - begin));
    }
    return set;
}

void RegisterShaderVariantCollectionClass()
{
    ClassImplementation implementation;
    implementation.factory = shadervariantcollection_detail::ProduceShaderVariantCollection;
    implementation.size = int32_t(sizeof(ShaderVariantCollection));
    SetClassImplementation(TypeStorage::ShaderVariantCollection, implementation);
    GetGraphicsSettingsHooks().warmUpVariantCollection = &shadervariantcollection_detail::WarmUpCollectionHook;
}
