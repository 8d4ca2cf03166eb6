#pragma once
// The sprite asset (class 213): a rectangle cut out of a texture with its pivot, nine-slice
// border, pixels per unit and its own small mesh (SpriteRenderData). Components that display a
// sprite link themselves into its user list to hear when it changes or goes away. A sprite that
// belongs to an atlas takes the atlas's packed texture fields over after loading.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/geometry/AABB.h"
#include "engine/object/NamedObject.h"
#include "engine/sprites/SpriteRenderData.h"
#include "engine/sprites/SpriteRenderDataKey.h"

class SpriteAtlas;
class Sprite;

// What a component displaying a sprite hears from it.
class SpriteUser
{
public:
    virtual ~SpriteUser() {}
    // The sprite is being destroyed: the user drops its pointer to it.
    virtual void OnSpriteDestroyed() = 0;
    // The sprite's render data was replaced: the user refreshes its geometry and bounds.
    virtual void OnSpriteChanged() = 0;
};

// A node of a sprite's circular user list; the user owns it and links it in.
struct SpriteUserNode
{
    SpriteUserNode* prev = nullptr;
    SpriteUserNode* next = nullptr;
    SpriteUser* user = nullptr;

    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

class Sprite : public NamedObject
{
public:
    explicit Sprite(MemLabelId label);
    ~Sprite() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer);

    // Closed outlines in sprite units: the render mesh's boundary for a polygon sprite, else
    // the traced alpha of the texture rectangle. A negative extrude stands for m_Extrude.
    void GenerateOutline(int alphaTolerance, int holeDetection, dynamic_array<dynamic_array<Vector2f>>& outlines,
                         int extrude, float detail) const;

    SpriteRenderData& GetRenderData() { return m_RD; }
    const SpriteRenderData& GetRenderData() const { return m_RD; }
    SpriteRenderDataKey GetRenderDataKey() const { return m_RenderDataKey; }
    void SetRenderDataKey(const SpriteRenderDataKey& key) { m_RenderDataKey = key; }

    void TakeAtlasRenderData(bool lookup);
    void SetAtlas(PPtr<SpriteAtlas> atlas);
    void MarkRenderDataDirty() { m_RD.SetBothFlags(); }
    bool PrepareRenderData();
    bool IsRenderDataCurrent() const;

    AABB GetBounds(const Vector2f& extraOffset = Vector2f(0, 0), bool flipX = false, bool flipY = false) const;
    Vector4f GetOuterUV() const;
    Vector4f GetInnerUV() const;
    Vector4f GetPadding() const;
    // (left + right, bottom + top) of the border.
    Vector2f GetMinSize() const { return Vector2f(m_Border.x + m_Border.z, m_Border.y + m_Border.w); }

    // The user list: the users link and unlink their own nodes.
    void AddUser(SpriteUserNode& node, SpriteUser* user);
    int GetUserCount() const;

    // Run-time id from the sprite id generator (24 bits; 0 = none).
    uint32_t GetSpriteID() const { return m_SpriteID; }

    // Fields (as stored).
    const Rectf& GetRect() const { return m_Rect; }
    void SetRect(const Rectf& r) { m_Rect = r; }
    const Vector2f& GetOffset() const { return m_Offset; }
    void SetOffset(const Vector2f& o) { m_Offset = o; }
    const Vector4f& GetBorder() const { return m_Border; }
    void SetBorder(const Vector4f& b) { m_Border = b; }
    const Vector2f& GetPivot() const { return m_Pivot; }
    void SetPivot(const Vector2f& p) { m_Pivot = p; }
    float GetPixelsToUnits() const { return m_PixelsToUnits; }
    void SetPixelsToUnits(float p) { m_PixelsToUnits = p; }
    uint32_t GetExtrude() const { return m_Extrude; }
    void SetExtrude(uint32_t e) { m_Extrude = e; }
    bool IsPolygon() const { return m_IsPolygon; }
    void SetIsPolygon(bool p) { m_IsPolygon = p; }
    dynamic_array<core::string>& GetAtlasTags() { return m_AtlasTags; }
    const dynamic_array<core::string>& GetAtlasTags() const { return m_AtlasTags; }
    PPtr<SpriteAtlas> GetSpriteAtlas() const { return m_SpriteAtlas; }
    void SetSpriteAtlasReference(PPtr<SpriteAtlas> atlas) { m_SpriteAtlas = atlas; }
    dynamic_array<dynamic_array<Vector2f>>& GetPhysicsShape() { return m_PhysicsShape; }
    const dynamic_array<dynamic_array<Vector2f>>& GetPhysicsShape() const { return m_PhysicsShape; }

private:
    Rectf m_Rect;
    Vector2f m_Offset;
    Vector4f m_Border;
    Vector2f m_Pivot;
    SpriteRenderData m_RD;
    float m_PixelsToUnits;
    uint32_t m_Extrude;
    bool m_IsPolygon;
    SpriteUserNode m_Users; // list head, linked to itself when empty
    SpriteRenderDataKey m_RenderDataKey;
    dynamic_array<core::string> m_AtlasTags;
    PPtr<SpriteAtlas> m_SpriteAtlas;
    dynamic_array<dynamic_array<Vector2f>> m_PhysicsShape;
    uint32_t m_SpriteID;
};

// Registers the Sprite and SpriteAtlas class implementations with the type registry.
void RegisterSpriteClasses();

// The process-wide sprite id generator (24-bit indices, 0 reserved, freed ids reused last in
// first out). Allocate answers the index alone.
uint32_t AllocateSpriteID();
void FreeSpriteID(uint32_t id);
