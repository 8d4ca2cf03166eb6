#include "engine/text/bindings/FontBindings.h"

#include "engine/graphics/shaders/Material.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/fonts/Font.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace fontbindings_detail
{
typedef managed::Object MObj;

TextRendering::Font& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::Font))
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<TextRendering::Font*>(native);
}

MObj* GetMaterial(MObj* self)
{
    Material* material = Self(self).GetMaterial().Dereference();
    return material != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(material)) : nullptr;
}

bool HasCharacter(MObj* self, char16_t c)
{
    return Self(self).Impl().HasCharacter(uint32_t(c));
}

managed::Array* GetFontNames(MObj* self)
{
    const std::vector<core::string>& names = Self(self).Impl().m_FontNames;
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().string, uint64_t(names.size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < names.size(); ++i)
    {
        managed::Ref<managed::String> name = managed::String::NewUTF8(names[i].c_str(), names[i].size());
        array->SetRef(int64_t(i), name.Get());
    }
    return managed::KeepLocal(array);
}

void RequestCharactersInTexture(MObj* self, managed::String* text, int32_t size, QuarnEngine::FontStyle style)
{
    TextRendering::Font& font = Self(self);
    // Through UTF-8 and back: unpaired surrogates become replacement characters.
    std::string utf8 = text != nullptr ? managed::Utf8Of(managed::ViewOf(text)) : std::string();
    managed::Ref<managed::String> units = managed::String::NewUTF8(utf8.c_str(), utf8.size());
    std::u16string_view view = units ? managed::ViewOf(units.Get()) : std::u16string_view();
    font.Impl().RequestCharactersInTexture(reinterpret_cast<const uint16_t*>(view.data()), int32_t(view.size()), size,
                                           uint32_t(style), nullptr, 1.0f);
}

bool GetCharacterInfo(MObj* self, char16_t c, QuarnEngine::CharacterInfo* info, int32_t size,
                      QuarnEngine::FontStyle fontStyle)
{
    TextRendering::FontImpl& impl = Self(self).Impl();
    const int32_t style = int32_t(fontStyle);
    if (!impl.HasCharacterInfo(uint32_t(c), size, uint32_t(style), 1.0f))
        return false;
    if (info == nullptr)
        return true;
    info->index = int32_t(c);
    info->size = size;
    info->style = style;
    Rectf vert, uv;
    bool flipped = false;
    impl.GetCharacterInfo(uint32_t(c), size, uint32_t(style), 1.0f, vert, uv, flipped);
    info->vert = QuarnEngine::Rect(vert.x, vert.y, vert.width, vert.height);
    info->uv = QuarnEngine::Rect(uv.x, uv.y, uv.width, uv.height);
    info->flipped = flipped;
    info->advance = impl.GetCharacterAdvance(uint32_t(c), size, uint32_t(style), 1.0f);
    return true;
}

bool GetDynamic(MObj* self)
{
    return Self(self).Impl().IsDynamic();
}

int32_t GetFontSize(MObj* self)
{
    return Self(self).GetFontSize();
}
} // namespace fontbindings_detail

void RegisterFontScriptingCalls()
{
    namespace d = fontbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Font::get_material", &d::GetMaterial);
    RegisterTypedInternalCall("QuarnEngine.Font::HasCharacter", &d::HasCharacter);
    RegisterTypedInternalCall("QuarnEngine.Font::get_fontNames", &d::GetFontNames);
    RegisterTypedInternalCall("QuarnEngine.Font::RequestCharactersInTexture", &d::RequestCharactersInTexture);
    RegisterTypedInternalCall("QuarnEngine.Font::GetCharacterInfo", &d::GetCharacterInfo);
    RegisterTypedInternalCall("QuarnEngine.Font::get_dynamic", &d::GetDynamic);
    RegisterTypedInternalCall("QuarnEngine.Font::get_fontSize", &d::GetFontSize);
}
