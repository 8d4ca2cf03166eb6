// Input: one selector byte, then a record. Even selector: a shader record, read with the
// binary reader (odd bit 1: the byte-swapped one), then built into its run-time form without a
// device (its fallbacks and use passes name shaders of the name map: itself and a second copy,
// so cycles are met). Odd selector: a material record read, built against a fixed shader,
// its properties set and read back, and written again.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzz_shaderasset
{
template <typename Reader, typename T>
void Read(dynamic_array<uint8_t>& bytes, T& object)
{
    MemoryCacheReader cacher(bytes);
    Reader transfer;
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.Transfer(transfer);
    transfer.GetCachedReader().End();
}

template <typename T>
void WriteBack(T& object)
{
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter cacher(written);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
}

Shader* NewShader()
{
    return static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
}

void FuzzShader(dynamic_array<uint8_t>& bytes, bool swapped, ScriptMapper& mapper)
{
    Shader* shaders[2] = {NewShader(), NewShader()};
    for (Shader* shader : shaders)
    {
        if (swapped)
            Read<SwappedBinaryReadTransfer>(bytes, *shader);
        else
            Read<BinaryReadTransfer>(bytes, *shader);
        mapper.AddShader(shader);
    }
    shaders[0]->PostLoad(0);
    shaders[1]->PostLoad(0);
    shaders[0]->UpdateShadowCasterPass();
    shaders[0]->ResetIfError();
    for (Shader* shader : shaders)
        DeleteObject(shader);
    mapper.GetShaders().Clear();
    mapper.GetShaders().RebuildNameIndex();
}

void FuzzMaterial(dynamic_array<uint8_t>& bytes, bool swapped, Shader& shader)
{
    Material* material = static_cast<Material*>(
        Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
    if (swapped)
        Read<SwappedBinaryReadTransfer>(bytes, *material);
    else
        Read<BinaryReadTransfer>(bytes, *material);
    // Whatever shader the record named, it is built against the fixed one.
    material->SetShaderReference(shader.GetInstanceID());
    material->PostLoad(0);
    int32_t color = -1;
    FastPropertyName::Init(color, "_Color");
    material->SetColor(color, Vector4f(1, 2, 3, 4));
    material->GetColor(color);
    material->GetTextureScaleAndOffset(color);
    material->EnableKeyword(core::string("FUZZ_ON"));
    SharedMaterialData* data = material->AcquireSharedMaterialData();
    if (data != nullptr)
        data->Release();
    material->ComputeContentHash();
    WriteBack(*material);
    DeleteObject(material);
}
} // namespace fuzz_shaderasset

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScriptMapper* mapper = nullptr;
    static Shader* fixed = nullptr;
    static const bool started = [] {
        InitializeObjectModelRuntime();
        RegisterShaderClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, mapper);
        return true;
    }();
    (void)started;
    if (size < 1)
        return 0;
    // Fresh tag and keyword registries for every input, so no run depends on an earlier one.
    ShaderKeywords::Initialize();
    InitShaderTags();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    const bool swapped = (data[0] & 2) != 0;
    if ((data[0] & 1) == 0)
        fuzz_shaderasset::FuzzShader(bytes, swapped, *mapper);
    else
    {
        // A shader with one property of each kind that the material is built against.
        fixed = fuzz_shaderasset::NewShader();
        SerializedShader& form = *fixed->GetParsedForm();
        form.m_Name = "Fuzz/Fixed";
        const char* names[5] = {"_Color", "_Vector", "_Float", "_Range", "_MainTex"};
        for (int kind = 0; kind < 5; ++kind)
        {
            SerializedProperty prop;
            prop.m_Name = names[kind];
            prop.m_Type = kind;
            form.m_PropInfo.m_Props.push_back(prop);
        }
        SerializedPass pass;
        pass.m_ProgramMask = 6;
        pass.m_Programs[1].m_SubPrograms.resize(1);
        pass.m_Programs[2].m_SubPrograms.resize(1);
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        fixed->PostLoad(0);
        fuzz_shaderasset::FuzzMaterial(bytes, swapped, *fixed);
        DeleteObject(fixed);
        fixed = nullptr;
    }
    CleanupShaderTags();
    ShaderKeywords::Cleanup();
    return 0;
}
