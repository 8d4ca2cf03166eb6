#pragma once
// RichTextGroup cuts a run of rich text into pieces that fit the rows of the FlowLayoutGroup on
// its object (one text object cloned from a template per piece, colour and style tags closed
// and reopened in every piece), with line-break fillers and inserted objects. The cutting is
// RichTextCutter, a pure walk over the text (fuzzed on its own). Main thread only.
// Pieces cloned from a plain template (a rect, its renderer and the text, nothing else) are kept
// in a pool on Clear, parked inactive outside the hierarchy, and reused by later pieces with the
// template's state copied onto them again. A parked piece a script still refers to (the script
// bridges say so, engine/scripting/api/ScriptHolders.h) or gave children or components waits
// aside, never handed out, until a later Clear finds it free again. The pool keeps at most what
// the last Clear parked and a small spare; the group destroys its pieces with itself. Clear leaves
// the shown pieces and fillers that are still as the group left them, the flow's last children in
// the order made, where they are: the next AddText or AddLineBreak takes them up in that order for
// the same kind, and parks what it does not take by its end; AddObject, the next Clear and the
// canvas update before the frame's layout park all that is left. The group's
// own row measuring reads each piece's preferred size from a cache keyed by everything the text
// measures with (content, font settings, scale, pivot, width, font texture rebuilds).
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/core/UIComponentBase.h"
#include "framework/ui/components/FlowLayoutGroup.h"

class Transform; // the native transform, read in place by the reuse checks
namespace managed
{
class String;
}
namespace QuarnEngine
{
class Font;
class GameObject;
class RectTransform;
} // namespace QuarnEngine
namespace UICore
{
class LayoutElement;
class Text;
} // namespace UICore

namespace VelmoraRuntime
{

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

// The code units a glyph request needs for the text: each unit once, in order of first
// appearance, except that every surrogate and the unit after it stay where they are, so that the
// request pairs (and replaces unpaired) surrogates exactly as it does for the whole text. A font
// asked for these asks its texture for the same glyphs as for the whole text.
std::u16string RichTextRequestUnits(const char16_t* text, size_t length);

// What a piece's measure depends on; equal keys measure equal.
struct RichTextMeasureKey
{
    const void* content = nullptr;
    const void* font = nullptr;
    int32_t fontSize = 0, fontStyle = 0, autoSizeMin = 0, autoSizeMax = 0, alignment = 0;
    int32_t horizontalOverflow = 0, verticalOverflow = 0;
    bool autoSize = false, geometryAlign = false, richText = false;
    float lineSpacing = 0, pixelsPerUnit = 0, snappedWidth = 0;
    QuarnEngine::Vector2 pivot = QuarnEngine::Vector2(0, 0);
    uint64_t textureEpoch = 0;
    bool operator==(const RichTextMeasureKey& o) const;
};

// A rect's own placement (anchors, pivot, size, position, rotation, scale, depth).
struct RichTextRectState
{
    QuarnEngine::Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    float rotation[4] = {0, 0, 0, 0};
    float localScale[3] = {1, 1, 1};
    float localZ = 0;
    static RichTextRectState Of(QuarnEngine::RectTransform* rect);
    void ApplyTo(QuarnEngine::RectTransform* rect) const;
    bool operator==(const RichTextRectState& o) const;
};

// The state a piece takes from its template when cloned (and gives back when reused).
struct RichTextPieceState : RichTextRectState
{
    managed::Ref<QuarnEngine::Object> font;
    managed::Ref<QuarnEngine::Object> material;
    int32_t fontSize = 0, fontStyle = 0, autoSizeMin = 0, autoSizeMax = 0, alignment = 0;
    bool autoSize = false, geometryAlign = false, richText = false, raycastTarget = false, acceptsMasks = false;
    bool enabled = false;
    float lineSpacing = 0;
    float color[4] = {0, 0, 0, 0};
    int32_t layer = 0;
    std::string name;

