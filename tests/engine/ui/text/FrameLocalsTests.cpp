// What a frame's scripts are handed goes when the frame is done: hundreds of frames of plain use
// (a focused input field over a long value, a script reading a text's `text` or a font's
// `fontNames` from its Update, LateUpdate or FixedUpdate, a delayed call reading a text) leave
// the managed heap, the resident memory and the thread's managed locals where they were. The
// scripts reach the engine through the internal calls by name, as the Lua wrappers do.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "engine/ui/text/UITextRegistration.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace framelocalstests
{
typedef managed::Object MObj;

using uitexttest::FrameScript;

template <typename F>
F CallNamed(const char* name)
{
    F f = reinterpret_cast<F>(const_cast<void*>(managed::FindInternalCall(name)));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// What the row's script does once: reads through the calls and checks what it got, so the
// reads are not for nothing.
struct Reads
{
    MObj* text = nullptr;
    MObj* font = nullptr;
    size_t textLength = 0;
    int count = 1;
    void ReadText() const
    {
        static auto getText = CallNamed<managed::String* (*)(MObj*)>("QuarnEngine.UI.Text::get_text");
        for (int i = 0; i < count; ++i)
        {
            managed::String* s = getText(text);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(size_t(s->GetLength()), textLength);
        }
    }
    void ReadFontNames() const
    {
        static auto getNames = CallNamed<managed::Array* (*)(MObj*)>("QuarnEngine.Font::get_fontNames");
        static auto getFont = CallNamed<MObj* (*)(MObj*)>("QuarnEngine.UI.Text::get_font");
        for (int i = 0; i < count; ++i)
        {
            managed::Array* names = getNames(getFont(text));
            ASSERT_NE(names, nullptr);
            ASSERT_EQ(names->GetLength(), 1u);
        }
    }
};

int DelayedRead(Object*, void* reads)
{
    static_cast<const Reads*>(reads)->ReadText();
    return 0;
}

struct Row
{
    const char* name;
    // Sets up the row's script on the fixture's objects.
    void (*arrange)(class FrameLocalsTest& t);
};

class FrameLocalsTest : public ::testing::TestWithParam<Row>
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &uitexttest::RegisterUITextNativeClasses; }

    void SetUp() override
    {
        ui = std::make_unique<uicoretest::UIWorld>();
        uitexttest::EnsureTextScripting();
        uitexttest::RegisterScriptedKeyboard();
        UICore::RegisterUITextCalls();
        uitexttest::RegisterFrameScript();
        static bool registered = [] {
            CreateManagedScriptForClass(UICore::InputField::StaticClass());
            CreateManagedScriptForClass(UIEvents::EventSystem::StaticClass());
            return true;
        }();
        (void)registered;
        UICore::GetInputFieldServices() = UICore::InputFieldServices();
        uitexttest::Board() = uitexttest::ScriptedKeyboard();
        font = uitexttest::MakeFont(true, 16);

        GameObject* systemObject = ui->MakeUIObject("EventSystem");
        system = ui->Add<UIEvents::EventSystem>(systemObject);
        systemObject->Activate();
        root = ui->MakeUIObject("Canvas");
        ui->AddCanvas(root)->SetRenderMode(UI::kScreenSpaceOverlay);
        GameObject* textObject = ui->MakeUIObject("Label", root, true);
        uicoretest::UIWorld::RectOf(textObject)->set_sizeDelta(QuarnEngine::Vector2(150, 24));
        text = ui->Add<UICore::Text>(textObject);
        text->SetFont(uitexttest::Managed(font));
        scriptObject = ui->MakeUIObject("Script", root);
        ui->Add<FrameScript>(scriptObject);
        root->Activate();
        ui->Frame();
    }
    void TearDown() override
    {
        FrameScript::Clear();
        ui.reset();
        managed::CollectGarbage();
        uitexttest::DestroyFont(font);
    }

public:
    std::unique_ptr<uicoretest::UIWorld> ui;
    TextRendering::Font* font = nullptr;
    UIEvents::EventSystem* system = nullptr;
    GameObject* root = nullptr;
    GameObject* scriptObject = nullptr;
    UICore::Text* text = nullptr;
    Reads reads;
};

// A text of n characters.
std::string LongText(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(char('a' + i % 26));
    return s;
}

void ReadsOfText(FrameLocalsTest& t, size_t length, int count)
{
    t.text->SetContentUtf8(LongText(length).c_str());
    t.reads = Reads{static_cast<MObj*>(t.text), nullptr, length, count};
}

const Row kRows[] = {
    {"FocusedInputFieldWithALongValue",
     [](FrameLocalsTest& t) {
         // The field edits through the device keyboard, which it reads every late update.
         GameObject* fieldObject = t.ui->MakeUIObject("Field", t.root, true);
         uicoretest::UIWorld::RectOf(fieldObject)->set_sizeDelta(QuarnEngine::Vector2(160, 30));
         GameObject* labelObject = t.ui->MakeUIObject("FieldLabel", fieldObject, true);
         UICore::Text* label = t.ui->Add<UICore::Text>(labelObject);
         label->SetFont(uitexttest::Managed(t.font));
         UICore::InputField* field = t.ui->Add<UICore::InputField>(fieldObject);
         field->SetTextGraphic(label);
         fieldObject->Activate();
         t.ui->Frame();
         field->SetValueUtf8(LongText(19980).c_str());
         managed::Ref<UIEvents::PointerEventInfo> click = managed::New<UIEvents::PointerEventInfo>(t.system);
         click->button = UIEvents::PointerButton::Left;
         field->OnPointerClick(click.Get());
         t.ui->Frame();
         ASSERT_TRUE(field->IsEditing());
         ASSERT_EQ(uitexttest::Board().text.size(), 19980u) << "the keyboard holds the value";
     }},
    {"ScriptReadsTextInUpdate",
     [](FrameLocalsTest& t) {
         ReadsOfText(t, 1000, 20);
         FrameScript::onUpdate = [&t] { t.reads.ReadText(); };
     }},
    {"ScriptReadsTextInFixedUpdate",
     [](FrameLocalsTest& t) {
         ReadsOfText(t, 1000, 20);
         FrameScript::onFixedUpdate = [&t] { t.reads.ReadText(); };
     }},
    {"ScriptReadsFontNamesInLateUpdate",
     [](FrameLocalsTest& t) {
         ReadsOfText(t, 4, 200);
         FrameScript::onLateUpdate = [&t] { t.reads.ReadFontNames(); };
     }},
    {"DelayedCallReadsText",
     [](FrameLocalsTest& t) {
         ReadsOfText(t, 1000, 20);
         ASSERT_TRUE(t.ui->world.Delayed().CallDelayed(&DelayedRead, t.scriptObject->GetInstanceID(), &t.reads, nullptr,
                                                       kRunDynamicFrameRate, 0.0f, 0.01f));
     }},
};

TEST_P(FrameLocalsTest, HundredsOfFramesLeaveTheHeapAndLocalsFlat)
{
    GetParam().arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    const uitexttest::FrameGrowth growth = uitexttest::MeasureFrames(20, 300, [this](int) { ui->Frame(); });
    EXPECT_EQ(growth.locals, 0) << "what the frames parked was let go";
    EXPECT_LT(growth.heapBytes, 256 * 1024) << "managed heap grew";
    if (growth.residentKnown)
    {
        EXPECT_LT(growth.residentBytes, 4 * 1024 * 1024) << "resident memory grew";
    }
}

INSTANTIATE_TEST_SUITE_P(Uses, FrameLocalsTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
} // namespace framelocalstests
