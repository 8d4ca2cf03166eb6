#pragma once
// The serialized fields the mesh filter and the mesh renderer add to their bases: the classes
// call these after their component (or renderer) fields. The reference-remap serializer maps
// the references and stores them back when its remapper asks for it.
#include "engine/object/Object.h"

class Mesh;

template <typename TransferFunction> void TransferMeshFilterFields(TransferFunction& transfer, PPtr<Mesh>& mesh)
{
    transfer.Transfer(mesh, "m_Mesh");
}

template <typename TransferFunction>
void TransferMeshRendererFields(TransferFunction& transfer, PPtr<Mesh>& additionalVertexStreams)
{
    transfer.Transfer(additionalVertexStreams, "m_AdditionalVertexStreams");
}
