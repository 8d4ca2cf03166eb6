#pragma once
// GUILayout ("QuarnEngine.GUILayout"): controls placed by the automatic layout. Each asks the
// layout utility for a rectangle sized from its content and style, then runs the fixed-rectangle
// control of GUI with it; groups, areas and scroll views open and close layout groups. Static,
// main thread, inside a GUI pass.
#include <cstdint>
#include <initializer_list>
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"

namespace QuarnEngine
{
struct GUILayout
{
    // ---- Option makers
    static managed::Ref<LayoutOption> Width(float width);
    static managed::Ref<LayoutOption> Height(float height);
    static managed::Ref<LayoutOption> ExpandWidth(bool expand);
    static managed::Ref<LayoutOption> ExpandHeight(bool expand);
    // A layout option array of the given options (test and sample convenience).
    static managed::Ref<managed::Array> Options(std::initializer_list<managed::Ref<LayoutOption>> options);
    // The options a script passed as loose objects, as a layout option array (null for none); an
    // element that is not a layout option raises ArgumentException.
    static managed::Ref<managed::Array> ScriptOptions(managed::Array* objects);

    // ---- Controls
    static void Label(managed::String* text, managed::Array* options);
    static void Label(Texture* image, GUIStyle* style, managed::Array* options);
    static void Label(managed::String* text, GUIStyle* style, managed::Array* options);
    static void Label(GUIContent* content, GUIStyle* style, managed::Array* options);
    static bool Button(managed::String* text, managed::Array* options);
    static bool Button(Texture* image, GUIStyle* style, managed::Array* options);
    static bool Button(managed::String* text, GUIStyle* style, managed::Array* options);
    static bool Button(GUIContent* content, GUIStyle* style, managed::Array* options);
    static bool Toggle(bool value, managed::String* text, GUIStyle* style, managed::Array* options);
    static bool Toggle(bool value, GUIContent* content, GUIStyle* style, managed::Array* options);
    static managed::Ref<managed::String> TextField(managed::String* text, managed::Array* options);
    static managed::Ref<managed::String> DoTextField(managed::String* text, int32_t maxLength, bool multiline,
                                                     GUIStyle* style, managed::Array* options);
    static float HorizontalSlider(float value, float leftValue, float rightValue, GUIStyle* slider, GUIStyle* thumb,
                                  managed::Array* options);
    // Texts, images or contents; every segment as wide as the widest.
    static int32_t Toolbar(int32_t selected, managed::Array* items, GUIStyle* style, managed::Array* options);

    // ---- Spaces
    static void Space(float pixels);
    static void FlexibleSpace();

    // ---- Groups, areas, scroll views
    static void BeginHorizontal(managed::Array* options);
    static void BeginHorizontal(GUIStyle* style, managed::Array* options);
    static void BeginHorizontal(GUIContent* content, GUIStyle* style, managed::Array* options);
    static void EndHorizontal();
    static void BeginVertical(managed::Array* options);
    static void BeginVertical(GUIStyle* style, managed::Array* options);
    static void BeginVertical(GUIContent* content, GUIStyle* style, managed::Array* options);
    static void EndVertical();
    static void BeginArea(const Rect& screenRect);
    static void BeginArea(const Rect& screenRect, GUIStyle* style);
    static void BeginArea(const Rect& screenRect, GUIContent* content, GUIStyle* style);
    static void EndArea();
    static Vector2 BeginScrollView(Vector2 scrollPosition, managed::Array* options);
    static Vector2 BeginScrollView(Vector2 scrollPosition, GUIStyle* style, managed::Array* options = nullptr);
    static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
                                   GUIStyle* horizontalScrollbar, GUIStyle* verticalScrollbar, GUIStyle* background,
                                   managed::Array* options);
    static void EndScrollView();
    static void EndScrollView(bool handleScrollWheel);

    // The slider's measuring text and the scrollbar name suffixes of BeginScrollView(pos, style).
    static const char* const kSliderMeasureText;
    static const char* const kVerticalScrollbarSuffix;
    static const char* const kHorizontalScrollbarSuffix;
    static constexpr int32_t kFlexibleSpaceWeight = 10000;
};

} // namespace QuarnEngine
