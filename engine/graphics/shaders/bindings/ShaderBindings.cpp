// Property ids, pass indices, keyword strings and arrays come from scripts: ids index nothing
// directly (built-in ids are range-checked against the device's block), arrays are read within
// their managed length and their element size is checked, and a managed object without a live
// native object raises NullReferenceException.
#include "engine/graphics/shaders/bindings/ShaderBindings.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingListFill.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ComputeBuffer.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace shaderbindings_detail
{
typedef managed::Object MObj;

ComputeBufferHandleFunc g_ComputeBufferHandle = nullptr;

template <typename T>
T& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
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

int32_t BufferHandle(MObj* buffer)
{
    QuarnEngine::ComputeBuffer* managedBuffer = dynamic_cast<QuarnEngine::ComputeBuffer*>(buffer);
    if (managedBuffer == nullptr || managedBuffer->m_Ptr == nullptr || g_ComputeBufferHandle == nullptr)
        return 0;
    return g_ComputeBufferHandle(managedBuffer->m_Ptr);
}

Vector4f ToVector(const float* v)
{
    return Vector4f(v[0], v[1], v[2], v[3]);
}

// Element data of a script array of `elementSize`-byte elements (count 0 for null); another
// element type raises ArgumentException rather than being read as this one.
const void* ArrayData(managed::Array* array, int32_t elementSize, int32_t& count)
{
    count = 0;
    if (array == nullptr)
        return nullptr;
    if (array->GetElementSize() != elementSize)
        RaiseArgumentException("The array's element type does not match the property.");
    const uint64_t length = array->GetLength();
    count = length > uint64_t(kShaderPropMaxArraySize) ? int32_t(kShaderPropMaxArraySize) : int32_t(length);
    return array->GetData();
}

managed::Array* NewArray(managed::Class* element, uint32_t length)
{
    managed::Ref<managed::Array> array = managed::Array::New(element, length);
    if (!array)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    return static_cast<managed::Array*>(managed::KeepLocal(array.Get()));
}

int32_t ElementSize(ShaderPropertyKind kind)
{
    return kind == kShaderPropFloat ? 4 : kind == kShaderPropVector ? 16 : 64;
}

// The value bytes and element count of a numeric property, or null when absent or empty.
const float* PropertyValues(const ShaderPropertySheet* sheet, int32_t id, ShaderPropertyKind kind, int32_t& count)
{
    count = 0;
    if (sheet == nullptr)
        return nullptr;
    const int32_t index = sheet->FindPropertyIndex(id, kind);
    if (index < 0)
        return nullptr;
    const int32_t size = sheet->GetArraySize(index);
    const size_t offset = sheet->GetDescriptor(index) & kShaderPropOffsetMask;
    if (size <= 0 || offset + size_t(size) * size_t(ElementSize(kind)) > sheet->GetValueByteSize())
        return nullptr;
    count = size;
    return sheet->GetFloatAt(int32_t(offset));
}

managed::Array* ReadArray(const ShaderPropertySheet* sheet, int32_t id, ShaderPropertyKind kind, managed::Class* element)
{
    int32_t count = 0;
    const float* values = PropertyValues(sheet, id, kind, count);
    if (values == nullptr)
        return nullptr;
    managed::Array* array = NewArray(element, uint32_t(count));
    std::memcpy(array->GetData(), values, size_t(count) * size_t(ElementSize(kind)));
    return array;
}

// `list` must be a core-library List whose elements have the kind's size (another object is left
// alone); an absent property empties it.
void ReadList(const ShaderPropertySheet* sheet, int32_t id, ShaderPropertyKind kind, MObj* list)
{
    int32_t count = 0;
    const float* values = PropertyValues(sheet, id, kind, count);
    void* items = ScriptingListPrepareFill(list, ElementSize(kind), count);
    if (items != nullptr && count > 0)
        std::memcpy(items, values, size_t(count) * size_t(ElementSize(kind)));
}

managed::Array* ExtractArrayFromList(MObj* list)
{
    return ScriptingListGetItems(list);
}

// --- the global state ------------------------------------------------------------------------

ShaderPropertySheet* GlobalSheet()
{
    return GlobalShaderState::GetProperties();
}

ShaderKeywordSet* GlobalKeywords()
{
    return GlobalShaderState::GetKeywords();
}

// Built-in vector (top bits 01) and matrix (top bits 10) slots of the device's block; -1 when
// the id is not of that kind or names no slot.
int32_t BuiltinVectorSlot(int32_t id)
{
    const uint32_t bits = uint32_t(id);
    if ((bits >> 30) != 1u)
        return -1;
    const uint32_t slot = bits & 0x3FFFFFFFu;
    return slot < uint32_t(kBuiltinVectorParamCount) ? int32_t(slot) : -1;
}
int32_t BuiltinMatrixSlot(int32_t id)
{
    const uint32_t bits = uint32_t(id);
    if ((bits >> 30) != 2u)
        return -1;
    const uint32_t slot = bits & 0x3FFFFFFFu;
    return slot < uint32_t(kBuiltinMatrixParamCount) ? int32_t(slot) : -1;
}
bool IsBuiltinVectorId(int32_t id)
{
    return (uint32_t(id) >> 30) == 1u;
}
bool IsBuiltinMatrixId(int32_t id)
{
    return (uint32_t(id) >> 30) == 2u;
}

void SetGlobalVector(int32_t id, const float* value)
{
    if (IsBuiltinVectorId(id))
    {
        const int32_t slot = BuiltinVectorSlot(id);
        GfxDevice* device = CurrentShaderDevice();
        if (slot < 0 || device == nullptr)
            return;
        GfxDeviceState& state = device->GetStateForWrite();
        std::memcpy(state.builtinVectors[slot], value, sizeof(float) * 4);
        state.builtinParamsDirty = true;
        return;
    }
    if (ShaderPropertySheet* sheet = GlobalSheet())
        sheet->SetVector(id, value, 0);
}

void GetGlobalVector(int32_t id, float* out)
{
    std::memset(out, 0, sizeof(float) * 4);
    if (IsBuiltinVectorId(id))
    {
        const int32_t slot = BuiltinVectorSlot(id);
        GfxDevice* device = CurrentShaderDevice();
        if (slot >= 0 && device != nullptr)
            std::memcpy(out, device->GetState().builtinVectors[slot], sizeof(float) * 4);
        return;
    }
    int32_t count = 0;
    if (const float* v = PropertyValues(GlobalSheet(), id, kShaderPropVector, count))
        std::memcpy(out, v, sizeof(float) * 4);
}

void ShaderSetGlobalFloat(int32_t id, float value)
{
    if (ShaderPropertySheet* sheet = GlobalSheet())
        sheet->SetFloat(id, value, 0);
}
void ShaderSetGlobalInt(int32_t id, int32_t value)
{
    ShaderSetGlobalFloat(id, float(value));
}
float ShaderGetGlobalFloat(int32_t id)
{
    int32_t count = 0;
    const float* v = PropertyValues(GlobalSheet(), id, kShaderPropFloat, count);
    return v != nullptr ? v[0] : 0.0f;
}
int32_t ShaderGetGlobalInt(int32_t id)
{
    return SaturateFloatToInt(ShaderGetGlobalFloat(id));
}
void ShaderSetGlobalVector(int32_t id, const QuarnEngine::Vector4* value)
{
    SetGlobalVector(id, &value->x);
}
void ShaderSetGlobalColor(int32_t id, const QuarnEngine::Color* value)
{
    SetGlobalVector(id, &value->r);
}
void ShaderGetGlobalVector(int32_t id, QuarnEngine::Vector4* out)
{
    GetGlobalVector(id, &out->x);
}
void ShaderGetGlobalColor(int32_t id, QuarnEngine::Color* out)
{
    GetGlobalVector(id, &out->r);
}
void ShaderSetGlobalMatrix(int32_t id, const QuarnEngine::Matrix4x4* value)
{
    const float* m = &value->m00;
    if (IsBuiltinMatrixId(id))
    {
        const int32_t slot = BuiltinMatrixSlot(id);
        GfxDevice* device = CurrentShaderDevice();
        if (slot < 0 || device == nullptr)
            return;
        GfxDeviceState& state = device->GetStateForWrite();
        std::memcpy(state.builtinMatrices[slot].m_Data, m, sizeof(float) * 16);
        state.builtinParamsDirty = true;
        return;
    }
    if (ShaderPropertySheet* sheet = GlobalSheet())
        sheet->SetMatrix(id, m, 0);
}
void ShaderGetGlobalMatrix(int32_t id, QuarnEngine::Matrix4x4* out)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    float* m = &out->m00;
    std::memcpy(m, identity.m_Data, sizeof(float) * 16);
    if (IsBuiltinMatrixId(id))
    {
        const int32_t slot = BuiltinMatrixSlot(id);
        GfxDevice* device = CurrentShaderDevice();
        if (slot >= 0 && device != nullptr)
            std::memcpy(m, device->GetState().builtinMatrices[slot].m_Data, sizeof(float) * 16);
        return;
    }
    int32_t count = 0;
    if (const float* v = PropertyValues(GlobalSheet(), id, kShaderPropMatrix, count))
        std::memcpy(m, v, sizeof(float) * 16);
}
void ShaderSetGlobalTexture(int32_t id, MObj* texture)
{
    if (ShaderPropertySheet* sheet = GlobalSheet())
        sheet->SetTextureFromTexture(TexturePropertyNameSet(id), NativeOrNull<Texture>(texture));
}
MObj* ShaderGetGlobalTexture(int32_t id)
{
    const ShaderPropertySheet* sheet = GlobalSheet();
    const int32_t offset = sheet != nullptr ? sheet->FindTexture(id) : -1;
    if (offset < 0)
        return nullptr;
    const int32_t textureId = sheet->GetTexEnvAt(offset)->textureId;
    return textureId != 0 ? Wrap(Texture::FindTextureByID(TextureID(textureId))) : nullptr;
}
void SetGlobalArray(int32_t id, ShaderPropertyKind kind, managed::Array* values)
{
    int32_t count = 0;
    const void* data = ArrayData(values, ElementSize(kind), count);
    if (ShaderPropertySheet* sheet = GlobalSheet())
        sheet->SetArray(id, kind, data, count);
}
void ShaderSetGlobalFloatArray(int32_t id, managed::Array* values)
{
    SetGlobalArray(id, kShaderPropFloat, values);
}
void ShaderSetGlobalVectorArray(int32_t id, managed::Array* values)
{
    SetGlobalArray(id, kShaderPropVector, values);
}
void ShaderSetGlobalMatrixArray(int32_t id, managed::Array* values)
{
    SetGlobalArray(id, kShaderPropMatrix, values);
}
void ShaderSetGlobalBuffer(int32_t id, MObj* buffer)
{
    if (ShaderPropertySheet* sheet = GlobalSheet())
        sheet->SetBuffer(id, BufferHandle(buffer), 0);
}
managed::Array* ShaderGetGlobalFloatArray(int32_t id)
{
    return ReadArray(GlobalSheet(), id, kShaderPropFloat, managed::Corlib().single);
}
managed::Array* ShaderGetGlobalVectorArray(int32_t id)
{
    return ReadArray(GlobalSheet(), id, kShaderPropVector, managed::ClassOf<QuarnEngine::Vector4>());
}
managed::Array* ShaderGetGlobalMatrixArray(int32_t id)
{
    return ReadArray(GlobalSheet(), id, kShaderPropMatrix, managed::ClassOf<QuarnEngine::Matrix4x4>());
}
void ShaderGetGlobalFloatArrayList(int32_t id, MObj* list)
{
    ReadList(GlobalSheet(), id, kShaderPropFloat, list);
}
void ShaderGetGlobalVectorArrayList(int32_t id, MObj* list)
{
    ReadList(GlobalSheet(), id, kShaderPropVector, list);
}
void ShaderGetGlobalMatrixArrayList(int32_t id, MObj* list)
{
    ReadList(GlobalSheet(), id, kShaderPropMatrix, list);
}

