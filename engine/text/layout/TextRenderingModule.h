#pragma once
// The text rendering module: a cache of generated text meshes (one per distinct text, font and
// layout settings, laid out in font pixels, dropped when not looked up for five frames, on
// scene load, on device resource loss and on font texture rebuilds), the cursor and index
// queries over an entry, and the module's registration (classes, per-frame purge, hooks).
#include <cstdint>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/object/ModuleInterfaces.h"

class Mesh;
struct ModuleCallbacks;

namespace TextRendering
{
class Font;

// Vertices a generated mesh keeps at most.
const int32_t kMaxGeneratedTextVertices = 65532;

struct GeneratedTextMesh
{
    // The cache's own mesh; its instance id tells whether it still exists (shutdown destroys
    // every object, hidden ones included, before the module's clean-up).
    Mesh* mesh = nullptr;
    int32_t meshInstanceID = 0;
    int32_t font = 0; // instance id
    Rectf textRect;   // y downwards
    int32_t anchor = 0;
    bool pixelCorrect = false;
    float wrapWidth = 0.0f;
    int32_t alignment = 0;
    float lineSpacing = 1.0f;
    float tabSize = 4.0f;
    bool richText = false;
    int32_t fontSize = 0;
    float pixelScale = 1.0f;
    int32_t fontStyle = 0;
    ColorRGBA32 color;
    std::vector<uint16_t> text;
    std::vector<Vector2f> positions; // y downwards, before anchoring
    int32_t lastUsed = 0;

    float GetTextWidth() const { return textRect.width; }
    float GetTextHeight() const { return textRect.height; }
};

// Where the text's top-left goes inside `rect` by the entry's anchor (rounded when pixel
// correct).
Vector2f GetTextOffset(const GeneratedTextMesh& entry, const Rectf& rect);

class TextRenderingModule : public ITextRendering
{
public:
    TextRenderingModule() = default;
    ~TextRenderingModule() override;

    // The cached entry for these settings, generated on a miss. A null font means the built-in
    // "Arial.ttf"; null only when that is missing too.
    virtual GeneratedTextMesh* GetGenerator(const uint16_t* text, int32_t length, Font* font, int32_t anchor,
                                            int32_t alignment, bool richText, bool pixelCorrect, ColorRGBA32 color,
                                            float wrapWidth, float tabSize, float lineSpacing, float pixelScale,
                                            int32_t fontSize, int32_t fontStyle);
    virtual Vector2f GetCursorPosition(const GeneratedTextMesh& entry, const Rectf& rect, int32_t index) const;
    virtual int32_t GetCursorIndexAtPosition(const GeneratedTextMesh& entry, const Rectf& rect,
                                             const Vector2f& point) const;
    virtual void ClearCache();
    virtual int32_t GetCharacterIndexAtPosition(Font& font, const uint16_t* text, int32_t length, int32_t fontSize,
                                                int32_t fontStyle, float width) const;

    // Drops entries last looked up more than five frames before `frame`.
    void PurgeUnused(int32_t frame);
    size_t GetCacheSize() const { return m_Cache.size(); }
    const std::vector<GeneratedTextMesh*>& GetCache() const { return m_Cache; }

private:
    void Generate(GeneratedTextMesh& entry, Font& font);
    void DestroyEntry(GeneratedTextMesh* entry);
    // The scan's first test, kept beside the entry pointers so most entries are passed over
    // without touching them: font, text length and a hash of the text.
    struct ScanKey
    {
        int32_t font;
        int32_t length;
        uint32_t textHash;
    };
    std::vector<GeneratedTextMesh*> m_Cache;
    std::vector<ScanKey> m_Keys;
};

// The installed module, or null before initialisation and after clean-up.
TextRenderingModule* GetTextRenderingModule();
// Creates and installs the module and its hooks (engine initialisation) / removes them.
void InitializeTextRenderingModule();
void CleanupTextRenderingModule();
// The module's registration function for the client's module list.
void RegisterTextRenderingModule(ModuleCallbacks& callbacks);
// Clears the cache and regenerates every text mesh (the font module's hook).
void RefreshAllTextMeshesNow();
} // namespace TextRendering
