#include "framework/ui/components/RichTextGroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptHolders.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/bindings/FontBindings.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "platform/managed/Delegate.h"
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
    void LineBreak() override { group.LineBreakWithinCall(); }
    void RowFull() override { group.RunPasses(); }
    VelmoraRuntime::RichTextGroup& group;
};

uint64_t g_TextureEpoch = 0;
int32_t g_Subscribers = 0;
managed::Ref<managed::Delegate>& RebuiltHandler()
{
    static managed::Ref<managed::Delegate>* handler = new managed::Ref<managed::Delegate>();
    return *handler;
}

// The group's own passes read piece measures from the group while they run.
struct CacheScope
{
    CacheScope(VelmoraRuntime::FlowLayoutGroup* f, VelmoraRuntime::FlowMeasureCache* cache) : flow(f)
    {
        saved = flow->measureCache;
        flow->measureCache = cache;
    }
    ~CacheScope() { flow->measureCache = saved; }
    VelmoraRuntime::FlowLayoutGroup* flow;
    VelmoraRuntime::FlowMeasureCache* saved;
};

using VectorGet = managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)>;
using VectorSet = managed::InternalCall<void (*)(managed::Object*, const QuarnEngine::Vector3*)>;
VectorGet& LocalScaleCall()
{
    static VectorGet call("QuarnEngine.Transform::INTERNAL_get_localScale");
    return call;
}
VectorSet& SetLocalScaleCall()
{
    static VectorSet call("QuarnEngine.Transform::INTERNAL_set_localScale");
    return call;
}
VectorGet& LocalPositionCall()
{
    static VectorGet call("QuarnEngine.Transform::INTERNAL_get_localPosition");
    return call;
}
VectorSet& SetLocalPositionCall()
{
    static VectorSet call("QuarnEngine.Transform::INTERNAL_set_localPosition");
    return call;
}

std::string Utf8(char16_t c)
{
    const std::u16string one(1, c);
    managed::Ref<managed::String> s = managed::String::NewUTF16(one.data(), 1);
    return managed::Utf8Of(managed::ViewOf(s.Get()));
}

