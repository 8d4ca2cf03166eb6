#pragma once
// The UI's image graphics: RawImage (a texture, or a rectangle of it, stretched over the rect)
// and Image (a sprite drawn simple, nine-sliced, tiled or filled, with layout sizes and an
// alpha hit test). Sprites and textures are read through UISpriteAccess and UITextureAccess.
// Main thread only; the static scratch arrays make mesh building non-reentrant.
#include <cstdint>
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "engine/ui/masking/UIMasking.h"

namespace managed
{
class Image;
}

namespace UICore
{
// What the images read of a sprite (a managed QuarnEngine.Sprite). Every entry is an engine
// internal call resolved by name; without the sprite module each answers zero or null.
struct UISpriteAccess
{
    static managed::Ref<QuarnEngine::Texture> GetTexture(QuarnEngine::Object* sprite);
    static managed::Ref<QuarnEngine::Texture> GetAlphaSplitTexture(QuarnEngine::Object* sprite);
    static QuarnEngine::Rect GetRect(QuarnEngine::Object* sprite);
    static QuarnEngine::Rect GetTextureRect(QuarnEngine::Object* sprite);
    static QuarnEngine::Vector4 GetBorder(QuarnEngine::Object* sprite);
    static float GetPixelsPerUnit(QuarnEngine::Object* sprite);
    static bool GetPacked(QuarnEngine::Object* sprite);
    static QuarnEngine::Vector4 GetOuterUV(QuarnEngine::Object* sprite);
    static QuarnEngine::Vector4 GetInnerUV(QuarnEngine::Object* sprite);
    static QuarnEngine::Vector4 GetPadding(QuarnEngine::Object* sprite);
    static QuarnEngine::Vector2 GetMinSize(QuarnEngine::Object* sprite);
};

// Sizes, wrap mode and pixels of a managed texture's engine texture.
struct UITextureAccess
{
    static int32_t GetWidth(QuarnEngine::Texture* texture);
    static int32_t GetHeight(QuarnEngine::Texture* texture);
    static QuarnEngine::Vector2 GetTexelSize(QuarnEngine::Texture* texture);
    // 0 repeat; a texture without an engine object answers clamp (1).
    static int32_t GetWrapMode(QuarnEngine::Texture* texture);
    // False when the texture cannot be read from scripts (or is not a 2D texture).
    static bool GetPixelBilinear(QuarnEngine::Texture* texture, float u, float v, float& alpha);
};

class RawImage : public ClippableGraphic
{
    MANAGED_OBJECT(RawImage)
public:
    RawImage();
    managed::Ref<QuarnEngine::Texture> GetTexture() const { return m_Texture; }
    void SetTexture(QuarnEngine::Texture* texture);
    QuarnEngine::Rect GetUvRect() const { return m_UvRect; }
    void SetUvRect(const QuarnEngine::Rect& rect);

    managed::Ref<QuarnEngine::Texture> GetMainTexture() override;
    void SizeToContent() override;
    void OnPopulateMesh(VertexHelper* vh) override;
    using Graphic::OnPopulateMesh;

    managed::Ref<QuarnEngine::Texture> m_Texture;
    QuarnEngine::Rect m_UvRect = QuarnEngine::Rect(0, 0, 1, 1);
};

enum ImageDrawMode : int32_t
{
    kImageSimple = 0,
    kImageSliced = 1,
    kImageTiled = 2,
    kImageFilled = 3,
};

enum ImageFillMode : int32_t
{
    kFillHorizontal = 0,
    kFillVertical = 1,
    kFillRadialQuarter = 2,
    kFillRadialHalf = 3,
    kFillRadialFull = 4,
};

class Image : public ClippableGraphic, public ILayoutSource, public IRaycastFilter
{
    MANAGED_OBJECT(Image)
public:
    Image();

