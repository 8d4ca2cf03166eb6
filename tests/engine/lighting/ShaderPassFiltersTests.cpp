#include <gtest/gtest.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/lighting/ShaderPassFilters.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"

namespace shaderpassfilterstests
{
// A run-time shader whose subshaders carry one tag each (value 0: no tag).
ShaderKit::RuntimeShader* MakeShader(std::initializer_list<int32_t> values, int32_t tagID, int active)
{
    ShaderKit::RuntimeShader* shader = QUARN_NEW(ShaderKit::RuntimeShader, kMemShader)(kMemShader);
    for (int32_t value : values)
    {
        ShaderKit::SubShader* s = QUARN_NEW(ShaderKit::SubShader, kMemShader)();
        if (value != 0)
            s->m_Tags[tagID] = value;
        shader->m_SubShaders.push_back(s);
    }
    shader->m_ActiveSubShader = active;
    return shader;
}

bool RequiresSoftVegetation(const ShaderKit::RuntimeShader&, int index)
{
    return index == 1;
}
} // namespace shaderpassfilterstests

TEST(ShaderPassFilters, ReplacementSubShaderByTagValue)
{
    namespace d = shaderpassfilterstests;
    const int32_t tag = 7;
    ShaderKit::RuntimeShader* material = d::MakeShader({0, 42}, tag, 1);
    ShaderKit::RuntimeShader* replacement = d::MakeShader({41, 42, 42}, tag, 0);
    ShaderKit::RuntimeShader* others = d::MakeShader({40, 41}, tag, 0);
    ReplacementTagCache cache;
    EXPECT_EQ(FindReplacementSubShader(material, nullptr, tag, cache), 1); // the active subshader
    EXPECT_EQ(FindReplacementSubShader(material, replacement, 0, cache), 0);
    EXPECT_EQ(FindReplacementSubShader(material, replacement, tag, cache), 1); // first with value 42
    // Subshaders whose tag carries other values: the object is not drawn with it.
    EXPECT_EQ(FindReplacementSubShader(material, others, tag, cache), -1);
    // The cache's value comes first.
    cache.Set(tag, 41);
    EXPECT_EQ(FindReplacementSubShader(material, replacement, tag, cache), 0);
    // Without the tag on the material's active subshader: -1.
    ReplacementTagCache empty;
    material->m_ActiveSubShader = 0;
    EXPECT_EQ(FindReplacementSubShader(material, replacement, tag, empty), -1);
    QUARN_DELETE(material, kMemShader);
    QUARN_DELETE(replacement, kMemShader);
    QUARN_DELETE(others, kMemShader);
}

TEST(ShaderPassFilters, SoftVegetationSubShadersFollowTheQualityLevel)
{
    namespace d = shaderpassfilterstests;
    ShaderKit::RuntimeShader* shader = d::MakeShader({0, 0}, 1, 0);
    EXPECT_TRUE(IsSubShaderAllowedByQuality(shader, 1)); // no option requirements known
    GetShaderPassFilterHooks().subShaderRequiresSoftVegetation = d::RequiresSoftVegetation;
    EXPECT_FALSE(IsSoftVegetationEnabled());
    EXPECT_TRUE(IsSubShaderAllowedByQuality(shader, 0));
    EXPECT_FALSE(IsSubShaderAllowedByQuality(shader, 1));
    QualitySettings* quality =
        static_cast<QualitySettings*>(Object::Produce(&TypeStorage::QualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
    quality->Reset();
    SetManagerPtr(kQualitySettingsSlot, quality);
    quality->GetCurrent().softVegetation = true;
    EXPECT_TRUE(IsSubShaderAllowedByQuality(shader, 1));
    quality->GetCurrent().softVegetation = false;
    EXPECT_FALSE(IsSubShaderAllowedByQuality(shader, 1));
    SetManagerPtr(kQualitySettingsSlot, nullptr);
    DestroyObjectImmediate(quality, true);
    GetShaderPassFilterHooks() = ShaderPassFilterHooks();
    QUARN_DELETE(shader, kMemShader);
}