::GameObject* NativeOf(QuarnEngine::GameObject* go)
{
    return static_cast<::GameObject*>(static_cast<::Object*>(QuarnEngine::ObjectIdentity::GetCachedPtr(go)));
}
int32_t ComponentCount(QuarnEngine::GameObject* go)
{
    ::GameObject* native = NativeOf(go);
    return native != nullptr ? native->GetComponentCount() : -1;
}
// Whether the object's name is the text, read in place (no string made to compare).
bool Named(QuarnEngine::GameObject* go, const char* name)
{
    ::GameObject* native = NativeOf(go);
    return native != nullptr && std::strcmp(native->GetName(), name) == 0;
}
// Whether a parked object has a parent: parked with none, it was placed somewhere by a script
// (another group's row, any object) and is in use there.
bool PlacedElsewhere(::GameObject* native)
{
    const ::Transform* transform = native != nullptr ? native->QueryTransform() : nullptr;
    return transform != nullptr && transform->GetParent() != nullptr;
}
// Whether the object carries `expected` components and nothing a script reaches, placed or has
// set to go: neither the object nor any component is held or has a destroy pending (such an
// object would leave the group while shown), and the object's parent is `parent`. Read from the
// native object: a component no wrapper stands for yet is one no script reaches, so no wrapper
// and no list is made to ask (a parked object is asked twice a frame, and its wrappers are cold
// memory by then).
bool OnlyAndUnheld(QuarnEngine::GameObject* go, int32_t expected, const ::Transform* parent)
{
    ::GameObject* native = NativeOf(go);
    if (native == nullptr || native->GetComponentCount() != expected)
        return false;
    if (QuarnEngine::ScriptHolders::AnyHolds(go) || IsDestroyPending(*native))
        return false;
    const ::Transform* transform = native->QueryTransform();
    if ((transform != nullptr ? transform->GetParent() : nullptr) != parent)
        return false;
    for (int i = 0; i < expected; ++i)
        if (::Component* component = native->GetComponentPtrAtIndex(i))
            if (IsDestroyPending(*component) ||
                QuarnEngine::ScriptHolders::AnyHolds(static_cast<managed::Object*>(component->GetCachedScriptingObject())))
                return false;
    return true;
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

std::u16string RichTextRequestUnits(const char16_t* text, size_t length)
{
    std::u16string units;
    std::vector<uint64_t> seen(65536 / 64, 0);
    bool afterSurrogate = false;
    for (size_t i = 0; i < length; ++i)
    {
        const char16_t c = text[i];
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        uint64_t& word = seen[c >> 6];
        const uint64_t bit = uint64_t(1) << (c & 63);
        if (surrogate || afterSurrogate || (word & bit) == 0)
            units += c;
        word |= bit;
        afterSurrogate = surrogate;
    }
    return units;
}

managed::Ref<FlowLayoutGroup> RichTextGroup::GetLayout()
{
    if (!layout)
        layout = QuarnEngine::ComponentLookups::GetComponent<FlowLayoutGroup>(this);
    return layout;
}

void RichTextGroup::RunInputPasses()
{
    for (Piece& piece : pieces)
        piece.checkedThisCall = false;
    rowsValid = false;
    RunPasses();
}

void RichTextGroup::Appended(QuarnEngine::Transform* child)
{
    if (!rowsValid)
        return;
    if (QuarnEngine::RectTransform* rect = dynamic_cast<QuarnEngine::RectTransform*>(child))
        appended.push_back(managed::Ref<QuarnEngine::RectTransform>(rect));
    else
        rowsValid = false;
}

bool RichTextGroup::TakeInAppended(FlowLayoutGroup* flow)
{
    // Anything but the call's own additions (a child count that does not add up) walks them all.
    managed::Ref<QuarnEngine::RectTransform> rect = flow->GetRect();
    if (!rect || int64_t(rect->get_childCount()) !=
                     int64_t(collectedChildCount) + int64_t(appended.size()) + int64_t(InPlaceCount()))
        return false;
    for (const managed::Ref<QuarnEngine::RectTransform>& child : appended)
        flow->AppendCollected(child.Get());
    collectedChildCount += int32_t(appended.size());
    appended.clear();
    return flow->ContinueInputPass(0, rows) && flow->ContinueInputPass(1, rows);
}

void RichTextGroup::RunPasses()
{
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    if (!flow)
        managed::ThrowNullReference();
    if (rowsValid && !everyPassInFull)
    {
        rtd::CacheScope scope(flow.Get(), this);
        if (TakeInAppended(flow.Get()))
            return;
    }
    rowsValid = false;
    appended.clear();
    ++fullPasses;
    // What a Clear left in place is passed over only while it is the flow's last children in order.
    if (InPlaceCount() != 0 && !PendingIsTail())
        SettlePending();
    flow->CollectChildren();
    DropPendingFromCollected(flow.Get());
    rtd::CacheScope scope(flow.Get(), this);
    rows = FlowLayoutGroup::RowRun();
    if (!everyPassInFull && flow->ContinueInputPass(0, rows) && flow->ContinueInputPass(1, rows))
    {
        // Only the plain template's pieces are known to change nothing else as they are made.
        managed::Ref<QuarnEngine::RectTransform> rect = flow->GetRect();
        collectedChildCount = rect ? rect->get_childCount() - int32_t(InPlaceCount()) : 0;
        rowsValid = rect && TemplateIsPlain();
        return;
    }
    flow->CalculateLayoutInputHorizontal();
    flow->CalculateLayoutInputVertical();
}

bool RichTextMeasureKey::operator==(const RichTextMeasureKey& o) const
{
    return content == o.content && font == o.font && fontSize == o.fontSize && fontStyle == o.fontStyle &&
           autoSizeMin == o.autoSizeMin && autoSizeMax == o.autoSizeMax && alignment == o.alignment &&
           horizontalOverflow == o.horizontalOverflow && verticalOverflow == o.verticalOverflow &&
           autoSize == o.autoSize && geometryAlign == o.geometryAlign && richText == o.richText &&
           lineSpacing == o.lineSpacing && pixelsPerUnit == o.pixelsPerUnit && snappedWidth == o.snappedWidth &&
           pivot.x == o.pivot.x && pivot.y == o.pivot.y && textureEpoch == o.textureEpoch;
}

void RichTextGroup::OnFontTextureRebuilt(QuarnEngine::Font*)
{
    ++rtd::g_TextureEpoch;
}

uint64_t RichTextGroup::FontTextureEpoch()
{
    return rtd::g_TextureEpoch;
}

void RichTextGroup::Subscribe()
{
    if (subscribed)
        return;
    if (rtd::g_Subscribers == 0)
    {
        managed::Method* method = managed::FindMethod(StaticClass(), "OnFontTextureRebuilt", 1);
        if (method == nullptr)
            return;
        rtd::RebuiltHandler() = managed::Delegate::Create(managed::Ref<managed::Object>(), method,
                                                          QuarnEngine::FontTextureRebuiltClass());
        QuarnEngine::Font::AddTextureRebuilt(rtd::RebuiltHandler());
    }
    ++rtd::g_Subscribers;
    subscribed = true;
}

RichTextMeasureKey RichTextGroup::KeyOf(Piece& piece)
{
    UICore::Text* text = piece.text.Get();
    UICore::FontSettings& f = text->Settings();
    RichTextMeasureKey key;
    managed::Ref<managed::String> content = text->GetContent();
    key.content = content.Get();
    key.font = f.m_Font.Get();
    key.fontSize = f.m_FontSize;
    key.fontStyle = f.m_FontStyle;
    key.autoSizeMin = f.m_AutoSizeMin;
    key.autoSizeMax = f.m_AutoSizeMax;
    key.alignment = f.m_Alignment;
    key.horizontalOverflow = f.m_HorizontalOverflow;
    key.verticalOverflow = f.m_VerticalOverflow;
    key.autoSize = f.m_AutoSize;
    key.geometryAlign = f.m_GeometryAlign;
    key.richText = f.m_RichText;
    key.lineSpacing = f.m_LineSpacing;
    key.pixelsPerUnit = text->GetPixelsPerUnit();
    key.snappedWidth = text->GetPixelSnappedRect().m_Width;
    key.pivot = piece.rect->get_pivot();
    key.textureEpoch = rtd::g_TextureEpoch;
    piece.content = content;
    return key;
}

bool RichTextGroup::Lookup(QuarnEngine::RectTransform* child, float& width, float& height)
{
    auto found = pieceOfRect.find(child);
    if (found == pieceOfRect.end() || found->second >= pieces.size())
        return false;
    Piece& piece = pieces[found->second];
    // Only a live plain piece whose text is its one layout source measures as its text does.
    if (!piece.text || !UICore::UIObjectCalls::IsAlive(piece.text.Get()) || !piece.text->IsActive())
        return false;
    if (!piece.checkedThisCall)
    {
        UICore::LayoutParticipants::Pin pin;
        const UICore::LayoutParticipants* participants = UICore::LayoutParticipants::Of(child);
        if (participants == nullptr || participants->sources.size() != 1 ||
            participants->sources[0].component != static_cast<QuarnEngine::Component*>(piece.text.Get()))
            return false;
        const RichTextMeasureKey key = KeyOf(piece);
        if (!piece.measured || !(key == piece.key))
        {
            piece.key = key;
            piece.width = UICore::LayoutQuery::PreferredWidth(child);
            piece.height = UICore::LayoutQuery::PreferredHeight(child);
            piece.measured = true;
            ++measures;
        }
        piece.checkedThisCall = true;
    }
    width = piece.width;
    height = piece.height;
    return true;
}

// Nothing outside the group runs between its own passes within one call, except what a call
// itself changes; every piece's key is checked again at the next call.
void RichTextGroup::BeginCall()
{
    rowsValid = false;
    for (Piece& piece : pieces)
        piece.checkedThisCall = false;
    plainTemplate = -1;
    statesChecked = false;
    Subscribe();
}

RichTextRectState RichTextRectState::Of(QuarnEngine::RectTransform* rect)
{
    RichTextRectState st;
    st.anchorMin = rect->get_anchorMin();
    st.anchorMax = rect->get_anchorMax();
    st.pivot = rect->get_pivot();
    st.sizeDelta = rect->get_sizeDelta();
    st.anchoredPosition = rect->get_anchoredPosition();
    const QuarnEngine::Quaternion q = rect->get_localRotation();
    st.rotation[0] = q.x;
    st.rotation[1] = q.y;
    st.rotation[2] = q.z;
    st.rotation[3] = q.w;
    QuarnEngine::Vector3 scale(1, 1, 1), local(0, 0, 0);
    rtd::LocalScaleCall()(rect, &scale);
    rtd::LocalPositionCall()(rect, &local);
    st.localScale[0] = scale.x;
    st.localScale[1] = scale.y;
    st.localScale[2] = scale.z;
    st.localZ = local.z;
    return st;
}

void RichTextRectState::ApplyTo(QuarnEngine::RectTransform* rect) const
{
    rect->set_anchorMin(anchorMin);
    rect->set_anchorMax(anchorMax);
    rect->set_pivot(pivot);
    rect->set_sizeDelta(sizeDelta);
    rect->set_anchoredPosition(anchoredPosition);
    rect->set_localRotation(QuarnEngine::Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]));
    const QuarnEngine::Vector3 scale(localScale[0], localScale[1], localScale[2]);
    rtd::SetLocalScaleCall()(rect, &scale);
    QuarnEngine::Vector3 local(0, 0, 0);
    rtd::LocalPositionCall()(rect, &local);
    if (local.z != localZ)
    {
        local.z = localZ;
        rtd::SetLocalPositionCall()(rect, &local);
    }
}

