#pragma once
// QuarnEngine.TextGenerator: the managed face of the native text layout. A layout runs again
// only when the text or the requested settings differ from the last call (floats compared
// approximately, `layoutFlagB` ignored); the vertex, character and line lists are fetched from
// the native side on first read after each layout. Settings a non-dynamic font cannot honour
// are cleared before the layout, with a warning. The native calls are registered by the text
// layout module under the names below; their types are fixed here so both sides agree.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/List.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
enum class FontStyle : int32_t
{
    Normal = 0,
    Bold = 1,
    Italic = 2,
    BoldAndItalic = 3,
};

enum class TextAnchor : int32_t
{
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};

enum class HorizontalWrapMode : int32_t
{
    Wrap = 0,
    Overflow = 1,
};

enum class VerticalWrapMode : int32_t
{
    Truncate = 0,
    Overflow = 1,
};

// The flag word of a layout: 1 and 2 come from the native layout (a size or a style override
// the font could not apply), 4 means no font.
enum GenerationError : uint32_t
{
    kGenerationErrorNone = 0,
    kGenerationErrorCustomSizeOnNonDynamicFont = 1,
    kGenerationErrorCustomStyleOnNonDynamicFont = 2,
    kGenerationErrorNoFont = 4,
};

// The scripting form of one glyph (Font.GetCharacterInfo).
struct CharacterInfo
{
    int32_t index;
    Rect uv;
    Rect vert;
    float advance;
    int32_t size;
    int32_t style; // FontStyle
    bool flipped;
};

// One character of a layout: its top-left cursor position and its advance.
struct UICharInfo
{
    Vector2 position;
    float advance;
};
static_assert(sizeof(UICharInfo) == 12, "the character record is 12 bytes");
inline bool operator==(const UICharInfo& a, const UICharInfo& b)
{
    return a.position.x == b.position.x && a.position.y == b.position.y && a.advance == b.advance;
}

// One line: its first character, its height, its top and its leading.
struct UILineInfo
{
    int32_t startCharIndex;
    int32_t height;
    float topY;
    float leading;
};
static_assert(sizeof(UILineInfo) == 16, "the line record is 16 bytes");
inline bool operator==(const UILineInfo& a, const UILineInfo& b)
{
    return a.startCharIndex == b.startCharIndex && a.height == b.height && a.topY == b.topY && a.leading == b.leading;
}

// The requested layout, field for field; never marshalled whole (it holds the font reference).
struct TextGenerationSettings
{
    managed::Ref<Font> font;
    Color color;
    int32_t fontSize = 0;
    float lineSpacing = 0.0f;
    bool richText = false;
    float scaleFactor = 0.0f;
    int32_t fontStyle = 0;
    int32_t anchor = 0;
    bool layoutFlagA = false;
    bool bestFit = false;
    int32_t bestFitMinSize = 0;
    int32_t bestFitMaxSize = 0;
    bool updateBounds = false;
    int32_t verticalOverflow = 0;
    int32_t horizontalOverflow = 0;
    Vector2 extents;
    Vector2 pivot;
    bool layoutFlagB = false;

    TextGenerationSettings() : color(0.0f, 0.0f, 0.0f, 0.0f), extents(0.0f, 0.0f), pivot(0.0f, 0.0f) {}

    static bool ColorsClose(const Color& left, const Color& right);
    static bool VectorsClose(const Vector2& left, const Vector2& right);
    // Every field but `layoutFlagB`, in a fixed order; the first difference ends the test.
    bool Equals(const TextGenerationSettings& other) const;
};

// The native calls' types (receiver first).
typedef void (*TextGeneratorSelfCall)(managed::Object* self);
typedef bool (*TextGeneratorPopulateCall)(managed::Object* self, managed::String* text, managed::Object* font,
                                          const Color* color, int32_t fontSize, float scaleFactor, float lineSpacing,
                                          int32_t fontStyle, bool richText, bool bestFit, int32_t bestFitMinSize,
                                          int32_t bestFitMaxSize, int32_t verticalOverflow, int32_t horizontalOverflow,
                                          bool updateBounds, int32_t anchor, float extentsX, float extentsY,
                                          float pivotX, float pivotY, bool layoutFlagB, bool layoutFlagA,
                                          uint32_t* error);
