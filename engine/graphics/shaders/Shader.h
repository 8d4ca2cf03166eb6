#pragma once
// The shader asset (class 48): its name, the serialized shader form, the program data of the
// running device's compiler platform and the shaders it depends on. Reading a shader
// decompresses only that platform's program data; the per-platform tables and the compressed
// block live only during the read. The run-time side (set-up, passes, programs) builds on
// this class and discards the form and the program data once it has used them.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/object/NamedObject.h"
#include "engine/object/Object.h"

struct SerializedShader;
class IDecompressor;
class ShaderPropertySheet;
namespace ShaderKit
{
class RuntimeShader;
class Pass;
} // namespace ShaderKit

enum
{
    kShaderRendererKindCount = 23,
    kShaderRendererKindNone = 4,
    kShaderCompressionLZ4 = 3,
};

class Shader : public NamedObject
{
public:
    // Mode 1 skips the shadow-caster search (the object is about to be read).
    explicit Shader(MemLabelId label, int mode = 0);
    ~Shader() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // --- run-time side ---------------------------------------------------------------------
    // Builds the run-time shader from the form (then frees the form and the program data);
    // a shader that cannot be built uses the shared error run-time shader.
    void Build();
    void UpdateShadowCasterPass();
    // A shader pointing at the error run-time shader goes back to the unbuilt state.
    void ResetIfError();
    bool IsSupported() const;
    bool NeedsBuild() const { return m_NeedsBuild; }
    bool IsBeingBuilt() const { return m_Building; }
    ShaderKit::RuntimeShader* GetRuntimeShader() const { return m_RuntimeShader; }
    // The script class name: the shader's name.
    const char* GetScriptClassName() const { return GetName(); }

    // Fallback and use-pass lookup: with `baked` only the dependency list is searched,
    // otherwise the shader name map, and the found shader joins the list. A shader that is
    // being built is not found (a fallback cycle ends there).
    static Shader* FindShaderForReference(const char* name, dynamic_array<PPtr<Shader>>& dependencies, bool baked);
    Shader* FindDependency(const char* name);
    int FindSubShaderWithTag(int32_t tag, int32_t value) const;
    void SetMaximumLOD(int32_t lod);
    int32_t GetMaximumLOD() const;
    static void SetGlobalMaximumLOD(int32_t lod);
    static int32_t GetGlobalMaximumLOD();
    static void SetGlobalRenderPipeline(const char* name);
    static const char* GetGlobalRenderPipeline();
    static void QueueForRelease(Shader* shader);
    static void QueueForRecheck(Shader* shader);
    static void ProcessPendingShaders();
    int GetActiveSubShader() const;
    ShaderKit::Pass* GetShadowCasterPass(int subShader, int& passIndex) const;
    ShaderKit::Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    ShaderPropertySheet* CreateDefaultPropertiesCopy(MemLabelId label) const;
    // Shutdown: the shared error run-time shader is destroyed.
    static void ReleaseErrorShader();
    // The shared error run-time shader (null until the error shader is built).
    static ShaderKit::RuntimeShader* GetErrorRuntimeShader();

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

    void DestroyRuntimeShader();

    ShaderKit::RuntimeShader* m_RuntimeShader;
    ShaderKit::Pass* m_ShadowCasterPass;
    int32_t m_ShadowCasterPassIndex;
    bool m_NeedsBuild;
    bool m_Building;
    SerializedShader* m_ParsedForm;
    dynamic_array<uint8_t> m_ProgramData;
    dynamic_array<PPtr<Shader>> m_Dependencies;
    bool m_ShaderIsBaked;
};

// The built-in error shader ("Internal-ErrorShader.shader") and clear shader
// ("Internal-Clear.shader"), loaded once from the built-in resources; null when missing.
Shader* GetErrorShader();
// The error shader when it is loaded already (start-up loads it), else null; never loads. For
// work under the object lock: loading takes the persistent manager's lock, which loading itself
// takes before the object lock.
Shader* GetLoadedErrorShader();
Shader* GetClearShader();
// Tests and tools without a built-in resource file install their own error shader (null
// clears it and the shared error run-time shader).
void SetErrorShaderForTesting(Shader* shader);
// The same for the clear shader (built when needed; null forgets it).
void SetClearShaderForTesting(Shader* shader);
// The compiler platform of a device renderer type (20 when it has none).
int GetShaderPlatformForRenderer(int renderer);
// The current name of a legacy shader name, null when the name is not a legacy one.
const char* LookupLegacyShaderName(const char* name);

// Material hook: every material whose shared data uses `shader` (null: has no shader) moves
// to the error shader. Filled by the material class; null does nothing.
typedef void (*ShaderDestroyedCallback)(Shader* shader);
void SetShaderDestroyedCallback(ShaderDestroyedCallback callback);

// Globally enabled keywords and global property values that every pass is applied against.
struct GlobalShaderState
{
    int32_t m_Value;
    ShaderKeywordSet m_Keywords;
    ShaderPropertySheet* m_Properties;
    uint8_t m_FlagA;
    uint8_t m_FlagB;

    static void Create();
    static void Destroy();
    // Null before graphics start-up (and after shutdown).
    static GlobalShaderState* Get();
    // The global state's property sheet and keywords; null before graphics start-up.
    static ShaderPropertySheet* GetProperties();
    static ShaderKeywordSet* GetKeywords();
    void CopyFrom(const GlobalShaderState& other);
};

// Sets the factory of Shader, ScriptMapper and CGProgram (before the class tree is numbered;
// running it again is harmless).
void RegisterShaderClasses();