bool RichTextRectState::operator==(const RichTextRectState& o) const
{
    auto same2 = [](const QuarnEngine::Vector2& a, const QuarnEngine::Vector2& b) { return a.x == b.x && a.y == b.y; };
    return same2(anchorMin, o.anchorMin) && same2(anchorMax, o.anchorMax) && same2(pivot, o.pivot) &&
           same2(sizeDelta, o.sizeDelta) && same2(anchoredPosition, o.anchoredPosition) &&
           std::equal(rotation, rotation + 4, o.rotation) && std::equal(localScale, localScale + 3, o.localScale) &&
           localZ == o.localZ;
}

RichTextPieceState RichTextPieceState::Of(UICore::Text* text)
{
    RichTextPieceState st;
    UICore::FontSettings& f = text->Settings();
    st.font = managed::Ref<QuarnEngine::Object>(f.m_Font.Get());
    st.fontSize = f.m_FontSize;
    st.fontStyle = f.m_FontStyle;
    st.autoSize = f.m_AutoSize;
    st.autoSizeMin = f.m_AutoSizeMin;
    st.autoSizeMax = f.m_AutoSizeMax;
    st.alignment = f.m_Alignment;
    st.geometryAlign = f.m_GeometryAlign;
    st.richText = f.m_RichText;
    st.lineSpacing = f.m_LineSpacing;
    st.material = managed::Ref<QuarnEngine::Object>(text->m_Material.Get());
    st.color[0] = text->m_Color.r;
    st.color[1] = text->m_Color.g;
    st.color[2] = text->m_Color.b;
    st.color[3] = text->m_Color.a;
    st.raycastTarget = text->m_RaycastTarget;
    st.acceptsMasks = text->GetAcceptsMasks();
    st.enabled = UICore::UIObjectCalls::GetEnabled(text);
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(text);
    st.layer = UICore::UIObjectCalls::GetLayer(go.Get());
    managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(go.Get());
    st.name = name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string();
    managed::Ref<QuarnEngine::RectTransform> rect = text->GetRectTransform();
    if (rect)
        static_cast<RichTextRectState&>(st) = RichTextRectState::Of(rect.Get());
    return st;
}

void RichTextPieceState::ApplyTo(UICore::Text* text, QuarnEngine::GameObject* go) const
{
    UICore::FontSettings& f = text->Settings();
    f.m_Font = managed::Ref<QuarnEngine::Font>(static_cast<QuarnEngine::Font*>(font.Get()));
    f.m_FontSize = fontSize;
    f.m_FontStyle = fontStyle;
    f.m_AutoSize = autoSize;
    f.m_AutoSizeMin = autoSizeMin;
    f.m_AutoSizeMax = autoSizeMax;
    f.m_Alignment = alignment;
    f.m_GeometryAlign = geometryAlign;
    f.m_RichText = richText;
    f.m_LineSpacing = lineSpacing;
    text->m_Material = managed::Ref<QuarnEngine::Material>(static_cast<QuarnEngine::Material*>(material.Get()));
    text->m_Color = QuarnEngine::Color(color[0], color[1], color[2], color[3]);
    text->m_RaycastTarget = raycastTarget;
    if (text->GetAcceptsMasks() != acceptsMasks)
        text->SetAcceptsMasks(acceptsMasks);
    if (UICore::UIObjectCalls::GetEnabled(text) != enabled)
        UICore::UIObjectCalls::SetEnabled(text, enabled);
    if (UICore::UIObjectCalls::GetLayer(go) != layer)
        UICore::UIObjectCalls::SetLayer(go, layer);
    if (!rtd::Named(go, name.c_str()))
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name.c_str());
        UICore::UIObjectCalls::SetName(go, s.Get());
    }
    managed::Ref<QuarnEngine::RectTransform> rect = text->GetRectTransform();
    if (rect)
        RichTextRectState::ApplyTo(rect.Get());
}

bool RichTextPieceState::operator==(const RichTextPieceState& o) const
{
    return font.Get() == o.font.Get() && material.Get() == o.material.Get() && fontSize == o.fontSize &&
           fontStyle == o.fontStyle && autoSizeMin == o.autoSizeMin && autoSizeMax == o.autoSizeMax &&
           alignment == o.alignment && autoSize == o.autoSize && geometryAlign == o.geometryAlign &&
           richText == o.richText && raycastTarget == o.raycastTarget && acceptsMasks == o.acceptsMasks &&
           enabled == o.enabled && lineSpacing == o.lineSpacing && std::equal(color, color + 4, o.color) &&
           layer == o.layer && name == o.name && RichTextRectState::operator==(o);
}

