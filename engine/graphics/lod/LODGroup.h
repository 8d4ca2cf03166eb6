#pragma once
// The LOD group component (class 205): the levels of detail of one object, each naming its
// renderers and the screen-relative height down to which it is used. A registered group owns
// one entry of the LOD group manager and claims its renderers (their scene nodes carry the
// group's index and the mask of the levels that list them). Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Component.h"

namespace Quarn
{
class Renderer;
}

enum LODFadeMode : int32_t
{
    kLODFadeNone = 0,
    kLODFadeCrossFade = 1,
    kLODFadePercentage = 2,
};

const int kMaximumLODLevels = 8;

struct LODRenderer
{
    int32_t renderer = 0; // instance id of a Renderer
    static const char* GetTypeString() { return "LODRenderer"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct LOD
{
    float screenRelativeHeight = 0.0f;
    float fadeTransitionWidth = 0.0f;
    dynamic_array<LODRenderer> renderers;
    LOD() : renderers(kMemRenderer) {}
    static const char* GetTypeString() { return "LOD"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

class LODGroup : public Component
{
public:
    explicit LODGroup(MemLabelId label);
    ~LODGroup() override;

    // ---- Object and Component operations
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    // The second reset hook: three default levels.
    void ResetToContext() override { ResetToDefaultLODs(); }
    void ResetToDefaultLODs();
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction> void TransferFields(TransferFunction& transfer);
    void Deactivate(int) override { RemoveFromManager(); }
    void RemoveFromManager() { UnregisterFromManager(); }
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    void SetEnabled(bool enabled) override;

    // ---- data
    const Vector3f& GetLocalReferencePoint() const { return m_LocalReferencePoint; }
    void SetLocalReferencePoint(const Vector3f& p) { m_LocalReferencePoint = p; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    int32_t GetFadeMode() const { return m_FadeMode; }
    void SetFadeMode(int32_t mode) { m_FadeMode = mode; }
    bool GetAnimateCrossFading() const { return m_AnimateCrossFading; }
    void SetAnimateCrossFading(bool on) { m_AnimateCrossFading = on; }
    int GetLODCount() const { return int(m_LODs.size()); }
    LOD& GetLOD(int index) { return m_LODs[index]; }
    const LOD& GetLOD(int index) const { return m_LODs[index]; }
    dynamic_array<LOD>& GetLODs() { return m_LODs; }
    // Replaces the levels and refreshes the manager's entry (scripts).
    void SetLODs(const LOD* lods, int count);
    // Applies the old per-level fade modes of version-1 data (see the .cpp).
    void ConvertLegacyLODs(const LOD* lods, const int32_t* fadeModes, int count);

    // The largest absolute component of the transform's world scale (1 without a transform).
    float GetWorldSpaceScale() const;
    Vector3f GetWorldReferencePoint() const;
    float GetWorldSpaceSize() const { return m_Size * GetWorldSpaceScale(); }
    // The renderers' bounds in the group's local space; empty (+inf/-inf) without any.
    void CalculateLocalBounds(MinMaxAABB& out) const;

    // ---- manager membership
    int32_t GetLODGroupIndex() const { return m_LODGroupIndex; }
    void RegisterWithManager();
    void UnregisterFromManager();
    void RefreshManagerEntry();
    void RegisterCachedRenderers();
    void ClearCachedRenderers();
    void SetLODGroupIndex(int32_t index);
    void RemoveFromCachedRenderers(Quarn::Renderer& renderer);
    // The group's index and the mask of the levels listing the renderer.
    void GetLODGroupIndexAndMask(const Quarn::Renderer& renderer, uint32_t& index, uint8_t& mask) const;
    const dynamic_array<Quarn::Renderer*>& GetCachedRenderers() const { return m_CachedRenderers; }

private:
    Vector3f m_LocalReferencePoint;
    float m_Size;
    int32_t m_FadeMode;
    bool m_AnimateCrossFading;
    dynamic_array<LOD> m_LODs;
    uint8_t m_Enabled;
    int32_t m_LODGroupIndex;
    dynamic_array<Quarn::Renderer*> m_CachedRenderers;
};

// True when none of the box's six floats is an infinity or NaN.
bool IsFiniteAABB(const AABB& box);

void RegisterLODGroupClass();
// The renderers' LOD services and the quality settings' LOD bias and maximum level hooks (done by
// the class registration; tests that reset those tables call it again).
void InstallLODGroupServices();
