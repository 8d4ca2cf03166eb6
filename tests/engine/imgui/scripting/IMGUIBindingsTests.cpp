// The GUI classes' internal calls through their registered names: "GetRef" on handles without a
// native record, the event fields (command name, display index refused outside 0-7, PopEvent),
// style fields and state/offset pointers, content conversion, control ids and hot control, the
// clip calls, the fixed answers and the input field's services.
#include <gtest/gtest.h>
#include <string>
#include "engine/core/utility/StringUtils.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/input/InputFieldServices.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace imguibindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

using imguitest::Raised;

class IMGUIBindingsTest : public ::testing::Test
{
protected:
    imguitest::IMGUIWorld gui;
};

TEST_F(IMGUIBindingsTest, HandlesWithoutANativeRecordRaiseGetRef)
{
    managed::Ref<QuarnEngine::Event> event = managed::New<QuarnEngine::Event>();
    managed::Ref<QuarnEngine::GUIStyle> style = managed::New<QuarnEngine::GUIStyle>();
    managed::Ref<QuarnEngine::GUIStyleState> state = managed::New<QuarnEngine::GUIStyleState>();
    // The handles' constructors made records; released, the handles have none.
    Call<void (*)(MObj*)>("QuarnEngine.Event::Cleanup")(event.Get());
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Cleanup")(style.Get());
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyleState::Cleanup")(state.Get());
    EXPECT_EQ(Raised([&] { Call<int32_t (*)(MObj*)>("QuarnEngine.Event::get_rawType")(event.Get()); }),
              "NullReferenceException:GetRef");
    EXPECT_EQ(Raised([&] { Call<int32_t (*)(MObj*)>("QuarnEngine.GUIStyle::get_fontSize")(style.Get()); }),
              "NullReferenceException:GetRef");
    EXPECT_EQ(Raised([&] { Call<void (*)(MObj*, MObj*)>("QuarnEngine.GUIStyleState::SetBackgroundInternal")(state.Get(), nullptr); }),
              "NullReferenceException:GetRef");
    EXPECT_EQ(Raised([&] { Call<float (*)(intptr_t)>("QuarnEngine.GUIStyle::Internal_GetLineHeight")(0); }),
              "NullReferenceException:GetRef");
    // Cleanup of a style that has none does nothing; a cleaned-up style raises again.
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Init")(style.Get());
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.GUIStyle::set_fontSize")(style.Get(), 14);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.GUIStyle::get_fontSize")(style.Get()), 14);
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Cleanup")(style.Get());
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Cleanup")(style.Get());
    EXPECT_EQ(Raised([&] { Call<bool (*)(MObj*)>("QuarnEngine.GUIStyle::get_wordWrap")(style.Get()); }),
              "NullReferenceException:GetRef");
}

TEST_F(IMGUIBindingsTest, EventFieldsCommandNameDisplayIndexAndPopEvent)
{
    managed::Ref<QuarnEngine::Event> event = managed::New<QuarnEngine::Event>();
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Event::Init")(event.Get(), 2);
    GUIEventRecord& r = *static_cast<GUIEventRecord*>(event->m_Ptr);
    EXPECT_EQ(r.type, 11);
    EXPECT_EQ(r.displayIndex, 2);
    managed::String* name = Call<managed::String* (*)(MObj*)>("QuarnEngine.Event::get_commandName")(event.Get());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetLength(), 0);
    EXPECT_NE(Raised([&] { Call<void (*)(MObj*, int32_t)>("QuarnEngine.Event::set_displayIndex")(event.Get(), 8); }), "");
    EXPECT_NE(Raised([&] { Call<void (*)(MObj*, int32_t)>("QuarnEngine.Event::set_displayIndex")(event.Get(), -1); }), "");
    EXPECT_EQ(r.displayIndex, 2) << "refused indices leave the record unchanged";
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Event::set_displayIndex")(event.Get(), 7);
    EXPECT_EQ(r.displayIndex, 7);
    // The filtered type follows the record's display's state.
    r.type = 4;
    GetGUIState(7).enabled = 0;
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Event::get_type")(event.Get()), 11);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Event::get_rawType")(event.Get()), 4);
    GetGUIState(7).enabled = 1;
    Call<void (*)(MObj*)>("QuarnEngine.Event::Internal_Use")(event.Get());
    EXPECT_EQ(r.type, 12);
    // PopEvent: false on an empty queue, the record unchanged; then the front record.
    GetGUIEventQueue().Clear();
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.Event::PopEvent")(event.Get()));
    EXPECT_EQ(r.type, 12);
    GUIEventRecord queued(0);
    queued.type = 4;
    queued.keyCode = 13;
    queued.SetCommandName("Copy");
    GetGUIEventQueue().Push(queued);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.Event::PopEvent")(event.Get()));
    EXPECT_EQ(r.keyCode, 13);
    EXPECT_EQ(managed::Utf8Of(Call<managed::String* (*)(MObj*)>("QuarnEngine.Event::get_commandName")(event.Get())), "Copy");
    // Made current for its display, then freed: the state forgets it.
    Call<void (*)(intptr_t)>("QuarnEngine.Event::Internal_SetNativeEvent")(reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(GetGUIState(0).currentEvent, &r);
    Call<void (*)(MObj*)>("QuarnEngine.Event::Cleanup")(event.Get());
    EXPECT_EQ(GetGUIState(0).currentEvent, nullptr);
    EXPECT_EQ(event->m_Ptr, nullptr);
    EXPECT_NE(Raised([&] { Call<void (*)(MObj*, int32_t)>("QuarnEngine.Event::Init")(event.Get(), 9); }), "");
}

