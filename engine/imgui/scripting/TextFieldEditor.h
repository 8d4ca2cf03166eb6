#pragma once
// The editing state behind one immediate-mode text field ("QuarnEngine.TextFieldEditor"): a copy
// of the text in its content, the caret and anchor indices (clamped by their setters), the
// field's rectangle and style, the scroll offset keeping the caret visible, mouse placement with
// word and paragraph drag snapping, the numbered editing operations and the process-wide key map
// through which key-down events reach them. Main thread only.
#include <cstdint>
#include <string>
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"

namespace QuarnEngine
{
class TouchScreenKeyboard;

enum class EditOperation : int32_t
{
    MoveLeft = 0,
    MoveRight = 1,
    MoveUp = 2,
    MoveDown = 3,
    MoveToLineStart = 4,
    MoveToLineEnd = 5,
    MoveToTextStart = 6,
    MoveToTextEnd = 7,
    MoveToVisualLineStart = 10,
    MoveToVisualLineEnd = 11,
    MoveWordLeft = 12,
    MoveWordRight = 13,
    MoveParagraphDown = 14,
    MoveParagraphUp = 15,
    MoveToNextWordStart = 16,
    MoveToPreviousWordEnd = 17,
    SelectLeft = 18,
    SelectRight = 19,
    SelectUp = 20,
    SelectDown = 21,
    SelectToTextStart = 22,
    SelectToTextEnd = 23,
    ExtendToVisualLineStart = 26,
    ExtendToVisualLineEnd = 27,
    SelectToVisualLineStart = 28,
    SelectToVisualLineEnd = 29,
    SelectWordLeft = 30,
    SelectWordRight = 31,
    SelectToPreviousWordEnd = 32,
    SelectToNextWordStart = 33,
    SelectParagraphUp = 34,
    SelectParagraphDown = 35,
    Delete = 36,
    Backspace = 37,
    DeletePreviousWord = 38,
    DeleteNextWord = 39,
    DeleteToLineStart = 40,
    Cut = 41,
    Copy = 42,
    Paste = 43,
    SelectAll = 44,
    SelectNone = 45,
};

class TextFieldEditor : public managed::Object
{
    MANAGED_OBJECT(TextFieldEditor)
public:
    TextFieldEditor();

    managed::Ref<TouchScreenKeyboard> keyboard;
    int32_t controlId = 0;
    managed::Ref<GUIStyle> style;
    // The style, or the null-reference error when a script set it to nil.
    GUIStyle& UsedStyle();
    bool multiLine = false;
    bool protectedText = false;
    bool focused = false;
    Vector2 scroll = Vector2{0, 0};
    managed::Ref<GUIContent> content;
    Rect m_Position = Rect(0, 0, 0, 0);
    int32_t m_CaretIndex = 0;
    int32_t m_AnchorIndex = 0;
    bool revealCaret = false;
    Vector2 caretPixel = Vector2{0, 0};
    bool wholeUnitDrag = false;
    int32_t dragOrigin = 0;
    uint8_t dragUnit = 0;
    bool wordJustSelected = false;
    managed::Ref<managed::String> backupText;
    int32_t backupCursorIndex = 0;
    int32_t backupSelectIndex = 0;
    // A second caret drawn at this index when not -1.
    int32_t altCursorIndex = -1;

    // ---- Text and indices
    managed::Ref<managed::String> get_text();
    void set_text(managed::String* value);
    std::u16string Text();
    void SetText(const std::u16string& value);
    int32_t Length();
    int32_t get_caretIndex() const { return m_CaretIndex; }
    void set_caretIndex(int32_t value);
    int32_t get_anchorIndex() const { return m_AnchorIndex; }
    void set_anchorIndex(int32_t value);
    Rect get_position() const { return m_Position; }
    void set_position(const Rect& rect);
    virtual Rect get_localRect() { return m_Position; }
    bool HasSelection() const { return m_CaretIndex != m_AnchorIndex; }
    void SaveBackup();
    void SelectAll();
    void SelectNone();

    // ---- Focus
    virtual void SyncFocus();
    void GainFocus();
    void LoseFocus();

    // ---- Editing primitives
    bool DeleteSelected();
    void ReplaceSelected(const std::u16string& replacement);
    void ReplaceSelected(managed::String* replacement);
    void Insert(char16_t character);
    void Copy();
    bool Cut();
    bool Paste();
    // Whether the field's font shows a character (filled by the text fields; null: every
    // character). Pasted characters it refuses are dropped.
    static inline bool (*hasGlyph)(GUIStyle* style, char16_t c) = nullptr;
    // The text without the characters the style's font cannot show (tabs kept, line feeds kept
    // when asked).
    static std::u16string DropMissingGlyphs(GUIStyle* style, const std::u16string& text, bool keepLineFeeds);
    // CR LF pairs, then the remaining LF and CR, become blanks; null raises NullReferenceException.
    static managed::Ref<managed::String> ReplaceNewlineWithSpace(managed::String* text);
    static std::u16string FlattenLineBreaks(std::u16string text);

