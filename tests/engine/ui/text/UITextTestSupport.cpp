#include "tests/engine/ui/text/UITextTestSupport.h"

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
} // namespace uitexttest
