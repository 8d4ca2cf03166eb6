#include "engine/graphics/effects/GUITexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/effects/EffectReferenceField.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"

namespace guitexture_detail
{
const uint32_t kGUIMaterialHideFlags = 61;
GUIMatrixHooks g_MatrixHooks;
Material* g_TextureMaterial = nullptr;
Material* g_RoundedRectMaterial = nullptr;

void ForgetMaterials(void*)
{
    g_TextureMaterial = nullptr;
    g_RoundedRectMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetGUIMaterials(nullptr, &ForgetMaterials);

Material* Cached(Material*& cache, const char* name)
{
    if (cache != nullptr)
        return cache;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    if (shader != nullptr)
        cache = Material::CreateMaterial(shader, kGUIMaterialHideFlags);
    return cache;
}

struct GUIPropertyIDs
{
    int32_t mainTex, mainTexST, mainTexTexelSize, mainTexHDR, rect, borderWidth, cornerRadius, pixelScale;
};
const GUIPropertyIDs& IDs()
{
    static GUIPropertyIDs ids{-1, -1, -1, -1, -1, -1, -1, -1};
    if (ids.mainTex < 0)
        ids = GUIPropertyIDs{FastPropertyName::FromName("_MainTex"),        FastPropertyName::FromName("_MainTex_ST"),
                             FastPropertyName::FromName("_MainTex_TexelSize"), FastPropertyName::FromName("_MainTex_HDR"),
                             FastPropertyName::FromName("_Rect"),           FastPropertyName::FromName("_BorderWidth"),
                             FastPropertyName::FromName("_CornerRadius"),   FastPropertyName::FromName("_PixelScale")};
    return ids;
}

// "_MainTex": padded non-power-of-two 2D textures sample only their data (scale data / stored
// size at the current mip limit, 1 where the stored size is below 1).
void SetMainTexture(ShaderPropertySheet& sheet, Texture* texture)
{
    const GUIPropertyIDs& ids = IDs();
    TexturePropertyNameSet names(ids.mainTex);
    names.scaleOffsetName = ids.mainTexST;
    names.texelSizeName = ids.mainTexTexelSize;
    names.hdrName = ids.mainTexHDR;
    float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    if (texture->GetDimension() == kTextureDimension2D)
    {
        const int32_t limit = texture->HasMipMap() ? std::max(Texture::GetMasterTextureLimit(), 0) : 0;
        const int32_t dw = texture->GetDataWidth(), dh = texture->GetDataHeight();
        const int32_t sw = texture->GetDeviceWidth(), sh = texture->GetDeviceHeight();
        const bool pow2 = (dw & (dw - 1)) == 0 && (dh & (dh - 1)) == 0;
        if (!pow2 && (sw != dw || sh != dh))
        {
            const float storedW = float(sw >> limit), storedH = float(sh >> limit);
            scale[0] = storedW < 1.0f ? 1.0f : float(dw >> limit) / storedW;
            scale[1] = storedH < 1.0f ? 1.0f : float(dh >> limit) / storedH;
        }
    }
    sheet.SetTextureWithScaleAndOffset(names, texture, scale, offset);
}

float Snap(float c)
{
    return std::floor(c + 0.5f);
}

uint32_t PackColor(const ColorRGBA32& c)
{
    const uint8_t bytes[4] = {c.r, c.g, c.b, c.a};
    uint32_t packed;
    std::memcpy(&packed, bytes, 4);
    return packed;
}

// The nine-slice index list of the 4 x 4 grid; a single quad uses (0, 2, 1), (1, 2, 3).
const uint16_t* NineSliceIndices()
{
    static uint16_t indices[54];
    static bool built = false;
    if (!built)
    {
        int n = 0;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
            {
                const uint16_t k = uint16_t(4 * row + column);
                const uint16_t tri[6] = {k, uint16_t(k + 4), uint16_t(k + 1), uint16_t(k + 1), uint16_t(k + 4),
                                         uint16_t(k + 5)};
                for (uint16_t i : tri)
                    indices[n++] = i;
            }
        built = true;
    }
    return indices;
}
const uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};

// Writes the grid (or the quad) into a chunk and draws it once per applied pass; false when no
// chunk could be had (nothing drawn, no message).
void DrawGrid(GfxDevice& device, Material& material, const ShaderPropertySheet& sheet, const float xs[4],
              const float ys[4], const float us[4], const float vs[4], uint32_t color, bool grid, int32_t pass)
{
    DynamicVBO* vbo = device.GetDynamicVBO();
    const uint32_t vertexCount = grid ? 16 : 4, indexCount = grid ? 54 : 6;
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    if (vbo == nullptr || !vbo->GetChunk(sizeof(OverlayVertex), vertexCount, indexCount, kPrimitiveTriangles, chunk) ||
        chunk.vbPtr == nullptr || chunk.ibPtr == nullptr)
        return;
    OverlayVertex* v = static_cast<OverlayVertex*>(chunk.vbPtr);
    if (grid)
    {
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                v[4 * row + column] = OverlayVertex{xs[column], ys[row], 0.0f, color, us[column], vs[row]};
        std::memcpy(chunk.ibPtr, NineSliceIndices(), sizeof(uint16_t) * 54);
    }
    else
    {
        // (x0, y0), (x1, y0), (x0, y1), (x1, y1) with their coordinates.
        v[0] = OverlayVertex{xs[0], ys[0], 0.0f, color, us[0], vs[0]};
        v[1] = OverlayVertex{xs[3], ys[0], 0.0f, color, us[3], vs[0]};
        v[2] = OverlayVertex{xs[0], ys[3], 0.0f, color, us[0], vs[3]};
        v[3] = OverlayVertex{xs[3], ys[3], 0.0f, color, us[3], vs[3]};
        std::memcpy(chunk.ibPtr, kQuadIndices, sizeof(kQuadIndices));
    }
    vbo->ReleaseChunk(chunk, vertexCount, indexCount);
    VertexDeclaration* declaration = GetOverlayVertexDeclaration(device);
    const int32_t passCount = material.GetPassCount();
    for (int32_t p = 0; p < passCount; ++p)
    {
        if (pass >= 0 && pass != p)
            continue;
        const int32_t mask = material.SetPass(p, *GlobalShaderState::Get());
        if (mask < 0)
            continue;
        device.SetShaderPropertiesCopied(sheet);
        vbo->DrawChunk(chunk, uint32_t(mask), kOverlayVertexChannels, declaration, nullptr, 0);
    }
}

struct InsetRect
{
    Rectf* rect;
    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rect->x, "x");
        transfer.Transfer(rect->y, "y");
        transfer.Transfer(rect->width, "width");
        transfer.Transfer(rect->height, "height");
    }
};

