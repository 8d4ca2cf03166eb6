#include "engine/text/layout/TextComponents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/utility/UTF16String.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/layout/TextRenderingModule.h"

namespace textcomponents_detail
{
using TextRenderingPrivate::GUIText;
using TextRenderingPrivate::TextMesh;

Object* ProduceTextMesh(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TextMesh(label);
}

Object* ProduceGUIText(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) GUIText(label);
}

void OnDidAddComponentMessage(void* receiver, int, MessageData&)
{
    static_cast<TextMesh*>(static_cast<Component*>(receiver))->SetupMeshRenderer();
}

// The built-in font, with its one-time message when it is missing.
TextRendering::Font* BuiltinFontOrLog()
{
    TextRendering::Font* font = TextRendering::GetBuiltinFont();
    static bool logged = false;
    if (font == nullptr && !logged)
    {
        logged = true;
        LogString("Couldn't load default font!");
    }
    return font;
}

TextRendering::TextRenderingModule* Module()
{
    return TextRendering::GetTextRenderingModule();
}

inline constexpr char kFontReference[] = "PPtr<Font>";
inline constexpr char kMaterialReference[] = "PPtr<Material>";

template <const char* TypeName>
struct ReferenceField
{
    int32_t* instanceID;
    static const char* GetTypeString() { return TypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

struct ColorField
{
    ColorRGBA32* color;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        const uint8_t bytes[4] = {color->r, color->g, color->b, color->a};
        uint32_t rgba;
        std::memcpy(&rgba, bytes, 4);
        transfer.Transfer(rgba, "rgba", 1);
        if constexpr (std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>)
            rgba = (rgba >> 24) | ((rgba >> 8) & 0xFF00u) | ((rgba << 8) & 0xFF0000u) | (rgba << 24);
        if (transfer.IsReading())
        {
            uint8_t read[4];
            std::memcpy(read, &rgba, 4);
            *color = ColorRGBA32(read[0], read[1], read[2], read[3]);
        }
    }
};

struct Vector2Field
{
    Vector2f* value;
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
    }
};

// The box centre -/+ extent through m: centre' = m centre, extent' = |m3x3| extent.
AABB TransformBox(const AABB& box, const Matrix4x4f& m)
{
    const Vector3f c = m.MultiplyPoint3(box.center);
    Vector3f extent;
    for (int r = 0; r < 3; ++r)
        extent[r] = std::fabs(m.Get(r, 0)) * box.extent.x + std::fabs(m.Get(r, 1)) * box.extent.y +
                    std::fabs(m.Get(r, 2)) * box.extent.z;
    return AABB(c, extent);
}

Mesh* NewGeneratedMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->PostLoad(kDefaultAwakeFromLoad);
    mesh->SetHideFlags(61);
    return mesh;
}

// Draws the mesh's triangles from one dynamic-VBO chunk of 24-byte vertices: position, colour
// (8-bit RGBA) and the first texture coordinates (channel mask 13).
void DrawMeshImmediate(GfxDevice& device, const Mesh& mesh)
{
    const uint32_t count = mesh.GetVertexCount();
    if (count == 0)
        return;
    StrideIterator pos = mesh.GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    StrideIterator col = mesh.GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
    StrideIterator uv = mesh.GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
    if (pos.IsNull())
        return;
    dynamic_array<int32_t> triangles(kMemTempAlloc);
    mesh.GetTriangles(triangles);
    if (triangles.empty())
        return;
    DynamicVBO* vbo = device.GetDynamicVBO();
    if (vbo == nullptr)
        return;
    const uint32_t stride = 24;
    DynamicVBOChunkHandle handle = {};
    if (!vbo->GetChunk(stride, count, uint32_t(triangles.size()), kPrimitiveTriangles, handle) ||
        handle.vbPtr == nullptr || handle.ibPtr == nullptr)
        return;
    uint8_t* out = static_cast<uint8_t*>(handle.vbPtr);
    for (uint32_t i = 0; i < count; ++i, out += stride)
    {
        const Vector3f p = pos.LoadVector3(i);
        std::memcpy(out, &p, 12);
        const uint8_t white[4] = {255, 255, 255, 255};
        std::memcpy(out + 12, col.IsNull() ? white : col.At(i), 4);
        const float zero[2] = {0.0f, 0.0f};
        std::memcpy(out + 16, uv.IsNull() ? static_cast<const void*>(zero) : uv.At(i), 8);
    }
    uint16_t* indices = static_cast<uint16_t*>(handle.ibPtr);
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const int32_t index = triangles[i];
        indices[i] = uint16_t(index >= 0 && uint32_t(index) < count ? index : 0);
    }
    vbo->ReleaseChunk(handle, count, uint32_t(triangles.size()));
    ChannelInfo channels[kShaderChannelCount];
    std::memset(channels, 0, sizeof(channels));
    channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
    channels[kShaderChannelColor] = {0, 12, kChannelFormatColor, 4};
    channels[kShaderChannelTexCoord0] = {0, 16, kChannelFormatFloat, 2};
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    const DynamicVBODrawRange range = {stride, 0, count, 0, uint32_t(triangles.size())};
    vbo->DrawChunk(handle, mask, mask, device.GetVertexDeclaration(channels), &range, 1);
}