TEST_F(IMGUIBindingsTest, StyleStatesOffsetsAndCopies)
{
    managed::Ref<QuarnEngine::GUIStyle> style = managed::New<QuarnEngine::GUIStyle>();
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Init")(style.Get());
    GUIStyle& native = *static_cast<GUIStyle*>(style->m_Ptr);
    EXPECT_TRUE(native.richText);
    EXPECT_TRUE(native.stretchWidth);
    intptr_t hover = 0;
    Call<void (*)(MObj*, int32_t, intptr_t*)>("QuarnEngine.GUIStyle::INTERNAL_CALL_GetStyleStatePtr")(style.Get(), 1, &hover);
    EXPECT_EQ(hover, reinterpret_cast<intptr_t>(&native.states[kGUIStateHover]));
    GUIStyleState source;
    source.background = 42;
    source.textColor = ColorRGBAf(1, 0, 0, 1);
    Call<void (*)(MObj*, int32_t, intptr_t)>("QuarnEngine.GUIStyle::AssignStyleState")(style.Get(), 7, reinterpret_cast<intptr_t>(&source));
    EXPECT_EQ(native.states[kGUIStateOnFocused].background, 42);
    intptr_t padding = 0;
    Call<void (*)(MObj*, int32_t, intptr_t*)>("QuarnEngine.GUIStyle::INTERNAL_CALL_GetRectOffsetPtr")(style.Get(), 2, &padding);
    EXPECT_EQ(padding, reinterpret_cast<intptr_t>(&native.padding));
    EXPECT_NE(Raised([&] { Call<void (*)(MObj*, int32_t, intptr_t*)>("QuarnEngine.GUIStyle::INTERNAL_CALL_GetRectOffsetPtr")(style.Get(), 4, &padding); }), "");
    Call<void (*)(MObj*, managed::String*)>("QuarnEngine.GUIStyle::set_name")(style.Get(), managed::String::NewUTF8("box").Get());
    managed::Ref<QuarnEngine::GUIStyle> copy = managed::New<QuarnEngine::GUIStyle>();
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.GUIStyle::InitCopy")(copy.Get(), style.Get());
    EXPECT_EQ(managed::Utf8Of(Call<managed::String* (*)(MObj*)>("QuarnEngine.GUIStyle::get_name")(copy.Get())), "box");
    EXPECT_EQ(static_cast<GUIStyle*>(copy->m_Ptr)->states[kGUIStateOnFocused].background, 42);
    QuarnEngine::Vector2 offset{3, 4};
    Call<void (*)(MObj*, const QuarnEngine::Vector2*)>("QuarnEngine.GUIStyle::INTERNAL_set_contentOffset")(style.Get(), &offset);
    EXPECT_EQ(native.contentOffset.y, 4.0f);
    // A state handle: a null texture stores 0.
    managed::Ref<QuarnEngine::GUIStyleState> state = managed::New<QuarnEngine::GUIStyleState>();
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyleState::Init")(state.Get());
    static_cast<GUIStyleState*>(state->m_Ptr)->background = 9;
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.GUIStyleState::SetBackgroundInternal")(state.Get(), nullptr);
    EXPECT_EQ(static_cast<GUIStyleState*>(state->m_Ptr)->background, 0);
    EXPECT_EQ(Call<MObj* (*)(MObj*)>("QuarnEngine.GUIStyleState::GetBackgroundInternal")(state.Get()), nullptr);
    EXPECT_EQ(static_cast<GUIStyleState*>(state->m_Ptr)->textColor.a, 1.0f);
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyleState::Cleanup")(state.Get());
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Cleanup")(copy.Get());
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Cleanup")(style.Get());
}

