#pragma once
// The managed immediate-mode GUI ("QuarnEngine.dll", namespace "QuarnEngine"): the input event,
// contents, style handles with their states and offsets, skins and their settings, the GUI
// utility with the managed half of a GUI pass, the fixed-rectangle controls of GUI and the
// layout entries. Event, GUIStyle and GUIStyleState hold their native record's pointer as the
// first field; GUIContent holds its text, image and tooltip. Everything reaches the native GUI
// through the internal calls of ../bindings by name. Main thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Object.h"
#include "platform/managed/Queue.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class Image;
} // namespace managed

namespace QuarnEngine
{
class GUIStyle;
class GUISkin;
class TextFieldEditor;

// ---- Event

class Event : public managed::Object
{
    MANAGED_OBJECT(Event)
public:
    // A native record for display 0 / for the display.
    Event();
    explicit Event(int32_t displayIndex);
    void* m_Ptr = nullptr;

    int32_t get_type();
    void set_type(int32_t type);
    int32_t get_rawType();
    int32_t get_modifiers();
    void set_modifiers(int32_t modifiers);
    char16_t get_character();
    void set_character(char16_t character);
    int32_t get_keyCode();
    void set_keyCode(int32_t keyCode);
    int32_t get_clickCount();
    managed::Ref<managed::String> get_commandName();
    void set_displayIndex(int32_t display);
    Vector2 get_mousePosition();
    Vector2 get_delta();

    bool get_isKey();
    bool get_isMouse();
    bool get_shift();
    bool get_alt();
    int32_t GetTypeForControl(int32_t controlID);
    // Logs a warning on repaint and layout events, then marks the event used.
    void Use();
    static bool PopEvent(Event* outEvent);
    // A key-down event from a short key description ("#^a", "f4", "[enter]", ...).
    static managed::Ref<Event> KeyboardEvent(managed::String* key);
    static managed::Ref<Event> FromKeyString(managed::String* key) { return KeyboardEvent(key); }

    int32_t GetHashCode() const override;
    bool Equals(const managed::Object* other) const override;
    managed::Ref<managed::String> ToString() const override;

    static Event* get_current();
    static void set_current(Event* e);
    static Event* get_masterEvent();
    static void Internal_MakeMasterEventCurrent(int32_t displayIndex);

    // The 49 names of the key table, in result-index order.
    static const char* const kKeyNames[49];

protected:
    void Finalize() override;
};

// ---- GUIContent

class GUIContent : public managed::Object
{
    MANAGED_OBJECT(GUIContent)
public:
    GUIContent();
    explicit GUIContent(managed::String* text);
    explicit GUIContent(Texture* image);
    GUIContent(managed::String* text, Texture* image, managed::String* tooltip);
    // Copies the three fields; a null source raises NullReferenceException.
    static managed::Ref<GUIContent> Copy(GUIContent* source);

    managed::Ref<managed::String> m_Text;
    managed::Ref<Texture> m_Image;
    managed::Ref<managed::String> m_Tooltip;

    managed::Ref<managed::String> get_text() { return m_Text; }
    void set_text(managed::String* v) { m_Text = managed::Ref<managed::String>(v); }
    managed::Ref<Texture> get_image() { return m_Image; }
    void set_image(Texture* v) { m_Image = managed::Ref<Texture>(v); }
    managed::Ref<managed::String> get_tooltip() { return m_Tooltip; }
    void set_tooltip(managed::String* v) { m_Tooltip = managed::Ref<managed::String>(v); }

    static GUIContent* Temp(managed::String* text);
    static GUIContent* Temp(Texture* image);
    static managed::Ref<managed::Array> Temp(managed::Array* textsOrImages);
    static void ClearStaticCache();
    static GUIContent* none();
    // The three scratch contents (text, image, text and image).
    static GUIContent* TextScratch();
    static GUIContent* ImageScratch();
    static GUIContent* TextImageScratch();
    // By-value marshalling is refused with NotSupportedException.
    static void MarshalByValue(GUIContent* content);