bool ApplyPass(Material& material, int pass)
{
    const TextRendering::TextDrawHooks& hooks = TextRendering::GetTextDrawHooks();
    if (hooks.applyPass != nullptr)
        return hooks.applyPass(material, pass);
    GlobalShaderState* state = GlobalShaderState::Get();
    return state != nullptr && material.SetPass(pass, *state) >= 0;
}

Matrix4x4f Translate(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Multiply(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}
} // namespace textcomponents_detail

namespace TextRenderingPrivate
{
// ---- TextMesh ------------------------------------------------------------------------------
TextMesh::TextMesh(MemLabelId label)
    : Component(label), m_OffsetZ(0.0f), m_CharacterSize(1.0f), m_LineSpacing(1.0f), m_Anchor(0), m_Alignment(0),
      m_TabSize(4.0f), m_FontSize(0), m_FontStyle(0), m_RichText(true), m_Font(0), m_Color(255, 255, 255, 255),
      m_Mesh(nullptr), m_ApplyCount(0)
{
}

TextMesh::~TextMesh() = default;

const Type* TextMesh::GetTypeRecord() const
{
    return &TypeStorage::TextMesh;
}

const Type* TextMesh::GetTypeStatic()
{
    return &TypeStorage::TextMesh;
}

void TextMesh::Reset()
{
    Component::Reset();
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
}

template <class TransferFunction>
void TextMesh::TransferFields(TransferFunction& transfer)
{
    namespace d = textcomponents_detail;
    Component::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Align();
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_RichText, "m_RichText");
    transfer.Align();
    d::ReferenceField<d::kFontReference> font{&m_Font};
    transfer.Transfer(font, "m_Font");
    d::ColorField color{&m_Color};
    transfer.Transfer(color, "m_Color");
}

void TextMesh::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void TextMesh::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void TextMesh::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void TextMesh::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void TextMesh::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void TextMesh::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void TextMesh::PostLoad(int mode)
{
    Component::PostLoad(mode);
    if (IsAttached() && GetGameObject().IsActive())
    {
        SetupMeshRenderer();
        ApplyToMesh();
    }
}

void TextMesh::CleanupBeforeDestroy()
{
    Component::CleanupBeforeDestroy();
    if (m_Mesh != nullptr)
    {
        Mesh* mesh = m_Mesh;
        m_Mesh = nullptr;
        DestroyObjectImmediate(mesh, true);
    }
}

TextRendering::Font* TextMesh::GetFont() const
{
    TextRendering::Font* font = PPtr<TextRendering::Font>(m_Font).Dereference();
    return font != nullptr ? font : textcomponents_detail::BuiltinFontOrLog();
}

Mesh* TextMesh::GetMesh()
{
    if (m_Mesh == nullptr)
        m_Mesh = textcomponents_detail::NewGeneratedMesh();
    return m_Mesh;
}