bool RichTextGroup::TemplateIsPlain()
{
    if (plainTemplate < 0)
    {
        plainTemplate = 0;
        if (m_Template && UICore::UIObjectCalls::IsAlive(m_Template.Get()))
        {
            managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(m_Template.Get());
            managed::Ref<managed::Array> all = QuarnEngine::GameObjectLookups::GetComponents<QuarnEngine::Component>(go.Get());
            // A rect, the renderer a text needs, and the text: a pooled piece can be given all of it again.
            plainTemplate = all && all->GetLength() == kPlainComponentCount ? 1 : 0;
        }
    }
    return plainTemplate == 1;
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
    BeginCall();
    RunPasses();
    managed::Ref<QuarnEngine::Font> font = m_Template->GetFont();
    const int32_t size = m_Template->GetFontSize();
    const QuarnEngine::FontStyle style = QuarnEngine::FontStyle(m_Template->GetFontStyle());
    if (font)
    {
        static managed::InternalCall<void (*)(managed::Object*, managed::String*, int32_t, QuarnEngine::FontStyle)> request(
            "QuarnEngine.Font::RequestCharactersInTexture");
        // The font collects a request's glyphs into a set: asking for each unit once asks for the
        // same glyphs without walking a long text's repeats.
        managed::Ref<managed::String> units;
        if (text != nullptr)
        {
            const std::u16string distinct = RichTextRequestUnits(text->GetChars(), size_t(text->GetLength()));
            units = managed::String::NewUTF16(distinct.data(), int32_t(distinct.size()));
        }
        request(font.Get(), text != nullptr ? units.Get() : nullptr, size, style);
    }
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    RichTextCutter cutter;
    cutter.fitWidth = flow->get_FitWidth();
    cutter.lastRowWidth = flow->get_LastRowWidth();
    cutter.spacing = flow->get_Spacing().x;
    // Each character's advance is asked of the font once per call while its texture is not rebuilt
    // (a rebuild drops glyphs, and the font answers for those again); a missing glyph is asked,
    // and reported, every time.
    std::unordered_map<char16_t, float> advances;
    uint64_t advancesEpoch = rtd::g_TextureEpoch;
    cutter.advance = [&](char16_t c) -> float {
        if (!font)
            return 0.0f;
        if (advancesEpoch != rtd::g_TextureEpoch)
        {
            advances.clear();
            advancesEpoch = rtd::g_TextureEpoch;
        }
        auto known = advances.find(c);
        if (known != advances.end())
            return known->second;
        static managed::InternalCall<bool (*)(managed::Object*, char16_t, QuarnEngine::CharacterInfo*, int32_t,
                                              QuarnEngine::FontStyle)>
            info("QuarnEngine.Font::GetCharacterInfo");
        QuarnEngine::CharacterInfo glyph{};
        if (info(font.Get(), c, &glyph, size, style))
        {
            advances.emplace(c, glyph.advance);
            return glyph.advance;
        }
        // A missing glyph is counted with no advance; the character still goes into the piece.
        managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(font.Get());
        const std::string message = "RichTextGroup: the font " +
                                    (name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string("?")) +
                                    " has no glyph for '" + rtd::Utf8(c) + "'";
        UICore::UILog::Warning(message.c_str(), this);
        // A log listener may have changed anything: check every cached measure again.
        for (Piece& piece : pieces)
            piece.checkedThisCall = false;
        plainTemplate = -1;
        statesChecked = false;
        rowsValid = false;
        advances.clear();
        return 0.0f;
    };
    const std::u16string content = text != nullptr ? std::u16string(text->GetChars(), size_t(text->GetLength())) : u"";
    rtd::GroupSink sink(*this);
    cutter.Cut(content, sink);
    SettlePending();
}

bool RichTextGroup::TemplateStatesHold()
{
    if (!haveStates)
        return false;
    if (!statesChecked)
    {
        // A template changed since the pool was filled makes other clones: the pool goes.
        statesChecked = true;
        if (!(RichTextPieceState::Of(m_Template.Get()) == templateState))
        {
            SettlePending();
            ReleasePool();
            haveStates = false;
            return false;
        }
    }
    return true;
}

void RichTextGroup::ShowPiece(Piece& piece, const managed::Ref<managed::String>& content)
{
    // What a fresh clone would carry, then the piece's own text.
    cloneState.ApplyTo(piece.text.Get(), piece.go.Get());
    UICore::Text* text = piece.text.Get();
    text->SetContent(content.Get());
    text->SetHorizontalOverflow(1);
    text->SetVerticalOverflow(1);
    QuarnEngine::RectTransform* rect = piece.rect.Get();
    if (!UICore::UIObjectCalls::GetActiveSelf(piece.go.Get()))
        UICore::UIObjectCalls::SetActive(piece.go.Get(), true);
    Appended(rect);
    created.push_back(piece.go);
    piece.measured = false;
    piece.checkedThisCall = false;
    pieceOfRect[rect] = pieces.size();
    pieces.push_back(std::move(piece));
}

bool RichTextGroup::TakeInPlace(const managed::Ref<managed::String>& content)
{
    if (pending[pendingNext].isFiller || !TemplateStatesHold() || InPlaceCount() == 0)
        return false;
    Piece& piece = pending[pendingNext].piece;
    if (!Alive(piece) || piece.source.Get() != m_Template.Get() || !AtNextInPlaceSlot(piece.go.Get()) ||
        !Reusable(piece, OwnNative()))
        return false;
    ++pendingNext;
    ShowPiece(piece, content);
    return true;
}

bool RichTextGroup::TakeFromPool(const managed::Ref<managed::String>& content)
{
    if (pool.empty() || !TemplateStatesHold())
        return false;
    while (!pool.empty())
    {
        Piece piece = std::move(pool.back());
        pool.pop_back();
        if (!Alive(piece) || piece.source.Get() != m_Template.Get())
        {
            DestroyPiece(piece);
            continue;
        }
        // A script may have reached a parked piece since the Clear that parked it.
        if (!Reusable(piece))
        {
            held.push_back(std::move(piece));
            continue;
        }
        managed::Ref<QuarnEngine::Transform> parent = QuarnEngine::ComponentAccess::GetTransform(GetLayout().Get());
        UICore::UIObjectCalls::SetParent(piece.rect.Get(), parent.Get(), false);
        ShowPiece(piece, content); // still inactive while it takes the template's state
        return true;
    }
    return false;
}