Object* ProduceGUITexture(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) GUITexture(label);
}
Object* ProduceGUILayer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) GUILayer(label);
}
void RegisterAtStartUp(void*)
{
    RegisterGUITextureClasses();
}
void CleanupAtShutdown(void*)
{
    ClearGUIElementRegistry();
}
RegisterRuntimeInitializeAndCleanup g_GUITextureRegistration(RegisterAtStartUp, CleanupAtShutdown);
} // namespace guitexture_detail

GUIMatrixHooks& GetGUIMatrixHooks()
{
    return guitexture_detail::g_MatrixHooks;
}

Vector2f SnapPointToPixels(const Vector2f& point)
{
    namespace d = guitexture_detail;
    Matrix4x4f matrix, inverse;
    if (d::g_MatrixHooks.getMatrix == nullptr || !d::g_MatrixHooks.getMatrix(matrix, inverse) || matrix.IsIdentity(1e-6f))
        return Vector2f(d::Snap(point.x), d::Snap(point.y));
    const Vector3f p = matrix.MultiplyPoint3(Vector3f(point.x, point.y, 0.0f));
    const Vector3f back = inverse.MultiplyPoint3(Vector3f(d::Snap(p.x), d::Snap(p.y), 0.0f));
    return Vector2f(back.x, back.y);
}

Rectf SnapRectToPixels(const Rectf& rect)
{
    const Vector2f a = SnapPointToPixels(Vector2f(rect.x, rect.y));
    const Vector2f b = SnapPointToPixels(Vector2f(rect.x + rect.width, rect.y + rect.height));
    return Rectf(a.x, a.y, b.x - a.x, b.y - a.y);
}

Material* GetGUITextureMaterial()
{
    return guitexture_detail::Cached(guitexture_detail::g_TextureMaterial, "Hidden/Internal-GUITexture");
}

Material* GetGUIRoundedRectMaterial()
{
    return guitexture_detail::Cached(guitexture_detail::g_RoundedRectMaterial, "Hidden/Internal-GUIRoundedRect");
}

