#pragma once
// Lens flares: the `Flare` asset (class 121: a texture atlas and its sprites), the `LensFlare`
// component (class 123) that puts one on a game object, the `FlareLayer` (class 124) that lets a
// camera draw flares, and the flare manager that keeps every active flare (lights with a flare
// register too), fades each one per camera by an occlusion ray through the physics module
// (CameraEffectHooks::raycastAny; absent: never occluded) and draws the sprites. Visibility runs
// in jobs of up to 10 flares, geometry in one job per flare into one dynamic-VBO chunk; runs sharing a texture share
// one draw. Main thread otherwise.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"
#include "engine/object/NamedObject.h"

class Camera;
class Material;
class Texture;
class Transform;
struct OverlayVertex;

struct FlareElement
{
    uint32_t m_ImageIndex = 0;
    float m_Position = 0.0f;
    float m_Size = 0.5f;
    ColorRGBAf m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    bool m_UseLightColor = true;
    bool m_Rotate = false;
    bool m_Zoom = true;
    bool m_Fade = true;
    static const char* GetTypeString() { return "FlareElement"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(FlareElement) == 32, "flare elements are 32 bytes");

class Flare : public NamedObject
{
public:
    explicit Flare(MemLabelId label);
    ~Flare() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    int32_t GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int32_t layout) { m_TextureLayout = layout; }
    const dynamic_array<FlareElement>& GetElements() const { return m_Elements; }
    dynamic_array<FlareElement>& GetElementsForWrite() { return m_Elements; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool fog) { m_UseFog = fog; }

private:
    int32_t m_FlareTexture = 0;
    int32_t m_TextureLayout = 0;
    dynamic_array<FlareElement> m_Elements;
    bool m_UseFog = true;
};

struct FlareEntry
{
    ColorRGBAf color;
    Vector3f position;
    int32_t flareID = 0;
    Transform* transform = nullptr;
    uint32_t layerMask = 0xFFFFFFFFu;
    uint32_t ignoreLayers = 0xFFFFFFFFu;
    float brightness = 0.0f;
    float fadeSpeed = 3.0f;
    bool directional = false;
    bool used = true;
};

// The image rectangle (uMin, vMin, uMax, vMax, v already flipped) of image `index` in a layout,
// with half texel sizes hx, hy.
void GetFlareImageRect(int32_t layout, uint32_t index, float hx, float hy, float out[4]);
// The brightness as the vertex colour takes it (gamma-encoded).
float FlareBrightnessToGamma(float b);

class FlareManager
{
public:
    int32_t AddFlare();
    void UpdateFlare(int32_t handle, Flare* flare, Transform* transform, bool directional, const ColorRGBAf& color,
                     uint32_t layerMask, uint32_t ignoreLayers, float brightness, float fadeSpeed);
    void DeleteFlare(int32_t handle);
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);
    // The current camera's visibility values faded towards what it sees this frame.
    void UpdateVisibility();
    // Draws the flares the current camera sees; answers the number of draw calls.
    int RenderFlares(const Matrix4x4f& worldToCamera);

    const dynamic_array<FlareEntry>& GetEntries() const { return m_Entries; }
    // The camera's visibility values (null when it has none).
    const dynamic_array<float>* GetVisibility(Camera& camera) const;
    // The frame time the fade uses (tests; < 0: the time manager's while playing, else 1).
    void SetFadeDeltaOverride(float dt) { m_DeltaOverride = dt; }

private:
    std::map<Camera*, dynamic_array<float>> m_Visibility;
    dynamic_array<FlareEntry> m_Entries = dynamic_array<FlareEntry>(kMemRenderer);
    float m_DeltaOverride = -1.0f;
};
FlareManager& GetFlareManager();
// Forgets the cached flare material (the object stays).
void ForgetFlareMaterial();

// The 4 vertices of every element of one flare in view space (the geometry job's fill).
struct FlareDrawRecord
{
    Matrix4x4f worldToCamera, cameraToWorld;
    ColorRGBAf color;
    Vector3f position;
    float brightness;
    float fogDensity;
    float doubleNear;
    float halfTexelX, halfTexelY;
    int32_t layout;
    int32_t elementCount;
    bool directional, useFog, stereo, linear;
    const FlareElement* elements;
};
void FillFlareVertices(const FlareDrawRecord& record, OverlayVertex* out);

class LensFlare : public Behaviour
{
public:
    explicit LensFlare(MemLabelId label);
    ~LensFlare() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void PostLoad(int mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    Flare* GetFlare() const;
    void SetFlare(Flare* flare);
    // The flare by instance id (stored references to objects not loaded yet).
    void SetFlareInstanceID(int32_t instanceID);
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color);
    float GetBrightness() const { return m_Brightness; }
    void SetBrightness(float brightness);
    float GetFadeSpeed() const { return m_FadeSpeed; }
    void SetFadeSpeed(float speed);
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers; }
    void SetIgnoreLayers(uint32_t layers);
    bool GetDirectional() const { return m_Directional; }
    void SetDirectional(bool directional);
    int32_t GetHandle() const { return m_Handle; }

private:
    void WriteEntry();
    int32_t m_Flare = 0;
    ColorRGBAf m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    float m_Brightness = 1.0f;
    float m_FadeSpeed = 3.0f;
    uint32_t m_IgnoreLayers = 6;
    bool m_Directional = false;
    int32_t m_Handle = -1;
};

class FlareLayer : public Behaviour
{
public:
    explicit FlareLayer(MemLabelId label) : Behaviour(label) {}
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void AddToManager() override;
    void RemoveFromManager() override;
};

void RegisterFlareClasses();