void TextMesh::ApplyToMesh()
{
    namespace d = textcomponents_detail;
    ++m_ApplyCount;
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return;
    TextRendering::Font* font = GetFont();
    TextRendering::TextRenderingModule* module = d::Module();
    if (font == nullptr || module == nullptr)
    {
        // Without any font there is nothing to lay out: the mesh stays empty.
        mesh->Clear(false);
        return;
    }
    UTF16String text(m_Text.c_str());
    TextRendering::GeneratedTextMesh* entry =
        module->GetGenerator(text.GetText(), text.GetLength(), font, m_Anchor, m_Alignment, m_RichText, false, m_Color,
                             0.0f, m_TabSize, m_LineSpacing, 1.0f, m_FontSize, m_FontStyle);
    if (entry == nullptr || entry->mesh == nullptr)
    {
        mesh->Clear(false);
        return;
    }
    const float w = entry->GetTextWidth(), h = entry->GetTextHeight();
    Vector2f offset = TextRendering::GetTextOffset(*entry, Rectf(0.0f, 0.0f, -w, 2.0f * h));
    if (entry->alignment == 1)
        offset.x += w * 0.5f;
    else if (entry->alignment == 2)
        offset.x += w;
    const float s = font->Impl().m_PixelScale * m_CharacterSize;
    const Matrix4x4f matrix =
        d::Multiply(d::Translate(offset.x * s, offset.y * s, m_OffsetZ), d::Scale(s, -s, s));
    mesh->CopyTransformedFrom(*entry->mesh, matrix);
    mesh->SetBounds(d::TransformBox(entry->mesh->GetLocalAABB(), matrix));
    if (IsAttached())
    {
        if (MeshRenderer* renderer = GetGameObject().QueryComponent<MeshRenderer>())
            renderer->SetSharedMesh(mesh->GetInstanceID());
    }
}

void TextMesh::SetupMeshRenderer()
{
    if (!IsAttached() || !GetGameObject().IsActive())
        return;
    MeshRenderer* renderer = GetGameObject().QueryComponent<MeshRenderer>();
    if (renderer == nullptr)
        return;
    if (Mesh* mesh = GetMesh())
        renderer->SetSharedMesh(mesh->GetInstanceID());
    if (renderer->GetMaterialCount() >= 1 && renderer->GetMaterial(0) == 0)
    {
        if (TextRendering::Font* font = GetFont())
            renderer->SetMaterial(font->GetMaterial().GetInstanceID(), 0);
    }
}

void TextMesh::SetText(const core::string& text)
{
    if (m_Text == text)
        return;
    m_Text = text;
    ApplyToMesh();
}

void TextMesh::SetFontID(int32_t font)
{
    if (m_Font == font)
        return;
    m_Font = font;
    ApplyToMesh();
}

#define QUARN_TEXTMESH_SETTER(Name, field, Type)                                                                       \
    void TextMesh::Set##Name(Type value)                                                                               \
    {                                                                                                                  \
        if (field == value)                                                                                            \
            return;                                                                                                    \
        field = value;                                                                                                 \
        ApplyToMesh();                                                                                                 \
    }
QUARN_TEXTMESH_SETTER(FontSize, m_FontSize, int32_t)
QUARN_TEXTMESH_SETTER(FontStyle, m_FontStyle, int32_t)
QUARN_TEXTMESH_SETTER(OffsetZ, m_OffsetZ, float)
QUARN_TEXTMESH_SETTER(CharacterSize, m_CharacterSize, float)
QUARN_TEXTMESH_SETTER(LineSpacing, m_LineSpacing, float)
QUARN_TEXTMESH_SETTER(TabSize, m_TabSize, float)
QUARN_TEXTMESH_SETTER(RichText, m_RichText, bool)
QUARN_TEXTMESH_SETTER(Color, m_Color, ColorRGBA32)
#undef QUARN_TEXTMESH_SETTER

void TextMesh::SetAlignment(int32_t alignment)
{
    if (m_Alignment == int16_t(alignment))
        return;
    m_Alignment = int16_t(alignment);
    ApplyToMesh();
}

void TextMesh::SetAnchor(int32_t anchor)
{
    if (m_Anchor == int16_t(anchor))
        return;
    m_Anchor = int16_t(anchor);
    ApplyToMesh();
}

void TextMesh::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::TextMesh, Messages::kOnDidAddComponent,
                                                textcomponents_detail::OnDidAddComponentMessage,
                                                Messages::kOnDidAddComponent.parameterType);
}

// ---- GUIText -------------------------------------------------------------------------------
GUIText::GUIText(MemLabelId label)
    : GUIElement(label), m_Anchor(0), m_Alignment(0), m_PixelOffset(0.0f, 0.0f), m_LineSpacing(1.0f),
      m_TabSize(4.0f), m_Font(0), m_Material(0), m_FontSize(0), m_FontStyle(0), m_Color(255, 255, 255, 255),
      m_PixelCorrect(true), m_RichText(true)
{
}