    static const char* const kNoneText;
    static const char* const kMarshalRefusal;
};

// ---- GUIStyleState, GUIStyle, the control state store

// The records the style drawing calls read (shared with their bindings).
struct Internal_DrawArguments
{
    intptr_t target = 0;
    Rect position = Rect(0, 0, 0, 0);
    int32_t isHover = 0, isActive = 0, on = 0, hasKeyboardFocus = 0;
};
struct Internal_DrawWithTextSelectionArguments
{
    intptr_t target = 0;
    Rect position = Rect(0, 0, 0, 0);
    int32_t firstPos = 0, lastPos = 0;
    Color cursorColor = Color(0, 0, 0, 0), selectionColor = Color(0, 0, 0, 0);
    int32_t isHover = 0, isActive = 0, on = 0, hasKeyboardFocus = 0, drawSelectionAsComposition = 0;
};

class GUIStyleState : public managed::Object
{
    MANAGED_OBJECT(GUIStyleState)
public:
    // Owns a new native state record.
    GUIStyleState();
    // A state inside a style's record (not owned); reads the background through `fromLoading`'s call.
    GUIStyleState(GUIStyle* source, void* statePtr, bool fromLoading = false);
    void* m_Ptr = nullptr;
    // The style whose record holds this state (not counted: the style clears m_Ptr before it dies).
    GUIStyle* m_SourceStyle = nullptr;
    managed::Ref<Texture> m_Background;

    managed::Ref<Texture> get_background();
    void set_background(Texture* texture);
    void set_textColor(const Color& color);

protected:
    void Finalize() override;
};

class GUIStyle : public managed::Object
{
    MANAGED_OBJECT(GUIStyle)
public:
    GUIStyle();
    static managed::Ref<GUIStyle> CopyOf(GUIStyle* other);
    void* m_Ptr = nullptr;
    managed::Ref<GUIStyleState> m_States[8];
    managed::Ref<RectOffset> m_Offsets[4]; // border, margin, padding, overflow (native indices)
    managed::Ref<Font> m_Font;

    enum State { kNormal, kHover, kActive, kFocused, kOnNormal, kOnHover, kOnActive, kOnFocused };
    enum Offset { kBorder, kMargin, kPadding, kOverflow };

    void InternalOnAfterDeserialize();
    GUIStyleState* GetState(int32_t index);
    void SetState(int32_t index, GUIStyleState* state);
    RectOffset* GetOffset(int32_t index);
    void SetOffset(int32_t index, RectOffset* offset);
    GUIStyleState* get_normal() { return GetState(kNormal); }
    GUIStyleState* get_hover() { return GetState(kHover); }
    GUIStyleState* get_active() { return GetState(kActive); }
    GUIStyleState* get_onNormal() { return GetState(kOnNormal); }
    RectOffset* get_border() { return GetOffset(kBorder); }
    RectOffset* get_margin() { return GetOffset(kMargin); }
    RectOffset* get_padding() { return GetOffset(kPadding); }
    RectOffset* get_overflow() { return GetOffset(kOverflow); }

    managed::Ref<Font> get_font();
    void set_font(Font* font);
    float get_lineHeight();
    managed::Ref<managed::String> get_name();
    void set_name(managed::String* name);
    int32_t get_imagePosition();
    void set_imagePosition(int32_t v);
    int32_t get_alignment();
    void set_alignment(int32_t v);
    bool get_wordWrap();
    void set_wordWrap(bool v);
    int32_t get_clipping();
    void set_clipping(int32_t v);
    Vector2 get_contentOffset();
    void set_contentOffset(Vector2 v);
    Vector2 get_clipOffset();
    void set_clipOffset(Vector2 v);
    float get_fixedWidth();
    void set_fixedWidth(float v);
    float get_fixedHeight();
    void set_fixedHeight(float v);
    bool get_stretchWidth();
    void set_stretchWidth(bool v);
    bool get_stretchHeight();
    void set_stretchHeight(bool v);
    int32_t get_fontSize();
    void set_fontSize(int32_t v);
    int32_t get_fontStyle();
    void set_fontStyle(int32_t v);
    bool get_richText();
    void set_richText(bool v);

