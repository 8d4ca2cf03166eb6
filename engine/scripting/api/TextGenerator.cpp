#include "engine/scripting/api/TextGenerator.h"
#include <mutex>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
const char* const kTextGeneratorSizeStyleWarning =
    "Font size and style overrides need a dynamic font; font '{0}' is not dynamic, so they are ignored.";
const char* const kTextGeneratorBestFitWarning =
    "Best fit needs a dynamic font; font '{0}' is not dynamic, so best fit is switched off.";
const char* const kTextGeneratorSizeError =
    "Font '{0}' is not dynamic: the requested font size could not be applied to the text.";
const char* const kTextGeneratorStyleError =
    "Font '{0}' is not dynamic: the requested font style could not be applied to the text.";

namespace textgenerator_detail
{
bool FontIsLive(const TextGenerationSettings& settings)
{
    return settings.font && ObjectIdentity::IsAlive(settings.font.Get());
}

bool FontIsDynamic(Font* font)
{
    static managed::InternalCall<FontDynamicCall> call("QuarnEngine.Font::get_dynamic()");
    return call(font);
}

managed::Ref<managed::String> NameOf(QuarnEngine::Object* object)
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.Object::get_name()");
    return managed::Ref<managed::String>(call(object));
}

// An object[] of one element, the format argument.
managed::Ref<managed::Array> OneArgument(managed::Object* argument)
{
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 1);
    args->SetRef(0, argument);
    return args;
}

template <typename T>
managed::Ref<managed::List<T>> ListWithCapacity(int32_t capacity)
{
    managed::Ref<managed::List<T>> list = managed::New<managed::List<T>>();
    list->EnsureCapacity(capacity);
    return list;
}
} // namespace textgenerator_detail

// ---- TextGenerationSettings -------------------------------------------------------------------
bool TextGenerationSettings::ColorsClose(const Color& left, const Color& right)
{
    return Mathf::Approximately(left.r, right.r) && Mathf::Approximately(left.g, right.g) &&
           Mathf::Approximately(left.b, right.b) && Mathf::Approximately(left.a, right.a);
}

bool TextGenerationSettings::VectorsClose(const Vector2& left, const Vector2& right)
{
    return Mathf::Approximately(left.x, right.x) && Mathf::Approximately(left.y, right.y);
}

bool TextGenerationSettings::Equals(const TextGenerationSettings& other) const
{
    return ColorsClose(color, other.color) && fontSize == other.fontSize &&
           Mathf::Approximately(scaleFactor, other.scaleFactor) && bestFitMinSize == other.bestFitMinSize &&
           bestFitMaxSize == other.bestFitMaxSize && Mathf::Approximately(lineSpacing, other.lineSpacing) &&
           fontStyle == other.fontStyle && anchor == other.anchor && richText == other.richText &&
           layoutFlagA == other.layoutFlagA && bestFit == other.bestFit && updateBounds == other.updateBounds &&
           horizontalOverflow == other.horizontalOverflow && verticalOverflow == other.verticalOverflow &&
           VectorsClose(extents, other.extents) && VectorsClose(pivot, other.pivot) &&
           ObjectIdentity::op_Equality(font.Get(), other.font.Get());
}

// ---- TextGenerator ----------------------------------------------------------------------------
TextGenerator::TextGenerator() : TextGenerator(kDefaultCapacity) {}

TextGenerator::TextGenerator(int32_t initialCapacity)
{
    namespace d = textgenerator_detail;
    vertices = d::ListWithCapacity<UIVertex>((initialCapacity + 1) * 4);
    characters = d::ListWithCapacity<UICharInfo>(initialCapacity + 1);
    lines = d::ListWithCapacity<UILineInfo>(20);
    static managed::InternalCall<TextGeneratorSelfCall> init("QuarnEngine.TextGenerator::Init()");
    init(this);
}

managed::Ref<TextGenerator> TextGenerator::New(int32_t initialCapacity)
{
    // The lists take four vertices a character; a capacity past kMaxInitialCapacity, or below
    // zero, is a script's mistake (and its vertex count would overflow), refused before the
    // engine's fatal out-of-memory path.
    if (initialCapacity < 0 || initialCapacity > kMaxInitialCapacity)
        managed::RaiseException("System", "ArgumentOutOfRangeException",
                                "TextGenerator initialCapacity must be from 0 to 1048576.");
    return managed::New<TextGenerator>(initialCapacity);
}

TextGenerator::~TextGenerator()
{
    // A finaliser never lets a managed exception out; the base finaliser runs regardless.
    try
    {
        Dispose();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        nativeGenerator = 0;
    }
}

