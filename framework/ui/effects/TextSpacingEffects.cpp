#include "framework/ui/effects/TextSpacingEffects.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/richtext/RichText.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Runtime.h"

namespace textspacing_detail
{
struct TagSpan
{
    int32_t start;
    int32_t length;
};

std::u16string Content(UICore::Text* text)
{
    managed::Ref<managed::String> s = text->GetContent();
    if (!s)
        return std::u16string();
    return std::u16string(s->GetChars(), size_t(s->GetLength()));
}

// The tags the text generator leaves out of the visible characters, in order of position.
std::vector<TagSpan> FindTags(const std::u16string& text)
{
    std::vector<TextRendering::TextFormatChange> changes;
    TextRendering::ParseRichText(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), changes);
    std::vector<TagSpan> tags;
    for (const TextRendering::TextFormatChange& c : changes)
        if (c.length > 0)
            tags.push_back(TagSpan{c.start, c.length});
    return tags;
}

void MoveCharacter(VelmoraRuntime::UIVertexList* list, int32_t character, float dx)
{
    for (int32_t i = 6 * character; i < 6 * character + 6; ++i)
    {
        QuarnEngine::UIVertex v = list->Get(i);
        v.position.x += dx;
        list->Set(i, v);
    }
}
} // namespace textspacing_detail

namespace VelmoraRuntime
{
namespace tsd = textspacing_detail;

float AlignmentFactor(int32_t alignment)
{
    switch (alignment)
    {
    case 1:
    case 4:
    case 7:
        return 0.5f;
    case 2:
    case 5:
    case 8:
        return 1.0f;
    default:
        return 0.0f;
    }
}

bool LetterSpacing::Preconditions()
{
    if (FindText())
        return true;
    UICore::UILog::Warning("LetterSpacing: Missing Text component", this);
    return false;
}

managed::Ref<UIVertexList> LetterSpacing::Transform(UIVertexList* list)
{
    managed::Ref<UICore::Text> text = FindText();
    const std::u16string content = tsd::Content(text.Get());
    QuarnEngine::TextGenerator* generator = text->GetRenderGenerator();
    const float d = float(text->GetFontSize()) * m_Spacing;
    const float f = AlignmentFactor(text->GetAlignment());
    const bool rich = text->GetRichText();
    const int32_t visible = generator->get_characterCountVisible();
    const int32_t length = int32_t(content.size());

    std::vector<int32_t> starts;
    if (managed::List<QuarnEngine::UILineInfo>* lines = generator->get_lines())
        for (int32_t i = 0; i < lines->Count(); ++i)
            starts.push_back(lines->Get(i).startCharIndex);
    const std::vector<tsd::TagSpan> tags = rich ? tsd::FindTags(content) : std::vector<tsd::TagSpan>();

    int32_t c = 0;
    bool go = true;
    for (size_t line = 0; line < starts.size() && go; ++line)
    {
        int32_t from = starts[line] < 0 ? 0 : (starts[line] > length ? length : starts[line]);
        int32_t to = line + 1 < starts.size() ? starts[line + 1] : length;
        to = to < from ? from : (to > length ? length : to);
        const std::u16string whole = content.substr(size_t(from), size_t(to - from));
        std::u16string cut = whole;
        int32_t n = int32_t(whole.size());
        if (visible - c < n)
        {
            const int32_t keep = visible - c < 0 ? 0 : visible - c;
            cut = whole.substr(0, size_t(keep)) + kTruncationFiller;
            n = keep + 1;
        }
        // The tags wholly inside the (cut) line, relative to its start.
        std::vector<tsd::TagSpan> inLine;
        const int32_t cutEnd = from + int32_t(cut.size());
        for (const tsd::TagSpan& t : tags)
            if (t.start >= from && t.start + t.length <= cutEnd)
            {
                inLine.push_back(tsd::TagSpan{t.start - from, t.length});
                n -= t.length;
            }
        const char16_t lastChar = whole.empty() ? u'\0' : whole.back();
        const int32_t trailing = (lastChar == u' ' || lastChar == u'\n') ? 1 : 0;
        const float s = f * d * float(trailing - n + 1);
        size_t nextTag = 0;
        int32_t k = 0;
        for (int32_t b = 0; b < int32_t(cut.size()); ++b)
        {
            if (nextTag < inLine.size() && inLine[nextTag].start == b)
            {
                b += inLine[nextTag].length - 1;
                c += inLine[nextTag].length - 1;
                --k;
                ++nextTag;
            }
            if (6 * c + 5 >= list->Count())
            {
                go = false;
                break;
            }
            tsd::MoveCharacter(list, c, s + d * float(k));
            ++c;
            ++k;
        }
    }
    return managed::Ref<UIVertexList>(list);
}

bool TextExpand::IsSkippedGap(int32_t gap, int32_t length) const
{
    if (!m_SkipGaps)
        return false;
    const int32_t* entries = m_SkipGaps->Data<int32_t>();
    for (uint64_t i = 0; i < m_SkipGaps->GetLength(); ++i)
    {
        const int32_t resolved = entries[i] < 0 ? entries[i] + length - 1 : entries[i];
        if (resolved == gap)
            return true;
    }
    return false;
}

void TextExpand::ModifyMesh(UICore::VertexHelper* helper)
{
    if (!IsActive() || helper->GetVertexCount() == 0)
        return;
    managed::Ref<UICore::Text> text = QuarnEngine::ComponentLookups::GetComponent<UICore::Text>(this);
    if (!text)
    {
        UICore::UILog::Warning("TextExpand: Missing Text component", this);
        return;
    }
    managed::Ref<QuarnEngine::RectTransform> rect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    if (!rect)
    {
        UICore::UILog::Warning("TextExpand: Missing RectTransform", this);
        return;
    }
    const float target = m_Width > 0 ? m_Width : rect->get_rect().m_Width;
    const float extra = target - text->PreferredWidth();
    if (extra < 0)
        return;
    const std::u16string content = tsd::Content(text.Get());
    const int32_t skips = m_SkipGaps ? int32_t(m_SkipGaps->GetLength()) : 0;
    const int32_t gaps = int32_t(content.size()) - skips - 1;
    if (gaps <= 0)
        return;
    // The per-gap space, in font sizes times the font size: e / g (no division by a size of 0).
    const float offset = extra / float(gaps);
    BorrowedVertexList borrowed;
    helper->GetTriangleStream(borrowed.list.Get());
    managed::Ref<UIVertexList> result = Spread(borrowed.list.Get(), content, offset, AlignmentFactor(text->GetAlignment()));
    if (result)
    {
        helper->Clear();
        helper->AddTriangleStream(result.Get());
    }
}

managed::Ref<UIVertexList> TextExpand::Spread(UIVertexList* list, const std::u16string& text, float o, float f)
{
    int32_t q = 0;
    size_t from = 0;
    while (from <= text.size())
    {
        size_t end = text.find(u'\n', from);
        if (end == std::u16string::npos)
            end = text.size();
        const int32_t m = int32_t(end - from);
        int32_t k = 0;
        for (int32_t j = 0; j < m; ++j)
        {
            if (6 * q + 5 >= list->Count())
                return nullptr;
            tsd::MoveCharacter(list, q, o * float(k) - f * o * float(m - 1));
            if (!IsSkippedGap(j, m))
                ++k;
            ++q;
        }
        ++q;
        from = end + 1;
    }
    return managed::Ref<UIVertexList>(list);
}
} // namespace VelmoraRuntime