GUIText::~GUIText() = default;

const Type* GUIText::GetTypeRecord() const
{
    return &TypeStorage::GUIText;
}

const Type* GUIText::GetTypeStatic()
{
    return &TypeStorage::GUIText;
}

void GUIText::Reset()
{
    GUIElement::Reset();
    m_Anchor = 0;
    m_Alignment = 0;
    m_PixelCorrect = true;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
}

template <class TransferFunction>
void GUIText::TransferFields(TransferFunction& transfer)
{
    namespace d = textcomponents_detail;
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Align();
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    d::Vector2Field offset{&m_PixelOffset};
    transfer.Transfer(offset, "m_PixelOffset");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    d::ReferenceField<d::kFontReference> font{&m_Font};
    transfer.Transfer(font, "m_Font");
    d::ReferenceField<d::kMaterialReference> material{&m_Material};
    transfer.Transfer(material, "m_Material");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    d::ColorField color{&m_Color};
    transfer.Transfer(color, "m_Color");
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
    transfer.Transfer(m_RichText, "m_RichText");
    transfer.Align();
}

void GUIText::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void GUIText::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void GUIText::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void GUIText::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void GUIText::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void GUIText::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

bool GUIText::GetFontAndMaterial(TextRendering::Font*& font, Material*& material)
{
    font = PPtr<TextRendering::Font>(m_Font).Dereference();
    material = PPtr<Material>(m_Material).Dereference();
    if (font != nullptr && material == nullptr)
        material = font->GetMaterial().Dereference();
    if (font == nullptr || material == nullptr)
    {
        TextRendering::Font* builtin = textcomponents_detail::BuiltinFontOrLog();
        if (builtin == nullptr)
            return false;
        Material* builtinMaterial = builtin->GetMaterial().Dereference();
        if (builtinMaterial == nullptr)
        {
            static bool logged = false;
            if (!logged)
            {
                logged = true;
                LogString("Couldn't load default font material!");
            }
            return false;
        }
        if (font == nullptr)
            font = builtin;
        if (material == nullptr)
            material = builtinMaterial;
    }
    return true;
}

TextRendering::GeneratedTextMesh* GUIText::LookUp(TextRendering::Font* font)
{
    TextRendering::TextRenderingModule* module = textcomponents_detail::Module();
    if (module == nullptr)
        return nullptr;
    UTF16String text(m_Text.c_str());
    return module->GetGenerator(text.GetText(), text.GetLength(), font, m_Anchor, m_Alignment, m_RichText,
                                m_PixelCorrect, m_Color, 0.0f, m_TabSize, m_LineSpacing, 1.0f, m_FontSize,
                                m_FontStyle);
}

void GUIText::RenderGUIElement(const Rectf& cameraRect)
{
    namespace d = textcomponents_detail;
    TextRendering::Font* font = nullptr;
    Material* material = nullptr;
    if (m_Text.empty() || !GetFontAndMaterial(font, material))
        return;
    GfxDevice* devicePtr = GetGfxDevice();
    if (devicePtr == nullptr || !IsAttached())
        return;
    TextRendering::GeneratedTextMesh* entry = LookUp(font);
    if (entry == nullptr || entry->mesh == nullptr || entry->mesh->GetVertexCount() == 0)
        return;
    GfxDevice& device = *devicePtr;
    DeviceMVPMatricesState saved(device);
    const float w = entry->GetTextWidth(), h = entry->GetTextHeight();
    Vector2f offset = TextRendering::GetTextOffset(*entry, Rectf(0.0f, 0.0f, -w, 2.0f * h));
    if (entry->alignment == 1)
        offset.x += m_PixelCorrect ? std::floor(w * 0.5f + 0.5f) : w * 0.5f;
    else if (entry->alignment == 2)
        offset.x += w;
    const Transform* transform = GetGameObject().QueryComponent<Transform>();
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    Matrix4x4f world;
    if (m_PixelCorrect)
    {
        SetupOrthoForRect(Rectf(0.0f, 0.0f, cameraRect.width, cameraRect.height), device, true);
        const float ax = std::floor(p.x * cameraRect.width + m_PixelOffset.x + 0.5f);
        const float ay = std::floor(p.y * cameraRect.height + m_PixelOffset.y + 0.5f);
        world = d::Multiply(d::Multiply(d::Translate(ax, ay, 0.0f), d::Scale(1.0f, -1.0f, 1.0f)),
                            d::Translate(offset.x, -offset.y, 0.0f));
    }
    else
    {
        SetupDeviceOrthoMatrix(device, -1.0f, 100.0f);
        const float k = font->Impl().m_PixelScale * 0.05f;
        const Vector3f scale = transform != nullptr ? transform->GetWorldScale() : Vector3f(1.0f, 1.0f, 1.0f);
        const float sx = scale.x * k, sy = -scale.y * k;
        world = d::Multiply(d::Translate(p.x + offset.x * sx, p.y - offset.y * sy, 0.0f), d::Scale(sx, sy, 1.0f));
    }
    device.SetWorldMatrix(world);
    const TextRendering::TextDrawHooks& hooks = TextRendering::GetTextDrawHooks();
    const int passes = hooks.passCount != nullptr ? hooks.passCount(*material) : material->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
    {
        if (!d::ApplyPass(*material, pass))
            continue;
        d::DrawMeshImmediate(device, *entry->mesh);
    }
}