void ShaderEnableKeyword(managed::String* keyword)
{
    const core::string name = Text(keyword);
    if (ShaderKeywordSet* set = GlobalKeywords())
        set->Enable(ShaderKeywords::GetKeywordIndex(name.c_str(), name.size()));
}
void ShaderDisableKeyword(managed::String* keyword)
{
    const core::string name = Text(keyword);
    if (ShaderKeywordSet* set = GlobalKeywords())
        set->Disable(ShaderKeywords::GetKeywordIndex(name.c_str(), name.size()));
}
bool ShaderIsKeywordEnabled(managed::String* keyword)
{
    const core::string name = Text(keyword);
    const int index = ShaderKeywords::GetKeywordIndex(name.c_str(), name.size());
    const ShaderKeywordSet* set = GlobalKeywords();
    return set != nullptr && set->IsEnabled(index);
}

// --- shaders ---------------------------------------------------------------------------------

int32_t PropertyID(managed::String* name)
{
    if (name == nullptr)
        return -1;
    // Property names are short ASCII: narrowed on the stack, no string is made per call.
    const int32_t length = name->GetLength();
    if (length < 64)
    {
        char ascii[64];
        const char16_t* chars = name->GetChars();
        int32_t i = 0;
        for (; i < length && chars[i] != 0 && chars[i] < 0x80; ++i)
            ascii[i] = char(chars[i]);
        if (i == length)
        {
            ascii[length] = 0;
            return FastPropertyName::FromName(ascii);
        }
    }
    const core::string text = Text(name);
    return FastPropertyName::FromName(text.c_str());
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
int32_t ShaderGetRenderQueue(MObj* self)
{
    ShaderKit::RuntimeShader* runtime = Self<Shader>(self).GetRuntimeShader();
    return runtime != nullptr ? runtime->m_Queue : 0;
}
int32_t ShaderGetDisableBatching(MObj* self)
{
    ShaderKit::RuntimeShader* runtime = Self<Shader>(self).GetRuntimeShader();
    return runtime != nullptr ? int32_t(runtime->m_DisableBatching) : 0;
}
int32_t GetGlobalMaximumLOD()
{
    return Shader::GetGlobalMaximumLOD();
}
void SetGlobalMaximumLOD(int32_t lod)
{
    Shader::SetGlobalMaximumLOD(lod);
}
managed::String* GetGlobalRenderPipeline()
{
    const char* name = Shader::GetGlobalRenderPipeline();
    return static_cast<managed::String*>(ScriptingStringNew(name != nullptr ? name : ""));
}
void SetGlobalRenderPipeline(managed::String* name)
{
    const core::string text = Text(name);
    Shader::SetGlobalRenderPipeline(text.c_str());
}
void ShaderWarmupAllShaders()
{
    WarmupAllShaders();
}

// --- materials -------------------------------------------------------------------------------

MObj* MaterialGetShader(MObj* self)
{
    return Wrap(Self<Material>(self).GetShader());
}
void MaterialSetShader(MObj* self, MObj* shader)
{
    Self<Material>(self).SetShader(NativeOrNull<Shader>(shader));
}
void MaterialSetFloat(MObj* self, int32_t id, float value)
{
    Self<Material>(self).SetFloat(id, value);
}
void MaterialSetInt(MObj* self, int32_t id, int32_t value)
{
    Self<Material>(self).SetFloat(id, float(value));
}
void MaterialSetColor(MObj* self, int32_t id, const QuarnEngine::Color* value)
{
    Self<Material>(self).SetColor(id, ToVector(&value->r));
}
void MaterialSetVector(MObj* self, int32_t id, const QuarnEngine::Vector4* value)
{
    Self<Material>(self).SetColor(id, ToVector(&value->x));
}
void MaterialSetMatrix(MObj* self, int32_t id, const QuarnEngine::Matrix4x4* value)
{
    Matrix4x4f m;
    std::memcpy(m.m_Data, &value->m00, sizeof(float) * 16);
    Self<Material>(self).SetMatrix(id, m);
}
void MaterialSetTexture(MObj* self, int32_t id, MObj* texture)
{
    Self<Material>(self).SetTexture(id, NativeOrNull<Texture>(texture));
}
void MaterialSetBuffer(MObj* self, int32_t id, MObj* buffer)
{
    Self<Material>(self).SetBuffer(id, BufferHandle(buffer));
}
void MaterialSetFloatArray(MObj* self, int32_t id, managed::Array* values)
{
    Material& material = Self<Material>(self);
    int32_t count = 0;
    const void* data = ArrayData(values, 4, count);
    material.SetFloatArray(id, static_cast<const float*>(data), count);
}
void MaterialSetVectorArray(MObj* self, int32_t id, managed::Array* values)
{
    Material& material = Self<Material>(self);
    int32_t count = 0;
    const void* data = ArrayData(values, 16, count);
    material.SetVectorArray(id, static_cast<const Vector4f*>(data), count);
}
void MaterialSetMatrixArray(MObj* self, int32_t id, managed::Array* values)
{
    Material& material = Self<Material>(self);
    int32_t count = 0;
    const void* data = ArrayData(values, 64, count);
    material.SetMatrixArray(id, static_cast<const Matrix4x4f*>(data), count);
}
float MaterialGetFloat(MObj* self, int32_t id)
{
    return Self<Material>(self).GetFloat(id);
}
int32_t MaterialGetInt(MObj* self, int32_t id)
{
    return SaturateFloatToInt(Self<Material>(self).GetFloat(id));
}
void MaterialGetColor(MObj* self, int32_t id, QuarnEngine::Color* out)
{
    const Vector4f v = Self<Material>(self).GetColor(id);
    out->r = v.x;
    out->g = v.y;
    out->b = v.z;
    out->a = v.w;
}
void MaterialGetVector(MObj* self, int32_t id, QuarnEngine::Vector4* out)
{
    const Vector4f v = Self<Material>(self).GetColor(id);
    out->x = v.x;
    out->y = v.y;
    out->z = v.z;
    out->w = v.w;
}
void MaterialGetMatrix(MObj* self, int32_t id, QuarnEngine::Matrix4x4* out)
{
    const Matrix4x4f m = Self<Material>(self).GetMatrix(id);
    std::memcpy(&out->m00, m.m_Data, sizeof(float) * 16);
}
MObj* MaterialGetTexture(MObj* self, int32_t id)
{
    return Wrap(Self<Material>(self).GetTexture(id));
}
managed::Array* MaterialGetFloatArray(MObj* self, int32_t id)
{
    return ReadArray(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropFloat, managed::Corlib().single);
}
managed::Array* MaterialGetVectorArray(MObj* self, int32_t id)
{
    return ReadArray(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropVector,
                     managed::ClassOf<QuarnEngine::Vector4>());
}
managed::Array* MaterialGetColorArray(MObj* self, int32_t id)
{
    return ReadArray(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropVector,
                     managed::ClassOf<QuarnEngine::Color>());
}
managed::Array* MaterialGetMatrixArray(MObj* self, int32_t id)
{
    return ReadArray(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropMatrix,
                     managed::ClassOf<QuarnEngine::Matrix4x4>());
}
void MaterialGetFloatArrayList(MObj* self, int32_t id, MObj* list)
{
    ReadList(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropFloat, list);
}
void MaterialGetVectorArrayList(MObj* self, int32_t id, MObj* list)
{
    ReadList(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropVector, list);
}
void MaterialGetColorArrayList(MObj* self, int32_t id, MObj* list)
{
    ReadList(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropVector, list);
}
void MaterialGetMatrixArrayList(MObj* self, int32_t id, MObj* list)
{
    ReadList(Self<Material>(self).GetBuiltPropertySheet(), id, kShaderPropMatrix, list);
}
void MaterialGetTextureScaleAndOffset(MObj* self, int32_t id, QuarnEngine::Vector4* out)
{
    const Vector4f v = Self<Material>(self).GetTextureScaleAndOffset(id);
    out->x = v.x;
    out->y = v.y;
    out->z = v.z;
    out->w = v.w;
}
void MaterialSetTextureOffset(MObj* self, int32_t id, const QuarnEngine::Vector2* offset)
{
    Material& material = Self<Material>(self);
    const Vector4f current = material.GetTextureScaleAndOffset(id);
    const float scale[2] = {current.x, current.y};
    const float newOffset[2] = {offset->x, offset->y};
    material.SetTextureOffsetScale(id, scale, newOffset);
}
void MaterialSetTextureScale(MObj* self, int32_t id, const QuarnEngine::Vector2* scale)
{
    Material& material = Self<Material>(self);
    const Vector4f current = material.GetTextureScaleAndOffset(id);
    const float newScale[2] = {scale->x, scale->y};
    const float offset[2] = {current.z, current.w};
    material.SetTextureOffsetScale(id, newScale, offset);
}
bool MaterialHasProperty(MObj* self, int32_t id)
{
    return Self<Material>(self).HasProperty(id);
}
managed::String* MaterialGetTag(MObj* self, managed::String* tag, bool searchFallbacks, managed::String* defaultValue)
{
    Material& material = Self<Material>(self);
    const core::string value = material.GetTag(Text(tag), !searchFallbacks, Text(defaultValue));
    return static_cast<managed::String*>(ScriptingStringNewLength(value.c_str(), int(value.size())));
}
void MaterialSetOverrideTag(MObj* self, managed::String* tag, managed::String* value)
{
    Self<Material>(self).SetOverrideTag(Text(tag), Text(value));
}
void MaterialSetShaderPassEnabled(MObj* self, managed::String* passName, bool enabled)
{
    Material& material = Self<Material>(self);
    material.SetShaderPassEnabled(GetShaderTagID(Text(passName)), enabled);
}
bool MaterialGetShaderPassEnabled(MObj* self, managed::String* passName)
{
    Material& material = Self<Material>(self);
    return material.GetShaderPassEnabled(GetShaderTagID(Text(passName)));
}
void MaterialLerp(MObj* self, MObj* start, MObj* end, float t)
{
    Material& material = Self<Material>(self);
    Material& from = Self<Material>(start);
    Material& to = Self<Material>(end);
    material.LerpPropertiesFrom(from, to, t);
}
int32_t MaterialGetPassCount(MObj* self)
{
    return Self<Material>(self).GetPassCount();
}
bool MaterialSetPass(MObj* self, int32_t pass)
{
    Material& material = Self<Material>(self);
    const int count = material.GetPassCount();
    if (pass < 0 || pass >= count)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, material.GetInstanceID(),
                            "Trying to access pass %d, but material '%s' subshader (0) has only %d valid passes.", pass,
                            material.GetName(), count);
        return false;
    }
    Shader* shader = material.GetShader();
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return false;
    // The index was checked against the active subshader, but subshader 0's pass is applied:
    // one it does not have is refused rather than read past its passes.
    if (pass >= runtime->GetSubShader(0).GetPassCount())
        return false;
    if (ShaderKit::SubShader* active = runtime->GetActiveSubShader())
    {
        const QualitySettings* quality = GetQualitySettingsPtr();
        const bool softVegetation = quality != nullptr && const_cast<QualitySettings*>(quality)->GetCurrent().softVegetation;
        if ((active->GetPass(pass)->m_OptionFlags & 1u) != 0 && !softVegetation)
            return false;
    }
    GlobalShaderState* state = GlobalShaderState::Get();
    if (state == nullptr)
        return false;
    return material.SetPass(pass, *state, 0) != -1;
}
managed::String* MaterialGetPassName(MObj* self, int32_t pass)
{
    const char* name = Self<Material>(self).GetPassName(pass);
    return static_cast<managed::String*>(ScriptingStringNew(name != nullptr ? name : ""));
}
int32_t MaterialFindPass(MObj* self, managed::String* name)
{
    Material& material = Self<Material>(self);
    const core::string text = Text(name);
    return material.FindPass(text.c_str());
}
int32_t MaterialGetRenderQueue(MObj* self)
{
    return Self<Material>(self).GetActualRenderQueue();
}
void MaterialSetRenderQueue(MObj* self, int32_t queue)
{
    Self<Material>(self).SetCustomRenderQueue(queue);
}
void MaterialCreateWithShader(MObj* self, MObj* shader)
{
    Shader& source = Self<Shader>(shader);
    Material* material = Material::CreateMaterial(&source, 0);
    if (material != nullptr)
        AttachScriptingWrapper(self, material);
}
void MaterialCreateWithMaterial(MObj* self, MObj* source)
{
    Material& from = Self<Material>(source);
    Material* material = Material::CreateMaterialCopy(from, 0);
    if (material != nullptr)
        AttachScriptingWrapper(self, material);
}
void MaterialCopyPropertiesFromMaterial(MObj* self, MObj* source)
{
    Material* from = NativeOrNull<Material>(source);
    if (from == nullptr)
    {
        WriteLogEntry("Trying to copy properties from null material.", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    Self<Material>(self).CopyPropertiesFromMaterial(*from);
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
managed::Array* MaterialGetShaderKeywords(MObj* self)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    Self<Material>(self).GetShaderKeywords(names);
    managed::Array* array = NewArray(managed::Corlib().string, uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        array->SetRef(int64_t(i), static_cast<managed::Object*>(
                                      ScriptingStringNewLength(names[i].c_str(), int(names[i].size()))));
    return array;
}
void MaterialSetShaderKeywords(MObj* self, managed::Array* keywords)
{
    Material& material = Self<Material>(self);
    dynamic_array<core::string> names(kMemTempAlloc);
    if (keywords != nullptr && keywords->GetElementClass() == managed::Corlib().string)
        for (uint64_t i = 0; i < keywords->GetLength(); ++i)
            names.push_back(Text(static_cast<managed::String*>(keywords->GetRef(int64_t(i)))));
    material.SetShaderKeywords(names);
}
int32_t MaterialGetGlobalIlluminationFlags(MObj* self)
{
    return int32_t(Self<Material>(self).GetLightmapFlags());
}
void MaterialSetGlobalIlluminationFlags(MObj* self, int32_t flags)
{
    Self<Material>(self).SetLightmapFlags(uint32_t(flags));
}
bool MaterialGetEnableInstancing(MObj* self)
{
    return Self<Material>(self).GetEnableInstancingVariants();
}
void MaterialSetEnableInstancing(MObj* self, bool enable)
{
    Self<Material>(self).SetEnableInstancingVariants(enable);
}
bool MaterialGetDoubleSidedGI(MObj* self)
{
    return Self<Material>(self).GetDoubleSidedGI();
}
void MaterialSetDoubleSidedGI(MObj* self, bool value)
{
    Self<Material>(self).SetDoubleSidedGI(value);
}

// --- variant collections ---------------------------------------------------------------------

void CollectionCreate(MObj* self)
{
    Object* object = Object::Produce(TypeOf<ShaderVariantCollection>(), 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return;
    object->Reset();
    AttachScriptingWrapper(self, object);
    object->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}
int32_t CollectionGetShaderCount(MObj* self)
{
    return Self<ShaderVariantCollection>(self).GetShaderCount();
}
int32_t CollectionGetVariantCount(MObj* self)
{
    return Self<ShaderVariantCollection>(self).GetVariantCount();
}
bool CollectionAdd(MObj* self, MObj* shader, int32_t passType, managed::Array* keywords)
{
    ShaderVariantCollection& collection = Self<ShaderVariantCollection>(self);
    return collection.AddVariant(NativeOrNull<Shader>(shader), passType, MakeKeywordSetFromStrings(keywords));
}
bool CollectionRemove(MObj* self, MObj* shader, int32_t passType, managed::Array* keywords)
{
    ShaderVariantCollection& collection = Self<ShaderVariantCollection>(self);
    return collection.RemoveVariant(NativeOrNull<Shader>(shader), passType, MakeKeywordSetFromStrings(keywords));
}
bool CollectionContains(MObj* self, MObj* shader, int32_t passType, managed::Array* keywords)
{
    ShaderVariantCollection& collection = Self<ShaderVariantCollection>(self);
    return collection.ContainsVariant(NativeOrNull<Shader>(shader), passType, MakeKeywordSetFromStrings(keywords));
}
void CollectionClear(MObj* self)
{
    Self<ShaderVariantCollection>(self).Clear();
}
bool CollectionIsWarmedUp(MObj* self)
{
    return Self<ShaderVariantCollection>(self).IsWarmedUp();
}
void CollectionWarmUp(MObj* self)
{
    Self<ShaderVariantCollection>(self).WarmUp();
}
} // namespace shaderbindings_detail

void SetComputeBufferHandleHook(ComputeBufferHandleFunc hook)
{
    shaderbindings_detail::g_ComputeBufferHandle = hook;
}

void RegisterShaderScriptingCalls()
{
    namespace d = shaderbindings_detail;
    using managed::RegisterTypedInternalCall;
    // Shaders and the global state.
    RegisterTypedInternalCall("QuarnEngine.Shader::Find", &d::ShaderFind);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_isSupported", &d::ShaderIsSupported);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_maximumLOD", &d::ShaderGetMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Shader::set_maximumLOD", &d::ShaderSetMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_renderQueue", &d::ShaderGetRenderQueue);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_disableBatching", &d::ShaderGetDisableBatching);
    RegisterTypedInternalCall("QuarnEngine.Shader::EnableKeyword", &d::ShaderEnableKeyword);
    RegisterTypedInternalCall("QuarnEngine.Shader::DisableKeyword", &d::ShaderDisableKeyword);
    RegisterTypedInternalCall("QuarnEngine.Shader::IsKeywordEnabled", &d::ShaderIsKeywordEnabled);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_globalMaximumLOD", &d::GetGlobalMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Shader::set_globalMaximumLOD", &d::SetGlobalMaximumLOD);
    RegisterTypedInternalCall("QuarnEngine.Shader::get_globalRenderPipeline", &d::GetGlobalRenderPipeline);
    RegisterTypedInternalCall("QuarnEngine.Shader::set_globalRenderPipeline", &d::SetGlobalRenderPipeline);
    RegisterTypedInternalCall("QuarnEngine.Shader::PropertyToID", &d::PropertyID);
    RegisterTypedInternalCall("QuarnEngine.Shader::WarmupAllShaders", &d::ShaderWarmupAllShaders);
    RegisterTypedInternalCall("QuarnEngine.Shader::SetGlobalFloatImpl", &d::ShaderSetGlobalFloat);
    RegisterTypedInternalCall("QuarnEngine.Shader::SetGlobalIntImpl", &d::ShaderSetGlobalInt);
    RegisterTypedInternalCall("QuarnEngine.Shader::INTERNAL_CALL_SetGlobalVectorImpl", &d::ShaderSetGlobalVector);
    RegisterTypedInternalCall("QuarnEngine.Shader::INTERNAL_CALL_SetGlobalColorImpl", &d::ShaderSetGlobalColor);
    RegisterTypedInternalCall("QuarnEngine.Shader::INTERNAL_CALL_SetGlobalMatrixImpl", &d::ShaderSetGlobalMatrix);
    RegisterTypedInternalCall("QuarnEngine.Shader::SetGlobalTextureImpl", &d::ShaderSetGlobalTexture);
    RegisterTypedInternalCall("QuarnEngine.Shader::SetGlobalFloatArrayImpl", &d::ShaderSetGlobalFloatArray);
    RegisterTypedInternalCall("QuarnEngine.Shader::SetGlobalVectorArrayImpl", &d::ShaderSetGlobalVectorArray);
    RegisterTypedInternalCall("QuarnEngine.Shader::SetGlobalMatrixArrayImpl", &d::ShaderSetGlobalMatrixArray);
    RegisterTypedInternalCall("QuarnEngine.Shader::SetGlobalBuffer", &d::ShaderSetGlobalBuffer);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalFloatImpl", &d::ShaderGetGlobalFloat);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalIntImpl", &d::ShaderGetGlobalInt);
    RegisterTypedInternalCall("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalVectorImpl", &d::ShaderGetGlobalVector);
    RegisterTypedInternalCall("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalColorImpl", &d::ShaderGetGlobalColor);
    RegisterTypedInternalCall("QuarnEngine.Shader::INTERNAL_CALL_GetGlobalMatrixImpl", &d::ShaderGetGlobalMatrix);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalTextureImpl", &d::ShaderGetGlobalTexture);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalFloatArrayImpl", &d::ShaderGetGlobalFloatArray);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalVectorArrayImpl", &d::ShaderGetGlobalVectorArray);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalMatrixArrayImpl", &d::ShaderGetGlobalMatrixArray);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalFloatArrayImplList", &d::ShaderGetGlobalFloatArrayList);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalVectorArrayImplList", &d::ShaderGetGlobalVectorArrayList);
    RegisterTypedInternalCall("QuarnEngine.Shader::GetGlobalMatrixArrayImplList", &d::ShaderGetGlobalMatrixArrayList);
    RegisterTypedInternalCall("QuarnEngine.Shader::ExtractArrayFromList", &d::ExtractArrayFromList);
    // Materials.
    RegisterTypedInternalCall("QuarnEngine.Material::get_shader", &d::MaterialGetShader);
    RegisterTypedInternalCall("QuarnEngine.Material::set_shader", &d::MaterialSetShader);
    RegisterTypedInternalCall("QuarnEngine.Material::SetFloatImpl", &d::MaterialSetFloat);
    RegisterTypedInternalCall("QuarnEngine.Material::SetIntImpl", &d::MaterialSetInt);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_SetColorImpl", &d::MaterialSetColor);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_SetVectorImpl", &d::MaterialSetVector);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_SetMatrixImpl", &d::MaterialSetMatrix);
    RegisterTypedInternalCall("QuarnEngine.Material::SetTextureImpl", &d::MaterialSetTexture);
    RegisterTypedInternalCall("QuarnEngine.Material::SetBufferImpl", &d::MaterialSetBuffer);
    RegisterTypedInternalCall("QuarnEngine.Material::SetFloatArrayImpl", &d::MaterialSetFloatArray);
    RegisterTypedInternalCall("QuarnEngine.Material::SetVectorArrayImpl", &d::MaterialSetVectorArray);
    RegisterTypedInternalCall("QuarnEngine.Material::SetColorArrayImpl", &d::MaterialSetVectorArray);
    RegisterTypedInternalCall("QuarnEngine.Material::SetMatrixArrayImpl", &d::MaterialSetMatrixArray);
    RegisterTypedInternalCall("QuarnEngine.Material::ExtractArrayFromList", &d::ExtractArrayFromList);
    RegisterTypedInternalCall("QuarnEngine.Material::GetFloatImpl", &d::MaterialGetFloat);
    RegisterTypedInternalCall("QuarnEngine.Material::GetIntImpl", &d::MaterialGetInt);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_GetColorImpl", &d::MaterialGetColor);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_GetVectorImpl", &d::MaterialGetVector);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_GetMatrixImpl", &d::MaterialGetMatrix);
    RegisterTypedInternalCall("QuarnEngine.Material::GetTextureImpl", &d::MaterialGetTexture);
    RegisterTypedInternalCall("QuarnEngine.Material::GetFloatArrayImpl", &d::MaterialGetFloatArray);
    RegisterTypedInternalCall("QuarnEngine.Material::GetVectorArrayImpl", &d::MaterialGetVectorArray);
    RegisterTypedInternalCall("QuarnEngine.Material::GetColorArrayImpl", &d::MaterialGetColorArray);
    RegisterTypedInternalCall("QuarnEngine.Material::GetMatrixArrayImpl", &d::MaterialGetMatrixArray);
    RegisterTypedInternalCall("QuarnEngine.Material::GetFloatArrayImplList", &d::MaterialGetFloatArrayList);
    RegisterTypedInternalCall("QuarnEngine.Material::GetVectorArrayImplList", &d::MaterialGetVectorArrayList);
    RegisterTypedInternalCall("QuarnEngine.Material::GetColorArrayImplList", &d::MaterialGetColorArrayList);
    RegisterTypedInternalCall("QuarnEngine.Material::GetMatrixArrayImplList", &d::MaterialGetMatrixArrayList);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_GetTextureScaleAndOffsetImpl",
                              &d::MaterialGetTextureScaleAndOffset);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_SetTextureOffsetImpl", &d::MaterialSetTextureOffset);
    RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_SetTextureScaleImpl", &d::MaterialSetTextureScale);
    RegisterTypedInternalCall("QuarnEngine.Material::HasProperty", &d::MaterialHasProperty);
    RegisterTypedInternalCall("QuarnEngine.Material::GetTag", &d::MaterialGetTag);
    RegisterTypedInternalCall("QuarnEngine.Material::SetOverrideTag", &d::MaterialSetOverrideTag);
    RegisterTypedInternalCall("QuarnEngine.Material::SetShaderPassEnabled", &d::MaterialSetShaderPassEnabled);
    RegisterTypedInternalCall("QuarnEngine.Material::GetShaderPassEnabled", &d::MaterialGetShaderPassEnabled);
    RegisterTypedInternalCall("QuarnEngine.Material::Lerp", &d::MaterialLerp);
    RegisterTypedInternalCall("QuarnEngine.Material::get_passCount", &d::MaterialGetPassCount);
    RegisterTypedInternalCall("QuarnEngine.Material::SetPass", &d::MaterialSetPass);
    RegisterTypedInternalCall("QuarnEngine.Material::GetPassName", &d::MaterialGetPassName);
    RegisterTypedInternalCall("QuarnEngine.Material::FindPass", &d::MaterialFindPass);
    RegisterTypedInternalCall("QuarnEngine.Material::get_renderQueue", &d::MaterialGetRenderQueue);
    RegisterTypedInternalCall("QuarnEngine.Material::set_renderQueue", &d::MaterialSetRenderQueue);
    RegisterTypedInternalCall("QuarnEngine.Material::Internal_CreateWithShader", &d::MaterialCreateWithShader);
    RegisterTypedInternalCall("QuarnEngine.Material::Internal_CreateWithMaterial", &d::MaterialCreateWithMaterial);
    RegisterTypedInternalCall("QuarnEngine.Material::CopyPropertiesFromMaterial", &d::MaterialCopyPropertiesFromMaterial);
    RegisterTypedInternalCall("QuarnEngine.Material::EnableKeyword", &d::MaterialEnableKeyword);
    RegisterTypedInternalCall("QuarnEngine.Material::DisableKeyword", &d::MaterialDisableKeyword);
    RegisterTypedInternalCall("QuarnEngine.Material::IsKeywordEnabled", &d::MaterialIsKeywordEnabled);
    RegisterTypedInternalCall("QuarnEngine.Material::get_shaderKeywords", &d::MaterialGetShaderKeywords);
    RegisterTypedInternalCall("QuarnEngine.Material::set_shaderKeywords", &d::MaterialSetShaderKeywords);
    RegisterTypedInternalCall("QuarnEngine.Material::get_globalIlluminationFlags", &d::MaterialGetGlobalIlluminationFlags);
    RegisterTypedInternalCall("QuarnEngine.Material::set_globalIlluminationFlags", &d::MaterialSetGlobalIlluminationFlags);
    RegisterTypedInternalCall("QuarnEngine.Material::get_enableInstancing", &d::MaterialGetEnableInstancing);
    RegisterTypedInternalCall("QuarnEngine.Material::set_enableInstancing", &d::MaterialSetEnableInstancing);
    RegisterTypedInternalCall("QuarnEngine.Material::get_doubleSidedGI", &d::MaterialGetDoubleSidedGI);
    RegisterTypedInternalCall("QuarnEngine.Material::set_doubleSidedGI", &d::MaterialSetDoubleSidedGI);
    // Variant collections.
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::Internal_Create", &d::CollectionCreate);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::get_shaderCount", &d::CollectionGetShaderCount);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::get_variantCount", &d::CollectionGetVariantCount);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::AddInternal", &d::CollectionAdd);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::RemoveInternal", &d::CollectionRemove);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::ContainsInternal", &d::CollectionContains);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::Clear", &d::CollectionClear);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::get_isWarmedUp", &d::CollectionIsWarmedUp);
    RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::WarmUp", &d::CollectionWarmUp);
}