    // ---- Mouse placement
    void PlaceCaret(Vector2 point);
    void PlaceCaretInternal(Vector2 point, bool shift);
    void DragTo(Vector2 point);
    void SetWholeUnitDrag(bool on);
    void SetDragUnit(int32_t mode);
    void SelectWordAtCaret();
    void SelectParagraphAtCaret();

    // ---- Scrolling and drawing
    void UpdateScrollAfterEvent(Event* e);
    void UpdateScroll();
    void DrawWithCaret(managed::String* displayText);

    // ---- Keyboard
    bool HandleKey(Event* e);
    bool Perform(EditOperation op);
    bool Perform(int32_t op) { return Perform(EditOperation(op)); }

    // The operations one by one (those returning bool report a changed text).
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();
    void MoveToLineStart();
    void MoveToLineEnd();
    void MoveToTextStart();
    void MoveToTextEnd();
    void MoveToVisualLineStart();
    void MoveToVisualLineEnd();
    void MoveWordLeft();
    void MoveWordRight();
    void MoveParagraphDown();
    void MoveParagraphUp();
    void MoveToNextWordStart();
    void MoveToPreviousWordEnd();
    void SelectLeft();
    void SelectRight();
    void SelectUp();
    void SelectDown();
    void SelectToTextStart();
    void SelectToTextEnd();
    void ExtendToVisualLineStart();
    void ExtendToVisualLineEnd();
    void SelectToVisualLineStart();
    void SelectToVisualLineEnd();
    void SelectWordLeft();
    void SelectWordRight();
    void SelectToPreviousWordEnd();
    void SelectToNextWordStart();
    void SelectParagraphUp();
    void SelectParagraphDown();
    bool Delete();
    bool Backspace();
    bool DeletePreviousWord();
    bool DeleteNextWord();
    bool DeleteToLineStart();

    // ---- Movement rules (indices into the current text)
    enum CharClass
    {
        kLetterLike = 0,
        kWhiteSpace = 1,
        kSymbol = 2,
    };
    static CharClass ClassOf(char16_t c);
    int32_t ClassRunEnd(int32_t p, int32_t step);
    // The index of the last LF at or before i (-1 when none) / of the first LF at or after i (the
    // length when none).
    static int32_t LastLineFeedAtOrBefore(const std::u16string& t, int32_t i);
    static int32_t FirstLineFeedFrom(const std::u16string& t, int32_t i);
    int32_t LineStartOf(int32_t p);
    int32_t LineEndFrom(int32_t p);
    int32_t NextWordEnd(int32_t p);
    int32_t PreviousWordStart(int32_t p);
    int32_t PreviousWordEnd(int32_t p);
    int32_t NextWordStart(int32_t p);
    int32_t VisualLineStart(int32_t p);
    int32_t VisualLineEnd(int32_t p);
    Vector2 PixelOf(int32_t index);
    int32_t IndexAt(Vector2 point);
    int32_t VerticalMove(float dy);

    // ---- The key map
    // Binds the combination of a key description (through Event.KeyboardEvent) to an operation,
    // replacing an earlier binding of the same combination.
    static void MapKey(managed::String* key, EditOperation op);
    static void MapKey(const char* key, EditOperation op);
    // The bound operation of an event (compared by event equality), or -1.
    static int32_t BoundOperation(Event* e);
    static int32_t KeyMapCount();
    // Rebuilds the map for an operating-system family (1: the macOS family).
    static void BuildKeyMap(int32_t osFamily);
    // The family the map is built for on first use (null: the system information service).
    static inline int32_t (*osFamilySource)() = nullptr;
    static void ResetKeyMap();

    // The one-line forwards of the other names the editor goes by.
    void DetectFocusChange() { SyncFocus(); }
    void UpdateScrollOffsetIfNeeded(Event* e) { UpdateScrollAfterEvent(e); }
    void DrawCursor(managed::String* displayText) { DrawWithCaret(displayText); }
    bool get_isPasswordField() const { return protectedText; }
    void set_isPasswordField(bool v) { protectedText = v; }

private:
    void ClampIndices();
    void Collapse(int32_t index);
};

// The input method's composition string and composition cursor position, through the input
// internal calls when they are registered (empty and ignored otherwise).
std::u16string GUICompositionString();
void SetGUICompositionCursorPos(Vector2 position);

void RegisterTextFieldEditorClass(managed::Image& image);
} // namespace QuarnEngine
