#pragma once
// Bodies of the core value transfers, for a transfer kind beyond the six that
// CoreValueTransfers.cpp compiles them for (test writers).
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TypeTree.h"

template <typename TransferFunction>
void SerializeTraits<GUID>::Transfer(GUID& data, TransferFunction& transfer)
{
    transfer.Transfer(data.data[0], "data[0]");
    transfer.Transfer(data.data[1], "data[1]");
    transfer.Transfer(data.data[2], "data[2]");
    transfer.Transfer(data.data[3], "data[3]");
}

template <typename TransferFunction>
void SerializeTraits<Hash128>::Transfer(Hash128& data, TransferFunction& transfer)
{
    static const char* const kNames[16] = {"bytes[0]",  "bytes[1]",  "bytes[2]",  "bytes[3]",
                                           "bytes[4]",  "bytes[5]",  "bytes[6]",  "bytes[7]",
                                           "bytes[8]",  "bytes[9]",  "bytes[10]", "bytes[11]",
                                           "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
    for (int i = 0; i < 16; ++i)
        transfer.Transfer(data.hashData.bytes[i], kNames[i]);
}

template <typename TransferFunction>
void SerializeTraits<ColorRGBAf>::Transfer(ColorRGBAf& data, TransferFunction& transfer)
{
    transfer.AddMetaFlag(kTransferAsColorFlag);
    transfer.Transfer(data.r, "r", kHideInEditorMask);
    transfer.Transfer(data.g, "g", kHideInEditorMask);
    transfer.Transfer(data.b, "b", kHideInEditorMask);
    transfer.Transfer(data.a, "a", kHideInEditorMask);
}

template <typename TransferFunction>
void SerializeTraits<Vector3f>::Transfer(Vector3f& data, TransferFunction& transfer)
{
    transfer.Transfer(data.x, "x");
    transfer.Transfer(data.y, "y");
    transfer.Transfer(data.z, "z");
}

