#include "engine/animation/AnimationClipBindingConstant.h"
#include <type_traits>
#include "engine/animation/AnimationClipCurves.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace bindingconstant_detail
{
// "Type*" of the first stored binding form: a class id.
struct StoredBindingClassID
{
    int32_t id = -1;
};
} // namespace bindingconstant_detail

template <>
struct SerializeTraits<bindingconstant_detail::StoredBindingClassID>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "Type*"; }
    template <typename TransferFunction>
    static void Transfer(bindingconstant_detail::StoredBindingClassID& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.id);
    }
};

template <typename TransferFunction>
void GenericBinding::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(path);
    TRANSFER(attribute);
    // Stored as an object reference, so that loading and remapping translate the script id.
    PPtr<Object> scriptReference(script);
    transfer.Transfer(scriptReference, "script");
    script = scriptReference.GetInstanceID();
    bool typeFromClassID = false;
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        typeFromClassID = transfer.IsVersionAtMost(1);
    if (typeFromClassID)
    {
        // The first form stored the class as a registry type; its record gives the id.
        bindingconstant_detail::StoredBindingClassID stored;
        transfer.Transfer(stored, "classID");
        const Type* type = transfer.DidReadLastProperty() ? ClassTypeFromStoredID(stored.id) : nullptr;
        typeID = type != nullptr ? type->GetPersistentTypeID() : -1;
    }
    else
        TRANSFER(typeID);
    TRANSFER(customType);
    TRANSFER(isPPtrCurve);
    transfer.Align();
}

template <typename TransferFunction>
void AnimationClipBindingConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(genericBindings);
    transfer.Align();
    TRANSFER(pptrCurveMapping);
    transfer.Align();
}

INSTANTIATE_TEMPLATE_TRANSFER(GenericBinding)
INSTANTIATE_TEMPLATE_TRANSFER(AnimationClipBindingConstant)
