#pragma once
// UIParticle: a particle system drawn inside a UI canvas, sorted, masked and clipped like any
// widget. The system on the same object simulates as usual but its own renderer is switched off;
// each mesh rebuild reads the live particles and writes one quad per particle (colour, size,
// rotation, texture-sheet frame; stretched billboards turned along the velocity). It can keep
// simulating on unscaled time. Main thread only: the particle buffer is shared by every instance.
#include <cstdint>
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/masking/UIMasking.h"

namespace managed
{
class Array;
class Image;
} // namespace managed
namespace QuarnEngine
{
class Component;
class Renderer;
} // namespace QuarnEngine

namespace VelmoraGame
{
// The particle system's exchange record as scripts read it (120 bytes, the engine's layout).
struct UIParticleRecord
{
    float position[3];
    float velocity[3];
    float animatedVelocity[3];
    float initialVelocity[3];
    float axisOfRotation[3];
    float rotation[3];
    float angularVelocity[3];
    float startSize[3];
    uint8_t startColor[4];
    uint32_t randomSeed;
    float remainingLifetime;
    float startLifetime;
    float emitAccumulator[2];
};
static_assert(sizeof(UIParticleRecord) == 120, "the particle exchange record is 120 bytes");

class UIParticle : public UICore::ClippableGraphic
{
    MANAGED_OBJECT(UIParticle)
public:
    enum RenderMode
    {
        kBillboard = 0,
        kStretchedBillboard = 1
    };
    // The UI shader's rectangle clipping switch, turned on in the support-clip material.
    static const char* const kClipKeyword;

    void Awake() override;
    void Update();

    QuarnEngine::Component* GetParticleSystem() const { return particleSystem.Get(); }
    void SetParticleSystem(QuarnEngine::Component* system);
    int32_t GetRenderMode() const { return renderMode; }
    void SetRenderMode(int32_t mode);

    managed::Ref<QuarnEngine::Texture> GetMainTexture() override;
    managed::Ref<QuarnEngine::Material> AdjustMaterial(QuarnEngine::Material* baseMaterial) override;
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* helper) override;
    void MarkMaterialDirty() override;

    // ---- serialized
    managed::Ref<QuarnEngine::Component> particleSystem;
    int32_t renderMode = kBillboard;
    float stretchedSpeedScale = 1.0f;
    float stretchedLengthScale = 1.0f;
    bool supportClip = false;
    bool ignoreTimeScale = false;

    // ---- run time
    managed::Ref<QuarnEngine::Renderer> particleRenderer;

    // The frame index of a texture sheet (whole sheet 0, single row 1, others 0) and its four uvs
    // (bottom-left, top-left, top-right, bottom-right).
    static int32_t SheetFrameIndex(int32_t animationType, int32_t tilesX, int32_t tilesY, float frame, int32_t row);
    static void SheetFrameUVs(int32_t index, int32_t tilesX, int32_t tilesY, QuarnEngine::Vector2 out[4]);
    // The stretched billboard's rotation (Euler z) and height for a velocity.
    static float StretchAngle(const QuarnEngine::Vector3& velocity);

private:
    void AddParticleQuad(UICore::VertexHelper* helper, const UIParticleRecord& p, bool worldSpace);
};

void RegisterUIParticleClasses(managed::Image& image);
} // namespace VelmoraGame