void TextGenerator::Dispose()
{
    if (nativeGenerator == 0)
        return;
    static managed::InternalCall<TextGeneratorSelfCall> dispose("QuarnEngine.TextGenerator::Dispose_cpp()");
    dispose(this);
    nativeGenerator = 0;
}

bool TextGenerator::Populate(managed::String* text, const TextGenerationSettings& settings)
{
    return PopulateCached(text, settings) == kGenerationErrorNone;
}

bool TextGenerator::PopulateAndReport(managed::String* text, const TextGenerationSettings& settings,
                                      QuarnEngine::Object* context)
{
    namespace d = textgenerator_detail;
    const uint32_t error = PopulateCached(text, settings);
    if (error == kGenerationErrorNone)
        return true;
    if (error & kGenerationErrorCustomSizeOnNonDynamicFont)
        Debug::LogErrorFormatWithContext(context, managed::String::NewUTF8(kTextGeneratorSizeError).Get(),
                                         d::OneArgument(settings.font.Get()).Get());
    if (error & kGenerationErrorCustomStyleOnNonDynamicFont)
        Debug::LogErrorFormatWithContext(context, managed::String::NewUTF8(kTextGeneratorStyleError).Get(),
                                         d::OneArgument(settings.font.Get()).Get());
    return false;
}

float TextGenerator::GetPreferredWidth(managed::String* text, TextGenerationSettings settings)
{
    settings.horizontalOverflow = int32_t(HorizontalWrapMode::Overflow);
    settings.verticalOverflow = int32_t(VerticalWrapMode::Overflow);
    settings.updateBounds = true;
    Populate(text, settings);
    return GetRectExtents().m_Width;
}

float TextGenerator::GetPreferredHeight(managed::String* text, TextGenerationSettings settings)
{
    settings.verticalOverflow = int32_t(VerticalWrapMode::Overflow);
    settings.updateBounds = true;
    Populate(text, settings);
    return GetRectExtents().m_Height;
}

uint32_t TextGenerator::PopulateCached(managed::String* text, const TextGenerationSettings& settings)
{
    const bool sameText = text == lastText.Get() || (text != nullptr && lastText && text->Equals(lastText.Get()));
    if (hasGenerated && sameText && settings.Equals(m_LastSettings))
        return lastError;
    return PopulateFresh(text, settings);
}

uint32_t TextGenerator::PopulateFresh(managed::String* text, const TextGenerationSettings& settings)
{
    lastText = managed::Ref<managed::String>(text);
    hasGenerated = true;
    verticesCached = charactersCached = linesCached = false;
    m_LastSettings = settings;
    const TextGenerationSettings validated = ValidateSettings(settings);
    uint32_t error = kGenerationErrorNone;
    PopulateNative(text, validated, error);
    lastError = error;
    return error;
}

TextGenerationSettings TextGenerator::ValidateSettings(TextGenerationSettings settings)
{
    namespace d = textgenerator_detail;
    const bool live = d::FontIsLive(settings);
    if (live && d::FontIsDynamic(settings.font.Get()))
        return settings;
    if (settings.fontSize != 0 || settings.fontStyle != 0)
    {
        if (live)
            Debug::LogWarningFormatWithContext(settings.font.Get(),
                                               managed::String::NewUTF8(kTextGeneratorSizeStyleWarning).Get(),
                                               d::OneArgument(d::NameOf(settings.font.Get()).Get()).Get());
        settings.fontSize = 0;
        settings.fontStyle = 0;
    }
    if (settings.bestFit)
    {
        if (live)
            Debug::LogWarningFormatWithContext(settings.font.Get(),
                                               managed::String::NewUTF8(kTextGeneratorBestFitWarning).Get(),
                                               d::OneArgument(d::NameOf(settings.font.Get()).Get()).Get());
        settings.bestFit = false;
    }
    return settings;
}

bool TextGenerator::PopulateNative(managed::String* text, const TextGenerationSettings& s, uint32_t& error)
{
    if (!textgenerator_detail::FontIsLive(s))
    {
        error = kGenerationErrorNoFont;
        return false;
    }
    static managed::InternalCall<TextGeneratorPopulateCall> populate(
        "QuarnEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp(QuarnEngine.TextGenerator,System.String,"
        "QuarnEngine.Font,QuarnEngine.Color&,System.Int32,System.Single,System.Single,QuarnEngine.FontStyle,"
        "System.Boolean,System.Boolean,System.Int32,System.Int32,System.Int32,System.Int32,System.Boolean,"
        "QuarnEngine.TextAnchor,System.Single,System.Single,System.Single,System.Single,System.Boolean,"
        "System.Boolean,System.UInt32&)");
    return populate(this, text, s.font.Get(), &s.color, s.fontSize, s.scaleFactor, s.lineSpacing, s.fontStyle,
                    s.richText, s.bestFit, s.bestFitMinSize, s.bestFitMaxSize, s.verticalOverflow,
                    s.horizontalOverflow, s.updateBounds, s.anchor, s.extents.x, s.extents.y, s.pivot.x, s.pivot.y,
                    s.layoutFlagB, s.layoutFlagA, &error);
}

