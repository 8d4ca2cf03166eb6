#pragma once
// The managed members of QuarnEngine.Shader, QuarnEngine.Material and
// QuarnEngine.ShaderVariantCollection that the Lua lists call: property names turned into ids
// ("QuarnEngine.Shader::PropertyToID") in front of the shader module's id-based internal calls,
// values passed by reference where those calls take them, and the constructors. The calls are
// resolved by name, so this layer does not link the graphics module.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class String;
}

namespace QuarnEngine
{
class Material;
class Shader;
class ShaderVariantCollection;

struct ShaderMembers
{
    static int32_t PropertyToID(managed::String* name);
    // Global values: named or by id.
    static void SetGlobalFloat(int32_t id, float value);
    static void SetGlobalFloat(managed::String* name, float value);
    static float GetGlobalFloat(int32_t id);
    static float GetGlobalFloat(managed::String* name);
    static void SetGlobalVector(int32_t id, Vector4 value);
    static void SetGlobalVector(managed::String* name, Vector4 value);
    static Vector4 GetGlobalVector(int32_t id);
    static Vector4 GetGlobalVector(managed::String* name);
    static void SetGlobalColor(int32_t id, Color value);
    static void SetGlobalColor(managed::String* name, Color value);
    static Color GetGlobalColor(int32_t id);
    static Color GetGlobalColor(managed::String* name);
};

struct MaterialMembers
{
    // "new Material(shader)" / "new Material(source)": a null argument raises
    // NullReferenceException and nothing is made.
    static managed::Ref<Material> ConstructWithShader(managed::Object* shader);
    static managed::Ref<Material> ConstructWithMaterial(managed::Object* source);
    static void SetFloat(managed::Object* self, int32_t id, float value);
    static void SetFloat(managed::Object* self, managed::String* name, float value);
    static float GetFloat(managed::Object* self, int32_t id);
    static float GetFloat(managed::Object* self, managed::String* name);
    static void SetColor(managed::Object* self, int32_t id, Color value);
    static void SetColor(managed::Object* self, managed::String* name, Color value);
    static Color GetColor(managed::Object* self, int32_t id);
    static Color GetColor(managed::Object* self, managed::String* name);
    static void SetVector(managed::Object* self, int32_t id, Vector4 value);
    static void SetVector(managed::Object* self, managed::String* name, Vector4 value);
    static Vector4 GetVector(managed::Object* self, int32_t id);
    static Vector4 GetVector(managed::Object* self, managed::String* name);
    static void SetTexture(managed::Object* self, managed::String* name, managed::Object* texture);
    static managed::Object* GetTexture(managed::Object* self, managed::String* name);
    static bool HasProperty(managed::Object* self, managed::String* name);
    static void SetFloatArray(managed::Object* self, managed::String* name, managed::Array* values);
    static managed::Ref<managed::Array> GetFloatArray(managed::Object* self, managed::String* name);
    // The vector and colour arrays by name (colours are stored as vectors).
    static void SetVectorArray(managed::Object* self, managed::String* name, managed::Array* values);
    static void SetColorArray(managed::Object* self, managed::String* name, managed::Array* values);
    static managed::Ref<managed::Array> GetVectorArray(managed::Object* self, managed::String* name);
    static managed::Ref<managed::Array> GetColorArray(managed::Object* self, managed::String* name);
    // Matrices and matrix arrays, by id or by name (Matrix4x4[] arrays).
    static void SetMatrix(managed::Object* self, int32_t id, const Matrix4x4& value);
    static void SetMatrix(managed::Object* self, managed::String* name, const Matrix4x4& value);
    static Matrix4x4 GetMatrix(managed::Object* self, int32_t id);
    static Matrix4x4 GetMatrix(managed::Object* self, managed::String* name);
    static void SetMatrixArray(managed::Object* self, managed::String* name, managed::Array* values);
    static managed::Ref<managed::Array> GetMatrixArray(managed::Object* self, managed::String* name);
};

struct ShaderVariantCollectionMembers
{
    static managed::Ref<ShaderVariantCollection> Construct();
};
} // namespace QuarnEngine
