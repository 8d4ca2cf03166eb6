// Behaviour's transfer bodies live with the serializers because Behaviour sits in the library
// the serializers build on; its slots forward to what InstallBehaviourTransfers installs.
#include "engine/object/serialize/BehaviourTransfer.h"

#include "engine/object/Behaviour.h"
#include "engine/object/serialize/TransferFunctions.h"

template <class TransferFunction>
void Behaviour::TransferFields(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
}

namespace
{
template <typename Kind>
void ComponentBody(void (*body)(Component&, Kind&), Behaviour& self, Kind& transfer)
{
    if (body != nullptr)
        body(self, transfer);
}

void BinaryWrite(Behaviour& self, BinaryWriteTransfer& t)
{
    ComponentBody(GetComponentTransferFunctions().binaryWrite, self, t);
    self.TransferFields(t);
}
void BinaryRead(Behaviour& self, BinaryReadTransfer& t)
{
    ComponentBody(GetComponentTransferFunctions().binaryRead, self, t);
    self.TransferFields(t);
}
void Remap(Behaviour& self, PPtrRemapTransfer& t)
{
    ComponentBody(GetComponentTransferFunctions().remap, self, t);
    self.TransferFields(t);
}
void BuildTypeTree(Behaviour& self, TypeTreeBuildTransfer& t)
{
    ComponentBody(GetComponentTransferFunctions().buildTypeTree, self, t);
    self.TransferFields(t);
}
void SwappedBinaryRead(Behaviour& self, SwappedBinaryReadTransfer& t)
{
    ComponentBody(GetComponentTransferFunctions().swappedBinaryRead, self, t);
    self.TransferFields(t);
}
void ReadTypeTree(Behaviour& self, TypeTreeReadTransfer& t)
{
    ComponentBody(GetComponentTransferFunctions().readTypeTree, self, t);
    self.TransferFields(t);
}
} // namespace

void InstallBehaviourTransfers()
{
    BehaviourTransferFunctions functions;
    functions.binaryWrite = BinaryWrite;
    functions.binaryRead = BinaryRead;
    functions.remap = Remap;
    functions.buildTypeTree = BuildTypeTree;
    functions.swappedBinaryRead = SwappedBinaryRead;
    functions.readTypeTree = ReadTypeTree;
    SetBehaviourTransferFunctions(&functions);
}

void UninstallBehaviourTransfers()
{
    SetBehaviourTransferFunctions(nullptr);
}