Rect TextGenerator::GetRectExtents()
{
    static managed::InternalCall<TextGeneratorRectCall> call(
        "QuarnEngine.TextGenerator::INTERNAL_get_rectExtents(QuarnEngine.Rect&)");
    Rect extents(0.0f, 0.0f, 0.0f, 0.0f);
    call(this, &extents);
    return extents;
}

void TextGenerator::GetVertices(managed::List<UIVertex>* list)
{
    static managed::InternalCall<TextGeneratorListCall> call(
        "QuarnEngine.TextGenerator::GetVerticesInternal(System.Object)");
    call(this, list);
}

void TextGenerator::GetCharacters(managed::List<UICharInfo>* list)
{
    static managed::InternalCall<TextGeneratorListCall> call(
        "QuarnEngine.TextGenerator::GetCharactersInternal(System.Object)");
    call(this, list);
}

void TextGenerator::GetLines(managed::List<UILineInfo>* list)
{
    static managed::InternalCall<TextGeneratorListCall> call(
        "QuarnEngine.TextGenerator::GetLinesInternal(System.Object)");
    call(this, list);
}

managed::List<UIVertex>* TextGenerator::get_verts()
{
    if (!verticesCached)
    {
        GetVertices(vertices.Get());
        verticesCached = true;
    }
    return vertices.Get();
}

managed::List<UICharInfo>* TextGenerator::get_characters()
{
    if (!charactersCached)
    {
        GetCharacters(characters.Get());
        charactersCached = true;
    }
    return characters.Get();
}

managed::List<UILineInfo>* TextGenerator::get_lines()
{
    if (!linesCached)
    {
        GetLines(lines.Get());
        linesCached = true;
    }
    return lines.Get();
}

int32_t TextGenerator::get_characterCount()
{
    static managed::InternalCall<TextGeneratorCountCall> call("QuarnEngine.TextGenerator::get_characterCount()");
    return call(this);
}

int32_t TextGenerator::get_lineCount()
{
    static managed::InternalCall<TextGeneratorCountCall> call("QuarnEngine.TextGenerator::get_lineCount()");
    return call(this);
}

bool GetFontCharacterInfo(managed::Object* font, char16_t c, CharacterInfo& info, int32_t size, FontStyle style)
{
    static managed::InternalCall<bool (*)(managed::Object*, char16_t, CharacterInfo*, int32_t, FontStyle)> call(
        "QuarnEngine.Font::GetCharacterInfo");
    return call(font, c, &info, size, style);
}

void RegisterTextGeneratorClasses()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
                       managed::ClassBuilder<CharacterInfo>(image, "QuarnEngine", "CharacterInfo")
                           .Field("index", &CharacterInfo::index)
                           .Field("uv", &CharacterInfo::uv)
                           .Field("vert", &CharacterInfo::vert)
                           .Field("advance", &CharacterInfo::advance)
                           .Field("size", &CharacterInfo::size)
                           .Field("style", &CharacterInfo::style)
                           .Field("flipped", &CharacterInfo::flipped);
                       managed::ClassBuilder<UICharInfo>(image, "QuarnEngine", "UICharInfo")
                           .Field("position", &UICharInfo::position)
                           .Field("advance", &UICharInfo::advance);
                       managed::ClassBuilder<UILineInfo>(image, "QuarnEngine", "UILineInfo")
                           .Field("startCharIndex", &UILineInfo::startCharIndex)
                           .Field("height", &UILineInfo::height)
                           .Field("topY", &UILineInfo::topY)
                           .Field("leading", &UILineInfo::leading);
                       managed::ClassBuilder<FontStyle>(image, "QuarnEngine", "FontStyle");
                       managed::ClassBuilder<TextAnchor>(image, "QuarnEngine", "TextAnchor");
                       managed::ClassBuilder<HorizontalWrapMode>(image, "QuarnEngine", "HorizontalWrapMode");
                       managed::ClassBuilder<VerticalWrapMode>(image, "QuarnEngine", "VerticalWrapMode");
                       managed::ClassBuilder<TextGenerationSettings>(image, "QuarnEngine", "TextGenerationSettings");
                       managed::ClassBuilder<TextGenerator>(image, "QuarnEngine", "TextGenerator")
                           .Field("m_Ptr", &TextGenerator::nativeGenerator, managed::Corlib().intPtr,
                                  managed::kFieldPrivate);
                   });
}
} // namespace QuarnEngine