    void Draw(const Rect& position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus);
    void Draw(const Rect& position, managed::String* text, bool isHover, bool isActive, bool on, bool hasKeyboardFocus);
    void Draw(const Rect& position, Texture* image, bool isHover, bool isActive, bool on, bool hasKeyboardFocus);
    void Draw(const Rect& position, GUIContent* content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus);
    void Draw(const Rect& position, GUIContent* content, int32_t controlID, bool on = false);
    void DrawCursor(const Rect& position, GUIContent* content, int32_t controlID, int32_t cursorIndex);
    void DrawWithTextSelection(const Rect& position, GUIContent* content, int32_t controlID, int32_t first,
                               int32_t last, bool drawSelectionAsComposition = false);
    void DrawWithTextSelection(const Rect& position, GUIContent* content, bool isActive, bool hasKeyboardFocus,
                               int32_t first, int32_t last, bool drawSelectionAsComposition);

    Vector2 GetCursorPixelPosition(const Rect& position, GUIContent* content, int32_t cursorIndex);
    int32_t GetCursorStringIndex(const Rect& position, GUIContent* content, Vector2 cursorPixelPosition);
    int32_t GetNumCharactersThatFitWithinWidth(managed::String* text, float width);
    Vector2 CalcSize(GUIContent* content);
    Vector2 CalcSizeWithConstraints(GUIContent* content, Vector2 constraints);
    float CalcHeight(GUIContent* content, float width);
    void CalcMinMaxWidth(GUIContent* content, float& minWidth, float& maxWidth);
    Vector2 CalcScreenSize(Vector2 contentSize);
    bool get_isHeightDependantOnWidth();

    // The current skin's style of the name; the red error style (and an error) without a skin.
    static GUIStyle* FromName(managed::String* name);
    static GUIStyle* none();
    static inline bool showKeyboardFocus = true;
    static void MarshalByValue(GUIStyle* style);

    static const char* const kMarshalRefusal;
    static const char* const kNullContentMessage;
    static const char* const kNoSkinMessage;

protected:
    void Finalize() override;
};

// The cursor colour at `now` seconds: the colour while (now - offset) mod speed lies in the first
// half of the period (or the speed is 0), else transparent black.
Color GUICursorColor(float now, float flashOffset, float speed, const Color& cursorColor);

struct ControlStateCache
{
    // The object kept for the id when its exact class is `klass`, else a new one stored under it.
    static managed::Object* GetControlState(managed::Class* klass, int32_t controlID);
    static void Clear();
};

// ---- GUISettings and GUISkin

class GUISettings : public managed::Object
{
    MANAGED_OBJECT(GUISettings)
public:
    bool m_DoubleClickSelectsWord = true;
    bool m_TripleClickSelectsLine = true;
    Color m_CursorColor = Color(1, 1, 1, 1);
    float m_CursorFlashSpeed = -1.0f;
    Color m_SelectionColor = Color(0.5f, 0.5f, 1, 1);

    Color get_cursorColor() const { return m_CursorColor; }
    Color get_selectionColor() const { return m_SelectionColor; }
    float get_cursorFlashSpeed() const;
};

class GUISkin : public ScriptableObject
{
    MANAGED_OBJECT(GUISkin)
public:
    GUISkin();
    static const int32_t kSlotCount = 20;
    // The slots' keys, in field order (box ... scrollView).
    static const char* const kSlotNames[kSlotCount];

    managed::Ref<Font> m_Font;
    managed::Ref<GUIStyle> m_Slots[kSlotCount];
    managed::Ref<managed::Array> m_CustomStyles;
    managed::Ref<GUISettings> m_Settings;

    enum Slot
    {
        kBox,
        kButton,
        kToggle,
        kLabel,
        kTextField,
        kTextArea,
        kWindow,
        kHorizontalSlider,
        kHorizontalSliderThumb,
        kVerticalSlider,
        kVerticalSliderThumb,
        kHorizontalScrollbar,
        kHorizontalScrollbarThumb,
        kHorizontalScrollbarLeftButton,
        kHorizontalScrollbarRightButton,
        kVerticalScrollbar,
        kVerticalScrollbarThumb,
        kVerticalScrollbarUpButton,
        kVerticalScrollbarDownButton,
        kScrollView,
    };

