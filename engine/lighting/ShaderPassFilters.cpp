#include "engine/lighting/ShaderPassFilters.h"

#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

int32_t ReplacementTagCache::Find(int32_t tagID) const
{
    for (const std::pair<int32_t, int32_t>& e : entries)
        if (e.first == tagID)
            return e.second;
    return 0;
}

void ReplacementTagCache::Set(int32_t tagID, int32_t value)
{
    for (std::pair<int32_t, int32_t>& e : entries)
        if (e.first == tagID)
        {
            e.second = value;
            return;
        }
    entries.push_back(std::make_pair(tagID, value));
}

ShaderPassFilterHooks& GetShaderPassFilterHooks()
{
    static ShaderPassFilterHooks hooks;
    return hooks;
}

bool IsSoftVegetationEnabled()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 && quality->GetCurrent().softVegetation;
}

bool IsSubShaderAllowedByQuality(const ShaderKit::RuntimeShader* shader, int subShaderIndex)
{
    const ShaderPassFilterHooks& hooks = GetShaderPassFilterHooks();
    if (shader == nullptr || hooks.subShaderRequiresSoftVegetation == nullptr)
        return true;
    if (!hooks.subShaderRequiresSoftVegetation(*shader, subShaderIndex))
        return true;
    return IsSoftVegetationEnabled();
}

int FindReplacementSubShader(const ShaderKit::RuntimeShader* materialShader, const ShaderKit::RuntimeShader* replacement,
                             int32_t tagID, const ReplacementTagCache& cache)
{
    if (replacement == nullptr)
        return materialShader != nullptr ? materialShader->m_ActiveSubShader : -1;
    if (tagID <= 0)
        return 0;
    int32_t value = cache.Find(tagID);
    if (value <= 0 && materialShader != nullptr)
        value = materialShader->GetTag(tagID, true);
    if (value <= 0)
        return -1;
    for (int i = 0; i < replacement->GetSubShaderCount(); ++i)
    {
        const ShaderKit::TagMap& tags = replacement->GetSubShader(i).m_Tags;
        ShaderKit::TagMap::const_iterator it = tags.find(tagID);
        if (it != tags.end() && it->second == value)
            return i;
    }
    return -1;
}
