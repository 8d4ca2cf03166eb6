#include "framework/ui/components/RichTextGroup.h"

#include <algorithm>
#include <cmath>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/bindings/FontBindings.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace richtextgroup_detail
{
std::u16string Open(const std::u16string& tagText)
{
    return u"<" + tagText + u">";
}
std::u16string Close(const std::u16string& tagName)
{
    return u"</" + tagName + u">";
}

class GroupSink : public VelmoraRuntime::RichTextCutSink
{
public:
    explicit GroupSink(VelmoraRuntime::RichTextGroup& g) : group(g) {}
    void EmitPiece(const std::u16string& piece) override { group.EmitPiece(piece); }
    void LineBreak() override { group.AddLineBreak(); }
    void RowFull() override { group.RunInputPasses(); }
    VelmoraRuntime::RichTextGroup& group;
};

std::string Utf8(char16_t c)
{
    const std::u16string one(1, c);
    managed::Ref<managed::String> s = managed::String::NewUTF16(one.data(), 1);
    return managed::Utf8Of(managed::ViewOf(s.Get()));
}
} // namespace richtextgroup_detail

namespace VelmoraRuntime
{
namespace rtd = richtextgroup_detail;

const char* const RichTextGroup::kLineBreakName = "RichTextLineBreak";

bool RichTextCutter::Approximately(float a, float b)
{
    const float tolerance = std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1.1920929e-7f * 8);
    return std::fabs(b - a) < tolerance;
}

void RichTextCutter::Cut(const std::u16string& text, RichTextCutSink& sink)
{
    const float W = fitWidth;
    float U = lastRowWidth;
    std::u16string buffer;
    float w = spacing;
    bool tagOpen = false;
    bool plainRest = false;
    std::u16string tagText, tagName;
    // Closes the open tag, hands the piece over, tells the owner why, and starts the next piece
    // with the tag reopened.
    auto flush = [&](bool lineFeed) {
        if (tagOpen)
            buffer += rtd::Close(tagName);
        sink.EmitPiece(buffer);
        if (lineFeed)
            sink.LineBreak();
        else
            sink.RowFull();
        buffer.clear();
        if (tagOpen)
            buffer += rtd::Open(tagText);
        U = 0;
        w = 0;
    };
    const size_t n = text.size();
    size_t i = 0;
    while (i < n)
    {
        const char16_t c = text[i];
        if (c == u'\n')
        {
            flush(true);
            ++i;
            continue;
        }
        if (c == u'<' && !plainRest)
        {
            const bool closing = tagOpen && i + 1 < n && text[i + 1] == u'/';
            if (!tagOpen || closing)
            {
                const size_t from = closing ? i + 2 : i + 1;
                const size_t end = text.find(u'>', from);
                if (end == std::u16string::npos)
                    plainRest = true; // nothing closes it: plain text from here on
                else if (closing)
                {
                    buffer += rtd::Close(text.substr(from, end - from));
                    tagOpen = false;
                    i = end + 1;
                    continue;
                }
                else
                {
                    tagText = text.substr(from, end - from);
                    const size_t eq = tagText.find(u'=');
                    tagName = eq == std::u16string::npos ? tagText : tagText.substr(0, eq);
                    buffer += rtd::Open(tagText);
                    tagOpen = true;
                    i = end + 1;
                    continue;
                }
            }
        }
        const float adv = advance ? advance(c) : 0.0f;
        const bool full = Approximately(W - U, 0);
        const float available = full ? W : W - U;
        if (w + adv >= available)
            flush(false);
        else if (full)
            U = 0;
        buffer += c;
        w += adv;
        ++i;
    }
    if (!buffer.empty())
        sink.EmitPiece(buffer);
}

managed::Ref<FlowLayoutGroup> RichTextGroup::GetLayout()
{
    if (!layout)
        layout = QuarnEngine::ComponentLookups::GetComponent<FlowLayoutGroup>(this);
    return layout;
}

void RichTextGroup::RunInputPasses()
{
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    if (!flow)
        managed::ThrowNullReference();
    flow->CollectChildren();
    flow->CalculateLayoutInputHorizontal();
    flow->CalculateLayoutInputVertical();
}

void RichTextGroup::AddTextUtf8(const char* text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text != nullptr ? text : "");
    AddText(s.Get());
}

