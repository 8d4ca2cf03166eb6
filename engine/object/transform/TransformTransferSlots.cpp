// The transform classes' transfer slots: each forwards to the body the serializer library
// installed for its class (engine/object/serialize/TransformTransfer.cpp).
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"

namespace
{
TransformTransferFunctions gTransformFunctions;
TransformTransferFunctions gRectTransformFunctions;

template <typename Kind>
void Forward(void (*body)(Transform&, Kind&), Transform& self, Kind& transfer)
{
    if (body != nullptr)
        body(self, transfer);
}
} // namespace

void SetTransformTransferFunctions(bool rect, const TransformTransferFunctions* functions)
{
    (rect ? gRectTransformFunctions : gTransformFunctions) =
        functions != nullptr ? *functions : TransformTransferFunctions();
}

const TransformTransferFunctions& GetTransformTransferFunctions(bool rect)
{
    return rect ? gRectTransformFunctions : gTransformFunctions;
}

void Transform::Transfer(BinaryWriteTransfer& t) { Forward(gTransformFunctions.binaryWrite, *this, t); }
void Transform::Transfer(BinaryReadTransfer& t) { Forward(gTransformFunctions.binaryRead, *this, t); }
void Transform::Transfer(PPtrRemapTransfer& t) { Forward(gTransformFunctions.remap, *this, t); }
void Transform::Transfer(TypeTreeBuildTransfer& t) { Forward(gTransformFunctions.buildTypeTree, *this, t); }
void Transform::Transfer(SwappedBinaryReadTransfer& t) { Forward(gTransformFunctions.swappedBinaryRead, *this, t); }
void Transform::Transfer(TypeTreeReadTransfer& t) { Forward(gTransformFunctions.readTypeTree, *this, t); }

void RectTransform::Transfer(BinaryWriteTransfer& t) { Forward(gRectTransformFunctions.binaryWrite, *this, t); }
void RectTransform::Transfer(BinaryReadTransfer& t) { Forward(gRectTransformFunctions.binaryRead, *this, t); }
void RectTransform::Transfer(PPtrRemapTransfer& t) { Forward(gRectTransformFunctions.remap, *this, t); }
void RectTransform::Transfer(TypeTreeBuildTransfer& t) { Forward(gRectTransformFunctions.buildTypeTree, *this, t); }
void RectTransform::Transfer(SwappedBinaryReadTransfer& t)
{
    Forward(gRectTransformFunctions.swappedBinaryRead, *this, t);
}
void RectTransform::Transfer(TypeTreeReadTransfer& t) { Forward(gRectTransformFunctions.readTypeTree, *this, t); }