    managed::Ref<QuarnEngine::Object> GetSprite() const { return m_SourceSprite; }
    void SetSprite(QuarnEngine::Object* sprite);
    // The active sprite (the override when set, else the source).
    managed::Ref<QuarnEngine::Object> GetOverrideSprite() { return GetActiveSprite(); }
    void SetOverrideSprite(QuarnEngine::Object* sprite);
    managed::Ref<QuarnEngine::Object> GetActiveSprite();
    int32_t GetDrawMode() const { return m_DrawMode; }
    void SetDrawMode(int32_t value);
    bool GetKeepAspect() const { return m_KeepAspect; }
    void SetKeepAspect(bool value);
    bool GetDrawCenter() const { return m_DrawCenter; }
    void SetDrawCenter(bool value);
    int32_t GetFillMode() const { return m_FillMode; }
    void SetFillMode(int32_t value);
    float GetFillFraction() const { return m_FillFraction; }
    void SetFillFraction(float value);
    bool GetClockwise() const { return m_Clockwise; }
    void SetClockwise(bool value);
    int32_t GetFillStart() const { return m_FillStart; }
    // Wrapped into 0..3 (see the cpp).
    void SetFillStart(int32_t value);
    float GetAlphaHitTestMinimumThreshold() const { return m_HitAlphaThreshold; }
    void SetAlphaHitTestMinimumThreshold(float value) { m_HitAlphaThreshold = value; }
    // Obsolete inverse form of the threshold.
    float GetEventAlphaThreshold() const { return 1 - m_HitAlphaThreshold; }
    void SetEventAlphaThreshold(float value) { m_HitAlphaThreshold = 1 - value; }

    bool HasBorder();
    float GetPixelsPerUnit();
    static managed::Ref<QuarnEngine::Material> GetAlphaSplitMaterial();

    managed::Ref<QuarnEngine::Material> GetMaterial() override;
    managed::Ref<QuarnEngine::Texture> GetMainTexture() override;
    void ApplyMaterial() override;
    void OnPopulateMesh(VertexHelper* vh) override;
    using Graphic::OnPopulateMesh;
    void SizeToContent() override;

    void OnBeforeSerialize() {}
    void OnAfterDeserialize();

    // ILayoutSource
    void MeasureWidth() override {}
    void MeasureHeight() override {}
    float MinWidth() override { return 0; }
    float PreferredWidth() override;
    float FlexibleWidth() override { return -1; }
    float MinHeight() override { return 0; }
    float PreferredHeight() override;
    float FlexibleHeight() override { return -1; }
    int32_t Priority() override { return 0; }

    bool IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera) override;
    QuarnEngine::Vector2 MapHitToSprite(QuarnEngine::Vector2 local, const QuarnEngine::Rect& rect);

    // Mesh builders.
    QuarnEngine::Vector4 ComputeDrawRect(bool keepAspect);
    void BuildSimple(VertexHelper* vh, bool keepAspect);
    void BuildSliced(VertexHelper* vh);
    void BuildTiled(VertexHelper* vh);
    void BuildFilled(VertexHelper* vh, bool keepAspect);
    QuarnEngine::Vector4 AdjustBorders(QuarnEngine::Vector4 border, const QuarnEngine::Rect& rect);
    static void AddQuad(VertexHelper* vh, const QuarnEngine::Vector2& posMin, const QuarnEngine::Vector2& posMax,
                        QuarnEngine::Color32 color, const QuarnEngine::Vector2& uvMin, const QuarnEngine::Vector2& uvMax);
    static void AddQuadArrays(VertexHelper* vh, const QuarnEngine::Vector3* positions, QuarnEngine::Color32 color,
                              const QuarnEngine::Vector3* uvs);
    static bool CutRadially(QuarnEngine::Vector3* positions, QuarnEngine::Vector3* uvs, float fill, bool invert,
                            int32_t corner);
    static void CutCorner(QuarnEngine::Vector3* points, float cos, float sin, bool invert, int32_t corner);

    // ---- serialized
    managed::Ref<QuarnEngine::Object> m_SourceSprite;
    int32_t m_DrawMode = kImageSimple;
    bool m_KeepAspect = false;
    bool m_DrawCenter = true;
    int32_t m_FillMode = kFillRadialFull;
    float m_FillFraction = 1.0f;
    bool m_Clockwise = true;
    int32_t m_FillStart = 0;
    // ---- run time
    managed::Ref<QuarnEngine::Object> m_SpriteOverride;
    float m_HitAlphaThreshold = 0;

    static managed::Ref<QuarnEngine::Material> s_AlphaSplitMaterial;
    static QuarnEngine::Vector2 s_SliceEdges[4];
    static QuarnEngine::Vector2 s_SliceUVs[4];
    static QuarnEngine::Vector3 s_FillCorners[4];
    static QuarnEngine::Vector3 s_FillUVs[4];
};

// Registers RawImage and Image in the UI assembly.
void RegisterUIImageClasses(managed::Image& image);
// The members of the images, masks and shadow effects as internal calls (for the Lua wrappers).
void RegisterUIImageCalls();
} // namespace UICore
