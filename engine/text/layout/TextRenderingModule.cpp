#include "engine/text/layout/TextRenderingModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/text/layout/TextMeshGenerator.h"

namespace TextRendering
{
namespace textrenderingmodule_detail
{
TextRenderingModule* g_Module = nullptr;

int32_t CurrentFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

void PurgeEveryFrame()
{
    if (g_Module != nullptr)
        g_Module->PurgeUnused(CurrentFrame());
}

void ClearOnSceneLoaded()
{
    if (g_Module != nullptr)
        g_Module->ClearCache();
}

// Device events: 1 shutdown and 2 before a reset release the device's resources (the cached
// meshes go); 3 after a reset re-creates them (every dynamic font resets its texture and the
// text meshes are regenerated).
void OnGraphicsDeviceEvent(int32_t eventType)
{
    if ((eventType == 1 || eventType == 2) && g_Module != nullptr)
        g_Module->ClearCache();
    else if (eventType == 3)
        ResetAllDynamicFontTextures();
}

void ModuleInitialize()
{
    InitializeTextRenderingModule();
}

void ModuleCleanup()
{
    CleanupTextRenderingModule();
}

void ModuleLateInitialize() {}

uint32_t HashText(const uint16_t* text, int32_t length)
{
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < length; ++i)
        h = (h ^ text[i]) * 16777619u;
    return h;
}

// Settings compare as values: a NaN from a script equals itself here, or the entry made for it
// would never be found again and every call would lay the text out anew.
inline bool SameSetting(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameEntry(const GeneratedTextMesh& e, int32_t font, int32_t anchor, int32_t alignment, float wrapWidth,
               float tabSize, float lineSpacing, const uint16_t* text, int32_t length, int32_t fontSize,
               float pixelScale, int32_t fontStyle, bool richText, bool pixelCorrect, ColorRGBA32 color)
{
    if (e.font != font)
        return false;
    if (anchor != 9 && (e.anchor != anchor || e.alignment != alignment))
        return false;
    if (!SameSetting(e.wrapWidth, wrapWidth) || !SameSetting(e.tabSize, tabSize) ||
        !SameSetting(e.lineSpacing, lineSpacing))
        return false;
    if (e.text.size() != size_t(length) ||
        (length > 0 && std::memcmp(e.text.data(), text, size_t(length) * sizeof(uint16_t)) != 0))
        return false;
    return e.fontSize == fontSize && SameSetting(e.pixelScale, pixelScale) && e.fontStyle == fontStyle &&
           e.richText == richText && e.pixelCorrect == pixelCorrect && e.color == color;
}
} // namespace textrenderingmodule_detail

Vector2f GetTextOffset(const GeneratedTextMesh& entry, const Rectf& rect)
{
    float x = 0.0f, y = 0.0f;
    if (entry.anchor >= 0 && entry.anchor <= 8)
    {
        const int32_t column = entry.anchor % 3, row = entry.anchor / 3;
        x = column == 0 ? rect.x : column == 1 ? rect.x + rect.width * 0.5f : rect.x + rect.width;
        const float h = entry.GetTextHeight();
        y = row == 0 ? rect.y : row == 1 ? (rect.y + (rect.y + rect.height) - h) * 0.5f : rect.y + rect.height - h;
    }
    if (entry.pixelCorrect)
    {
        x = std::floor(x + 0.5f);
        y = std::floor(y + 0.5f);
    }
    return Vector2f(x, y);
}

TextRenderingModule::~TextRenderingModule()
{
    ClearCache();
}

GeneratedTextMesh* TextRenderingModule::GetGenerator(const uint16_t* text, int32_t length, Font* font,
                                                     int32_t anchor, int32_t alignment, bool richText,
                                                     bool pixelCorrect, ColorRGBA32 color, float wrapWidth,
                                                     float tabSize, float lineSpacing, float pixelScale,
                                                     int32_t fontSize, int32_t fontStyle)
{
    namespace d = textrenderingmodule_detail;
    if (font == nullptr)
        font = GetBuiltinFont();
    if (font == nullptr)
        return nullptr;
    if (text == nullptr || length < 0)
        length = 0;
    if (alignment == 3 && anchor >= 0 && anchor <= 8)
        alignment = anchor % 3;
    const int32_t requestedSize = fontSize;
    const int32_t requestedStyle = fontStyle;
    if (!font->Impl().IsDynamic())
    {
        fontSize = 0;
        fontStyle = 0;
    }
    fontSize = std::min(fontSize, kMaxFontRequestSize);
    const int32_t fontID = font->GetInstanceID();
    const int32_t frame = d::CurrentFrame();
    const uint32_t hash = d::HashText(text, length);
    for (size_t i = 0; i < m_Keys.size(); ++i)
    {
        const ScanKey& key = m_Keys[i];
        if (key.textHash != hash || key.font != fontID || key.length != length)
            continue;
        GeneratedTextMesh* entry = m_Cache[i];
        if (d::SameEntry(*entry, fontID, anchor, alignment, wrapWidth, tabSize, lineSpacing, text, length, fontSize,
                         pixelScale, fontStyle, richText, pixelCorrect, color))
        {
            entry->lastUsed = frame;
            return entry;
        }
    }
    if (!font->Impl().IsDynamic() && (requestedSize != 0 || requestedStyle != 0))
        WarningString("Font size and style overrides are only supported for dynamic fonts.");

    GeneratedTextMesh* entry = QUARN_NEW(GeneratedTextMesh, kMemFont)();
    entry->font = fontID;
    entry->anchor = anchor == 9 ? 0 : anchor;
    entry->alignment = alignment;
    entry->pixelCorrect = pixelCorrect;
    entry->wrapWidth = wrapWidth;
    entry->lineSpacing = lineSpacing;
    entry->tabSize = tabSize;
    entry->richText = richText;
    entry->fontSize = fontSize;
    entry->pixelScale = pixelScale;
    entry->fontStyle = fontStyle;
    entry->color = color;
    entry->text.assign(text, text + length);
    Generate(*entry, *font);
    entry->lastUsed = frame;
    m_Cache.push_back(entry);
    m_Keys.push_back(ScanKey{fontID, length, hash});
    return entry;
}

void TextRenderingModule::Generate(GeneratedTextMesh& entry, Font& font)
{
    const size_t bufferLength = TextVertexBufferLength(int64_t(entry.text.size()));
    std::vector<QuarnEngine::UIVertex> buffer(bufferLength, QuarnEngine::UIVertex::Default());

    TextMeshGeneratorSettings s;
    s.text = entry.text.data();
    s.length = int32_t(entry.text.size());
    s.font = &font.Impl();
    s.color = entry.color;
    s.fontSize = entry.fontSize;
    s.extents = Vector2f(entry.wrapWidth, kUnboundedExtent);
    s.richText = entry.richText;
    s.fontStyle = uint32_t(entry.fontStyle);
    s.scaleFactor = 1.0f;
    s.lineSpacing = entry.lineSpacing;
    s.sizeRatio = 1.0f;
    s.pixelScale = entry.pixelScale;
    s.alignment = entry.alignment;
    s.tabSize = std::isfinite(entry.tabSize) && std::fabs(entry.tabSize) < 1e6f ? int32_t(entry.tabSize) : 0;
    s.pixelCorrect = entry.pixelCorrect;
    s.keepOutOfBoundsLines = false;
    s.alignByGeometry = false;
    s.vertices = buffer.data();
    s.vertexCount = int32_t(buffer.size());
    TextMeshGenerator generator(s);
    generator.Prepare();
    if (generator.GetCharacterLimit() > 0)
        generator.GetTrianglesForWriting(0).reserve(size_t(generator.GetCharacterLimit()) * 6);
    generator.Layout(nullptr);
    entry.textRect = generator.GetTextRect();
    entry.positions = generator.GetCharacterPositions();

    Mesh* mesh = entry.mesh;
    if (mesh != nullptr && FindObjectInInstanceIDMap(entry.meshInstanceID) != mesh)
        mesh = entry.mesh = nullptr; // destroyed elsewhere: made anew
    if (mesh != nullptr)
        mesh->Clear(true);
    else
    {
        mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        if (mesh == nullptr)
            return;
        mesh->Reset();
        mesh->PostLoad(kDefaultAwakeFromLoad);
        mesh->SetHideFlags(61);
        mesh->SetMeshFlags(uint8_t(mesh->GetMeshFlags() | kMeshSecondBufferUsage));
        entry.mesh = mesh;
        entry.meshInstanceID = mesh->GetInstanceID();
    }
    const uint32_t count = uint32_t(std::min(buffer.size(), size_t(kMaxGeneratedTextVertices)));
    ChannelFormatAndDimension formats[8];
    for (int c = 0; c < 8; ++c)
        formats[c] = kDefaultChannelFormats[c];
    const uint32_t channels =
        (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    uint32_t layout[4];
    mesh->GetStreamsLayout(layout);
    mesh->ResizeVertices(count, channels, channels, formats, layout);
    mesh->SetMeshFlags(uint8_t(mesh->GetMeshFlags() & ~kMeshColorsInDeviceOrder));
    StrideIterator pos = mesh->GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    StrideIterator col = mesh->GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
    StrideIterator uv = mesh->GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
    for (uint32_t i = 0; i < count; ++i)
    {
        const QuarnEngine::UIVertex& v = buffer[i];
        if (!pos.IsNull())
            pos.StoreVector3(i, Vector3f(v.position.x, v.position.y, v.position.z));
        if (!col.IsNull())
        {
            const uint8_t rgba[4] = {v.color.r, v.color.g, v.color.b, v.color.a};
            std::memcpy(col.At(i), rgba, 4);
        }
        if (!uv.IsNull())
        {
            const float st[2] = {v.uv0.x, v.uv0.y};
            std::memcpy(uv.At(i), st, sizeof(st));
        }
    }
    const int32_t materials = std::max(1, std::min(generator.GetMaterialCount(), kMaxTextMaterials));
    mesh->SetSubMeshCount(materials, false);
    for (int32_t m = 0; m < materials; ++m)
    {
        const std::vector<uint16_t>& triangles = generator.GetTriangles(m);
        if (!triangles.empty())
            mesh->SetIndicesFrom16(triangles.data(), uint32_t(triangles.size()), m, kMeshTopologyTriangles, false);
    }
    const Rectf& r = entry.textRect;
    mesh->SetBounds(AABB(Vector3f(r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0.0f),
                         Vector3f(r.width * 0.5f, r.height * 0.5f, 0.0f)));
    mesh->SetChannelsDirty(channels, true);
}

void TextRenderingModule::DestroyEntry(GeneratedTextMesh* entry)
{
    // Only a mesh that still exists: destroying one that is gone would free it twice.
    if (entry->mesh != nullptr && FindObjectInInstanceIDMap(entry->meshInstanceID) == entry->mesh)
        DestroyObjectImmediate(entry->mesh, true);
    QUARN_DELETE(entry, kMemFont);
}

void TextRenderingModule::PurgeUnused(int32_t frame)
{
    for (size_t i = m_Cache.size(); i-- > 0;)
    {
        if (int64_t(m_Cache[i]->lastUsed) < int64_t(frame) - 5)
        {
            DestroyEntry(m_Cache[i]);
            m_Cache.erase(m_Cache.begin() + std::ptrdiff_t(i));
            m_Keys.erase(m_Keys.begin() + std::ptrdiff_t(i));
        }
    }
}

void TextRenderingModule::ClearCache()
{
    // Taken first: destroying a mesh must not find a half-emptied cache.
    std::vector<GeneratedTextMesh*> entries;
    entries.swap(m_Cache);
    m_Keys.clear();
    for (size_t i = entries.size(); i-- > 0;)
        DestroyEntry(entries[i]);
}

Vector2f TextRenderingModule::GetCursorPosition(const GeneratedTextMesh& entry, const Rectf& rect,
                                                int32_t index) const
{
    if (entry.positions.empty())
        return GetTextOffset(entry, rect);
    if (index < 0)
        index = 0;
    index = std::min(index, int32_t(entry.text.size()));
    if (int64_t(entry.text.size()) * 4 + 4 >= 65536)
        index = std::min(index, kMaxLayoutCharacters);
    index = std::min(index, int32_t(entry.positions.size()) - 1);
    return entry.positions[size_t(index)] + GetTextOffset(entry, rect);
}

int32_t TextRenderingModule::GetCursorIndexAtPosition(const GeneratedTextMesh& entry, const Rectf& rect,
                                                      const Vector2f& point) const
{
    const Vector2f local = point - GetTextOffset(entry, rect);
    Font* font = PPtr<Font>(entry.font).Dereference();
    float lineHeight = 0.0f;
    if (font != nullptr)
    {
        lineHeight = font->GetLineSpacing();
        const int32_t own = font->GetFontSize();
        if (entry.fontSize != 0 && own != 0)
            lineHeight = lineHeight * float(std::min(entry.fontSize, kMaxFontRequestSize)) / float(own);
        if (entry.pixelCorrect)
            lineHeight = float(int32_t(lineHeight + 0.5f));
    }
    const std::vector<Vector2f>& p = entry.positions;
    const int32_t n = int32_t(p.size());
    int32_t lo = 0, hi = n - 1;
    while (lo <= hi)
    {
        const int32_t mid = lo + (hi - lo) / 2;
        const float y = p[size_t(mid)].y;
        if (y <= local.y - lineHeight)
            lo = mid + 1;
        else if (y > local.y)
            hi = mid - 1;
        else
        {
            const float before = mid > 0 && p[size_t(mid - 1)].y == y ? (p[size_t(mid - 1)].x + p[size_t(mid)].x) * 0.5f
                                                                      : -10000.0f;
            const float after = mid + 1 < n && p[size_t(mid + 1)].y == y
                                    ? (p[size_t(mid)].x + p[size_t(mid + 1)].x) * 0.5f
                                    : 10000.0f;
            if (local.x >= before && local.x <= after)
                return mid;
            if (local.x > after)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    return std::max(hi, 0);
}

int32_t TextRenderingModule::GetCharacterIndexAtPosition(Font& font, const uint16_t* text, int32_t length,
                                                         int32_t fontSize, int32_t fontStyle, float width) const
{
    return font.Impl().GetCharacterIndexAtPosition(text, length, fontSize, uint32_t(fontStyle), width);
}

TextRenderingModule* GetTextRenderingModule()
{
    return textrenderingmodule_detail::g_Module;
}

void RefreshAllTextMeshesNow()
{
    if (TextRenderingModule* module = GetTextRenderingModule())
        module->ClearCache();
    RefreshAllTextMeshComponents();
}

void InitializeTextRenderingModule()
{
    namespace d = textrenderingmodule_detail;
    if (d::g_Module != nullptr)
        return;
    d::g_Module = QUARN_NEW(TextRenderingModule, kMemFont)();
    SetITextRendering(d::g_Module);
    PlayerLoopCallbacks[kUpdateFontTextures] = &d::PurgeEveryFrame;
    EngineCallbacks::Get().At(kSceneLoadedCallbacks).Register(&d::ClearOnSceneLoaded);
    GetGraphicsDeviceEventCallbacks().Register(&d::OnGraphicsDeviceEvent);
    GetFontServices().refreshAllTextMeshes = &RefreshAllTextMeshesNow;
}

void CleanupTextRenderingModule()
{
    namespace d = textrenderingmodule_detail;
    if (d::g_Module == nullptr)
        return;
    if (PlayerLoopCallbacks[kUpdateFontTextures] == &d::PurgeEveryFrame)
        PlayerLoopCallbacks[kUpdateFontTextures] = nullptr;
    EngineCallbacks::Get().At(kSceneLoadedCallbacks).Unregister(&d::ClearOnSceneLoaded);
    GetGraphicsDeviceEventCallbacks().Unregister(&d::OnGraphicsDeviceEvent);
    if (GetFontServices().refreshAllTextMeshes == &RefreshAllTextMeshesNow)
        GetFontServices().refreshAllTextMeshes = nullptr;
    if (GetITextRendering() == d::g_Module)
        SetITextRendering(nullptr);
    TextRenderingModule* module = d::g_Module;
    d::g_Module = nullptr;
    QUARN_DELETE(module, kMemFont);
}

void RegisterTextRenderingModule(ModuleCallbacks& callbacks)
{
    namespace d = textrenderingmodule_detail;
    RegisterTextComponentClasses();
    callbacks.initializeLate.Register(&d::ModuleLateInitialize);
    callbacks.initialize.Register(&d::ModuleInitialize);
    callbacks.cleanup.Register(&d::ModuleCleanup);
}
} // namespace TextRendering
