// The font's internal calls driven through their registered names, as the managed wrappers and
// the Lua bindings call them, on the scripting tests' world.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/bindings/FontBindings.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace fontbindingstests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

class FontBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            TextRendering::RegisterFontClass();
            RegisterTextureClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<TextRendering::Font>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Font::StaticClass());
            RegisterFontScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
    }
    TextRendering::Font* MakeFont(bool dynamic)
    {
        auto* font = static_cast<TextRendering::Font*>(
            Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
        font->Reset();
        font->SetFontSize(14);
        if (dynamic)
            font->Impl().m_ConvertCase = -2;
        m_Objects.push_back(font);
        return font;
    }
    MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    std::vector<Object*> m_Objects;
};
} // namespace fontbindingstests

using fontbindingstests::FontBindingsTest;

TEST_F(FontBindingsTest, PropertiesAndCharacterTests)
{
    namespace d = fontbindingstests;
    TextRendering::Font* font = MakeFont(true);
    managed::Object* self = Wrap(font);
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(d::Call<bool (*)(managed::Object*)>("QuarnEngine.Font::get_dynamic")(self));
    EXPECT_EQ(d::Call<int32_t (*)(managed::Object*)>("QuarnEngine.Font::get_fontSize")(self), 14);
    auto hasCharacter = d::Call<bool (*)(managed::Object*, char16_t)>("QuarnEngine.Font::HasCharacter");
    EXPECT_TRUE(hasCharacter(self, u'A'));
    EXPECT_FALSE(hasCharacter(self, u'\t'));
    EXPECT_EQ(d::Call<managed::Object* (*)(managed::Object*)>("QuarnEngine.Font::get_material")(self), nullptr);

    auto names = d::Call<managed::Array* (*)(managed::Object*)>("QuarnEngine.Font::get_fontNames");
    managed::Array* none = names(self);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetLength(), 0u);
    font->Impl().m_FontNames = {core::string("Alpha"), core::string("Beta")};
    managed::Array* two = names(self);
    ASSERT_EQ(two->GetLength(), 2u);
    EXPECT_EQ(managed::Utf8Of(managed::ViewOf(static_cast<managed::String*>(two->GetRef(1)))), "Beta");

    // A destroyed font raises before any work.
    EXPECT_EQ(d::Raised([&] { d::Call<int32_t (*)(managed::Object*)>("QuarnEngine.Font::get_fontSize")(nullptr); }),
              "NullReferenceException");
}

TEST_F(FontBindingsTest, CharacterInfoAfterARequest)
{
    namespace d = fontbindingstests;
    TextRendering::Font* font = MakeFont(false);
    TextRendering::CharacterInfo record;
    record.index = 'A';
    record.advance = 8.0f;
    record.vert = Rectf(1.0f, 10.0f, 7.0f, -11.0f);
    record.uv = Rectf(0.5f, 0.25f, 0.125f, 0.0625f);
    record.flipped = true;
    font->Impl().m_Tracking = 2.0f;
    font->Impl().m_CharacterRects.push_back(record);
    font->Impl().RebuildCharacterLookup();
    managed::Object* self = Wrap(font);
    auto get = d::Call<bool (*)(managed::Object*, char16_t, QuarnEngine::CharacterInfo*, int32_t, QuarnEngine::FontStyle)>(
        "QuarnEngine.Font::GetCharacterInfo");
    QuarnEngine::CharacterInfo info{};
    info.index = -7;
    EXPECT_FALSE(get(self, u'B', &info, 0, QuarnEngine::FontStyle::Normal));
    EXPECT_EQ(info.index, -7); // untouched
    ASSERT_TRUE(get(self, u'A', &info, 0, QuarnEngine::FontStyle::Normal));
    EXPECT_EQ(info.index, 'A');
    EXPECT_EQ(info.size, 0); // the argument, not the record's
    EXPECT_EQ(info.advance, 16.0f); // with tracking
    EXPECT_EQ(info.vert.m_Width, 7.0f);
    EXPECT_EQ(info.uv.m_XMin, 0.5f);
    EXPECT_TRUE(info.flipped);
    // Static fonts need no request; the call runs and answers nothing new.
    managed::Ref<managed::String> text = managed::String::NewUTF8("AB");
    d::Call<void (*)(managed::Object*, managed::String*, int32_t, QuarnEngine::FontStyle)>("QuarnEngine.Font::RequestCharactersInTexture")(
        self, text.Get(), 0, QuarnEngine::FontStyle::Normal);
    EXPECT_FALSE(get(self, u'B', &info, 0, QuarnEngine::FontStyle::Normal));
}

