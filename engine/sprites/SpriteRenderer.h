#pragma once
// The sprite renderer component (renderer kind 3): draws one sprite as a flat textured, tinted
// mesh in its transform's plane, either the sprite's own mesh (simple) or a mesh of its own made
// by a background job at a free size (sliced or tiled along the sprite's border). It listens to
// its sprite through the sprite's user list and hands its draw state to the sprite node builders.
#include "engine/sprites/SpriteRenderSupport.h"
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/player/jobs/JobTypes.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteRendererDrawing.h"
#include "engine/sprites/SpriteTiledColliderShapes.h"

class GameObject;
class IAnimationBinding;
struct RendererUpdateContext;
struct TransformAccess;

enum SpriteTileMode : int32_t
{
    kSpriteTileModeContinuous = 0,
    kSpriteTileModeAdaptive = 1,
};

class SpriteRenderer : public Renderer, public SpriteUser
{
public:
    explicit SpriteRenderer(MemLabelId label);
    ~SpriteRenderer() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;

    // SpriteUser
    void OnSpriteDestroyed() override { ClearCachedSprite(); }
    void OnSpriteChanged() override { RefreshSprite(); }

    void ClearCachedSprite();
    // The sprite's data changed: property sheet, cached sprite with bounds, render data.
    void RefreshSprite();
    void UpdateCachedSprite(bool updateBounds);
    // The animation binding's setter: a renderer without a sprite takes the new one's size.
    void SetSprite(int32_t spriteInstanceID);
    int32_t GetSpriteInstanceID() const { return m_Sprite.GetInstanceID(); }
    Sprite* GetCachedSprite() const { return m_CachedSprite; }

    AABB ComputeLocalBounds(int32_t drawMode) const;
    void SetupPropertySheet();
    void RebuildRenderData(bool drawModeChanged);
    void RescaleTransformForDrawMode();
    // One material, the sprites' default one; back to simple drawing at the sprite's size.
    void UpdateMaterialRange();
    SpriteRenderData* GetRenderDataForRendering();
    // checkOnly: may run on job threads and uploads nothing.
    bool PrepareRenderData(bool checkOnly);
    SpriteTilingProperty GetTilingProperty() const;
    // The state the node builders read; a finished tiling job is collected on the main thread.
    SpriteRendererDrawState* GetDrawState();

    // Fields. Values outside an enumeration are taken as its first value.
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color);
    bool GetFlipX() const { return m_FlipX; }
    bool GetFlipY() const { return m_FlipY; }
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);
    int32_t GetDrawMode() const { return m_DrawMode; }
    void SetDrawMode(int32_t mode);
    const Vector2f& GetSize() const { return m_Size; }
    void SetSize(const Vector2f& size);
    float GetAdaptiveModeThreshold() const { return m_AdaptiveModeThreshold; }
    void SetAdaptiveModeThreshold(float threshold);
    int32_t GetSpriteTileMode() const { return m_SpriteTileMode; }
    void SetSpriteTileMode(int32_t mode);
    int32_t GetMaskInteraction() const { return m_MaskInteraction; }
    void SetMaskInteraction(int32_t interaction);
    bool GetWasSpriteAssigned() const { return m_WasSpriteAssigned; }
    const SpriteRenderData* GetNineSliceRenderData() const { return m_NineSliceRenderData; }
    bool IsTilingJobPending() const { return !m_TilingFence.IsNull(); }

    // The transform-change update of kind 3: a sprite never counts as mirrored.
    static void TransformChanged(RendererUpdateContext* context, uint32_t firstIndex, const TransformAccess* accesses,
                                 uint32_t count);
    static void InitializeClass();
    static void CleanupClass();

private:
    void SanitizeEnumerations();
    void SyncTilingJob();
    // Copies the fields the node builders read (main thread).
    void SyncDrawState();

    PPtr<Sprite> m_Sprite;
    ColorRGBAf m_Color;
    bool m_FlipX;
    bool m_FlipY;
    int32_t m_DrawMode;
    Vector2f m_Size;
    float m_AdaptiveModeThreshold;
    int32_t m_SpriteTileMode;
    bool m_WasSpriteAssigned;
    int32_t m_MaskInteraction;

    Sprite* m_CachedSprite;
    SpriteUserNode m_UserNode;
    int32_t m_PreviousDrawMode;
    JobFence m_TilingFence;
    SpriteRenderData* m_NineSliceRenderData;
    SpriteRendererDrawState m_DrawState;
};

// Every render data owned by a sprite renderer (main thread): the device's loss of its buffers
// reaches them all.
bool RegisterNineSliceRenderData(SpriteRenderData* data);
void UnregisterNineSliceRenderData(SpriteRenderData* data);
uint32_t GetNineSliceRenderDataCount();
void ReleaseNineSliceRenderDataGPUBuffers();

// The animation module's custom binding registration (null until it exists): the sprite
// renderer's "m_Sprite" object-reference binding, custom binding type 23.
struct SpriteRendererAnimationHooks
{
    void (*registerBinding)(const Type* type, int customType, IAnimationBinding* binding) = nullptr;
    void (*unregisterBinding)(const Type* type, int customType) = nullptr;
};
SpriteRendererAnimationHooks& GetSpriteRendererAnimationHooks();
// The one binding object (made at class initialisation; tests may make it themselves).
IAnimationBinding* GetSpriteRendererAnimationBinding();
const int kSpriteRendererCustomBindingType = 23;

// Sets the class implementation of SpriteRenderer (before the class tree is numbered).
void RegisterSpriteRendererClass();

// The tiling values of the object's sprite renderer (the 2D colliders' hook); false without one.
bool GetSpriteRendererTilingProperty(GameObject& go, SpriteTilingProperty& out);
// What a 2D collider fitting itself to the object's sprite renderer reads (the colliders' hooks):
// the sprite's bounds (false without a sprite; `hasSpriteRenderer` tells whether there is a
// renderer) and its physics outline.
bool GetSpriteRendererSpriteBounds(GameObject& go, bool& hasSpriteRenderer, Vector3f& center, Vector3f& extents);
bool GetSpriteRendererPhysicsOutline(GameObject& go, Polygon2DPathList& outPaths);
