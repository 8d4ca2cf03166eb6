#pragma once
// ShaderVariantCollection (class 200): per shader, the variants (pass type and keyword set) a
// game wants prepared before they are first drawn. Warming a collection up draws one
// degenerate triangle with every listed variant, so the device compiles and links their
// programs at a moment the game chooses. WarmupAllShaders does the same for every variant of
// every loaded shader. Main thread only.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/object/NamedObject.h"

class Shader;
namespace managed
{
class Array;
}

enum
{
    // Pass types (light modes) run 0..13.
    kShaderVariantMaxPassType = 13,
    kShaderWarmupVertexStride = 60,
    kShaderWarmupChannelMask = 0x9F,
};

struct VariantInfo
{
    ShaderKeywordSet keywords;
    int32_t passType = 0;

    // Pass type first, then the keyword sets as 256-bit numbers (word 3 most significant).
    bool operator<(const VariantInfo& other) const
    {
        if (passType != other.passType)
            return passType < other.passType;
        for (int i = ShaderKeywordSet::kWordCount - 1; i >= 0; --i)
            if (keywords.m_Bits[i] != other.keywords.m_Bits[i])
                return keywords.m_Bits[i] < other.keywords.m_Bits[i];
        return false;
    }
    bool operator==(const VariantInfo& other) const
    {
        return passType == other.passType && keywords == other.keywords;
    }
};

struct ShaderInfo
{
    // Sorted, without duplicates.
    dynamic_array<VariantInfo> variants{kMemShader};
};

class ShaderVariantCollection : public NamedObject
{
public:
    // Keyed by the shader's instance id, ascending.
    typedef std::map<int32_t, ShaderInfo, std::less<int32_t>,
                     stl_allocator<std::pair<const int32_t, ShaderInfo>, kMemShader, 16>>
        ShaderMap;

    explicit ShaderVariantCollection(MemLabelId label);
    ~ShaderVariantCollection() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static const char* GetTypeString() { return "ShaderVariantCollection"; }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // Null shader or pass type outside 0..13: false, nothing changes.
    bool AddVariant(Shader* shader, int32_t passType, const ShaderKeywordSet& keywords);
    // The same by the shader's instance id (content tools listing shaders that are not loaded);
    // id 0 is refused like a null shader.
    bool AddVariantForShaderID(int32_t shaderInstanceID, int32_t passType, const ShaderKeywordSet& keywords);
    bool RemoveVariant(Shader* shader, int32_t passType, const ShaderKeywordSet& keywords);
    bool ContainsVariant(Shader* shader, int32_t passType, const ShaderKeywordSet& keywords) const;
    void Clear();
    int GetShaderCount() const { return int(m_Shaders.size()); }
    int GetVariantCount() const;
    bool IsWarmedUp() const { return m_IsWarmedUp; }
    // Once per modification: draws every listed variant's passes (nothing on the null device).
    void WarmUp();

    const ShaderMap& GetShaders() const { return m_Shaders; }

protected:
    template <class TransferFunction>
    void TransferImpl(TransferFunction& transfer);

    ShaderMap m_Shaders;
    bool m_IsWarmedUp;
};

// Every variant of every loaded shader, each pass and program once; prints
// "Shader warmup: %i shaders %i combinations %.3fs\n" unless nothing could be drawn.
void WarmupAllShaders();

// The keyword set of a scripting string array (null: empty): elements trimmed of spaces and
// tabs, empty ones skipped, names registered when new.
ShaderKeywordSet MakeKeywordSetFromStrings(managed::Array* keywords);

// Sets the factory of the class and the graphics settings' warm-up hook.
void RegisterShaderVariantCollectionClass();
