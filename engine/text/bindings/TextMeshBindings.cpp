// QuarnEngine.TextMesh: the scripting class and its internal calls. Setters regenerate the mesh
// only when the value changes; a managed object without a live native TextMesh raises
// NullReferenceException.
#include <cmath>
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Component.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/text/layout/TextGenerationOutput.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class TextMesh : public Component
{
    MANAGED_OBJECT(TextMesh)
};
} // namespace QuarnEngine

namespace textmeshbindings_detail
{
typedef managed::Object MObj;
using TextRenderingPrivate::TextMesh;

TextMesh& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::TextMesh))
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<TextMesh*>(native);
}

managed::String* GetText(MObj* self)
{
    const core::string& text = Self(self).GetText();
    return managed::KeepLocal(managed::String::NewUTF8(text.c_str(), text.size()));
}
void SetText(MObj* self, managed::String* value)
{
    TextMesh& mesh = Self(self);
    const std::string utf8 = value != nullptr ? managed::Utf8Of(managed::ViewOf(value)) : std::string();
    mesh.SetText(core::string(utf8.c_str(), utf8.size(), kMemString));
}
MObj* GetFont(MObj* self)
{
    TextRendering::Font* font = Self(self).GetFont();
    return font != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(font)) : nullptr;
}
void SetFont(MObj* self, MObj* font)
{
    TextMesh& mesh = Self(self);
    Object* native = font != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(font)) : nullptr;
    mesh.SetFontID(native != nullptr && native->IsDerivedFrom(&TypeStorage::Font) ? native->GetInstanceID() : 0);
}
int32_t GetFontSize(MObj* self) { return Self(self).GetFontSize(); }
void SetFontSize(MObj* self, int32_t v) { Self(self).SetFontSize(v); }
int32_t GetFontStyle(MObj* self) { return Self(self).GetFontStyle(); }
void SetFontStyle(MObj* self, int32_t v) { Self(self).SetFontStyle(v); }
float GetOffsetZ(MObj* self) { return Self(self).GetOffsetZ(); }
void SetOffsetZ(MObj* self, float v) { Self(self).SetOffsetZ(v); }
int32_t GetAlignment(MObj* self) { return Self(self).GetAlignment(); }
void SetAlignment(MObj* self, int32_t v) { Self(self).SetAlignment(v); }
int32_t GetAnchor(MObj* self) { return Self(self).GetAnchor(); }
void SetAnchor(MObj* self, int32_t v) { Self(self).SetAnchor(v); }
float GetCharacterSize(MObj* self) { return Self(self).GetCharacterSize(); }
void SetCharacterSize(MObj* self, float v) { Self(self).SetCharacterSize(v); }
float GetLineSpacing(MObj* self) { return Self(self).GetLineSpacing(); }
void SetLineSpacing(MObj* self, float v) { Self(self).SetLineSpacing(v); }
float GetTabSize(MObj* self) { return Self(self).GetTabSize(); }
void SetTabSize(MObj* self, float v) { Self(self).SetTabSize(v); }
bool GetRichText(MObj* self) { return Self(self).GetRichText(); }
void SetRichText(MObj* self, bool v) { Self(self).SetRichText(v); }
void GetColor(MObj* self, QuarnEngine::Color* out)
{
    const ColorRGBA32 c = Self(self).GetColor();
    if (out != nullptr)
        *out = QuarnEngine::Color(float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f);
}
void SetColor(MObj* self, const QuarnEngine::Color* value)
{
    TextMesh& mesh = Self(self);
    if (value != nullptr)
        mesh.SetColor(TextRendering::ColorToRGBA32(value->r, value->g, value->b, value->a));
}

void RegisterClasses(managed::Image& image)
{
    managed::ClassBuilder<QuarnEngine::TextMesh>(image, "QuarnEngine", "TextMesh")
        .Parent(QuarnEngine::RegisterComponentClass());
}
} // namespace textmeshbindings_detail

namespace TextRendering
{
void RegisterTextMeshScriptingCalls()
{
    namespace d = textmeshbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_text", &d::GetText);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_text", &d::SetText);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_font", &d::GetFont);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_font", &d::SetFont);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_fontSize", &d::GetFontSize);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_fontSize", &d::SetFontSize);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_fontStyle", &d::GetFontStyle);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_fontStyle", &d::SetFontStyle);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_offsetZ", &d::GetOffsetZ);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_offsetZ", &d::SetOffsetZ);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_alignment", &d::GetAlignment);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_alignment", &d::SetAlignment);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_anchor", &d::GetAnchor);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_anchor", &d::SetAnchor);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_characterSize", &d::GetCharacterSize);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_characterSize", &d::SetCharacterSize);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_lineSpacing", &d::GetLineSpacing);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_lineSpacing", &d::SetLineSpacing);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_tabSize", &d::GetTabSize);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_tabSize", &d::SetTabSize);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::get_richText", &d::GetRichText);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::set_richText", &d::SetRichText);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::INTERNAL_get_color", &d::GetColor);
    RegisterTypedInternalCall("QuarnEngine.TextMesh::INTERNAL_set_color", &d::SetColor);
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", &d::RegisterClasses);
    }
}
} // namespace TextRendering
