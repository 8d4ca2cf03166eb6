// Property and keyword names come from scripts: every call resolves them through the name
// registries; a managed object without a live native object raises NullReferenceException.
#include "engine/graphics/shaders/bindings/ShaderBindings.h"

#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "platform/managed/Runtime.h"

namespace shaderbindings_detail
{
typedef managed::Object MObj;

template <typename T>
T& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<T>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}

template <typename T>
T* NativeOrNull(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

core::string Text(managed::String* text)
{
    return text != nullptr ? ScriptingStringToCoreString(text) : core::string();
}

int32_t PropertyID(managed::String* name)
{
    const core::string text = Text(name);
    int32_t id = -1;
    FastPropertyName::Init(id, text.c_str());
    return id;
}

MObj* ShaderFind(managed::String* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    const core::string text = Text(name);
    return mapper != nullptr ? Wrap(mapper->FindShader(text.c_str())) : nullptr;
}
bool ShaderIsSupported(MObj* self)
{
    return Self<Shader>(self).IsSupported();
}
int32_t ShaderGetMaximumLOD(MObj* self)
{
    return Self<Shader>(self).GetMaximumLOD();
}
void ShaderSetMaximumLOD(MObj* self, int32_t lod)
{
    Self<Shader>(self).SetMaximumLOD(lod);
}
int32_t GetGlobalMaximumLOD()
{
    return Shader::GetGlobalMaximumLOD();
}
void SetGlobalMaximumLOD(int32_t lod)
{
    Shader::SetGlobalMaximumLOD(lod);
}

MObj* MaterialGetShader(MObj* self)
{
    return Wrap(Self<Material>(self).GetShader());
}
void MaterialSetShader(MObj* self, MObj* shader)
{
    Self<Material>(self).SetShader(NativeOrNull<Shader>(shader));
}
int32_t MaterialGetRenderQueue(MObj* self)
{
    return Self<Material>(self).GetActualRenderQueue();
}
void MaterialSetRenderQueue(MObj* self, int32_t queue)
{
    Self<Material>(self).SetCustomRenderQueue(queue);
}
int32_t MaterialGetPassCount(MObj* self)
{
    return Self<Material>(self).GetPassCount();
}
void MaterialSetColor(MObj* self, managed::String* name, QuarnEngine::Color color)
{
    Self<Material>(self).SetColor(PropertyID(name), Vector4f(color.r, color.g, color.b, color.a));
}
QuarnEngine::Color MaterialGetColor(MObj* self, managed::String* name)
{
    const Vector4f v = Self<Material>(self).GetColor(PropertyID(name));
    QuarnEngine::Color color;
    color.r = v.x;
    color.g = v.y;
    color.b = v.z;
    color.a = v.w;
    return color;
}
void MaterialSetFloat(MObj* self, managed::String* name, float value)
{
    Self<Material>(self).SetFloat(PropertyID(name), value);
}
float MaterialGetFloat(MObj* self, managed::String* name)
{
    return Self<Material>(self).GetFloat(PropertyID(name));
}
void MaterialSetTexture(MObj* self, managed::String* name, MObj* texture)
{
    Self<Material>(self).SetTexture(PropertyID(name), NativeOrNull<Texture>(texture));
}
MObj* MaterialGetTexture(MObj* self, managed::String* name)
{
    return Wrap(Self<Material>(self).GetTexture(PropertyID(name)));
}
bool MaterialHasProperty(MObj* self, managed::String* name)
{
    return Self<Material>(self).HasProperty(PropertyID(name));
}
void MaterialEnableKeyword(MObj* self, managed::String* keyword)
{
    Self<Material>(self).EnableKeyword(Text(keyword));
}
void MaterialDisableKeyword(MObj* self, managed::String* keyword)
{
    Self<Material>(self).DisableKeyword(Text(keyword));
}
bool MaterialIsKeywordEnabled(MObj* self, managed::String* keyword)
{
    return Self<Material>(self).IsKeywordEnabled(Text(keyword));
}
} // namespace shaderbindings_detail

void RegisterShaderScriptingCalls()
{
    namespace d = shaderbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Shader::Find", &d::ShaderFind);
    RegisterTypedInternalCall("QuarnEngine.Shader::PropertyToID", &d::PropertyID);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_isSupported", &d::ShaderIsSupported);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_maximumLOD", &d::ShaderGetMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Shader::set_maximumLOD", &d::ShaderSetMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_globalMaximumLOD", &d::GetGlobalMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Shader::set_globalMaximumLOD", &d::SetGlobalMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Material::get_shader", &d::MaterialGetShader);
    RegisterTypedInternalCall("QuarnEngine.Material::set_shader", &d::MaterialSetShader);
    RegisterTypedInternalCall("QuarnEngine.Material::get_renderQueue", &d::MaterialGetRenderQueue);
    RegisterTypedInternalCall("QuarnEngine.Material::set_renderQueue", &d::MaterialSetRenderQueue);
    RegisterTypedInternalCall("QuarnEngine.Material::get_passCount", &d::MaterialGetPassCount);
    RegisterTypedInternalCall("QuarnEngine.Material::SetColorImpl", &d::MaterialSetColor);
    RegisterTypedInternalCall("QuarnEngine.Material::GetColorImpl", &d::MaterialGetColor);
    RegisterTypedInternalCall("QuarnEngine.Material::SetFloatImpl", &d::MaterialSetFloat);
    RegisterTypedInternalCall("QuarnEngine.Material::GetFloatImpl", &d::MaterialGetFloat);
    RegisterTypedInternalCall("QuarnEngine.Material::SetTextureImpl", &d::MaterialSetTexture);
    RegisterTypedInternalCall("QuarnEngine.Material::GetTextureImpl", &d::MaterialGetTexture);
    RegisterTypedInternalCall("QuarnEngine.Material::HasProperty", &d::MaterialHasProperty);
    RegisterTypedInternalCall("QuarnEngine.Material::EnableKeyword", &d::MaterialEnableKeyword);
    RegisterTypedInternalCall("QuarnEngine.Material::DisableKeyword", &d::MaterialDisableKeyword);
    RegisterTypedInternalCall("QuarnEngine.Material::IsKeywordEnabled", &d::MaterialIsKeywordEnabled);
}
