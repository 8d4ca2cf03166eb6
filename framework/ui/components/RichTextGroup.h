#pragma once
// RichTextGroup cuts a run of rich text into pieces that fit the rows of the FlowLayoutGroup on
// its object (one text object cloned from a template per piece, colour and style tags closed
// and reopened in every piece), with line-break fillers and inserted objects. The cutting is
// RichTextCutter, a pure walk over the text (fuzzed on its own). Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "engine/ui/core/UIComponentBase.h"

namespace managed
{
class String;
}
namespace QuarnEngine
{
class GameObject;
}
namespace UICore
{
class Text;
}

namespace VelmoraRuntime
{
class FlowLayoutGroup;

// What the walk tells its owner.
class RichTextCutSink
{
public:
    virtual void EmitPiece(const std::u16string& piece) = 0;
    // An explicit line feed: the owner ends the row.
    virtual void LineBreak() = 0;
    // A piece closed because the row was full: the owner lays out again.
    virtual void RowFull() = 0;

protected:
    ~RichTextCutSink() = default;
};

struct RichTextCutter
{
    // The glyph advance of a character (a missing glyph is the callback's to report).
    std::function<float(char16_t)> advance;
    float fitWidth = 0;     // W
    float lastRowWidth = 0; // U
    float spacing = 0;      // S
    // Walks the text. A '<' that no '>' follows starts plain text: the rest, from that
    // character, is measured and shown as ordinary characters.
    void Cut(const std::u16string& text, RichTextCutSink& sink);
    static bool Approximately(float a, float b);
};

class RichTextGroup : public UICore::UIComponentBase
{
    MANAGED_OBJECT(RichTextGroup)
public:
    void AddText(managed::String* text);
    void AddTextUtf8(const char* text);
    void AddLineBreak();
    void AddObject(QuarnEngine::GameObject* go);
    void Clear();
    managed::Ref<FlowLayoutGroup> GetLayout();
    // The layout's input passes (both axes), after which its last row's width is current.
    void RunInputPasses();
    void EmitPiece(const std::u16string& piece);

    static const char* const kLineBreakName;

    managed::Ref<UICore::Text> m_Template;
    managed::Ref<FlowLayoutGroup> layout;
    std::vector<managed::Ref<QuarnEngine::GameObject>> created;
};
} // namespace VelmoraRuntime