    void OnEnable() { Apply(); }
    managed::Ref<Font> get_font() { return m_Font; }
    void set_font(Font* font);
    GUIStyle* GetSlot(int32_t slot) { return m_Slots[slot].Get(); }
    void SetSlot(int32_t slot, GUIStyle* style);
    GUIStyle* get_box() { return GetSlot(kBox); }
    GUIStyle* get_button() { return GetSlot(kButton); }
    GUIStyle* get_toggle() { return GetSlot(kToggle); }
    GUIStyle* get_label() { return GetSlot(kLabel); }
    managed::Ref<managed::Array> get_customStyles() { return m_CustomStyles; }
    void set_customStyles(managed::Array* styles);
    GUISettings* get_settings() { return m_Settings.Get(); }

    void Apply();
    void MakeStyleCache();
    GUIStyle* FindStyle(managed::String* name);
    GUIStyle* GetStyle(managed::String* name);
    void MakeCurrent();
    // The style map's styles in its order (built first when missing).
    managed::Ref<managed::Array> GetStyles();

    static void ResetStatics();
    static GUIStyle* get_error();
    static GUISkin* get_current();
    static void AddSkinChanged(managed::Delegate* callback);
    static void RemoveSkinChanged(managed::Delegate* callback);

    static const char* const kNullCustomStylesMessage;
    static const char* const kDestroyedSkinMessage;

private:
    // Ordinal, case-insensitive keys (upper-cased code units) in insertion order.
    std::vector<std::pair<std::u16string, managed::Ref<GUIStyle>>> m_StyleMap;
    bool m_HasStyleMap = false;
    void Store(const std::u16string& key, GUIStyle* style);
};

// ---- GUIUtility and a GUI pass

class GuiPassAbortException : public managed::Exception
{
public:
    GuiPassAbortException();
    static managed::Class* StaticClass();
};

struct GUIUtility
{
    static inline int32_t skinMode = 0;
    static inline int32_t passInstanceId = 0;
    static inline Vector2 s_EditorScreenPointOffset = Vector2{0, 0};

    // The managed entry points of a GUI pass and the capture notifications.
    static void BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useGUILayout);
    static void EndGUI(int32_t layoutType);
    static bool EndGUIFromException(managed::Exception* exception);
    static bool EndContainerGUIFromException(managed::Exception* exception);
    static bool ProcessEvent(int32_t instanceID, intptr_t nativeEventPtr);
    static void TakeCapture();
    static void RemoveCapture();
    // Whether the chain (through reflection wrappers) holds the GUI-exit exception.
    static bool ShouldRethrowException(managed::Exception* exception);

    // The four optional handlers (null: nothing registered).
    static void SetCaptureTakenHandler(void (*handler)());
    static void SetCaptureReleasedHandler(void (*handler)());
    static void SetProcessEventHandler(bool (*handler)(int32_t instanceID, intptr_t nativeEventPtr));
    static void SetEndContainerHandler(bool (*handler)(managed::Exception* exception));

    static int32_t GetControlID(int32_t focusType);
    static int32_t GetControlID(int32_t hint, int32_t focusType);
    static int32_t GetControlID(int32_t hint, int32_t focusType, const Rect& rect);
    static int32_t get_hotControl();
    static void set_hotControl(int32_t id);
    static int32_t get_keyboardControl();
    static void set_keyboardControl(int32_t id);
    static GUISkin* GetDefaultSkin();
    static float get_pixelsPerPoint();
    static managed::Ref<managed::String> get_systemCopyBuffer();
    static void set_systemCopyBuffer(managed::String* text);
    static bool get_mouseUsed();
    static void set_mouseUsed(bool used);
    static void set_textFieldInput(bool on);
    static managed::Object* GetControlState(managed::Class* klass, int32_t controlID);
    // Raises ArgumentException outside a GUI pass.
    static void RequireGuiPass();
    static void ExitGUI();

    static const char* const kOutsideGuiPassMessage;
};

// What a layout utility does at the pass's begin and end; null entries run no layout.
struct GUILayoutHooks
{
    void (*begin)(int32_t instanceID) = nullptr;
    void (*layoutPass)() = nullptr;
    void (*layoutToScreen)() = nullptr;
    void (*selectCache)(int32_t instanceID, bool isWindow) = nullptr;
};
GUILayoutHooks& GetGUILayoutHooks();

