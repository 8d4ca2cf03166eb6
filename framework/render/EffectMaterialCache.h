#pragma once
// The effect material cache: MaterialKey describes one combination of the effect shader's four
// groups (strength, an effect texture, a colour pair with an offset, a fade); EffectMaterialCache
// makes one material per distinct key, counts its users and destroys it with the last release.
// The UI effects (UIEffectMaterial) and any other effect user share it. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Material;
class Texture;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
struct MaterialKey
{
    float Strength = 0;
    managed::Ref<QuarnEngine::Texture> EffectTexture;
    int32_t TextureMode = 0;
    float TextureStrength = 0;
    bool PairEnabled = false;
    QuarnEngine::Color FirstColor = QuarnEngine::Color(0, 0, 0, 0);
    int32_t FirstMode = 0;
    QuarnEngine::Color SecondColor = QuarnEngine::Color(0, 0, 0, 0);
    int32_t SecondMode = 0;
    QuarnEngine::Vector2 Offset = QuarnEngine::Vector2(0, 0);
    uint8_t Fade = 0;

    // Field by field: floats exactly, colours and the offset with the engine's equality, the
    // texture by identity.
    bool operator==(const MaterialKey& other) const;
    bool operator!=(const MaterialKey& other) const { return !(*this == other); }
    // h = hash(Strength), then h = h * 397 ^ hash(field) for each further field (a missing
    // texture takes no step), wrapping.
    int32_t GetHashCode() const;
    // Whether any group is on.
    bool NeedsMaterial() const;
    // A new material of the effect shader for the key; null when every group is off or the
    // shader is missing (logged).
    managed::Ref<QuarnEngine::Material> CreateMaterial() const;
};

// The effect shader's name, keywords and properties (the sample's effect shader reads them;
// constants of the header, so content tools use them without linking the framework).
struct EffectShaderNames
{
    static constexpr const char* kShader = "Velmora/UI/Effect";
    static constexpr const char* kStrengthKeyword = "VELMORA_UI_BLUR";
    static constexpr const char* kTextureKeyword = "VELMORA_UI_OVERLAY";
    static constexpr const char* kTextureStrengthKeyword = "VELMORA_UI_OVERLAY_STRENGTH";
    static constexpr const char* kPairKeyword = "VELMORA_UI_BEVEL";
    static constexpr const char* kFadeKeyword = "VELMORA_UI_GREY";
    static constexpr const char* kFadePartialKeyword = "VELMORA_UI_GREY_PARTIAL";
    static constexpr const char* kStrengthProperty = "_BlurAmount";
    static constexpr const char* kTextureProperty = "_OverlayTex";
    static constexpr const char* kTextureModeProperty = "_OverlayMode";
    static constexpr const char* kTextureStrengthProperty = "_OverlayStrength";
    static constexpr const char* kFirstColorProperty = "_HighlightColor";
    static constexpr const char* kFirstModeProperty = "_HighlightMode";
    static constexpr const char* kSecondColorProperty = "_ShadowColor";
    static constexpr const char* kSecondModeProperty = "_ShadowMode";
    static constexpr const char* kOffsetProperty = "_BevelOffset";
    static constexpr const char* kFadeProperty = "_GreyAmount";
};

struct EffectMaterialCache
{
    // The shared material of the key with one more user; null (nothing stored) when the key
    // needs none or the shader is missing.
    static managed::Ref<QuarnEngine::Material> Get(const MaterialKey& key);
    // One user less; the last release destroys the material (Destroy while playing, else
    // DestroyImmediate). Unknown materials and lost keys are logged and change nothing.
    static void Release(QuarnEngine::Material* material);
    // Users of the material (0 when unknown), and the number of entries.
    static int32_t UserCount(QuarnEngine::Material* material);
    static int32_t EntryCount();
};
} // namespace VelmoraRuntime
