#include "engine/sprites/Sprite.h"

#include "engine/core/containers/VersionedHandleAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/sprites/SpriteAtlas.h"
#include "engine/sprites/SpriteAtlasManager.h"

namespace sprite_detail
{
VersionedHandleAllocator* g_SpriteIDs = nullptr;

VersionedHandleAllocator& SpriteIDs()
{
    if (g_SpriteIDs == nullptr)
        g_SpriteIDs = QUARN_NEW(VersionedHandleAllocator, kMemResource)(kMemResource);
    return *g_SpriteIDs;
}

void CreateSpriteIDGenerator(void*)
{
    SpriteIDs();
}

void DestroySpriteIDGenerator(void*)
{
    if (g_SpriteIDs != nullptr)
        QUARN_DELETE(g_SpriteIDs, kMemResource);
    g_SpriteIDs = nullptr;
}

RegisterRuntimeInitializeAndCleanup g_SpriteIDRegistration(CreateSpriteIDGenerator, DestroySpriteIDGenerator, 0);

Object* ProduceSprite(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Sprite(label);
}
Object* ProduceSpriteAtlas(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SpriteAtlas(label);
}
} // namespace sprite_detail

uint32_t AllocateSpriteID()
{
    return sprite_detail::SpriteIDs().AllocateIndex();
}

void FreeSpriteID(uint32_t id)
{
    if (id != 0 && sprite_detail::g_SpriteIDs != nullptr)
        sprite_detail::g_SpriteIDs->FreeIndex(id);
}

void RegisterSpriteClasses()
{
    ClassImplementation sprite;
    sprite.factory = &sprite_detail::ProduceSprite;
    sprite.size = int32_t(sizeof(Sprite));
    SetClassImplementation(TypeStorage::Sprite, sprite);
    ClassImplementation atlas;
    atlas.factory = &sprite_detail::ProduceSpriteAtlas;
    atlas.size = int32_t(sizeof(SpriteAtlas));
    SetClassImplementation(TypeStorage::SpriteAtlas, atlas);
}

// ---- user list

void SpriteUserNode::Unlink()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = nullptr;
    next = nullptr;
}

// ---- sprite

Sprite::Sprite(MemLabelId label)
    : NamedObject(label), m_Rect(), m_Offset(0, 0), m_Border(0, 0, 0, 0), m_Pivot(0, 0), m_PixelsToUnits(100.0f),
      m_Extrude(0), m_IsPolygon(false), m_AtlasTags(label), m_PhysicsShape(label), m_SpriteID(0)
{
    m_Users.prev = &m_Users;
    m_Users.next = &m_Users;
}

Sprite::~Sprite()
{
    // Users never outlive the sprite's clean-up; unlink whatever is left so no node points here.
    while (m_Users.next != &m_Users && m_Users.next != nullptr)
        m_Users.next->Unlink();
    m_RD.Release();
    FreeSpriteID(m_SpriteID);
    m_SpriteID = 0;
}

const Type* Sprite::GetTypeRecord() const
{
    return &TypeStorage::Sprite;
}

const Type* Sprite::GetTypeStatic()
{
    return &TypeStorage::Sprite;
}

void Sprite::AddUser(SpriteUserNode& node, SpriteUser* user)
{
    node.Unlink();
    node.user = user;
    node.prev = m_Users.prev;
    node.next = &m_Users;
    m_Users.prev->next = &node;
    m_Users.prev = &node;
}

int Sprite::GetUserCount() const
{
    int n = 0;
    for (const SpriteUserNode* i = m_Users.next; i != &m_Users; i = i->next)
        ++n;
    return n;
}

void Sprite::CleanupBeforeDestroy()
{
    // Each node's next link is read after its user heard the call (the user may unlink itself).
    SpriteUserNode* node = m_Users.next;
    while (node != &m_Users && node != nullptr)
    {
        SpriteUserNode* following = node->next;
        if (node->user != nullptr)
            node->user->OnSpriteDestroyed();
        node = following;
    }
    node = m_Users.next;
    while (node != &m_Users && node != nullptr)
    {
        SpriteUserNode* following = node->next;
        node->prev = nullptr;
        node->next = nullptr;
        node = following;
    }
    m_Users.prev = &m_Users;
    m_Users.next = &m_Users;
    m_RD.Release();
    if (m_SpriteID != 0)
    {
        FreeSpriteID(m_SpriteID);
        m_SpriteID = 0;
    }
}

void Sprite::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    TakeAtlasRenderData((mode & kInstantiateOrCreateFromCodeAwakeFromLoad) == 0);
    if (m_SpriteID == 0)
        m_SpriteID = AllocateSpriteID();
}