// ---- GUI

struct GUI
{
    static inline float scrollStep = 10.0f;
    static inline int32_t scrollControlId = 0;
    static inline int32_t hotTextField = -1;
    static int32_t boxHint();
    static int32_t repeatButtonHint();
    static int32_t toggleHint();
    static int32_t buttonGridHint();
    static int32_t sliderHint();
    static int32_t groupHint();
    static int32_t scrollViewHint();
    static inline int32_t repeatedTroughSide = 0;
    static managed::DateTime nextRepeatTime();
    static void set_nextRepeatTime(managed::DateTime t);

    static Color get_color();
    static void set_color(const Color& c);
    static void set_changed(bool changed);
    static bool get_enabled();
    static Matrix4x4 get_matrix();
    static void set_matrix(const Matrix4x4& m);
    static GUISkin* GetSkin();
    static void SetSkin(GUISkin* skin);
    static managed::Ref<Material> get_blendMaterial();
    static managed::Ref<Material> get_blitMaterial();
    static managed::Ref<Material> get_roundedRectMaterial();
    static bool get_usePageScrollbars();
    static void InternalRepaintEditorWindow();
    static void BeginClip(const Rect& position, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset);
    static void EndClip();

    static void Label(const Rect& position, managed::String* text);
    static void Label(const Rect& position, managed::String* text, GUIStyle* style);
    static void Label(const Rect& position, GUIContent* content, GUIStyle* style);
    static void Box(const Rect& position, managed::String* text);
    static void Box(const Rect& position, GUIContent* content, GUIStyle* style);
    static bool Button(const Rect& position, managed::String* text);
    static bool Button(const Rect& position, GUIContent* content, GUIStyle* style);
    static bool Toggle(const Rect& position, bool value, managed::String* text);
    static bool Toggle(const Rect& position, bool value, GUIContent* content, GUIStyle* style);
    static void DrawTexture(const Rect& position, Texture* image, int32_t scaleMode = 0, bool alphaBlend = true);
    static void DrawTexture(const Rect& position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect);
    static void DrawTexture(const Rect& position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect,
                            const Color& color, float borderWidth, float borderRadius);
    // Screen and source rectangles of a scale mode; false (both left alone) for another mode.
    static bool FitTextureRects(const Rect& position, int32_t scaleMode, float imageAspect, Rect& screenRect,
                                Rect& sourceRect);
    // The clock of the repeat times (system local time; tests set their own).
    static inline managed::DateTime (*nowSource)() = nullptr;
    static managed::DateTime Now();
    static bool RepeatButton(const Rect& position, GUIContent* content, GUIStyle* style, int32_t focusType);
    static int32_t Toolbar(const Rect& position, int32_t selected, managed::Array* contents, GUIStyle* style);
    // Each segment style falls back to the middle one, the middle one to the base style (the
    // skin's button style when null).
    static void FindSegmentStyles(GUIStyle*& style, GUIStyle*& first, GUIStyle*& mid, GUIStyle*& last,
                                  const char* firstSuffix, const char* midSuffix, const char* lastSuffix);
    static int32_t ButtonGrid(const Rect& position, int32_t selected, managed::Array* contents, int32_t perRow,
                              GUIStyle* style, GUIStyle* first, GUIStyle* mid, GUIStyle* last);
    static int32_t GridSpacingX(int32_t perRow, GUIStyle* style, GUIStyle* first, GUIStyle* mid, GUIStyle* last);
    static std::vector<Rect> GridButtonRects(const Rect& position, int32_t count, int32_t perRow, float width,
                                             float height, GUIStyle* style, GUIStyle* first, GUIStyle* mid,
                                             GUIStyle* last, bool addBorders);
    static int32_t GridButtonAt(const std::vector<Rect>& rects, Vector2 point, bool findNearest);
    static const char* const kGridPerRowWarning;
    static float Slider(const Rect& position, float value, float size, float start, float end, GUIStyle* slider,
                        GUIStyle* thumb, bool horizontal, int32_t id);
    static float HorizontalSlider(const Rect& position, float value, float leftValue, float rightValue);
    static float HorizontalSlider(const Rect& position, float value, float leftValue, float rightValue,
                                  GUIStyle* slider, GUIStyle* thumb);
    static float HorizontalScrollbar(const Rect& position, float value, float size, float leftValue, float rightValue,
                                     GUIStyle* style);
    static float VerticalScrollbar(const Rect& position, float value, float size, float topValue, float bottomValue,
                                   GUIStyle* style);
    static float ScrollbarCore(const Rect& position, float value, float size, float firstValue, float secondValue,
                               GUIStyle* slider, GUIStyle* thumb, GUIStyle* firstArrow, GUIStyle* secondArrow,
                               bool horizontal);
    static bool ScrollerStepButton(int32_t scrollerID, const Rect& position, GUIStyle* style);
    static Vector2 BeginScrollView(const Rect& position, Vector2 scrollPosition, const Rect& viewRect,
                                   bool alwaysShowHorizontal, bool alwaysShowVertical, GUIStyle* horizontalScrollbar,
                                   GUIStyle* verticalScrollbar, GUIStyle* background);
    static void EndScrollView(bool handleScrollWheel);
    // The open scroll views of this event, innermost last.
    static int32_t ScrollViewDepth();
    static void BeginGroup(const Rect& position, GUIContent* content, GUIStyle* style);
    static void BeginGroup(const Rect& position, GUIContent* content, GUIStyle* style, Vector2 scrollOffset);
    static void EndGroup();
    // The common body of every text field: the content's text is edited in place (cut to
    // maxLength when it is 0 or more). A secure text marks a password field (copy and cut refused;
    // drawn masked when a mask character is given).
    static void TextFieldCore(const Rect& position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
                              GUIStyle* style, managed::String* secureText = nullptr, char16_t maskChar = 0);
    // The mask character once per character on repaint and mouse-down events, else the text.
    static managed::Ref<managed::String> MaskPassword(managed::String* text, char16_t maskChar);
    static void TouchTextFieldEvent(const Rect& position, int32_t id, GUIContent* content, bool multiline,
                                    int32_t maxLength, GUIStyle* style, managed::String* secureText, char16_t maskChar,
                                    TextFieldEditor* editor);
    static void DesktopTextFieldEvent(const Rect& position, int32_t id, GUIContent* content, bool multiline,
                                      int32_t maxLength, GUIStyle* style, TextFieldEditor* editor,
                                      char16_t maskChar = 0);
    // Runs one window's function with the window's layout cache and skin.
    static void CallWindowDelegate(managed::Delegate* function, int32_t id, int32_t instanceID, GUISkin* skin,
                                   int32_t forceRect, float width, float height, GUIStyle* style);

