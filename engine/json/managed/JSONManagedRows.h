#pragma once
// The type rows of both JSON providers, in their one order. Each kind passes a record of its
// command templates (value, wrapper and string commands), so the read and write providers can
// never disagree on which managed class a row serves or on its flags. Include after the native
// value types (vectors, colours, AABB, Rectf, Matrix4x4f, AnimationCurve, Gradient, RectOffset,
// BitField, PropertyName).
#include "engine/json/managed/JSONManagedCommon.h"

namespace jsonmanagedrows_detail
{
inline void AddRow(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass, ManagedTransferCommandFunc single,
                   ManagedTransferCommandFunc array, ManagedTransferCommandFunc fixed, uint32_t metaFlags)
{
    ManagedTypeCommandEntry row;
    row.klass = klass;
    row.singleCommand = single;
    row.arrayCommand = array;
    row.fixedBufferCommand = fixed;
    row.metaFlags = metaFlags;
    provider.typeTable.push_back(row);
}

template <class Commands, class T>
void AddScalar(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass, uint32_t metaFlags = 0)
{
    AddRow(provider, klass, Commands::template single<T>, Commands::template array<T>, Commands::template fixed<T>,
           metaFlags);
}

template <class Commands, class T>
void AddStruct(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass)
{
    AddRow(provider, klass, Commands::template single<T>, Commands::template array<T>, nullptr, 0);
}

template <class Commands, class N>
void AddWrapper(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass)
{
    AddRow(provider, klass, Commands::template wrapperSingle<N>, Commands::template wrapperArray<N>, nullptr, 0);
}
} // namespace jsonmanagedrows_detail

// Clears the provider's type table and adds the 27 rows; the immediate-mode GUI style's row
// joins with that module.
template <class Commands>
void FillJSONCommandRows(ManagedTransferCommandProvider& provider, const JSONManagedRowClasses& c)
{
    using namespace jsonmanagedrows_detail;
    provider.typeTable.clear();
    AddScalar<Commands, int32_t>(provider, c.int32);
    AddScalar<Commands, uint8_t>(provider, c.boolean, kJSONMetaBoolean);
    AddScalar<Commands, float>(provider, c.single);
    AddRow(provider, c.string, Commands::stringSingle, Commands::stringArray, nullptr, 0);
    AddStruct<Commands, Vector3f>(provider, c.vector3);
    AddStruct<Commands, Vector2f>(provider, c.vector2);
    AddStruct<Commands, Quaternionf>(provider, c.quaternion);
    AddStruct<Commands, ColorRGBAf>(provider, c.color);
    AddStruct<Commands, AABB>(provider, c.bounds);
    AddScalar<Commands, uint8_t>(provider, c.byte);
    AddScalar<Commands, int16_t>(provider, c.int16);
    AddScalar<Commands, int64_t>(provider, c.int64);
    AddScalar<Commands, uint16_t>(provider, c.charType, 0x2000000);
    AddStruct<Commands, Vector4f>(provider, c.vector4);
    AddStruct<Commands, Rectf>(provider, c.rect);
    AddStruct<Commands, Matrix4x4f>(provider, c.matrix4x4);
    AddStruct<Commands, ColorRGBA32>(provider, c.color32);
    AddStruct<Commands, BitField>(provider, c.layerMask);
    AddStruct<Commands, PropertyName>(provider, c.propertyName);
    AddWrapper<Commands, AnimationCurve>(provider, c.animationCurve);
    AddWrapper<Commands, Gradient>(provider, c.gradient);
    AddWrapper<Commands, RectOffset>(provider, c.rectOffset);
    AddScalar<Commands, int8_t>(provider, c.sbyte);
    AddScalar<Commands, uint16_t>(provider, c.uint16);
    AddScalar<Commands, uint32_t>(provider, c.uint32);
    AddScalar<Commands, uint64_t>(provider, c.uint64);
    AddScalar<Commands, double>(provider, c.doubleType);
}
