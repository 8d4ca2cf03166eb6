#include "engine/graphics/shaders/Shader.h"

#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace shader_detail
{
// Compiler platform of each renderer kind 0-22.
const uint32_t kCompilerPlatformOfRenderer[kShaderRendererKindCount] = {20, 1,  4,  20, 20, 20, 20, 20, 5,  20, 20, 9,
                                                                         10, 11, 12, 20, 14, 15, 4,  16, 17, 18, 19};
// One LZ4 block never produces more than about 255 bytes per byte it holds: a larger declared
// size is not allocated.
const uint64_t kLz4MaxExpansion = 255;

uint32_t ReadLittle32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Defined with the run-time side (ShaderObjectRuntime.cpp).
void EnsureShaderKitGlobals();
void ForgetDestroyedShader(Shader* shader);
} // namespace shader_detail

Shader::Shader(MemLabelId label, int mode)
    : NamedObject(label), m_RuntimeShader(Shader::GetErrorRuntimeShader()), m_ShadowCasterPass(nullptr),
      m_ShadowCasterPassIndex(0), m_NeedsBuild(true), m_Building(false),
      m_ParsedForm(QUARN_NEW(SerializedShader, kMemShader)()), m_ProgramData(kMemShader), m_Dependencies(kMemShader),
      m_ShaderIsBaked(false)
{
    shader_detail::EnsureShaderKitGlobals();
    if (mode != 1)
        UpdateShadowCasterPass();
}

Shader::~Shader()
{
    shader_detail::ForgetDestroyedShader(this);
    DestroyRuntimeShader();
    DiscardParsedForm();
}

const Type* Shader::GetTypeRecord() const
{
    return &TypeStorage::Shader;
}

const Type* Shader::GetTypeStatic()
{
    return &TypeStorage::Shader;
}

void Shader::DiscardParsedForm()
{
    if (m_ParsedForm != nullptr)
        QUARN_DELETE(m_ParsedForm, kMemShader);
    m_ParsedForm = nullptr;
}

void Shader::DiscardProgramData()
{
    m_ProgramData.clear();
    m_ProgramData.shrink_to_fit();
}

uint32_t Shader::GetProgramDataEntryCount() const
{
    const size_t size = m_ProgramData.size();
    if (size < 4)
        return 0;
    const uint32_t count = shader_detail::ReadLittle32(m_ProgramData.data());
    // The whole table must lie inside the data.
    if (4 + uint64_t(count) * 8 > size)
        return 0;
    return count;
}

bool Shader::GetProgramDataEntry(uint32_t index, const uint8_t*& data, size_t& size) const
{
    if (index >= GetProgramDataEntryCount())
        return false;
    const uint8_t* table = m_ProgramData.data() + 4 + size_t(index) * 8;
    const uint64_t offset = shader_detail::ReadLittle32(table);
    const uint64_t length = shader_detail::ReadLittle32(table + 4);
    if (offset > m_ProgramData.size() || length > m_ProgramData.size() - offset)
        return false;
    data = m_ProgramData.data() + offset;
    size = size_t(length);
    return true;
}

uint32_t Shader::GetCompilerPlatform(int32_t rendererKind)
{
    if (rendererKind < 0 || rendererKind >= kShaderRendererKindCount)
        return 20;
    return shader_detail::kCompilerPlatformOfRenderer[rendererKind];
}

size_t Shader::FindCompilerPlatformIndex(const uint32_t* platforms, size_t count)
{
    GfxDevice* device = GetRealGfxDevice();
    const int32_t renderer = device != nullptr ? device->GetRenderer() : int32_t(kShaderRendererKindNone);
    if (renderer == kShaderRendererKindNone)
        return 0;
    const uint32_t platform = GetCompilerPlatform(renderer);
    for (size_t i = 0; i < count; ++i)
        if (platforms[i] == platform)
            return i;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                        "Desired shader compiler platform %u is not available in shader blob", platform);
    return 0;
}