void RichTextGroup::EmitPiece(const std::u16string& piece)
{
    if (piece.empty())
        return;
    managed::Ref<managed::String> s = managed::String::NewUTF16(piece.data(), int32_t(piece.size()));
    const bool plain = TemplateIsPlain();
    if (InPlaceCount() != 0)
    {
        if (plain && TakeInPlace(s))
            return;
        // What follows is appended after the flow's last child: what was left in place leaves first.
        SettlePending();
    }
    if (plain && TakeFromPool(s))
        return;
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(this);
    managed::Ref<QuarnEngine::Object> clone = UICore::UIObjectCalls::CloneWithParent(m_Template.Get(), own.Get(), false);
    UICore::Text* text = dynamic_cast<UICore::Text*>(clone.Get());
    if (text == nullptr)
        return;
    if (plain && !haveStates)
    {
        templateState = RichTextPieceState::Of(m_Template.Get());
        cloneState = RichTextPieceState::Of(text);
        haveStates = statesChecked = true;
    }
    text->SetContent(s.Get());
    text->SetHorizontalOverflow(1);
    text->SetVerticalOverflow(1);
    managed::Ref<QuarnEngine::Transform> t = QuarnEngine::ComponentAccess::GetTransform(text);
    managed::Ref<QuarnEngine::Transform> parent = QuarnEngine::ComponentAccess::GetTransform(GetLayout().Get());
    UICore::UIObjectCalls::SetParent(t.Get(), parent.Get(), false);
    // The template usually waits inactive; its pieces are shown (and laid out).
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(text);
    UICore::UIObjectCalls::SetActive(go.Get(), true);
    Appended(t.Get());
    created.push_back(go);
    if (!plain)
        return;
    Piece entry;
    entry.go = go;
    entry.text = managed::Ref<UICore::Text>(text);
    entry.rect = text->GetRectTransform();
    entry.source = m_Template;
    if (!entry.rect)
        return;
    pieceOfRect[entry.rect.Get()] = pieces.size();
    pieces.push_back(std::move(entry));
}

void RichTextGroup::AddLineBreak()
{
    BeginCall();
    PlaceLineBreak();
    SettlePending();
}

void RichTextGroup::LineBreakWithinCall()
{
    // A clone of a template with more than a text may have run scripts of its own: start afresh.
    if (!TemplateIsPlain())
        BeginCall();
    PlaceLineBreak();
}

void RichTextGroup::PlaceLineBreak()
{
    RunPasses();
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    const float width = std::max(flow->get_FitWidth() - flow->get_LastRowWidth() - 0.001f, 0.0f);
    managed::Ref<QuarnEngine::Transform> parent = QuarnEngine::ComponentAccess::GetTransform(flow.Get());
    if (InPlaceCount() != 0)
    {
        if (TakeBreakInPlace(width))
            return;
        SettlePending();
    }
    if (TakeBreakFromPool(width, parent.Get()))
        return;
    managed::Ref<QuarnEngine::GameObject> go = UICore::UIObjectCalls::CreateGameObject(kLineBreakName);
    UICore::UIObjectCalls::AddComponent(go.Get(), QuarnEngine::RectTransform::StaticClass());
    managed::Ref<managed::Object> added = UICore::UIObjectCalls::AddComponent(go.Get(), UICore::LayoutElement::StaticClass());
    UICore::LayoutElement* element = dynamic_cast<UICore::LayoutElement*>(added.Get());
    if (element != nullptr)
        element->SetPreferredWidth(width);
    managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go.Get());
    LineBreakFiller filler;
    filler.go = go;
    filler.rect = managed::Ref<QuarnEngine::RectTransform>(dynamic_cast<QuarnEngine::RectTransform*>(t.Get()));
    filler.element = managed::Ref<UICore::LayoutElement>(element);
    if (filler.rect && filler.element && freshBreakComponents < 0)
    {
        // Counted as the reuse check counts them.
        freshBreakComponents = rtd::ComponentCount(go.Get());
        freshBreakRect = RichTextRectState::Of(filler.rect.Get());
    }
    UICore::UIObjectCalls::SetParent(t.Get(), parent.Get(), false);
    Appended(t.Get());
    created.push_back(go);
    if (filler.rect && filler.element)
        breaks.push_back(std::move(filler));
}

bool RichTextGroup::BreakReusable(const LineBreakFiller& filler, const ::Transform* parent) const
{
    if (!filler.go || !UICore::UIObjectCalls::IsAlive(filler.go.Get()) || !filler.rect ||
        !UICore::UIObjectCalls::IsAlive(filler.rect.Get()) || !filler.element ||
        !UICore::UIObjectCalls::IsAlive(filler.element.Get()))
        return false;
    if (filler.rect->get_childCount() != 0 || UICore::UIObjectCalls::GetLayer(filler.go.Get()) != 0)
        return false;
    if (!rtd::Named(filler.go.Get(), kLineBreakName))
        return false;
    return rtd::OnlyAndUnheld(filler.go.Get(), freshBreakComponents, parent);
}

bool RichTextGroup::TakeBreakFromPool(float width, QuarnEngine::Transform* parent)
{
    while (!breakPool.empty())
    {
        LineBreakFiller filler = std::move(breakPool.back());
        breakPool.pop_back();
        // A script may have reached a parked filler since the Clear that parked it.
        if (!BreakReusable(filler))
        {
            DestroyBreak(filler);
            continue;
        }
        ShowBreak(filler, width, parent);
        return true;
    }
    return false;
}

bool RichTextGroup::TakeBreakInPlace(float width)
{
    LineBreakFiller& filler = pending[pendingNext].filler;
    if (!pending[pendingNext].isFiller || !BreakReusable(filler, OwnNative()) || !AtNextInPlaceSlot(filler.go.Get()))
        return false;
    ++pendingNext;
    ShowBreak(filler, width, nullptr);
    return true;
}

