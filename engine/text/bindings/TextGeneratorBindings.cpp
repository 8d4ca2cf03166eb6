#include "engine/text/bindings/TextGeneratorBindings.h"

#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextGenerationOutput.h"
#include "platform/managed/Format.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"

namespace textgeneratorbindings_detail
{
typedef managed::Object MObj;
using TextRendering::TextGenerationOutput;

QuarnEngine::TextGenerator* Generator(MObj* self)
{
    return self != nullptr ? dynamic_cast<QuarnEngine::TextGenerator*>(self) : nullptr;
}

TextGenerationOutput& GetRef(MObj* self)
{
    QuarnEngine::TextGenerator* generator = Generator(self);
    if (generator == nullptr || generator->nativeGenerator == 0)
        RaiseNullReferenceExceptionFormat("GetRef");
    return *reinterpret_cast<TextGenerationOutput*>(generator->nativeGenerator);
}

void Init(MObj* self)
{
    QuarnEngine::TextGenerator* generator = Generator(self);
    if (generator == nullptr)
        return;
    generator->nativeGenerator = reinterpret_cast<intptr_t>(QUARN_NEW(TextGenerationOutput, kMemFont)());
}

void Dispose(MObj* self)
{
    QuarnEngine::TextGenerator* generator = Generator(self);
    if (generator == nullptr || generator->nativeGenerator == 0)
        return;
    TextGenerationOutput* output = reinterpret_cast<TextGenerationOutput*>(generator->nativeGenerator);
    QUARN_DELETE(output, kMemFont);
    // Cleared, so a second dispose frees nothing and later calls raise "GetRef" instead of
    // reading freed memory.
    generator->nativeGenerator = 0;
}

TextRendering::Font* NativeFont(MObj* font)
{
    Object* native = font != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(font)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::Font))
        return nullptr;
    return static_cast<TextRendering::Font*>(native);
}

bool Populate(MObj* self, managed::String* text, MObj* font, const QuarnEngine::Color* color, int32_t fontSize,
              float scaleFactor, float lineSpacing, int32_t fontStyle, bool richText, bool bestFit,
              int32_t bestFitMinSize, int32_t bestFitMaxSize, int32_t verticalOverflow, int32_t horizontalOverflow,
              bool fitBoundsToText, int32_t anchor, float extentsX, float extentsY, float pivotX, float pivotY,
              bool keepOutOfBoundsLines, bool alignToGlyphBounds, uint32_t* error)
{
    TextGenerationOutput& output = GetRef(self);
    std::u16string_view units = text != nullptr ? managed::ViewOf(text) : std::u16string_view();
    TextRendering::TextGenerationParameters p;
    p.text = reinterpret_cast<const uint16_t*>(units.data());
    p.length = int32_t(std::min<size_t>(units.size(), size_t(INT32_MAX / 8)));
    p.font = NativeFont(font);
    if (color != nullptr)
        p.color = TextRendering::ColorToRGBA32(color->r, color->g, color->b, color->a);
    p.fontSize = fontSize;
    p.scaleFactor = scaleFactor;
    p.lineSpacing = lineSpacing;
    p.fontStyle = uint32_t(fontStyle);
    p.richText = richText;
    p.bestFit = bestFit;
    p.bestFitMinSize = bestFitMinSize;
    p.bestFitMaxSize = bestFitMaxSize;
    p.verticalOverflow = verticalOverflow;
    p.horizontalOverflow = horizontalOverflow;
    p.fitBoundsToText = fitBoundsToText;
    p.anchor = anchor;
    p.extents = Vector2f(extentsX, extentsY);
    p.pivot = Vector2f(pivotX, pivotY);
    p.keepOutOfBoundsLines = keepOutOfBoundsLines;
    p.alignToGlyphBounds = alignToGlyphBounds;
    uint32_t bits = 0;
    output.Populate(p, bits);
    if (error != nullptr)
        *error = bits;
    return output.valid;
}

void RectExtents(MObj* self, QuarnEngine::Rect* out)
{
    TextGenerationOutput& output = GetRef(self);
    if (out != nullptr)
        *out = QuarnEngine::Rect(0.0f, 0.0f, output.rectExtents.x, output.rectExtents.y);
}

int32_t CharacterCount(MObj* self)
{
    TextGenerationOutput& output = GetRef(self);
    return output.valid ? int32_t(output.characters.size()) : 0;
}

int32_t LineCount(MObj* self)
{
    TextGenerationOutput& output = GetRef(self);
    return output.valid ? int32_t(output.lines.size()) : 0;
}

template <typename T>
void CopyInto(MObj* list, const std::vector<T>& items)
{
    if (list == nullptr)
        RaiseArgumentException("The results list cannot be null");
    auto* typed = dynamic_cast<managed::List<T>*>(list);
    if (typed == nullptr)
        RaiseArgumentException("The results list cannot be null");
    const int32_t count = int32_t(items.size());
    typed->ResizeForFill(count);
    if (count > 0)
        std::memcpy(typed->Items()->template Data<T>(), items.data(), sizeof(T) * size_t(count));
}

void Vertices(MObj* self, MObj* list)
{
    TextGenerationOutput& output = GetRef(self);
    CopyInto(list, output.vertices);
}

void Characters(MObj* self, MObj* list)
{
    TextGenerationOutput& output = GetRef(self);
    CopyInto(list, output.characters);
}

void Lines(MObj* self, MObj* list)
{
    TextGenerationOutput& output = GetRef(self);
    CopyInto(list, output.lines);
}
} // namespace textgeneratorbindings_detail

void RegisterTextGeneratorScriptingCalls()
{
    namespace d = textgeneratorbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::Init", &d::Init);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::Dispose_cpp", &d::Dispose);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp", &d::Populate);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::INTERNAL_get_rectExtents", &d::RectExtents);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::get_characterCount", &d::CharacterCount);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::get_lineCount", &d::LineCount);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetVerticesInternal", &d::Vertices);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetCharactersInternal", &d::Characters);
    RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetLinesInternal", &d::Lines);
}