void ForgetGUITextureMaterials()
{
    guitexture_detail::ForgetMaterials(nullptr);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder,
                    int32_t rightBorder, int32_t topBorder, int32_t bottomBorder, const ColorRGBA32& color,
                    float borderScale, float borderWidth, float cornerRadius, Material* material, int32_t pass)
{
    namespace d = guitexture_detail;
    GetGUITextureMaterial();
    GetGUIRoundedRectMaterial();
    if (texture == nullptr)
    {
        WriteLogEntry("DrawGUITexture: texture is null", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    Material* m = material != nullptr ? material : d::g_TextureMaterial;
    if (device == nullptr || m == nullptr)
        return;
    const Vector2f texel = texture->GetTexelSize();
    const float su = texel.x * float(texture->GetDataWidth()), sv = texel.y * float(texture->GetDataHeight());
    const float uL = su * sourceRect.x, uR = su * (sourceRect.x + sourceRect.width);
    const float vB = sv * sourceRect.y, vT = sv * (sourceRect.y + sourceRect.height);
    const Rectf snapped = SnapRectToPixels(screenRect);
    const float x = snapped.x, y = snapped.y, right = snapped.x + snapped.width, bottom = snapped.y + snapped.height;
    const bool grid = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    float xs[4] = {x, x, right, right}, ys[4] = {bottom, bottom, y, y};
    float us[4] = {uL, uL, uR, uR}, vs[4] = {vB, vB, vT, vT};
    if (grid)
    {
        const Vector2f innerA = SnapPointToPixels(Vector2f(x + float(leftBorder), bottom - float(bottomBorder)));
        const Vector2f innerB = SnapPointToPixels(Vector2f(right - float(rightBorder), y + float(topBorder)));
        xs[1] = innerA.x;
        xs[2] = innerB.x;
        ys[1] = innerA.y;
        ys[2] = innerB.y;
        us[1] = uL + float(leftBorder) * texel.x * borderScale;
        us[2] = uR - float(rightBorder) * texel.x * borderScale;
        vs[1] = vB + float(bottomBorder) * texel.y * borderScale;
        vs[2] = vT - float(topBorder) * texel.y * borderScale;
    }
    ShaderPropertySheet sheet(kMemTempAlloc);
    d::SetMainTexture(sheet, texture);
    const float rect[4] = {screenRect.x, screenRect.y, screenRect.width, screenRect.height};
    sheet.SetVector(d::IDs().rect, rect);
    sheet.SetFloat(d::IDs().borderWidth, std::max(borderWidth, 0.0f));
    const float radius = std::min(std::min(std::floor(screenRect.height / 2.0f + 0.5f),
                                           std::floor(screenRect.width / 2.0f + 0.5f)),
                                  float(int32_t(cornerRadius)));
    sheet.SetFloat(d::IDs().cornerRadius, radius);
    sheet.SetFloat(d::IDs().pixelScale,
                   d::g_MatrixHooks.getPixelScale != nullptr ? d::g_MatrixHooks.getPixelScale() : 1.0f);
    const int32_t passCount = m->GetPassCount();
    if (pass >= passCount)
    {
        WriteLogEntry(Format("Invalid pass number (%d) for Graphics.DrawTexture. Material=%s, npasses=%d", int(pass),
                             m->GetName(), int(passCount))
                          .c_str(),
                      0, __FILE__, __LINE__, kLogModeError, m->GetInstanceID());
        return;
    }
    // A grid with one quad's coordinates at its corners: the single quad takes columns and rows
    // 0 and 3.
    d::DrawGrid(*device, *m, sheet, xs, ys, us, vs, d::PackColor(color), grid, pass);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const ColorRGBA32& color, Material* material,
                    int32_t pass)
{
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, color, 1.0f, 0.0f, 0.0f, material, pass);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder,
                    int32_t topBorder, int32_t bottomBorder, const ColorRGBA32& color, Material* material,
                    float borderScale, int32_t pass)
{
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), leftBorder, rightBorder, topBorder, bottomBorder, color,
                   borderScale, 0.0f, 0.0f, material, pass);
}

// ---- GUITexture

GUITexture::GUITexture(MemLabelId label) : GUIElement(label) {}

GUITexture::~GUITexture()
{
    if (m_Sheet != nullptr)
        QUARN_DELETE(m_Sheet, kMemRenderer);
}

const Type* GUITexture::GetTypeRecord() const
{
    return &TypeStorage::GUITexture;
}
const Type* GUITexture::GetTypeStatic()
{
    return &TypeStorage::GUITexture;
}

void GUITexture::Reset()
{
    GUIElement::Reset();
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
    m_Texture = 0;
    m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf();
}

void GUITexture::PostLoad(int mode)
{
    GUIElement::PostLoad(mode);
    RebuildSheet();
}