void RichTextGroup::ShowBreak(LineBreakFiller& filler, float width, QuarnEngine::Transform* parent)
{
    // What a fresh filler carries, then its width.
    freshBreakRect.ApplyTo(filler.rect.Get());
    UICore::LayoutElement* element = filler.element.Get();
    element->SetExcludeFromLayout(false);
    element->SetMinWidth(-1);
    element->SetMinHeight(-1);
    element->SetPreferredHeight(-1);
    element->SetFlexibleWidth(-1);
    element->SetFlexibleHeight(-1);
    element->SetPriority(1);
    if (!UICore::UIObjectCalls::GetEnabled(element))
        UICore::UIObjectCalls::SetEnabled(element, true);
    element->SetPreferredWidth(width);
    if (parent != nullptr)
        UICore::UIObjectCalls::SetParent(filler.rect.Get(), parent, false);
    if (!UICore::UIObjectCalls::GetActiveSelf(filler.go.Get()))
        UICore::UIObjectCalls::SetActive(filler.go.Get(), true);
    Appended(filler.rect.Get());
    created.push_back(filler.go);
    breaks.push_back(std::move(filler));
}

void RichTextGroup::DestroyBreak(LineBreakFiller& filler)
{
    // A parked filler placed elsewhere is let go of, not taken from where it is shown.
    if (filler.go && UICore::UIObjectCalls::IsAlive(filler.go.Get()) && !rtd::PlacedElsewhere(rtd::NativeOf(filler.go.Get())))
        UICore::UIObjectCalls::Destroy(filler.go.Get());
    filler = LineBreakFiller();
}

void RichTextGroup::AddObject(QuarnEngine::GameObject* go)
{
    if (go == nullptr)
        managed::ThrowNullReference();
    // One a Clear left in place, found among the children, is added as it is shown: not parked.
    for (size_t i = pendingNext; i < pending.size(); ++i)
    {
        InPlace& entry = pending[i];
        if ((entry.isFiller ? entry.filler.go.Get() : entry.piece.go.Get()) != go)
            continue;
        if (!entry.isFiller && entry.piece.text && UICore::UIObjectCalls::IsAlive(entry.piece.text.Get()))
            entry.piece.text->m_RaycastTarget = entry.raycastTarget;
        pending.erase(pending.begin() + std::ptrdiff_t(i));
        break;
    }
    SettlePending();
    rowsValid = false;
    managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go);
    managed::Ref<FlowLayoutGroup> flow = GetLayout();
    if (!flow)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Transform> parent = QuarnEngine::ComponentAccess::GetTransform(flow.Get());
    UICore::UIObjectCalls::SetParent(t.Get(), parent.Get(), false);
    created.push_back(managed::Ref<QuarnEngine::GameObject>(go));
}

void RichTextGroup::ParkPiece(Piece& piece)
{
    UICore::UIObjectCalls::SetActive(piece.go.Get(), false);
    UICore::UIObjectCalls::SetParent(piece.rect.Get(), nullptr, true);
    piece.measured = false;
    piece.content = nullptr;
    if (Reusable(piece))
        pool.push_back(std::move(piece));
    else
        held.push_back(std::move(piece));
}

bool RichTextGroup::Alive(const Piece& piece)
{
    return piece.go && UICore::UIObjectCalls::IsAlive(piece.go.Get()) && piece.text &&
           UICore::UIObjectCalls::IsAlive(piece.text.Get()) && piece.rect &&
           UICore::UIObjectCalls::IsAlive(piece.rect.Get());
}

void RichTextGroup::DestroyPiece(Piece& piece)
{
    // Only parked pieces come here: one placed elsewhere is let go of, as a filler is.
    if (piece.go && UICore::UIObjectCalls::IsAlive(piece.go.Get()) && !rtd::PlacedElsewhere(rtd::NativeOf(piece.go.Get())))
        UICore::UIObjectCalls::Destroy(piece.go.Get());
    piece = Piece();
}

bool RichTextGroup::Reusable(Piece& piece, const ::Transform* parent)
{
    // What a script added to it would come along: such a piece is no longer the template's.
    if (piece.rect->get_childCount() != 0)
        return false;
    return rtd::OnlyAndUnheld(piece.go.Get(), int32_t(kPlainComponentCount), parent);
}

