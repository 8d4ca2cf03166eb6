// The sprite internal calls driven through their registered names, as the managed wrappers and
// the Lua bindings call them, on the scripting tests' world.
#include <gtest/gtest.h>
#include <string>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/NativeEventEntryPoints.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"
#include "engine/sprites/SpriteAtlasManager.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/scripting/api/Color.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace spritebindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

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
        {
            core::string s = ScriptingStringToCoreString(thrown.exception->m_Message.Get());
            *message = std::string(s.c_str(), s.size());
        }
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

class SpriteBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterSpriteClasses();
            RegisterRendererClasses();
            RegisterSpriteRendererClass();
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterSpriteScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::Sprite>()->GetRuntimeTypeIndex(), QuarnEngine::Sprite::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::SpriteAtlas>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::SpriteAtlas::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::SpriteRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::SpriteRenderer::StaticClass());
            RegisterSpriteScriptingCalls();
            CreateSpriteAtlasManager();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        // By instance id: a test may have destroyed some of its objects itself.
        for (int32_t id : m_Objects)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(o, true);
        behaviourtest::Logged().clear();
    }
    template <typename T>
    T* Make(const Type& type)
    {
        T* o = static_cast<T*>(Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault));
        o->Reset();
        m_Objects.push_back(o->GetInstanceID());
        return o;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World m_World;
    std::vector<int32_t> m_Objects;
};

TEST_F(SpriteBindingsTest, RectBorderPackingAndTheUtilityValues)
{
    ::Sprite* sprite = Make<::Sprite>(TypeStorage::Sprite);
    sprite->SetRect(Rectf(1, 2, 30, 40));
    sprite->SetPixelsToUnits(50.0f);
    sprite->SetBorder(Vector4f(4, 6, 8, 10));
    sprite->GetRenderData().textureRect = Rectf(5, 6, 7, 8);
    MObj* w = Wrap(sprite);
    ASSERT_NE(w, nullptr);
    QuarnEngine::Rect rect{};
    Call<void (*)(MObj*, QuarnEngine::Rect*)>("QuarnEngine.Sprite::INTERNAL_get_rect")(w, &rect);
    EXPECT_EQ(rect.m_Width, 30.0f);
    EXPECT_EQ(Call<float (*)(MObj*)>("QuarnEngine.Sprite::get_pixelsPerUnit")(w), 50.0f);
    QuarnEngine::Vector4 v{};
    Call<void (*)(MObj*, QuarnEngine::Vector4*)>("QuarnEngine.Sprite::INTERNAL_get_border")(w, &v);
    EXPECT_EQ(v.w, 10.0f);
    QuarnEngine::Vector2 minSize{};
    Call<void (*)(MObj*, QuarnEngine::Vector2*)>("QuarnEngine.Sprites.DataUtility::Internal_GetMinSize")(w, &minSize);
    EXPECT_EQ(minSize.x, 12.0f);
    EXPECT_EQ(minSize.y, 16.0f);
    // No texture: null textures and the unit UV square.
    EXPECT_EQ(Call<MObj* (*)(MObj*)>("QuarnEngine.Sprite::get_texture")(w), nullptr);
    Call<void (*)(MObj*, QuarnEngine::Vector4*)>("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV")(w, &v);
    EXPECT_EQ(v.z, 1.0f);

    auto textureRect = Call<void (*)(MObj*, QuarnEngine::Rect*)>("QuarnEngine.Sprite::INTERNAL_get_textureRect");
    auto packed = Call<bool (*)(MObj*)>("QuarnEngine.Sprite::get_packed");
    for (uint32_t settings : {0u, 2u, 3u})
    {
        sprite->GetRenderData().settingsRaw = settings;
        QuarnEngine::Rect r{};
        EXPECT_EQ(Raised([&] { textureRect(w, &r); }), "");
        EXPECT_EQ(r.m_XMin, 5.0f);
        EXPECT_EQ(packed(w), (settings & 1u) != 0);
    }
    sprite->GetRenderData().settingsRaw = 1;
    QuarnEngine::Rect untouched{-1, -1, -1, -1};
    std::string message;
    EXPECT_NE(Raised([&] { textureRect(w, &untouched); }, &message), "");
    EXPECT_EQ(message, "Sprite is not rectangle-packed. TextureRect is invalid.");
    EXPECT_EQ(untouched.m_XMin, -1.0f);

    DestroyObjectImmediate(sprite, true);
    EXPECT_EQ(Raised([&] { packed(w); }), "NullReferenceException");
}