    static const char* const kMissingTextureMessage;
    // The suffixes added to a style's name for the toolbar's first, middle and last segments and
    // for a scrollbar's thumb and its left, right, up and down arrows (the skin's slot keys
    // follow them).
    static constexpr const char* kToolbarSuffixes[3] = {"left", "mid", "right"};
    static constexpr const char* kScrollbarSuffixes[5] = {"thumb", "leftbutton", "rightbutton", "upbutton",
                                                          "downbutton"};
};

// ---- Sliders and scrollbars

// The drag of one slider or scrollbar control, kept per control id between events.
class SliderState : public managed::Object
{
    MANAGED_OBJECT(SliderState)
public:
    SliderState() = default;
    float grabPosition = 0;
    float grabValue = 0;
    bool dragging = false;
};

// What a scroll view keeps per control id: its rectangles, the scroll position and whether a
// wheel event changed it (handed back on the next begin).
class ScrollViewRecord : public managed::Object
{
    MANAGED_OBJECT(ScrollViewRecord)
public:
    ScrollViewRecord() = default;
    Rect position = Rect(0, 0, 0, 0);
    Rect visibleRect = Rect(0, 0, 0, 0);
    Rect viewRect = Rect(0, 0, 0, 0);
    Vector2 scrollPosition = Vector2{0, 0};
    bool apply = false;
};

