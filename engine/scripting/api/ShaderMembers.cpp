#include "engine/scripting/api/ShaderMembers.h"

#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
int32_t ShaderMembers::PropertyToID(managed::String* name)
{
    static managed::InternalCall<int32_t (*)(managed::String*)> call("QuarnEngine.Shader::PropertyToID");
    return call(name);
}

void ShaderMembers::SetGlobalFloat(int32_t id, float value)
{
    static managed::InternalCall<void (*)(int32_t, float)> call("QuarnEngine.Shader::SetGlobalFloatImpl");
    call(id, value);
}
void ShaderMembers::SetGlobalFloat(managed::String* name, float value)
{
    SetGlobalFloat(PropertyToID(name), value);
}
float ShaderMembers::GetGlobalFloat(int32_t id)
{
    static managed::InternalCall<float (*)(int32_t)> call("QuarnEngine.Shader::GetGlobalFloatImpl");
    return call(id);
}
float ShaderMembers::GetGlobalFloat(managed::String* name)
{
    return GetGlobalFloat(PropertyToID(name));
}
void ShaderMembers::SetGlobalVector(int32_t id, Vector4 value)
{
    static managed::InternalCall<void (*)(int32_t, const Vector4*)> call(
        "QuarnEngine.Shader::INTERNAL_CALL_SetGlobalVectorImpl");
    call(id, &value);
}
void ShaderMembers::SetGlobalVector(managed::String* name, Vector4 value)
{
    SetGlobalVector(PropertyToID(name), value);
}
Vector4 ShaderMembers::GetGlobalVector(int32_t id)
{
    static managed::InternalCall<void (*)(int32_t, Vector4*)> call("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalVectorImpl");
    Vector4 value{};
    call(id, &value);
    return value;
}
Vector4 ShaderMembers::GetGlobalVector(managed::String* name)
{
    return GetGlobalVector(PropertyToID(name));
}
void ShaderMembers::SetGlobalColor(int32_t id, Color value)
{
    static managed::InternalCall<void (*)(int32_t, const Color*)> call("QuarnEngine.Shader::INTERNAL_CALL_SetGlobalColorImpl");
    call(id, &value);
}
void ShaderMembers::SetGlobalColor(managed::String* name, Color value)
{
    SetGlobalColor(PropertyToID(name), value);
}
Color ShaderMembers::GetGlobalColor(int32_t id)
{
    static managed::InternalCall<void (*)(int32_t, Color*)> call("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalColorImpl");
    Color value{};
    call(id, &value);
    return value;
}
Color ShaderMembers::GetGlobalColor(managed::String* name)
{
    return GetGlobalColor(PropertyToID(name));
}

managed::Ref<Material> MaterialMembers::ConstructWithShader(managed::Object* shader)
{
    managed::Ref<Material> material = managed::New<Material>();
    if (!material)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.Material::Internal_CreateWithShader");
    call(material.Get(), shader);
    return material;
}
managed::Ref<Material> MaterialMembers::ConstructWithMaterial(managed::Object* source)
{
    managed::Ref<Material> material = managed::New<Material>();
    if (!material)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.Material::Internal_CreateWithMaterial");
    call(material.Get(), source);
    return material;
}
void MaterialMembers::SetFloat(managed::Object* self, int32_t id, float value)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, float)> call("QuarnEngine.Material::SetFloatImpl");
    call(self, id, value);
}
void MaterialMembers::SetFloat(managed::Object* self, managed::String* name, float value)
{
    SetFloat(self, ShaderMembers::PropertyToID(name), value);
}
float MaterialMembers::GetFloat(managed::Object* self, int32_t id)
{
    static managed::InternalCall<float (*)(managed::Object*, int32_t)> call("QuarnEngine.Material::GetFloatImpl");
    return call(self, id);
}
float MaterialMembers::GetFloat(managed::Object* self, managed::String* name)
{
    return GetFloat(self, ShaderMembers::PropertyToID(name));
}
void MaterialMembers::SetColor(managed::Object* self, int32_t id, Color value)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, const Color*)> call(
        "QuarnEngine.Material::INTERNAL_CALL_SetColorImpl");
    call(self, id, &value);
}
void MaterialMembers::SetColor(managed::Object* self, managed::String* name, Color value)
{
    SetColor(self, ShaderMembers::PropertyToID(name), value);
}
Color MaterialMembers::GetColor(managed::Object* self, int32_t id)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, Color*)> call(
        "QuarnEngine.Material::INTERNAL_CALL_GetColorImpl");
    Color value{};
    call(self, id, &value);
    return value;
}
Color MaterialMembers::GetColor(managed::Object* self, managed::String* name)
{
    return GetColor(self, ShaderMembers::PropertyToID(name));
}
void MaterialMembers::SetVector(managed::Object* self, int32_t id, Vector4 value)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, const Vector4*)> call(
        "QuarnEngine.Material::INTERNAL_CALL_SetVectorImpl");
    call(self, id, &value);
}
void MaterialMembers::SetVector(managed::Object* self, managed::String* name, Vector4 value)
{
    SetVector(self, ShaderMembers::PropertyToID(name), value);
}
Vector4 MaterialMembers::GetVector(managed::Object* self, int32_t id)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, Vector4*)> call(
        "QuarnEngine.Material::INTERNAL_CALL_GetVectorImpl");
    Vector4 value{};
    call(self, id, &value);
    return value;
}
Vector4 MaterialMembers::GetVector(managed::Object* self, managed::String* name)
{
    return GetVector(self, ShaderMembers::PropertyToID(name));
}
void MaterialMembers::SetTexture(managed::Object* self, managed::String* name, managed::Object* texture)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Object*)> call(
        "QuarnEngine.Material::SetTextureImpl");
    call(self, ShaderMembers::PropertyToID(name), texture);
}
managed::Object* MaterialMembers::GetTexture(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Material::GetTextureImpl");
    return call(self, ShaderMembers::PropertyToID(name));
}
bool MaterialMembers::HasProperty(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<bool (*)(managed::Object*, int32_t)> call("QuarnEngine.Material::HasProperty");
    return call(self, ShaderMembers::PropertyToID(name));
}
void MaterialMembers::SetFloatArray(managed::Object* self, managed::String* name, managed::Array* values)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Array*)> call(
        "QuarnEngine.Material::SetFloatArrayImpl");
    call(self, ShaderMembers::PropertyToID(name), values);
}
managed::Ref<managed::Array> MaterialMembers::GetFloatArray(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Material::GetFloatArrayImpl");
    return managed::Ref<managed::Array>(call(self, ShaderMembers::PropertyToID(name)));
}

