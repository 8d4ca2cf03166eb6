// NamedObject's serialized form: "m_Name" (a string, meta flag 1) after the base's fields,
// which are none.
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include <type_traits>
#include "engine/object/NamedObject.h"
#include "engine/object/TransferSlots.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace
{
const uint32_t kNameMetaFlags = 1;

template <typename Kind>
void NamedObjectBody(NamedObject& self, Kind& transfer)
{
    self.TransferFields(transfer);
}
} // namespace

template <class TransferFunction>
void NamedObject::TransferFields(TransferFunction& transfer)
{
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // A name holds no reference.
    }
    else if constexpr (std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                       std::is_same_v<TransferFunction, SwappedBinaryReadTransfer> ||
                       std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        core::string name(kMemString);
        transfer.Transfer(name, "m_Name", kNameMetaFlags);
        if (!transfer.DidReadLastProperty())
            return;
        // Names read from files live under the string label, not the object's.
        m_Name.assign(name.c_str(), kMemString);
    }
    else
    {
        core::string name(m_Name.c_str(), kMemTempAlloc);
        transfer.Transfer(name, "m_Name", kNameMetaFlags);
    }
}

void InstallNamedObjectTransfers()
{
    QUARN_INSTALL_TRANSFER_BODIES(NamedObject, NamedObjectBody);
}

void InstallObjectModelTransfers()
{
    InstallNamedObjectTransfers();
    InstallTagManagerTransfers();
    InstallBehaviourTransfers();
}