// One slider or scrollbar control for one event: hit tests, drags, paging with repeat, drawing.
struct SliderHandler
{
    SliderHandler(const Rect& position, float value, float size, float start, float end, GUIStyle* slider,
                  GUIStyle* thumb, bool horizontal, int32_t id);
    Rect position;
    float value, size, start, end;
    GUIStyle* slider;
    GUIStyle* thumb;
    bool horizontal;
    int32_t id;

    float Handle();
    float HandleMouseDown();
    float HandleMouseDrag();
    float HandleMouseUp();
    float HandleRepaint();

    bool IsEmptyRange() const { return start == end; }
    float LowerLimit() const;
    float UpperLimit() const;
    float Clamp(float v) const;
    float ClampedValue() const { return Clamp(value); }
    float MouseOffset() const;
    float ThumbExtent() const;
    float PixelsPerUnit() const;
    Rect ThumbRect() const;
    Rect ThumbHitRect() const;
    int32_t TroughSideUnderMouse() const;
    float ThumbFarEdge() const;
    float PagedValue() const;
    // The value under the pointer; the clamped value while the trough has no usable length.
    float ValueUnderMouse() const;
    bool CanPage() const;
    void BeginDrag(float v) const;
    // The drag state of the control id from the GUI's state objects.
    SliderState* State() const;
    // The state object as a drag state; another class raises InvalidCastException.
    static SliderState* StateFrom(managed::Object* state);
};

// ---- Layout entries

class LayoutOption : public managed::Object
{
    MANAGED_OBJECT(LayoutOption)
public:
    enum Kind
    {
        kFixedWidth = 0,
        kFixedHeight = 1,
        kMinWidth = 2,
        kMaxWidth = 3,
        kMinHeight = 4,
        kMaxHeight = 5,
        kStretchWidth = 6,
        kStretchHeight = 7,
        kSpacing = 13,
    };
    LayoutOption() = default;
    LayoutOption(int32_t kind, managed::Object* value);
    int32_t type = 0;
    managed::Ref<managed::Object> value;
    // The boxed float / int32 of a kind; any other box raises InvalidCastException.
    float FloatValue() const;
    int32_t IntValue() const;
};

class LayoutEntry : public managed::Object
{
    MANAGED_OBJECT(LayoutEntry)
public:
    LayoutEntry(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle* style);
    LayoutEntry(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle* style,
                managed::Array* options);
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    Rect rect = Rect(0, 0, 0, 0);
    int32_t stretchWidth = 0, stretchHeight = 0;
    managed::Ref<GUIStyle> m_Style;
    static inline int32_t indent = 0;

    virtual RectOffset* get_margin();
    virtual void CalcWidth() {}
    virtual void CalcHeight() {}
    virtual void SetHorizontal(float x, float width);
    virtual void SetVertical(float y, float height);
    virtual void ApplyStyleSettings(GUIStyle* style);
    virtual void ApplyOptions(managed::Array* options);
    GUIStyle* get_style() { return m_Style.Get(); }
    void set_style(GUIStyle* style);
    managed::Ref<managed::String> ToString() const override;

protected:
    struct NoStyleTag
    {
    };
    LayoutEntry(float minWidth, float maxWidth, float minHeight, float maxHeight, NoStyleTag);
};

class WordWrapEntry : public LayoutEntry
{
    MANAGED_OBJECT(WordWrapEntry)
public:
    WordWrapEntry(GUIStyle* style, GUIContent* content, managed::Array* options);
    managed::Ref<GUIContent> m_Content;
    float m_ForcedMinHeight = 0, m_ForcedMaxHeight = 0;
    void CalcWidth() override;
    void CalcHeight() override;
};

// A column or row of child entries: measured bottom-up (widths, then heights) and placed
// top-down after the layout event, then handed out again in order through the cursor.
class LayoutGroupEntry : public LayoutEntry
{
    MANAGED_OBJECT(LayoutGroupEntry)
public:
    LayoutGroupEntry();
    std::vector<managed::Ref<LayoutEntry>> entries;
    bool isVertical = true;
    bool resetCoords = false;
    float spacing = 0;
    int32_t windowId = -1;
    int32_t cursor = 0;
    int32_t stretchCountX = 100, stretchCountY = 100;
    bool heightOptionGiven = false, widthOptionGiven = false;
    float childMinWidth = 100, childMaxWidth = 100, childMinHeight = 100, childMaxHeight = 100;
    managed::Ref<RectOffset> ownMargin;

