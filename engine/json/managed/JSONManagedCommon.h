#pragma once
// What the JSON read and write commands of script objects' fields share: the row classes, the
// object-reference record, the array sizing rule and the native records' layout checks.
// Internal to this folder (it brings in the JSON library through the transfers).
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"

class JSONReadTransfer;
class JSONWriteTransfer;

// The managed classes of the 27 rows both JSON providers share, in row order, and the engine
// object class of the reference entry.
struct JSONManagedRowClasses
{
    ScriptingClassPtr int32, boolean, single, string, vector3, vector2, quaternion, color, bounds, byte, int16,
        int64, charType, vector4, rect, matrix4x4, color32, layerMask, propertyName, animationCurve, gradient,
        rectOffset, sbyte, uint16, uint32, uint64, doubleType, object;
};
JSONManagedRowClasses GetJSONManagedRowClasses();

// An object reference as the JSON transfers read and write it ("m_FileID", "m_PathID").
struct JSONManagedReference
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<$>"; }
    void Transfer(JSONReadTransfer& transfer);
    void Transfer(JSONWriteTransfer& transfer);
};

// The holder's array when it already holds `count` elements (its count, and the array long
// enough for them), else a new array of exactly `count` elements put into the holder. Null
// when no array could be made.
ScriptingArrayPtr JSONManagedArrayForCount(ManagedArraySlot& slot, ScriptingClassPtr elementClass, int32_t count);

// Whether the managed array's elements are `size` bytes each (value-type arrays are copied
// as bytes only then).
bool JSONManagedElementSizeIs(ScriptingClassPtr elementClass, int size);

// Calls a serialization callback on a target (object, or struct memory at its offset); an
// exception is logged and the transfer goes on.
void JSONManagedInvokeCallback(const ManagedTransferCommand& command, const ManagedTransferTarget& target);