Rectf GUIText::GetScreenRect(const Rectf&)
{
    if (m_Text.empty() || !IsAttached())
        return Rectf();
    TextRendering::Font* font = PPtr<TextRendering::Font>(m_Font).Dereference();
    if (font == nullptr)
        font = textcomponents_detail::BuiltinFontOrLog();
    if (font == nullptr)
        return Rectf();
    TextRendering::GeneratedTextMesh* entry = LookUp(font);
    if (entry == nullptr)
        return Rectf();
    ScreenManager* screen = GetScreenManagerPtr();
    const float screenWidth = screen != nullptr ? float(screen->GetWidth()) : 0.0f;
    const float screenHeight = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    const float w = entry->GetTextWidth(), h = entry->GetTextHeight();
    const Vector2f offset = TextRendering::GetTextOffset(*entry, Rectf(0.0f, 0.0f, -w, 2.0f * h));
    const Transform* transform = GetGameObject().QueryComponent<Transform>();
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    if (m_PixelCorrect)
    {
        const float x = offset.x + std::floor(screenWidth * p.x + m_PixelOffset.x + 0.5f);
        const float y = offset.y + std::floor(screenHeight * p.y + m_PixelOffset.y + 0.5f);
        return Rectf(x, y - h, w, h);
    }
    const float k = font->Impl().m_PixelScale * 0.05f;
    const Vector3f scale = transform != nullptr ? transform->GetWorldScale() : Vector3f(1.0f, 1.0f, 1.0f);
    const float sx = scale.x * k, sy = -scale.y * k;
    Rectf r((p.x + offset.x * sx) * screenWidth, (p.y - offset.y * sy) * screenHeight, w * sx * screenWidth,
            h * sy * screenHeight);
    if (r.height < 0.0f)
    {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}
} // namespace TextRenderingPrivate

namespace TextRendering
{
void DrawTextMesh(GfxDevice& device, const Mesh& mesh)
{
    textcomponents_detail::DrawMeshImmediate(device, mesh);
}

TextDrawHooks& GetTextDrawHooks()
{
    static TextDrawHooks hooks;
    return hooks;
}

void RegisterTextComponentClasses()
{
    ClassImplementation textMesh;
    textMesh.factory = textcomponents_detail::ProduceTextMesh;
    textMesh.size = int32_t(sizeof(TextRenderingPrivate::TextMesh));
    textMesh.initializeClass = &TextRenderingPrivate::TextMesh::InitializeClass;
    SetClassImplementation(TypeStorage::TextMesh, textMesh);
    ClassImplementation guiText;
    guiText.factory = textcomponents_detail::ProduceGUIText;
    guiText.size = int32_t(sizeof(TextRenderingPrivate::GUIText));
    SetClassImplementation(TypeStorage::GUIText, guiText);
}

void RefreshAllTextMeshComponents()
{
    ObjectArray meshes(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::TextMesh, meshes, false);
    for (Object* object : meshes)
        static_cast<TextRenderingPrivate::TextMesh*>(object)->ApplyToMesh();
}
} // namespace TextRendering