TEST_F(IMGUIBindingsTest, ContentMeasuresAndNullContentWarns)
{
    managed::Ref<QuarnEngine::GUIStyle> style = managed::New<QuarnEngine::GUIStyle>();
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Init")(style.Get());
    GUIStyle& native = *static_cast<GUIStyle*>(style->m_Ptr);
    native.fixedWidth = 40;
    native.fixedHeight = 10;
    const intptr_t p = reinterpret_cast<intptr_t>(&native);
    managed::Ref<QuarnEngine::GUIContent> content = managed::New<QuarnEngine::GUIContent>();
    content->m_Text = managed::String::NewUTF8("hello");
    QuarnEngine::Vector2 size{0, 0};
    Call<void (*)(intptr_t, MObj*, QuarnEngine::Vector2*)>("QuarnEngine.GUIStyle::Internal_CalcSize")(p, content.Get(), &size);
    EXPECT_EQ(size.x, 40.0f);
    EXPECT_EQ(size.y, 10.0f);
    behaviourtest::Logged().clear();
    Call<void (*)(intptr_t, MObj*, QuarnEngine::Vector2*)>("QuarnEngine.GUIStyle::Internal_CalcSize")(p, nullptr, &size);
    EXPECT_TRUE(behaviourtest::LogContains("GUIContent is null. Use GUIContent.none."));
    float lo = -1, hi = -1;
    Call<void (*)(intptr_t, MObj*, float*, float*)>("QuarnEngine.GUIStyle::Internal_CalcMinMaxWidth")(p, content.Get(), &lo, &hi);
    EXPECT_EQ(lo, 40.0f);
    EXPECT_EQ(hi, 40.0f);
    EXPECT_EQ(Call<float (*)(intptr_t, MObj*, float)>("QuarnEngine.GUIStyle::Internal_CalcHeight")(p, content.Get(), 5), 10.0f);
    Call<void (*)(MObj*)>("QuarnEngine.GUIStyle::Cleanup")(style.Get());
}

TEST_F(IMGUIBindingsTest, ControlIdsHotControlClipAndFixedAnswers)
{
    const int32_t a = Call<int32_t (*)(int32_t, int32_t)>("QuarnEngine.GUIUtility::GetControlID")(5, 1);
    const int32_t b = Call<int32_t (*)(int32_t, int32_t)>("QuarnEngine.GUIUtility::GetControlID")(5, 1);
    EXPECT_EQ(b, a + 1) << "outside a GUI call ids come from the shared counter";
    Call<void (*)(int32_t)>("QuarnEngine.GUIUtility::Internal_SetHotControl")(b);
    EXPECT_EQ(Call<int32_t (*)()>("QuarnEngine.GUIUtility::Internal_GetHotControl")(), b);
    Call<void (*)(int32_t)>("QuarnEngine.GUIUtility::Internal_SetHotControl")(0);
    Call<void (*)(int32_t)>("QuarnEngine.GUIUtility::Internal_SetKeyboardControl")(77);
    EXPECT_EQ(Call<int32_t (*)()>("QuarnEngine.GUIUtility::Internal_GetKeyboardControl")(), 77);
    EXPECT_EQ(Call<float (*)()>("QuarnEngine.GUISettings::Internal_GetCursorFlashSpeed")(), 2.0f);
    EXPECT_TRUE(Call<bool (*)()>("QuarnEngine.GUI::get_usePageScrollbars")());
    QuarnEngine::Rect window(1, 2, 3, 4);
    Call<void (*)(int32_t, QuarnEngine::Rect*)>("QuarnEngine.GUILayoutUtility::INTERNAL_CALL_Internal_GetWindowRect")(3, &window);
    EXPECT_EQ(window.m_Width, 0.0f);
    // The clip calls act on the current state's stack.
    DisplayGUIState& s = GetGUIState(0);
    s.currentEvent->type = 0;
    s.clip.BeginClipFrame(s);
    QuarnEngine::Rect r(20, 20, 40, 40);
    QuarnEngine::Vector2 scroll{0, 0}, render{0, 0};
    Call<void (*)(const QuarnEngine::Rect*, QuarnEngine::Vector2*, const QuarnEngine::Vector2*, bool)>(
        "QuarnEngine.GUIClip::INTERNAL_CALL_Internal_Push")(&r, &scroll, &render, false);
    EXPECT_EQ(s.clip.GetCount(), 2u);
    Call<void (*)()>("QuarnEngine.GUIClip::Internal_Pop")();
    EXPECT_EQ(s.clip.GetCount(), 1u);
    s.clip.ResetClipStack();
    // The copy buffer.
    Call<void (*)(managed::String*)>("QuarnEngine.GUIUtility::set_systemCopyBuffer")(managed::String::NewUTF8("clip").Get());
    EXPECT_EQ(std::string(GetSystemCopyBuffer().c_str()), "clip");
    EXPECT_EQ(managed::Utf8Of(Call<managed::String* (*)()>("QuarnEngine.GUIUtility::get_systemCopyBuffer")()), "clip");
}

TEST_F(IMGUIBindingsTest, InputFieldServicesReadTheQueueAndTheCopyBuffer)
{
    UICore::InputFieldServices& services = UICore::GetInputFieldServices();
    ASSERT_NE(services.popEvent, nullptr);
    GetGUIEventQueue().Clear();
    UICore::InputKeyEvent out;
    EXPECT_FALSE(services.popEvent(out));
    GUIEventRecord key(0);
    key.type = 4;
    key.keyCode = 97;
    key.character = 'a';
    key.modifiers = 2;
    GetGUIEventQueue().Push(key);
    GetGUIState(0).mouseInsideClip = -1;
    ASSERT_TRUE(services.popEvent(out));
    EXPECT_EQ(out.rawType, 4);
    EXPECT_EQ(out.keyCode, 97);
    EXPECT_EQ(out.character, u'a');
    EXPECT_EQ(out.modifiers, 2);
    services.setClipboard(u"pasted");
    EXPECT_EQ(services.getClipboard(), u"pasted");
}
} // namespace imguibindings_tests