TEST_F(FontBindingsTest, DynamicFontAnswersAfterItsRequest)
{
    namespace d = fontbindingstests;
    TextRendering::Font* font = MakeFont(true);
    auto* texture = static_cast<Texture*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(texture, nullptr);
    texture->Reset();
    m_Objects.push_back(texture);
    font->SetTexture(PPtr<Texture>(texture));
    FILE* file = std::fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    ASSERT_NE(file, nullptr);
    std::vector<char> bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    font->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    font->Impl().m_FontNames = {core::string("DejaVu Sans")};
    font->PostLoad(kDidLoadFromDisk);

    managed::Object* self = Wrap(font);
    auto get = d::Call<bool (*)(managed::Object*, char16_t, QuarnEngine::CharacterInfo*, int32_t, QuarnEngine::FontStyle)>(
        "QuarnEngine.Font::GetCharacterInfo");
    QuarnEngine::CharacterInfo info{};
    EXPECT_FALSE(get(self, u'A', &info, 0, QuarnEngine::FontStyle::Normal));
    managed::Ref<managed::String> text = managed::String::NewUTF8("A");
    d::Call<void (*)(managed::Object*, managed::String*, int32_t, QuarnEngine::FontStyle)>("QuarnEngine.Font::RequestCharactersInTexture")(
        self, text.Get(), 0, QuarnEngine::FontStyle::Normal);
    ASSERT_TRUE(get(self, u'A', &info, 0, QuarnEngine::FontStyle::Normal));
    EXPECT_EQ(info.size, 0);
    EXPECT_GT(info.advance, 0.0f);
    EXPECT_EQ(info.advance, font->Impl().GetCharacterAdvance('A', 14, 0, 1.0f));
}

namespace fontbindingstests
{
int g_OwnCallbacks = 0;
int g_Refreshes = 0;
TextRendering::Font* g_NestedFont = nullptr;

class RebuildReceiver : public managed::Object
{
    MANAGED_OBJECT(RebuildReceiver)
public:
    void OnOwnFont() { ++g_OwnCallbacks; }
};

// The text meshes' refresh asks the same font for more glyphs the first time, overflowing again.
void RefreshRequestingMore()
{
    ++g_Refreshes;
    if (g_NestedFont != nullptr)
    {
        TextRendering::Font* font = g_NestedFont;
        g_NestedFont = nullptr;
        const uint16_t more[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'k', 'm', 'n', 'o', 'p', 'q', 'r', 's'};
        font->Impl().RequestCharactersInTexture(more, 16, 250, 0, nullptr, 1.0f);
    }
}
} // namespace fontbindingstests

TEST_F(FontBindingsTest, NestedRebuildsRefreshTwiceAndTellScriptsOnce)
{
    namespace d = fontbindingstests;
    static bool registered = [] {
        managed::ClassBuilder<d::RebuildReceiver>(*managed::GetOrCreateImage("FontBindingsTests.dll"), "FontTests",
                                                  "RebuildReceiver")
            .Method("OnOwnFont", &d::RebuildReceiver::OnOwnFont);
        return true;
    }();
    (void)registered;
    TextRendering::Font* font = MakeFont(true);
    auto* texture = static_cast<Texture*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    m_Objects.push_back(texture);
    font->SetTexture(PPtr<Texture>(texture));
    FILE* file = std::fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    ASSERT_NE(file, nullptr);
    std::vector<char> bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    font->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    font->Impl().m_FontNames = {core::string("DejaVu Sans")};

    auto* wrapper = static_cast<QuarnEngine::Font*>(Wrap(font));
    ASSERT_NE(wrapper, nullptr);
    managed::Ref<d::RebuildReceiver> receiver = managed::New<d::RebuildReceiver>();
    wrapper->m_FontTextureRebuildCallback = managed::Delegate::Create(
        managed::Ref<managed::Object>(receiver.Get()), managed::FindMethod(d::RebuildReceiver::StaticClass(), "OnOwnFont", 0));
    d::g_OwnCallbacks = 0;
    font->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(d::g_OwnCallbacks, 1); // a loaded dynamic font tells its scripts once

    TextRendering::GetFontServices().refreshAllTextMeshes = &d::RefreshRequestingMore;
    d::g_Refreshes = 0;
    d::g_OwnCallbacks = 0;
    d::g_NestedFont = font;
    const uint16_t text[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'K', 'M', 'N', 'O', 'P', 'Q', 'R', 'S'};
    EXPECT_TRUE(font->Impl().RequestCharactersInTexture(text, 16, 120, 0, nullptr, 1.0f));
    TextRendering::GetFontServices().refreshAllTextMeshes = nullptr;
    EXPECT_EQ(d::g_Refreshes, 2);
    EXPECT_EQ(d::g_OwnCallbacks, 1);
    EXPECT_TRUE(font->Impl().HasCharacterInfo('a', 250, 0, 1.0f));
    wrapper->m_FontTextureRebuildCallback = nullptr;
}