void RichTextGroup::AddText(managed::String* text)
{
    if (!m_Template)
        managed::ThrowNullReference();
    RunInputPasses();
    managed::Ref<QuarnEngine::Font> font = m_Template->GetFont();
    const int32_t size = m_Template->GetFontSize();
    const QuarnEngine::FontStyle style = QuarnEngine::FontStyle(m_Template->GetFontStyle());
    if (font)
    {
        static managed::InternalCall<void (*)(managed::Object*, managed::String*, int32_t, QuarnEngine::FontStyle)> request(
            "QuarnEngine.Font::RequestCharactersInTexture");
        request(font.Get(), text, size, style);
    }
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    RichTextCutter cutter;
    cutter.fitWidth = flow->get_FitWidth();
    cutter.lastRowWidth = flow->get_LastRowWidth();
    cutter.spacing = flow->get_Spacing().x;
    cutter.advance = [&](char16_t c) -> float {
        if (!font)
            return 0.0f;
        static managed::InternalCall<bool (*)(managed::Object*, char16_t, QuarnEngine::CharacterInfo*, int32_t,
                                              QuarnEngine::FontStyle)>
            info("QuarnEngine.Font::GetCharacterInfo");
        QuarnEngine::CharacterInfo glyph{};
        if (info(font.Get(), c, &glyph, size, style))
            return glyph.advance;
        // A missing glyph is counted with no advance; the character still goes into the piece.
        managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(font.Get());
        const std::string message = "RichTextGroup: the font " +
                                    (name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string("?")) +
                                    " has no glyph for '" + rtd::Utf8(c) + "'";
        UICore::UILog::Warning(message.c_str(), this);
        return 0.0f;
    };
    const std::u16string content = text != nullptr ? std::u16string(text->GetChars(), size_t(text->GetLength())) : u"";
    rtd::GroupSink sink(*this);
    cutter.Cut(content, sink);
}

void RichTextGroup::EmitPiece(const std::u16string& piece)
{
    if (piece.empty())
        return;
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(this);
    managed::Ref<QuarnEngine::Object> clone = UICore::UIObjectCalls::CloneWithParent(m_Template.Get(), own.Get(), false);
    UICore::Text* text = dynamic_cast<UICore::Text*>(clone.Get());
    if (text == nullptr)
        return;
    managed::Ref<managed::String> s = managed::String::NewUTF16(piece.data(), int32_t(piece.size()));
    text->SetContent(s.Get());
    text->SetHorizontalOverflow(1);
    text->SetVerticalOverflow(1);
    managed::Ref<QuarnEngine::Transform> t = QuarnEngine::ComponentAccess::GetTransform(text);
    managed::Ref<QuarnEngine::Transform> parent = QuarnEngine::ComponentAccess::GetTransform(GetLayout().Get());
    UICore::UIObjectCalls::SetParent(t.Get(), parent.Get(), false);
    // The template usually waits inactive; its pieces are shown (and laid out).
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(text);
    UICore::UIObjectCalls::SetActive(go.Get(), true);
    created.push_back(go);
}

void RichTextGroup::AddLineBreak()
{
    RunInputPasses();
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    const float width = std::max(flow->get_FitWidth() - flow->get_LastRowWidth() - 0.001f, 0.0f);
    managed::Ref<QuarnEngine::GameObject> go = UICore::UIObjectCalls::CreateGameObject(kLineBreakName);
    UICore::UIObjectCalls::AddComponent(go.Get(), QuarnEngine::RectTransform::StaticClass());
    managed::Ref<managed::Object> added = UICore::UIObjectCalls::AddComponent(go.Get(), UICore::LayoutElement::StaticClass());
    if (UICore::LayoutElement* element = dynamic_cast<UICore::LayoutElement*>(added.Get()))
        element->SetPreferredWidth(width);
    managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go.Get());
    managed::Ref<QuarnEngine::Transform> parent = QuarnEngine::ComponentAccess::GetTransform(flow.Get());
    UICore::UIObjectCalls::SetParent(t.Get(), parent.Get(), false);
    created.push_back(go);
}

void RichTextGroup::AddObject(QuarnEngine::GameObject* go)
{
    if (go == nullptr)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go);
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    if (!flow)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Transform> parent = QuarnEngine::ComponentAccess::GetTransform(flow.Get());
    UICore::UIObjectCalls::SetParent(t.Get(), parent.Get(), false);
    created.push_back(managed::Ref<QuarnEngine::GameObject>(go));
}

void RichTextGroup::Clear()
{
    for (const managed::Ref<QuarnEngine::GameObject>& go : created)
    {
        if (!go || !UICore::UIObjectCalls::IsAlive(go.Get()))
            continue;
        managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go.Get());
        UICore::UIObjectCalls::SetParent(t.Get(), nullptr, true);
        UICore::UIObjectCalls::Destroy(go.Get());
    }
    created.clear();
    if (managed::Ref<FlowLayoutGroup> flow = GetLayout())
        flow->set_LastRowWidth(0);
}
} // namespace VelmoraRuntime