template <class TransferFunction>
void GUITexture::TransferFields(TransferFunction& transfer)
{
    namespace d = guitexture_detail;
    Behaviour::Transfer(transfer);
    EffectReferenceField<kEffectTextureReference> texture{&m_Texture};
    transfer.Transfer(texture, "m_Texture");
    transfer.Transfer(m_Color, "m_Color");
    d::InsetRect inset{&m_PixelInset};
    transfer.Transfer(inset, "m_PixelInset");
    transfer.Transfer(m_LeftBorder, "m_LeftBorder");
    transfer.Transfer(m_RightBorder, "m_RightBorder");
    transfer.Transfer(m_TopBorder, "m_TopBorder");
    transfer.Transfer(m_BottomBorder, "m_BottomBorder");
}

void GUITexture::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void GUITexture::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void GUITexture::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void GUITexture::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void GUITexture::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void GUITexture::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

Texture* GUITexture::GetTexture() const
{
    Object* o = m_Texture != 0 ? PPtrDereference(m_Texture) : nullptr;
    return o != nullptr && o->IsDerivedFrom(TypeOf<Texture>()) ? static_cast<Texture*>(o) : nullptr;
}

void GUITexture::SetTexture(Texture* texture)
{
    m_Texture = texture != nullptr ? texture->GetInstanceID() : 0;
    RebuildSheet();
}

void GUITexture::SetBorders(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    m_LeftBorder = left;
    m_RightBorder = right;
    m_TopBorder = top;
    m_BottomBorder = bottom;
}

void GUITexture::RebuildSheet()
{
    if (m_Sheet != nullptr)
        QUARN_DELETE(m_Sheet, kMemRenderer);
    m_Sheet = nullptr;
    Texture* texture = GetTexture();
    if (texture == nullptr)
    {
        m_SheetWidth = m_SheetHeight = m_SheetMipLimit = -1;
        return;
    }
    m_SheetWidth = texture->GetDataWidth();
    m_SheetHeight = texture->GetDataHeight();
    m_SheetMipLimit = texture->HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
    m_Sheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
    guitexture_detail::SetMainTexture(*m_Sheet, texture);
}

Rectf GUITexture::GetScreenRect(const Rectf& r)
{
    Vector3f position(0, 0, 0), scale(1, 1, 1);
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->QueryComponent<Transform>())
        {
            position = t->GetPosition();
            scale = t->GetWorldScale();
        }
    const Rectf& i = m_PixelInset;
    const float left = (position.x - scale.x / 2.0f) * r.width + i.x;
    const float bottom = (position.y - scale.y / 2.0f) * r.height + i.y;
    const float width = (position.x + scale.x / 2.0f) * r.width + (i.x + i.width) - left;
    const float height = (position.y + scale.y / 2.0f) * r.height + (i.y + i.height) - bottom;
    return Rectf(left, bottom, width, height);
}

void GUITexture::GetGrid(const Rectf& rect, float xs[4], float ys[4], float us[4], float vs[4]) const
{
    Texture* texture = GetTexture();
    const float w = texture != nullptr ? float(texture->GetDataWidth()) : 1.0f;
    const float h = texture != nullptr ? float(texture->GetDataHeight()) : 1.0f;
    const float x0 = std::floor(rect.x + 0.5f), y0 = std::floor(rect.y + 0.5f);
    const float x1 = std::floor(rect.x + rect.width + 0.5f), y1 = std::floor(rect.y + rect.height + 0.5f);
    const float L = float(m_LeftBorder), R = float(m_RightBorder), T = float(m_TopBorder), B = float(m_BottomBorder);
    const float x[4] = {x0, x0 + L, x1 - R, x1}, y[4] = {y0, y0 + B, y1 - T, y1};
    const float u[4] = {0.0f, L / w, 1.0f - R / w, 1.0f}, v[4] = {0.0f, B / h, 1.0f - T / h, 1.0f};
    for (int k = 0; k < 4; ++k)
    {
        xs[k] = x[k];
        ys[k] = y[k];
        us[k] = u[k];
        vs[k] = v[k];
    }
}

void GUITexture::DrawGUITextureElement(const Rectf& rect)
{
    namespace d = guitexture_detail;
    GfxDevice* device = GetGfxDevice();
    Material* material = GetGUITextureMaterial();
    if (device == nullptr || material == nullptr || m_Sheet == nullptr)
        return;
    float xs[4], ys[4], us[4], vs[4];
    GetGrid(rect, xs, ys, us, vs);
    d::DrawGrid(*device, *material, *m_Sheet, xs, ys, us, vs, d::PackColor(ColorRGBA32(m_Color)), true, -1);
}

