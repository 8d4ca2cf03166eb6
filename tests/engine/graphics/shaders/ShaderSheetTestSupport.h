#pragma once
// Shared pieces of the property sheet tests: the colour space, a fake texture and names.
#include <cstdint>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Object.h"
#include "engine/player/settings/PlayerSettings.h"

namespace sheet_tests
{
// Installs player settings with the given active colour space for the scope.
class ColorSpaceScope
{
public:
    explicit ColorSpaceScope(int32_t colorSpace)
    {
        m_Settings = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
        m_Settings->m_ActiveColorSpace = colorSpace;
        SetManagerPtr(kPlayerSettingsSlot, m_Settings);
    }
    ~ColorSpaceScope()
    {
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        QUARN_DELETE(m_Settings, kMemDefault);
    }
    ColorSpaceScope(const ColorSpaceScope&) = delete;
    ColorSpaceScope& operator=(const ColorSpaceScope&) = delete;

private:
    PlayerSettings* m_Settings;
};

// What the fake texture functions answer.
struct FakeTexture
{
    int32_t idField = 0;
    int32_t idQuery = 0;
    int32_t gpuWidth = 0, gpuHeight = 0, dataWidth = 0, dataHeight = 0;
    float texelX = 1.0f, texelY = 1.0f;
    int32_t dimension = 2;
    int32_t lightmapFormat = 0;
    int32_t colorSpace = 0;
    int32_t bindingValue = 0;
    bool memoryless = false;
};

inline const FakeTexture& AsFake(const Texture* t)
{
    return *reinterpret_cast<const FakeTexture*>(t);
}

inline void InstallFakeTextureFunctions()
{
    ShaderSheetTextureFunctions& fn = GetShaderSheetTextureFunctions();
    fn.textureIdField = [](const Texture* t) { return AsFake(t).idField; };
    fn.textureIdQuery = [](const Texture* t) { return AsFake(t).idQuery; };
    fn.gpuWidth = [](const Texture* t) { return AsFake(t).gpuWidth; };
    fn.gpuHeight = [](const Texture* t) { return AsFake(t).gpuHeight; };
    fn.dataWidth = [](const Texture* t) { return AsFake(t).dataWidth; };
    fn.dataHeight = [](const Texture* t) { return AsFake(t).dataHeight; };
    fn.texelSizeX = [](const Texture* t) { return AsFake(t).texelX; };
    fn.texelSizeY = [](const Texture* t) { return AsFake(t).texelY; };
    fn.dimension = [](const Texture* t) { return AsFake(t).dimension; };
    fn.lightmapFormat = [](const Texture* t) { return AsFake(t).lightmapFormat; };
    fn.colorSpace = [](const Texture* t) { return AsFake(t).colorSpace; };
    fn.bindingValue = [](const Texture* t) { return AsFake(t).bindingValue; };
    fn.isMemorylessColor = [](const Texture* t) { return AsFake(t).memoryless; };
}

inline const Texture* AsTexture(const FakeTexture& f)
{
    return reinterpret_cast<const Texture*>(&f);
}

inline int32_t Id(const char* name)
{
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    return FastPropertyName::FromName(name);
}

inline Vector4f VectorAt(const ShaderPropertySheet& sheet, int32_t id)
{
    const int32_t offset = sheet.FindVector(id);
    if (offset < 0)
        return Vector4f(-99, -99, -99, -99);
    const float* f = sheet.GetFloatAt(offset);
    return Vector4f(f[0], f[1], f[2], f[3]);
}
} // namespace sheet_tests
