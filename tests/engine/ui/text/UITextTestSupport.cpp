#include "tests/engine/ui/text/UITextTestSupport.h"

#include <unistd.h>
#include <fstream>
#include <iterator>
#include <vector>
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/bindings/FontBindings.h"
#include "engine/text/bindings/TextGeneratorBindings.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/text/UIText.h"
#include "engine/scripting/api/Input.h"
#include "platform/managed/ClassBuilder.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace uitexttest
{
void RegisterUITextNativeClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterTextureClasses();
    TextRendering::RegisterFontClass();
}

void EnsureTextScripting()
{
    static bool done = [] {
        // Cloning (the drop-down's list) copies objects through their transfers.
        InstallObjectModelTransfers();
        InstallTransformTransfers();
        SetScriptingClassForRuntimeType(TypeOf<TextRendering::Font>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Font::StaticClass());
        QuarnEngine::RegisterTextGeneratorClasses();
        RegisterFontScriptingCalls();
        RegisterTextGeneratorScriptingCalls();
        CreateManagedScriptForClass(UICore::Text::StaticClass());
        return true;
    }();
    (void)done;
}

TextRendering::Font* MakeFont(bool dynamic, int fontSize)
{
    TextRendering::Font* font =
        static_cast<TextRendering::Font*>(Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    font->Reset();
    font->SetName("Test Sans");
    font->SetFontSize(fontSize);
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    font->SetTexture(PPtr<Texture>(texture));
    TextRendering::FontImpl& impl = font->Impl();
    if (dynamic)
    {
        impl.m_ConvertCase = -2;
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        impl.m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
        impl.m_FontNames.push_back(core::string("DejaVu Sans"));
    }
    font->PostLoad(kDidLoadFromDisk);
    return font;
}

QuarnEngine::Font* Managed(TextRendering::Font* font)
{
    return dynamic_cast<QuarnEngine::Font*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(font)));
}

void DestroyFont(TextRendering::Font* font)
{
    if (font == nullptr)
        return;
    Object* texture = font->GetTextureReference().Dereference();
    DestroyObjectImmediate(font, true);
    if (texture != nullptr)
        DestroyObjectImmediate(texture, true);
}

ScriptedKeyboard& Board()
{
    static ScriptedKeyboard board;
    return board;
}

namespace keyboard_detail
{
void Construct(managed::Object* self, QuarnEngine::TouchScreenKeyboard_InternalConstructorHelperArguments* args,
               managed::String* text, managed::String*)
{
    dynamic_cast<QuarnEngine::TouchScreenKeyboard*>(self)->m_Ptr = 1;
    ScriptedKeyboard& b = Board();
    b.text = text != nullptr ? std::u16string(managed::ViewOf(text)) : std::u16string();
    b.type = args->keyboardType;
    b.autocorrect = args->autocorrection != 0;
    b.multiline = args->multiline != 0;
    b.secure = args->secure != 0;
    b.active = true;
    b.done = b.canceled = false;
    ++b.opened;
}
void DestroyBoard(managed::Object* self)
{
    dynamic_cast<QuarnEngine::TouchScreenKeyboard*>(self)->m_Ptr = 0;
}
managed::String* GetText(managed::Object*)
{
    return managed::KeepLocal(managed::String::NewUTF16(Board().text.data(), int32_t(Board().text.size())));
}
void SetText(managed::Object*, managed::String* text)
{
    Board().text = text != nullptr ? std::u16string(managed::ViewOf(text)) : std::u16string();
}
bool GetActive(managed::Object*)
{
    return Board().active;
}
void SetActive(managed::Object*, bool value)
{
    Board().active = value;
}
bool GetDone(managed::Object*)
{
    return Board().done;
}
bool GetCanceled(managed::Object*)
{
    return Board().canceled;
}
bool CanGetSelection(managed::Object*)
{
    return false;
}
void Selection(managed::Object*, int32_t* start, int32_t* length)
{
    *start = 0;
    *length = 0;
}
void SetHide(bool value)
{
    Board().hideInput = value;
}

} // namespace keyboard_detail

void RegisterScriptedKeyboard()
{
    static bool done = [] {
        using managed::RegisterTypedInternalCall;
        using namespace keyboard_detail;
        if (managed::FindInternalCall("QuarnEngine.TouchScreenKeyboard::get_text") != nullptr)
            return false;
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper", &Construct);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::Destroy", &DestroyBoard);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_text", &GetText);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::set_text", &SetText);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_active", &GetActive);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::set_active", &SetActive);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_done", &GetDone);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_wasCanceled", &GetCanceled);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_canGetSelection", &CanGetSelection);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::GetSelectionInternal", &Selection);
        RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::set_hideInput", &SetHide);
        return true;
    }();
    (void)done;
}


namespace growth_detail
{
int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}
} // namespace growth_detail

FrameGrowth MeasureFrames(int warmUp, int frames, const std::function<void(int)>& frame)
{
    const PlayerLoopSlotGuard saved = GetPlayerLoopSlotGuard();
    InstallPlayerLoopSlotGuard();
    int n = 0;
    for (; n < warmUp; ++n)
        frame(n);
    FrameGrowth growth;
    growth.heapBytes = -managed::GetHeapUsedBytes();
    growth.residentBytes = -growth_detail::ResidentBytes();
    growth.locals = -int64_t(managed::GetLocalObjectCount());
    for (; n < warmUp + frames; ++n)
        frame(n);
    growth.heapBytes += managed::GetHeapUsedBytes();
    growth.residentBytes += growth_detail::ResidentBytes();
    growth.locals += int64_t(managed::GetLocalObjectCount());
#if defined(__SANITIZE_ADDRESS__)
    growth.residentKnown = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    growth.residentKnown = false;
#endif
#endif
    SetPlayerLoopSlotGuard(saved);
    return growth;
}

void RegisterFrameScript()
{
    static bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("UITextTests.dll");
        managed::ClassBuilder<FrameScript>(image, "UITests", "FrameScript")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("Update", &FrameScript::Update)
            .Method("LateUpdate", &FrameScript::LateUpdate)
            .Method("FixedUpdate", &FrameScript::FixedUpdate);
        CreateManagedScriptForClass(FrameScript::StaticClass());
        return true;
    }();
    (void)registered;
}
} // namespace uitexttest