void Shader::UnpackPlatformProgramData(IDecompressor& decompressor, const dynamic_array<uint8_t>& compressedBlob,
                                       dynamic_array<uint8_t>& programData, uint32_t decompressedLength,
                                       uint32_t compressedLength, uint32_t offset)
{
    if (compressedLength == 0 || decompressedLength == 0 || offset >= compressedBlob.size())
        return;
    // The slice must lie inside the blob: a platform whose block runs past its end has no data.
    if (uint64_t(offset) + compressedLength > compressedBlob.size())
        return;
    if (uint64_t(decompressedLength) > uint64_t(compressedLength) * shader_detail::kLz4MaxExpansion)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Shader program data of %u bytes cannot come from a compressed block of %u bytes",
                            decompressedLength, compressedLength);
        programData.clear();
        return;
    }
    programData.resize_uninitialized(decompressedLength);
    size_t sourceSize = compressedLength;
    size_t produced = decompressedLength;
    const bool ok = decompressor.Decompress(compressedBlob.data() + offset, &sourceSize, programData.data(), &produced);
    if (!ok || produced != decompressedLength)
    {
        // Undefined bytes must not pass for program entries: the data is dropped, so the
        // set-up reports the entries its sub-programs name as missing.
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Shader program data could not be decompressed (%u bytes expected, %u produced)",
                            decompressedLength, uint32_t(ok ? produced : 0));
        programData.clear();
    }
}

template <class TransferFunction>
void Shader::TransferImpl(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // Only the dependencies hold references.
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        return;
    }
    else
    {
        // A shader whose form was discarded reads into (and writes) an empty one, so the
        // stream stays in step without the form coming back.
        SerializedShader* form = m_ParsedForm;
        SerializedShader* spare = nullptr;
        if (form == nullptr)
            form = spare = QUARN_NEW(SerializedShader, kMemTempAlloc)();
        transfer.Transfer(*form, "m_ParsedForm");
        if (spare != nullptr)
            QUARN_DELETE(spare, kMemTempAlloc);

        // The writer and the type-tree builder see empty arrays: a written shader carries no
        // program code.
        dynamic_array<uint32_t> platforms(kMemTempAlloc);
        dynamic_array<uint32_t> offsets(kMemTempAlloc);
        dynamic_array<uint32_t> compressedLengths(kMemTempAlloc);
        dynamic_array<uint32_t> decompressedLengths(kMemTempAlloc);
        dynamic_array<uint8_t> compressedBlob(kMemTempAlloc);
        transfer.Transfer(platforms, "platforms");
        transfer.Align();
        transfer.Transfer(offsets, "offsets");
        transfer.Align();
        transfer.Transfer(compressedLengths, "compressedLengths");
        transfer.Align();
        transfer.Transfer(decompressedLengths, "decompressedLengths");
        transfer.Align();
        transfer.Transfer(compressedBlob, "compressedBlob");
        transfer.Align();
        if (transfer.IsReading() && !platforms.empty())
        {
            if (IDecompressor* decompressor = CreateDecompressor(kShaderCompressionLZ4, kMemTempAlloc))
            {
                const size_t i = FindCompilerPlatformIndex(platforms.data(), platforms.size());
                // The three arrays are indexed together: a platform missing from any of them
                // has no program data.
                if (i < decompressedLengths.size() && i < offsets.size() && i < compressedLengths.size())
                    UnpackPlatformProgramData(*decompressor, compressedBlob, m_ProgramData, decompressedLengths[i],
                                              compressedLengths[i], offsets[i]);
                DestroyDecompressor(decompressor, kMemTempAlloc);
            }
        }

        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Align();
        if constexpr (std::is_same_v<TransferFunction, BinaryWriteTransfer>)
        {
            // Written shaders always list their dependencies completely.
            bool baked = true;
            transfer.Transfer(baked, "m_ShaderIsBaked");
        }
        else
            transfer.Transfer(m_ShaderIsBaked, "m_ShaderIsBaked");
        transfer.Align();
    }
}

void Shader::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void Shader::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Shader::Transfer(PPtrRemapTransfer& transfer)
{
    TransferImpl(transfer);
}
void Shader::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void Shader::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Shader::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}
