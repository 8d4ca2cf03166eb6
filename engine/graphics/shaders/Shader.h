#pragma once
// The shader asset (class 48): its name, the serialized shader form, the program data of the
// running device's compiler platform and the shaders it depends on. Reading a shader
// decompresses only that platform's program data; the per-platform tables and the compressed
// block live only during the read. The run-time side (set-up, passes, programs) builds on
// this class and discards the form and the program data once it has used them.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/NamedObject.h"
#include "engine/object/Object.h"

struct SerializedShader;
class IDecompressor;

enum
{
    kShaderRendererKindCount = 23,
    kShaderRendererKindNone = 4,
    kShaderCompressionLZ4 = 3,
};

class Shader : public NamedObject
{
public:
    explicit Shader(MemLabelId label);
    ~Shader() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // The form, or null once the run-time set-up has discarded it.
    SerializedShader* GetParsedForm() { return m_ParsedForm; }
    const SerializedShader* GetParsedForm() const { return m_ParsedForm; }
    void DiscardParsedForm();

    // The decompressed program data of the running device's compiler platform.
    dynamic_array<uint8_t>& GetProgramData() { return m_ProgramData; }
    const dynamic_array<uint8_t>& GetProgramData() const { return m_ProgramData; }
    void DiscardProgramData();
    // The number of entries of the program data's table, 0 when the data cannot hold its
    // table (shorter than 4 + 8 x count bytes).
    uint32_t GetProgramDataEntryCount() const;
    // Entry `index` of the program data: false (and nothing set) when the index is outside the
    // table or the entry's (offset, length) lies outside the data.
    bool GetProgramDataEntry(uint32_t index, const uint8_t*& data, size_t& size) const;

    dynamic_array<PPtr<Shader>>& GetDependencies() { return m_Dependencies; }
    bool IsBaked() const { return m_ShaderIsBaked; }
    void SetBaked(bool value) { m_ShaderIsBaked = value; }

    // The compiler platform of a renderer kind (kinds outside 0-22 give the table's fallback 20).
    static uint32_t GetCompilerPlatform(int32_t rendererKind);
    // The position in `platforms` of the running device's compiler platform; 0 when no device
    // is there or the platform is missing (logged).
    static size_t FindCompilerPlatformIndex(const uint32_t* platforms, size_t count);
    // Fills `programData` from one platform's LZ4 block of `compressedBlob`. A slice outside
    // the blob, a zero length or a declared size that the block cannot produce leaves the data
    // untouched; a failed decompression empties it with an error.
    static void UnpackPlatformProgramData(IDecompressor& decompressor, const dynamic_array<uint8_t>& compressedBlob,
                                          dynamic_array<uint8_t>& programData, uint32_t decompressedLength,
                                          uint32_t compressedLength, uint32_t offset);

protected:
    template <class TransferFunction>
    void TransferImpl(TransferFunction& transfer);

    SerializedShader* m_ParsedForm;
    dynamic_array<uint8_t> m_ProgramData;
    dynamic_array<PPtr<Shader>> m_Dependencies;
    bool m_ShaderIsBaked;
};

// Sets the factory of Shader, ScriptMapper and CGProgram (before the class tree is numbered;
// running it again is harmless).
void RegisterShaderClasses();
