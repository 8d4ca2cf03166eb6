// The managed TextGenerator over the real native calls: a populate on a dynamic font read back
// through the lists and counts, the box, a populate without a font, the "GetRef" error once the
// output is disposed (a second dispose is harmless) and the null-list error.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/bindings/FontBindings.h"
#include "engine/text/bindings/TextGeneratorBindings.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace textgeneratorbindingstests
{
using QuarnEngine::TextGenerationSettings;
using QuarnEngine::TextGenerator;

template <typename F>
std::string Raised(F&& body, std::string* message = nullptr)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (message != nullptr && thrown.exception->m_Message)
            *message = managed::Utf8Of(managed::ViewOf(thrown.exception->m_Message.Get()));
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

class TextGeneratorBindingsTest : public ::testing::Test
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
            QuarnEngine::RegisterTextGeneratorClasses();
            RegisterFontScriptingCalls();
            RegisterTextGeneratorScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        m_Font = static_cast<TextRendering::Font*>(
            Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
        m_Font->Reset();
        m_Font->SetFontSize(16);
        m_Texture = static_cast<Texture2D*>(
            Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        m_Texture->Reset();
        m_Font->SetTexture(PPtr<Texture>(m_Texture));
        TextRendering::FontImpl& impl = m_Font->Impl();
        impl.m_ConvertCase = -2;
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        impl.m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
        impl.m_FontNames.push_back(core::string("DejaVu Sans"));
        m_Font->PostLoad(kDidLoadFromDisk);

        managed::Object* wrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(m_Font));
        settings.font = managed::Ref<QuarnEngine::Font>(dynamic_cast<QuarnEngine::Font*>(wrapper));
        settings.color = QuarnEngine::Color(1.0f, 1.0f, 1.0f, 1.0f);
        settings.scaleFactor = 1.0f;
        settings.lineSpacing = 1.0f;
        settings.extents = QuarnEngine::Vector2(200.0f, 50.0f);
        settings.pivot = QuarnEngine::Vector2(0.5f, 0.5f);
        settings.anchor = 4;
        generator = TextGenerator::New();
    }
    void TearDown() override
    {
        generator = nullptr;
        settings = TextGenerationSettings();
        managed::CollectGarbage();
        DestroyObjectImmediate(m_Font, true);
        DestroyObjectImmediate(m_Texture, true);
    }
    TextRendering::Font* m_Font = nullptr;
    Texture2D* m_Texture = nullptr;
    TextGenerationSettings settings;
    managed::Ref<TextGenerator> generator;
};
} // namespace textgeneratorbindingstests

using textgeneratorbindingstests::TextGeneratorBindingsTest;

TEST_F(TextGeneratorBindingsTest, PopulateFillsTheListsThroughTheNativeOutput)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8("Hello");
    ASSERT_TRUE(generator->Populate(text.Get(), settings));
    EXPECT_EQ(generator->get_characterCount(), 6);
    EXPECT_EQ(generator->get_lineCount(), 1);
    EXPECT_EQ(generator->get_vertexCount(), 24);
    managed::List<QuarnEngine::UIVertex>* vertices = generator->get_verts();
    // Middle-centre anchor on the pivot: the glyphs straddle the origin both ways.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int32_t i = 0; i < 20; ++i)
    {
        const QuarnEngine::UIVertex v = vertices->Get(i);
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    EXPECT_LT(minX, -10.0f);
    EXPECT_GT(maxX, 10.0f);
    EXPECT_NEAR(minX + maxX, 0.0f, 3.0f);
    EXPECT_LT(minY, 0.0f);
    EXPECT_GT(maxY, 0.0f);
    const QuarnEngine::UICharInfo first = generator->get_characters()->Get(0);
    EXPECT_GT(first.advance, 5.0f);
    EXPECT_EQ(generator->get_lines()->Get(0).startCharIndex, 0);
    const QuarnEngine::Rect box = generator->GetRectExtents();
    EXPECT_FLOAT_EQ(box.m_Width, 200.0001f);
    EXPECT_FLOAT_EQ(box.m_Height, 50.0001f);
}

TEST_F(TextGeneratorBindingsTest, PopulateWithoutAFontAnswersZeroCountsButKeepsTheVertices)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8("Hi");
    ASSERT_TRUE(generator->Populate(text.Get(), settings));
    auto populate = reinterpret_cast<QuarnEngine::TextGeneratorPopulateCall>(const_cast<void*>(
        managed::ResolveInternalCall("QuarnEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp",
                                     managed::InternalCallSignatureOf<QuarnEngine::TextGeneratorPopulateCall>())));
    ASSERT_NE(populate, nullptr);
    uint32_t error = 0;
    const QuarnEngine::Color white(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_FALSE(populate(generator.Get(), text.Get(), nullptr, &white, 0, 1.0f, 1.0f, 0, false, false, 0, 0, 0, 0,
                          false, 0, 100.0f, 100.0f, 0.5f, 0.5f, false, false, &error));
    EXPECT_EQ(error, 4u);
    EXPECT_EQ(generator->get_characterCount(), 0);
    EXPECT_EQ(generator->get_lineCount(), 0);
    managed::Ref<managed::List<QuarnEngine::UIVertex>> copy = managed::New<managed::List<QuarnEngine::UIVertex>>();
    generator->GetVertices(copy.Get());
    EXPECT_EQ(copy->Count(), 12);
}

TEST_F(TextGeneratorBindingsTest, NullListAndDisposedOutputRaise)
{
    std::string message;
    EXPECT_EQ(textgeneratorbindingstests::Raised([&] { generator->GetLines(nullptr); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, "The results list cannot be null");

    generator->Dispose();
    EXPECT_EQ(generator->nativeGenerator, 0);
    // A second dispose finds nothing to free.
    auto dispose = reinterpret_cast<QuarnEngine::TextGeneratorSelfCall>(const_cast<void*>(managed::ResolveInternalCall(
        "QuarnEngine.TextGenerator::Dispose_cpp", managed::InternalCallSignatureOf<QuarnEngine::TextGeneratorSelfCall>())));
    dispose(generator.Get());
    message.clear();
    EXPECT_EQ(textgeneratorbindingstests::Raised([&] { generator->get_lineCount(); }, &message),
              "NullReferenceException");
    EXPECT_EQ(message, "GetRef");
}