void GUITexture::RenderGUIElement(const Rectf& r)
{
    Texture* texture = GetTexture();
    GfxDevice* device = GetGfxDevice();
    if (texture == nullptr || device == nullptr)
        return;
    const int32_t limit = texture->HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
    if (m_Sheet == nullptr || texture->GetDataWidth() != m_SheetWidth || texture->GetDataHeight() != m_SheetHeight ||
        limit != m_SheetMipLimit)
        RebuildSheet();
    DeviceMVPMatricesState saved(*device);
    SetupOrthoForRect(Rectf(0.0f, 0.0f, r.width, r.height), *device, true);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    DrawGUITextureElement(GetScreenRect(r));
}

// ---- GUILayer

const Type* GUILayer::GetTypeRecord() const
{
    return &TypeStorage::GUILayer;
}
const Type* GUILayer::GetTypeStatic()
{
    return &TypeStorage::GUILayer;
}

namespace guitexture_detail
{
struct LayerElement
{
    GUIElement* element;
    float z;
    int32_t layer;
};

// The registered elements after the queued operations; ids that no longer resolve to an
// element are dropped from the registry rather than dereferenced.
void CollectElements(dynamic_array<LayerElement>& out)
{
    ApplyPendingGUIElementOperations();
    dynamic_array<int32_t> gone(kMemTempAlloc);
    for (int32_t id : GetRegisteredGUIElements())
    {
        Object* o = PPtrDereference(id);
        GUIElement* element = o != nullptr && o->IsDerivedFrom(TypeOf<GUIElement>()) ? static_cast<GUIElement*>(o) : nullptr;
        GameObject* go = element != nullptr ? element->GetGameObjectPtr() : nullptr;
        if (go == nullptr)
        {
            gone.push_back(id);
            continue;
        }
        Transform* t = go->QueryComponent<Transform>();
        out.push_back(LayerElement{element, t != nullptr ? t->GetLocalPosition().z : 0.0f, int32_t(go->GetLayer())});
    }
    for (int32_t id : gone)
        ForgetGUIElement(id);
}
} // namespace guitexture_detail

void GUILayer::Render(uint32_t cullingMask, GlobalShaderState&, const Rectf& cameraRect)
{
    namespace d = guitexture_detail;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    dynamic_array<d::LayerElement> elements(kMemTempAlloc);
    d::CollectElements(elements);
    std::sort(elements.begin(), elements.end(),
              [](const d::LayerElement& a, const d::LayerElement& b) { return a.z < b.z; });
    const bool srgb = device->GetSRGBWrite();
    device->SetSRGBWrite(false);
    for (const d::LayerElement& e : elements)
        if ((cullingMask & (1u << uint32_t(e.layer))) != 0)
            e.element->RenderGUIElement(cameraRect);
    device->SetSRGBWrite(srgb);
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPosition)
{
    namespace d = guitexture_detail;
    GameObject* go = GetGameObjectPtr();
    Camera* camera = go != nullptr ? go->QueryComponent<Camera>() : nullptr;
    ScreenManager* screen = GetScreenManagerPtr();
    if (camera == nullptr || screen == nullptr)
        return nullptr;
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(screenPosition.x, screenPosition.y, 0.0f));
    if (!(viewport.x >= 0.0f && viewport.x < 1.0f && viewport.y >= 0.0f && viewport.y < 1.0f))
        return nullptr;
    const float px = viewport.x * float(screen->GetWidth()), py = viewport.y * float(screen->GetHeight());
    const uint32_t mask = camera->GetCullingMask() & ~(1u << 2);
    const Rectf cameraRect = camera->GetPixelRect();
    dynamic_array<d::LayerElement> elements(kMemTempAlloc);
    d::CollectElements(elements);
    GUIElement* best = nullptr;
    float bestZ = 0.0f;
    // In ascending instance-id order: on equal z the first stays.
    for (const d::LayerElement& e : elements)
    {
        if ((mask & (1u << uint32_t(e.layer))) == 0)
            continue;
        const Rectf r = e.element->GetScreenRect(cameraRect);
        if (!(r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height))
            continue;
        if (best == nullptr || e.z > bestZ)
        {
            best = e.element;
            bestZ = e.z;
        }
    }
    return best;
}

void RegisterGUITextureClasses()
{
    namespace d = guitexture_detail;
    ClassImplementation texture;
    texture.factory = d::ProduceGUITexture;
    texture.size = int32_t(sizeof(GUITexture));
    SetClassImplementation(TypeStorage::GUITexture, texture);
    ClassImplementation layer;
    layer.factory = d::ProduceGUILayer;
    layer.size = int32_t(sizeof(GUILayer));
    SetClassImplementation(TypeStorage::GUILayer, layer);
}