    static RichTextPieceState Of(UICore::Text* text);
    void ApplyTo(UICore::Text* text, QuarnEngine::GameObject* go) const;
    bool operator==(const RichTextPieceState& o) const;
};

class RichTextGroup : public UICore::UIComponentBase,
                      public FlowMeasureCache,
                      public FlowChildFilter,
                      public UICore::ICanvasRebuildTarget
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
    // The same within a call of the group's, whose pieces' measures were checked at its start.
    // Within one call after its first pass, the pieces and line breaks the call added since are
    // the only change to the flow's children, so a pass takes in those alone (each row is laid
    // once in a call, however long the text).
    void RunPasses();
    // A line feed within the text of an AddText call.
    void LineBreakWithinCall();
    // Every pass collects all children again and runs the flow's own input passes over them (the
    // reference the tests compare the group's layout with).
    bool everyPassInFull = false;
    void EmitPiece(const std::u16string& piece);

    void OnDestroy() override;
    bool Lookup(QuarnEngine::RectTransform* child, float& width, float& height) override;

    // Any font's texture was rebuilt: every cached measure is stale.
    static void OnFontTextureRebuilt(QuarnEngine::Font* font);
    static uint64_t FontTextureEpoch();

    // ---- ICanvasRebuildTarget: what a Clear left in place and no call took up is parked at the
    // canvas update, before the layout phases read the group.
    void Rebuild(UICore::RebuildPhase phase) override;
    managed::Ref<QuarnEngine::Transform> GetTransform() override;
    void OnLayoutDone() override {}
    void OnGraphicsDone() override {}
    bool IsGone() const override { return UIComponentBase::IsGone(); }
    managed::Object* GetTargetObject() override { return this; }
    // ---- FlowChildFilter: the flow's own measuring leaves out what a Clear left in place.
    void LeaveOut(FlowLayoutGroup* flow) override
    {
        if (!IsGone())
            DropPendingFromCollected(flow);
    }

    // Inspection for tests: parked pieces (free, and set aside while held), and measures taken
    // (not answered from the cache). Pieces and fillers a Clear left in place count as free.
    size_t PooledCount() const { return pool.size() + LeftInPlace(false); }
    size_t HeldCount() const { return held.size(); }
    // Parked line-break fillers, free to reuse.
    size_t PooledBreakCount() const { return breakPool.size() + LeftInPlace(true); }
    // Pieces and fillers a Clear left in place that no call took up or parked yet.
    size_t InPlaceCount() const { return pending.size() - pendingNext; }
    uint64_t MeasureCount() const { return measures; }
    // Passes that walked all of the flow's children (the others took in only what a call added).
    uint64_t FullPassCount() const { return fullPasses; }

    static const char* const kLineBreakName;
    // A plain template's object carries its RectTransform, CanvasRenderer and Text, nothing else.
    static constexpr uint64_t kPlainComponentCount = 3;
    // Parked pieces kept beyond what the last Clear parked.
    static constexpr size_t kPoolSpare = 8;

    managed::Ref<UICore::Text> m_Template;
    managed::Ref<FlowLayoutGroup> layout;
    std::vector<managed::Ref<QuarnEngine::GameObject>> created;

    struct Piece
    {
        managed::Ref<QuarnEngine::GameObject> go;
        managed::Ref<UICore::Text> text;
        managed::Ref<QuarnEngine::RectTransform> rect;
        managed::Ref<UICore::Text> source; // the template it was cloned from
        managed::Ref<managed::String> content; // holds the keyed content alive
        RichTextMeasureKey key;
        float width = 0, height = 0;
        bool measured = false, checkedThisCall = false;
    };

private:
    bool TemplateIsPlain();
    bool TakeFromPool(const managed::Ref<managed::String>& content);
    // The next object a Clear left in place, when it is a piece still as the group left it there.
    bool TakeInPlace(const managed::Ref<managed::String>& content);
    // A piece taken up again: what a fresh clone carries, then its text, shown as the flow's last.
    void ShowPiece(Piece& piece, const managed::Ref<managed::String>& content);
    // Whether the template is still what the pool's pieces were cloned from (else the pool goes).
    bool TemplateStatesHold();
    // Whether a parked piece may be handed out: nothing a script refers to, and still only what
    // a clone of the plain template carries (no children, no added components); under `parent`
    // (none for a parked one).
    bool Reusable(Piece& piece, const ::Transform* parent = nullptr);
    static bool Alive(const Piece& piece);
    void ParkPiece(Piece& piece);
    void DestroyPiece(Piece& piece);
    void ReleasePool();
    RichTextMeasureKey KeyOf(Piece& piece);
    void BeginCall();
    void Subscribe();
    void PlaceLineBreak();
    // A child the call added as the flow's last, for the next pass to take in.
    void Appended(QuarnEngine::Transform* child);
    bool TakeInAppended(FlowLayoutGroup* flow);