typedef void (*TextGeneratorRectCall)(managed::Object* self, Rect* extents);
typedef int32_t (*TextGeneratorCountCall)(managed::Object* self);
typedef void (*TextGeneratorListCall)(managed::Object* self, managed::Object* list);
typedef bool (*FontDynamicCall)(managed::Object* font);

class TextGenerator : public managed::Object
{
    MANAGED_OBJECT(TextGenerator)
public:
    static const int32_t kDefaultCapacity = 50;
    // The most New takes (a million characters: about 300 MB of vertex list); the lists grow past
    // it as a text needs.
    static constexpr int32_t kMaxInitialCapacity = 1 << 20;

    // Lists of (capacity + 1) x 4 vertices, capacity + 1 characters and 20 lines, then the
    // native generator ("Init"). A missing native call raises into the caller.
    TextGenerator();
    explicit TextGenerator(int32_t initialCapacity);
    static managed::Ref<TextGenerator> New(int32_t initialCapacity = kDefaultCapacity);
    // The finaliser: Dispose, a failure of it swallowed.
    ~TextGenerator() override;

    // Frees the native generator once ("Dispose_cpp").
    void Dispose();
    // The next populate lays out again.
    void Invalidate() { hasGenerated = false; }

    bool Populate(managed::String* text, const TextGenerationSettings& settings);
    // Errors 1 and 2 are logged against `context`, one message per bit; error 4 alone logs
    // nothing.
    bool PopulateAndReport(managed::String* text, const TextGenerationSettings& settings,
                           QuarnEngine::Object* context);
    float GetPreferredWidth(managed::String* text, TextGenerationSettings settings);
    float GetPreferredHeight(managed::String* text, TextGenerationSettings settings);

    uint32_t PopulateCached(managed::String* text, const TextGenerationSettings& settings);
    uint32_t PopulateFresh(managed::String* text, const TextGenerationSettings& settings);
    static TextGenerationSettings ValidateSettings(TextGenerationSettings settings);
    bool PopulateNative(managed::String* text, const TextGenerationSettings& settings, uint32_t& error);

    Rect GetRectExtents();
    void GetVertices(managed::List<UIVertex>* list);
    void GetCharacters(managed::List<UICharInfo>* list);
    void GetLines(managed::List<UILineInfo>* list);
    // The lazily fetched lists of the last layout.
    managed::List<UIVertex>* get_verts();
    managed::List<UICharInfo>* get_characters();
    managed::List<UILineInfo>* get_lines();
    int32_t get_characterCount();
    int32_t get_characterCountVisible() { return get_characterCount() - 1; }
    int32_t get_lineCount();
    int32_t get_vertexCount() { return get_verts()->Count(); }

    // The native generator, first field (byte 16): the native side stores and reads it.
    intptr_t nativeGenerator = 0;
    managed::Ref<managed::String> lastText;
    TextGenerationSettings m_LastSettings;
    bool hasGenerated = false;
    uint32_t lastError = 0;
    managed::Ref<managed::List<UIVertex>> vertices;
    managed::Ref<managed::List<UICharInfo>> characters;
    managed::Ref<managed::List<UILineInfo>> lines;
    bool verticesCached = false;
    bool charactersCached = false;
    bool linesCached = false;
};

// The four fixed texts (composite formats with one argument).
extern const char* const kTextGeneratorSizeStyleWarning;
extern const char* const kTextGeneratorBestFitWarning;
extern const char* const kTextGeneratorSizeError;
extern const char* const kTextGeneratorStyleError;

// Font.GetCharacterInfo through the font's internal call (the text module's): whether the font
// has the glyph at the size and style, its record written into `info`.
bool GetFontCharacterInfo(managed::Object* font, char16_t c, CharacterInfo& info, int32_t size, FontStyle style);

// CharacterInfo, UICharInfo, UILineInfo, TextGenerationSettings, the enums and TextGenerator in
// "QuarnEngine.dll" (once).
void RegisterTextGeneratorClasses();
} // namespace QuarnEngine