void RichTextGroup::Clear()
{
    // What an earlier Clear left in place and no call took up leaves first.
    SettlePending();
    // What the last calls left unused beyond the spare goes: the pool follows what is shown.
    if (pool.size() > kPoolSpare)
    {
        const size_t extra = pool.size() - kPoolSpare;
        for (size_t i = 0; i < extra; ++i)
            DestroyPiece(pool[i]);
        pool.erase(pool.begin(), pool.begin() + std::ptrdiff_t(extra));
    }
    if (breakPool.size() > kPoolSpare)
    {
        const size_t extra = breakPool.size() - kPoolSpare;
        for (size_t i = 0; i < extra; ++i)
            DestroyBreak(breakPool[i]);
        breakPool.erase(breakPool.begin(), breakPool.begin() + std::ptrdiff_t(extra));
    }
    // The shown pieces and fillers at the end, each still as the group left it, shown, and the
    // flow's last children in the order made, stay where they are for the next call to take up
    // (hiding and moving them out and back in is most of a ticker's frame). Pieces and fillers
    // are each made in the order shown, so the run is found from the end of all three lists.
    size_t keepFrom = created.size(), piecesKept = pieces.size(), breaksKept = breaks.size();
    const ::Transform* own = OwnNative();
    // Within the canvas update's phases the turn to park what no call takes up has passed for this
    // frame, which would draw it: all leaves at once then.
    const bool inPasses =
        UICore::CanvasRebuildRegistry::IsLayoutPassRunning() || UICore::CanvasRebuildRegistry::IsGraphicPassRunning();
    if (own != nullptr && !inPasses)
    {
        size_t slot = own->GetChildren().size();
        while (keepFrom > 0 && slot > 0)
        {
            QuarnEngine::GameObject* go = created[keepFrom - 1].Get();
            ::GameObject* native = go != nullptr ? rtd::NativeOf(go) : nullptr;
            if (native == nullptr || own->GetChildren()[slot - 1] != native->QueryTransform() || !native->IsSelfActive())
                break;
            if (piecesKept > 0 && pieces[piecesKept - 1].go.Get() == go)
            {
                Piece& piece = pieces[piecesKept - 1];
                if (!Alive(piece) || piece.source.Get() != m_Template.Get() || !Reusable(piece, own))
                    break;
                --piecesKept;
            }
            else if (breaksKept > 0 && breaks[breaksKept - 1].go.Get() == go)
            {
                if (!BreakReusable(breaks[breaksKept - 1], own))
                    break;
                --breaksKept;
            }
            else
                break;
            --keepFrom;
            --slot;
        }
    }
    // Everything else the group made leaves it (parked or destroyed below): hidden and taken out
    // last to first, each then the group's last child but for what stays, so emptying a group of
    // many rows costs each object a fixed work.
    for (size_t i = keepFrom; i-- > 0;)
    {
        QuarnEngine::GameObject* go = created[i].Get();
        if (go == nullptr || !UICore::UIObjectCalls::IsAlive(go))
            continue;
        UICore::UIObjectCalls::SetActive(go, false);
        managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go);
        UICore::UIObjectCalls::SetParent(t.Get(), nullptr, true);
    }
    // The fillers in use are parked first (hidden, out of the group), as the pieces are below.
    std::unordered_map<const QuarnEngine::GameObject*, size_t> pieceOfObject;
    for (size_t i = 0; i < breaksKept; ++i)
    {
        LineBreakFiller& filler = breaks[i];
        if (!BreakReusable(filler))
            continue;
        UICore::UIObjectCalls::SetActive(filler.go.Get(), false);
        UICore::UIObjectCalls::SetParent(filler.rect.Get(), nullptr, true);
        pieceOfObject[filler.go.Get()] = SIZE_MAX;
        breakPool.push_back(std::move(filler));
    }
    for (size_t i = 0; i < piecesKept; ++i)
        pieceOfObject[pieces[i].go.Get()] = i;
    for (size_t i = 0; i < keepFrom; ++i)
    {
        const managed::Ref<QuarnEngine::GameObject>& go = created[i];
        if (!go || !UICore::UIObjectCalls::IsAlive(go.Get()))
            continue;
        auto found = pieceOfObject.find(go.Get());
        if (found != pieceOfObject.end() && found->second == SIZE_MAX)
            continue;
        if (found != pieceOfObject.end())
        {
            Piece& piece = pieces[found->second];
            if (piece.text && UICore::UIObjectCalls::IsAlive(piece.text.Get()) && piece.rect &&
                UICore::UIObjectCalls::IsAlive(piece.rect.Get()))
            {
                ParkPiece(piece);
                continue;
            }
        }
        managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go.Get());
        UICore::UIObjectCalls::SetParent(t.Get(), nullptr, true);
        UICore::UIObjectCalls::Destroy(go.Get());
    }
    pending.clear();
    pendingNext = 0;
    for (size_t i = keepFrom, p = piecesKept, b = breaksKept; i < created.size(); ++i)
    {
        InPlace entry;
        entry.isFiller = !(p < pieces.size() && pieces[p].go.Get() == created[i].Get());
        if (entry.isFiller)
            entry.filler = std::move(breaks[b++]);
        else
        {
            entry.piece = std::move(pieces[p++]);
            entry.piece.measured = false;
            entry.piece.content = nullptr;
            // Shown until taken up or parked, a cleared piece takes no pointer (taken up, it has
            // the template's setting again).
            entry.raycastTarget = entry.piece.text->m_RaycastTarget;
            entry.piece.text->m_RaycastTarget = false;
        }
        pending.push_back(std::move(entry));
    }
    created.clear();
    pieces.clear();
    breaks.clear();
    pieceOfRect.clear();
    rowsValid = false;
    appended.clear();
    // Set-aside pieces a script let go of (or that were destroyed) leave the held list.
    for (size_t i = 0; i < held.size();)
    {
        Piece& piece = held[i];
        if (!Alive(piece))
            DestroyPiece(piece);
        else if (Reusable(piece))
            pool.push_back(std::move(piece));
        else
        {
            ++i;
            continue;
        }
        held[i] = std::move(held.back());
        held.pop_back();
    }
    if (managed::Ref<FlowLayoutGroup> flow = GetLayout())
        flow->set_LastRowWidth(0);
    if (!pending.empty())
    {
        // Parked before the frame's layout unless a call takes them up; the group's layout is
        // rebuilt then, as hiding them would have asked.
        UICore::CanvasRebuildRegistry::TryRegisterBeforePasses(this);
        if (managed::Ref<FlowLayoutGroup> flow = GetLayout())
            UICore::LayoutRebuildTask::MarkForRebuild(flow->GetRect().Get());
        FilterFlow(true);
    }
}

const ::Transform* RichTextGroup::OwnNative() const
{
    ::GameObject* native = rtd::NativeOf(QuarnEngine::ComponentAccess::GetGameObject(const_cast<RichTextGroup*>(this)).Get());
    return native != nullptr ? native->QueryTransform() : nullptr;
}

size_t RichTextGroup::LeftInPlace(bool fillers) const
{
    size_t count = 0;
    for (size_t i = pendingNext; i < pending.size(); ++i)
        count += pending[i].isFiller == fillers ? 1 : 0;
    return count;
}

bool RichTextGroup::AtNextInPlaceSlot(QuarnEngine::GameObject* go) const
{
    const ::Transform* own = OwnNative();
    ::GameObject* native = rtd::NativeOf(go);
    if (own == nullptr || native == nullptr)
        return false;
    // The rest of what was left in place follows it as the flow's last children.
    const size_t count = own->GetChildren().size(), rest = InPlaceCount();
    return count >= rest && own->GetChildren()[count - rest] == native->QueryTransform();
}