void Sprite::TakeAtlasRenderData(bool lookup)
{
    if (lookup && m_SpriteAtlas.Dereference() == nullptr && !m_AtlasTags.empty())
    {
        if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
            if (SpriteAtlas* atlas = manager->FindAtlasForSprite(GetInstanceID()))
                m_SpriteAtlas = PPtr<SpriteAtlas>(atlas->GetInstanceID());
    }
    SpriteAtlas* atlas = m_SpriteAtlas.Dereference();
    if (atlas == nullptr)
        return;
    const SpriteAtlasData* data = atlas->FindSpriteRenderData(*this);
    if (data == nullptr)
        return;
    // The mesh stays the sprite's own: its texture coordinates are regenerated for the atlas.
    m_RD.texture = data->texture;
    m_RD.alphaTexture = data->alphaTexture;
    m_RD.textureRect = data->textureRect;
    m_RD.textureRectOffset = data->textureRectOffset;
    m_RD.atlasRectOffset = data->atlasRectOffset;
    m_RD.settingsRaw = data->settingsRaw;
    m_RD.uvTransform = data->uvTransform;
    m_RD.downscaleMultiplier = data->downscaleMultiplier;
    m_RD.SetBothFlags();
}

void Sprite::SetAtlas(PPtr<SpriteAtlas> atlas)
{
    m_SpriteAtlas = atlas;
    TakeAtlasRenderData(true);
    SpriteUserNode* node = m_Users.next;
    while (node != &m_Users && node != nullptr)
    {
        SpriteUserNode* following = node->next;
        if (node->user != nullptr)
            node->user->OnSpriteChanged();
        node = following;
    }
}

bool Sprite::PrepareRenderData()
{
    if (m_RD.texture.Dereference() == nullptr)
        return false;
    if (m_RD.IsGeometryStale())
        m_RD.RefreshGeometry(false, m_Pivot, m_Rect);
    if (m_RD.IsDeviceMeshStale())
        m_RD.UploadDeviceMesh();
    return true;
}

bool Sprite::IsRenderDataCurrent() const
{
    return m_RD.GetDeviceMesh() != nullptr && !m_RD.IsGeometryStale() && !m_RD.IsDeviceMeshStale();
}

AABB Sprite::GetBounds(const Vector2f& extra, bool flipX, bool flipY) const
{
    const float w = m_Rect.width, h = m_Rect.height, p = m_PixelsToUnits;
    float left = (w / p) * -0.5f - m_Offset.x / p + extra.x;
    float right = (w / p) * 0.5f - m_Offset.x / p + extra.x;
    float top = (h / p) * 0.5f - m_Offset.y / p + extra.y;
    float bottom = (h / p) * -0.5f - m_Offset.y / p + extra.y;
    if (flipX)
    {
        const float l = -right, r = -left;
        left = l;
        right = r;
    }
    if (flipY)
    {
        const float t = -bottom, b = -top;
        top = t;
        bottom = b;
    }
    const float minX = left < right ? left : right, maxX = left < right ? right : left;
    const float minY = bottom < top ? bottom : top, maxY = bottom < top ? top : bottom;
    return AABB(Vector3f((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, 0.0f),
                Vector3f((maxX - minX) * 0.5f, (maxY - minY) * 0.5f, 0.1f));
}

Vector4f Sprite::GetOuterUV() const
{
    Texture2D* tex = m_RD.texture.Dereference();
    if (tex == nullptr)
        return Vector4f(0, 0, 1, 1);
    const Vector2f t = tex->GetTexelSize();
    const float d = m_RD.downscaleMultiplier;
    const Rectf& r = m_RD.textureRect;
    return Vector4f(d * t.x * r.x, d * t.y * r.y, d * t.x * (r.x + r.width), d * t.y * (r.y + r.height));
}

Vector4f Sprite::GetInnerUV() const
{
    Texture2D* tex = m_RD.texture.Dereference();
    if (tex == nullptr)
        return Vector4f(0, 0, 1, 1);
    const Vector2f t = tex->GetTexelSize();
    const float d = m_RD.downscaleMultiplier;
    const Rectf& r = m_RD.textureRect;
    const Vector2f& q = m_RD.textureRectOffset;
    const float W = m_Rect.width, H = m_Rect.height;
    const float bl = m_Border.x, bb = m_Border.y, br = m_Border.z, bt = m_Border.w;
    const float x0 = d * t.x * (r.x + bl - q.x);
    const float y0 = d * t.y * (r.y + bb - q.y);
    const float x1 = d * t.x * (r.x + r.width - (br - (W - (q.x + r.width))));
    const float y1 = d * t.y * (r.y + r.height - (bt - (H - (q.y + r.height))));
    return Vector4f(x0, y0, x1, y1);
}

Vector4f Sprite::GetPadding() const
{
    const Rectf& r = m_RD.textureRect;
    const Vector2f& q = m_RD.textureRectOffset;
    return Vector4f(q.x, q.y, m_Rect.width - (q.x + r.width), m_Rect.height - (q.y + r.height));
}