    void Add(LayoutEntry* entry);
    // The next recorded child; ArgumentException past the last one (the controls of this event
    // differ from those recorded in the layout event).
    LayoutEntry* GetNext();
    void ResetCursor() { cursor = 0; }
    RectOffset* get_margin() override { return ownMargin.Get(); }
    void CalcWidth() override;
    void CalcHeight() override;
    void SetHorizontal(float x, float width) override;
    void SetVertical(float y, float height) override;
    void ApplyStyleSettings(GUIStyle* style) override;
    void ApplyOptions(managed::Array* options) override;
    managed::Ref<managed::String> ToString() const override;

    static const char* const kGetNextMessage;
};

// The group of a scroll view: reports a small minimum to its parent, keeps what its contents
// need and takes the scrollbars' room from its client area.
class ScrollGroupEntry : public LayoutGroupEntry
{
    MANAGED_OBJECT(ScrollGroupEntry)
public:
    ScrollGroupEntry() = default;
    float calcMinWidth = 0, calcMaxWidth = 0, calcMinHeight = 0, calcMaxHeight = 0;
    float clientWidth = 0, clientHeight = 0;
    bool allowHorizontalScroll = true, allowVerticalScroll = true;
    bool needsHorizontalScrollbar = false, needsVerticalScrollbar = false;
    managed::Ref<GUIStyle> horizontalScrollbar, verticalScrollbar;
    void CalcWidth() override;
    void CalcHeight() override;
    void SetHorizontal(float x, float width) override;
    void SetVertical(float y, float height) override;

    // The largest minimum a scroll group without an explicit one reports along a scrollable axis.
    static constexpr float kMinScrollSize = 32.0f;
};

// The layout state of one behaviour or window: the group being filled or read, the open groups
// and the free-floating groups (areas and windows).
class LayoutCache : public managed::Object
{
    MANAGED_OBJECT(LayoutCache)
public:
    typedef managed::Stack<managed::Ref<managed::Object>> GroupStack;
    LayoutCache();
    managed::Ref<LayoutGroupEntry> topLevel;
    managed::Ref<GroupStack> layoutGroups;
    managed::Ref<LayoutGroupEntry> windows;
};

struct GUILayoutUtility
{
    static LayoutCache* SelectCache(int32_t id, bool isWindow);
    static void Begin(int32_t instanceID);
    static void BeginWindowLayout(int32_t windowID, GUIStyle* style, managed::Array* options);
    static void LayoutPass();
    static void LayoutToScreen();
    static LayoutGroupEntry* BeginGroup(GUIStyle* style, managed::Array* options, managed::Class* kind);
    static void EndGroup();
    static LayoutGroupEntry* BeginArea(GUIStyle* style, managed::Class* kind);
    static Rect GetRect(GUIContent* content, GUIStyle* style, managed::Array* options);
    static Rect GetRect(float width, float height, GUIStyle* style, managed::Array* options);
    static Rect RequestRect(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle* style,
                            managed::Array* options);
    static managed::Ref<LayoutGroupEntry> CreateGroup(managed::Class* kind);
    static void LayoutWindows(LayoutGroupEntry* windows);
    static void LayoutWindowGroup(LayoutGroupEntry* group);
    static LayoutCache* current();
    static GUIStyle* spaceStyle();
    static Rect placeholderRect() { return Rect(0, 0, 1, 1); }
    // The screen size in points the top-level group is placed in (tests replace it).
    static inline Vector2 (*screenSizeSource)() = nullptr;
    static Vector2 ScreenSizeInPoints();

    static const char* const kNotAGroupMessage;
    static const char* const kBadKindMessage;
};

// Registers the classes (each once) and fills the native GUI's managed hooks.
void RegisterIMGUIScriptingClasses(managed::Image& image);
// Fills the native GUI's managed hooks with the entry points above (again after a reset).
void InstallIMGUIManagedHooks();
} // namespace QuarnEngine