bool RichTextGroup::PendingIsTail() const
{
    const ::Transform* own = OwnNative();
    const size_t rest = InPlaceCount();
    if (own == nullptr || own->GetChildren().size() < rest)
        return false;
    const size_t first = own->GetChildren().size() - rest;
    for (size_t i = pendingNext; i < pending.size(); ++i)
    {
        const InPlace& entry = pending[i];
        QuarnEngine::GameObject* go = entry.isFiller ? entry.filler.go.Get() : entry.piece.go.Get();
        ::GameObject* native = go != nullptr && UICore::UIObjectCalls::IsAlive(go) ? rtd::NativeOf(go) : nullptr;
        if (native == nullptr || own->GetChildren()[first + (i - pendingNext)] != native->QueryTransform())
            return false;
    }
    return true;
}

void RichTextGroup::DropPendingFromCollected(FlowLayoutGroup* flow) const
{
    if (InPlaceCount() == 0)
        return;
    // Mostly the flow's last children in order (only those the flow takes part were collected).
    if (PendingIsTail())
    {
        for (size_t i = pending.size(); i > pendingNext && !flow->m_Children.empty(); --i)
        {
            const InPlace& entry = pending[i - 1];
            const QuarnEngine::RectTransform* rect = entry.isFiller ? entry.filler.rect.Get() : entry.piece.rect.Get();
            if (flow->m_Children.back().Get() == rect)
                flow->m_Children.pop_back();
        }
        return;
    }
    // A script moved one since the Clear: looked up wherever it is.
    std::unordered_set<const QuarnEngine::RectTransform*> left;
    for (size_t i = pendingNext; i < pending.size(); ++i)
        left.insert(pending[i].isFiller ? pending[i].filler.rect.Get() : pending[i].piece.rect.Get());
    std::erase_if(flow->m_Children,
                  [&left](const managed::Ref<QuarnEngine::RectTransform>& child) { return left.count(child.Get()) != 0; });
}

void RichTextGroup::FilterFlow(bool on)
{
    if (!layout)
        return;
    if (on)
    {
        layout->childFilter = this;
        layout->childFilterOwner = managed::Ref<managed::Object>(this);
    }
    else if (layout->childFilter == this)
    {
        layout->childFilter = nullptr;
        layout->childFilterOwner = nullptr;
    }
}

void RichTextGroup::SettlePending()
{
    FilterFlow(false);
    if (pendingNext >= pending.size())
    {
        pending.clear();
        pendingNext = 0;
        return;
    }
    // As Clear did: hidden and taken out last to first, then parked in order. One a script moved
    // elsewhere meanwhile is let go of where it is.
    const ::Transform* own = OwnNative();
    std::vector<bool> inGroup(pending.size(), false);
    for (size_t i = pending.size(); i-- > pendingNext;)
    {
        const InPlace& entry = pending[i];
        QuarnEngine::GameObject* go = entry.isFiller ? entry.filler.go.Get() : entry.piece.go.Get();
        if (go == nullptr || !UICore::UIObjectCalls::IsAlive(go))
            continue;
        ::GameObject* native = rtd::NativeOf(go);
        const ::Transform* transform = native != nullptr ? native->QueryTransform() : nullptr;
        const ::Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        if (parent != own && parent != nullptr)
            continue;
        inGroup[i] = parent != nullptr;
        UICore::UIObjectCalls::SetActive(go, false);
        if (inGroup[i])
        {
            managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go);
            UICore::UIObjectCalls::SetParent(t.Get(), nullptr, true);
        }
    }
    for (size_t i = pendingNext; i < pending.size(); ++i)
    {
        InPlace& entry = pending[i];
        if (entry.isFiller)
        {
            if (BreakReusable(entry.filler))
                breakPool.push_back(std::move(entry.filler));
            else if (inGroup[i] && entry.filler.go && UICore::UIObjectCalls::IsAlive(entry.filler.go.Get()))
                UICore::UIObjectCalls::Destroy(entry.filler.go.Get());
            else
                DestroyBreak(entry.filler);
        }
        else if (!Alive(entry.piece))
            DestroyPiece(entry.piece);
        else if (rtd::PlacedElsewhere(rtd::NativeOf(entry.piece.go.Get())))
        {
            // Shown elsewhere (another group added it): it takes pointers as it did before the Clear.
            entry.piece.text->m_RaycastTarget = entry.raycastTarget;
            held.push_back(std::move(entry.piece));
        }
        else
            ParkPiece(entry.piece);
    }
    pending.clear();
    pendingNext = 0;
}

void RichTextGroup::Rebuild(UICore::RebuildPhase phase)
{
    if (phase == UICore::kRebuildBeforeLayout)
        SettlePending();
}

managed::Ref<QuarnEngine::Transform> RichTextGroup::GetTransform()
{
    return QuarnEngine::ComponentAccess::GetTransform(this);
}

void RichTextGroup::ReleasePool()
{
    for (LineBreakFiller& filler : breakPool)
        DestroyBreak(filler);
    breakPool.clear();
    for (Piece& piece : pool)
        DestroyPiece(piece);
    pool.clear();
    for (Piece& piece : held)
        DestroyPiece(piece);
    held.clear();
}

void RichTextGroup::OnDestroy()
{
    // What a Clear left in place goes with the group, as the parked objects do; one a script
    // moved elsewhere meanwhile is let go of.
    const ::Transform* own = OwnNative();
    for (size_t i = pendingNext; i < pending.size(); ++i)
    {
        QuarnEngine::GameObject* go = pending[i].isFiller ? pending[i].filler.go.Get() : pending[i].piece.go.Get();
        ::GameObject* native = go != nullptr && UICore::UIObjectCalls::IsAlive(go) ? rtd::NativeOf(go) : nullptr;
        const ::Transform* transform = native != nullptr ? native->QueryTransform() : nullptr;
        if (transform != nullptr && (transform->GetParent() == own || transform->GetParent() == nullptr))
            UICore::UIObjectCalls::Destroy(go);
    }
    pending.clear();
    pendingNext = 0;
    FilterFlow(false);
    ReleasePool();
    breaks.clear();
    pieces.clear();
    pieceOfRect.clear();
    if (subscribed)
    {
        subscribed = false;
        if (--rtd::g_Subscribers == 0)
        {
            QuarnEngine::Font::RemoveTextureRebuilt(rtd::RebuiltHandler());
            rtd::RebuiltHandler() = nullptr;
        }
    }
}
} // namespace VelmoraRuntime