TEST_F(SpriteBindingsTest, RegisterHandsTheAtlasToTheManagerAndIgnoresDestroyedOnes)
{
    ::SpriteAtlas* atlas = Make<::SpriteAtlas>(TypeStorage::SpriteAtlas);
    atlas->SetTag("bindings");
    auto registerAtlas = Call<void (*)(MObj*)>("QuarnEngine.R2I.SpriteAtlasManager::Register");
    registerAtlas(Wrap(atlas));
    const SpriteAtlasManager::AtlasList* list = GetSpriteAtlasManager()->GetAtlases(core::string("bindings"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ((*list)[0].GetInstanceID(), atlas->GetInstanceID());
    ::SpriteAtlas* gone = Make<::SpriteAtlas>(TypeStorage::SpriteAtlas);
    gone->SetTag("gone");
    MObj* goneWrapper = Wrap(gone);
    DestroyObjectImmediate(gone, true);
    registerAtlas(goneWrapper);
    registerAtlas(nullptr);
    EXPECT_EQ(GetSpriteAtlasManager()->GetAtlases(core::string("gone")), nullptr);
}

// The sprite renderer's members as scripts reach them: values go through the component's setters
// (out-of-range enumerations read back as the first value), anything but a sprite clears the
// sprite, and a renderer without a native object raises.
TEST_F(SpriteBindingsTest, SpriteRendererMembersReachTheComponent)
{
    ::SpriteRenderer* renderer = Make<::SpriteRenderer>(TypeStorage::SpriteRenderer);
    ::Sprite* sprite = Make<::Sprite>(TypeStorage::Sprite);
    sprite->SetRect(Rectf(0, 0, 32, 16));
    sprite->SetPixelsToUnits(16.0f);
    MObj* w = Wrap(renderer);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetClass(), QuarnEngine::SpriteRenderer::StaticClass());

    // Each enumeration member: a valid value, then values past either end read back as the first.
    auto roundTrip = [&](const char* member, auto valid) {
        using E = decltype(valid);
        const std::string get = std::string("QuarnEngine.SpriteRenderer::get_") + member;
        const std::string set = std::string("QuarnEngine.SpriteRenderer::set_") + member;
        for (int32_t written : {int32_t(valid), 7, -1})
        {
            Call<void (*)(MObj*, E)>(set.c_str())(w, E(written));
            const int32_t expected = written == int32_t(valid) ? written : 0;
            EXPECT_EQ(int32_t(Call<E (*)(MObj*)>(get.c_str())(w)), expected) << member << " " << written;
        }
    };
    roundTrip("drawMode", kSpriteDrawModeTiled);
    roundTrip("tileMode", kSpriteTileModeAdaptive);
    roundTrip("maskInteraction", kSpriteMaskInteractionVisibleOutsideMask);
    EXPECT_EQ(renderer->GetMaskInteraction(), 0);

    QuarnEngine::Color color{0.25f, 0.5f, 0.75f, 0.5f};
    Call<void (*)(MObj*, const QuarnEngine::Color*)>("QuarnEngine.SpriteRenderer::INTERNAL_set_color")(w, &color);
    EXPECT_EQ(renderer->GetColor().b, 0.75f);
    QuarnEngine::Color back{};
    Call<void (*)(MObj*, QuarnEngine::Color*)>("QuarnEngine.SpriteRenderer::INTERNAL_get_color")(w, &back);
    EXPECT_EQ(back.a, 0.5f);

    Call<void (*)(MObj*, bool)>("QuarnEngine.SpriteRenderer::set_flipX")(w, true);
    EXPECT_TRUE(renderer->GetFlipX());
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.SpriteRenderer::get_flipX")(w));
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.SpriteRenderer::get_flipY")(w));
    Call<void (*)(MObj*, bool)>("QuarnEngine.SpriteRenderer::set_flipY")(w, true);
    EXPECT_TRUE(renderer->GetFlipY());

    QuarnEngine::Vector2 size{3.0f, 1.5f};
    Call<void (*)(MObj*, const QuarnEngine::Vector2*)>("QuarnEngine.SpriteRenderer::INTERNAL_set_size")(w, &size);
    QuarnEngine::Vector2 sizeBack{};
    Call<void (*)(MObj*, QuarnEngine::Vector2*)>("QuarnEngine.SpriteRenderer::INTERNAL_get_size")(w, &sizeBack);
    EXPECT_EQ(sizeBack.x, 3.0f);
    EXPECT_EQ(sizeBack.y, 1.5f);

    auto getSprite = Call<MObj* (*)(MObj*)>("QuarnEngine.SpriteRenderer::get_sprite");
    auto setSprite = Call<void (*)(MObj*, MObj*)>("QuarnEngine.SpriteRenderer::set_sprite");
    EXPECT_EQ(getSprite(w), nullptr);
    setSprite(w, Wrap(sprite));
    EXPECT_EQ(renderer->GetSpriteInstanceID(), sprite->GetInstanceID());
    EXPECT_EQ(getSprite(w), Wrap(sprite));
    setSprite(w, w); // a renderer is no sprite
    EXPECT_EQ(renderer->GetSpriteInstanceID(), 0);
    EXPECT_EQ(getSprite(w), nullptr);

    DestroyObjectImmediate(renderer, true);
    EXPECT_EQ(Raised([&] { getSprite(w); }), "NullReferenceException");
    EXPECT_EQ(Raised([&] { Call<bool (*)(MObj*)>("QuarnEngine.SpriteRenderer::get_flipX")(w); }),
              "NullReferenceException");
}
} // namespace spritebindings_tests