void MaterialMembers::SetVectorArray(managed::Object* self, managed::String* name, managed::Array* values)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Array*)> call(
        "QuarnEngine.Material::SetVectorArrayImpl");
    call(self, ShaderMembers::PropertyToID(name), values);
}
void MaterialMembers::SetColorArray(managed::Object* self, managed::String* name, managed::Array* values)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Array*)> call(
        "QuarnEngine.Material::SetColorArrayImpl");
    call(self, ShaderMembers::PropertyToID(name), values);
}
managed::Ref<managed::Array> MaterialMembers::GetVectorArray(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Material::GetVectorArrayImpl");
    return managed::Ref<managed::Array>(call(self, ShaderMembers::PropertyToID(name)));
}
managed::Ref<managed::Array> MaterialMembers::GetColorArray(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Material::GetColorArrayImpl");
    return managed::Ref<managed::Array>(call(self, ShaderMembers::PropertyToID(name)));
}
void MaterialMembers::SetMatrix(managed::Object* self, int32_t id, const Matrix4x4& value)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, const Matrix4x4*)> call(
        "QuarnEngine.Material::INTERNAL_CALL_SetMatrixImpl");
    call(self, id, &value);
}
void MaterialMembers::SetMatrix(managed::Object* self, managed::String* name, const Matrix4x4& value)
{
    SetMatrix(self, ShaderMembers::PropertyToID(name), value);
}
Matrix4x4 MaterialMembers::GetMatrix(managed::Object* self, int32_t id)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, Matrix4x4*)> call(
        "QuarnEngine.Material::INTERNAL_CALL_GetMatrixImpl");
    Matrix4x4 value{};
    call(self, id, &value);
    return value;
}
Matrix4x4 MaterialMembers::GetMatrix(managed::Object* self, managed::String* name)
{
    return GetMatrix(self, ShaderMembers::PropertyToID(name));
}
void MaterialMembers::SetMatrixArray(managed::Object* self, managed::String* name, managed::Array* values)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Array*)> call(
        "QuarnEngine.Material::SetMatrixArrayImpl");
    call(self, ShaderMembers::PropertyToID(name), values);
}
managed::Ref<managed::Array> MaterialMembers::GetMatrixArray(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Material::GetMatrixArrayImpl");
    return managed::Ref<managed::Array>(call(self, ShaderMembers::PropertyToID(name)));
}

managed::Ref<ShaderVariantCollection> ShaderVariantCollectionMembers::Construct()
{
    managed::Ref<ShaderVariantCollection> collection = managed::New<ShaderVariantCollection>();
    if (!collection)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.ShaderVariantCollection::Internal_Create");
    call(collection.Get());
    return collection;
}
} // namespace QuarnEngine