    // A line-break filler: an object with a rect and a layout element holding the row's rest.
    // Parked and reused as the pieces are, so a text of many lines costs no object a line.
    struct LineBreakFiller
    {
        managed::Ref<QuarnEngine::GameObject> go;
        managed::Ref<QuarnEngine::RectTransform> rect;
        managed::Ref<UICore::LayoutElement> element;
    };
    bool TakeBreakFromPool(float width, QuarnEngine::Transform* parent);
    bool TakeBreakInPlace(float width);
    // A filler taken up again as a fresh one of the width; moved under `parent` unless null.
    void ShowBreak(LineBreakFiller& filler, float width, QuarnEngine::Transform* parent);
    // Still what a fresh filler is: alive, its name and layer, no children, no added component,
    // nothing a script refers to; under `parent` (none for a parked one).
    bool BreakReusable(const LineBreakFiller& filler, const ::Transform* parent = nullptr) const;
    static void DestroyBreak(LineBreakFiller& filler);
    std::vector<LineBreakFiller> breaks;    // in use
    std::vector<LineBreakFiller> breakPool; // parked, free to reuse
    // A fresh filler's rect and component count, the first time one was made.
    RichTextRectState freshBreakRect;
    int32_t freshBreakComponents = -1;
    std::vector<Piece> pieces; // in use, in the order emitted
    std::vector<Piece> pool;   // parked, free to reuse
    std::vector<Piece> held;   // parked, but a script refers to it or changed it
    // What a Clear left in place, in the order made: the flow's last children, each taken up at
    // its turn (from pendingNext) or parked by SettlePending.
    struct InPlace
    {
        Piece piece;
        LineBreakFiller filler;
        bool isFiller = false;
        bool raycastTarget = false; // the piece's before the Clear turned it off
    };
    std::vector<InPlace> pending;
    size_t pendingNext = 0;
    size_t LeftInPlace(bool fillers) const;
    // Whether the object is still the flow's child where the next of what was left in place sits.
    bool AtNextInPlaceSlot(QuarnEngine::GameObject* go) const;
    // Whether what was left in place and not taken up is still the flow's last children in order.
    bool PendingIsTail() const;
    const ::Transform* OwnNative() const;
    // Parks (or lets go of) what was left in place and not taken up, as Clear did before.
    void SettlePending();
    // Takes what was left in place out of the flow's collected children.
    void DropPendingFromCollected(FlowLayoutGroup* flow) const;
    // Has the flow's own measuring leave out what was left in place, while there is some.
    void FilterFlow(bool on);
    std::unordered_map<QuarnEngine::RectTransform*, size_t> pieceOfRect;
    int32_t plainTemplate = -1; // unknown, no, yes: once per public call
    // The template's state when the pool's pieces were cloned, and what cloning made of it.
    RichTextPieceState templateState, cloneState;
    bool haveStates = false, statesChecked = false;
    bool subscribed = false;
    uint64_t measures = 0, fullPasses = 0;
    // The flow's rows as far as the call's last pass, the flow's child count then, and the
    // children added since; valid from a call's first pass to its end.
    FlowLayoutGroup::RowRun rows;
    int32_t collectedChildCount = 0;
    std::vector<managed::Ref<QuarnEngine::RectTransform>> appended;
    bool rowsValid = false;
};
} // namespace VelmoraRuntime
