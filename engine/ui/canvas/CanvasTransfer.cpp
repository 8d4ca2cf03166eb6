// The stored forms of Canvas (version 3; data of version 2 or lower gets the second texture
// coordinates, normals and tangents) and CanvasGroup, and CanvasRenderer's (component fields only).
#include <type_traits>
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"

namespace canvastransfer_detail
{
struct CameraReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Camera>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};
} // namespace canvastransfer_detail

namespace UI
{
template <class TransferFunction>
void Canvas::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    Behaviour::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // Reference remapping touches only the camera.
        canvastransfer_detail::CameraReference camera{&m_Camera};
        transfer.Transfer(camera, "m_Camera");
        return;
    }
    else
    {
        transfer.Transfer(m_RenderMode, "m_RenderMode");
        canvastransfer_detail::CameraReference camera{&m_Camera};
        transfer.Transfer(camera, "m_Camera");
        transfer.Transfer(m_PlaneDistance, "m_PlaneDistance");
        transfer.Transfer(m_PixelPerfect, "m_PixelPerfect");
        transfer.Transfer(m_ReceivesEvents, "m_ReceivesEvents");
        transfer.Transfer(m_OverrideSorting, "m_OverrideSorting");
        transfer.Transfer(m_OverridePixelPerfect, "m_OverridePixelPerfect");
        transfer.Transfer(m_SortingBucketNormalizedSize, "m_SortingBucketNormalizedSize");
        transfer.Transfer(m_AdditionalShaderChannelsFlag, "m_AdditionalShaderChannelsFlag");
        transfer.Align();
        transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", kHideInEditorMask);
        transfer.Transfer(m_SortingOrder, "m_SortingOrder", kHideInEditorMask);
        transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", kHideInEditorMask);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersionAtMost(2))
                m_AdditionalShaderChannelsFlag = 25;
        }
    }
}

void Canvas::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Canvas::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Canvas::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Canvas::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Canvas::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Canvas::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

template <class TransferFunction>
void CanvasGroup::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Alpha, "m_Alpha");
        transfer.Transfer(m_Interactable, "m_Interactable");
        transfer.Transfer(m_BlocksRaycasts, "m_BlocksRaycasts");
        transfer.Transfer(m_IgnoreParentGroups, "m_IgnoreParentGroups");
        transfer.Align();
    }
}

void CanvasGroup::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void CanvasGroup::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void CanvasGroup::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void CanvasGroup::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void CanvasGroup::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void CanvasGroup::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void CanvasRenderer::Transfer(BinaryWriteTransfer& transfer) { Component::Transfer(transfer); }
void CanvasRenderer::Transfer(BinaryReadTransfer& transfer) { Component::Transfer(transfer); }
void CanvasRenderer::Transfer(PPtrRemapTransfer& transfer) { Component::Transfer(transfer); }
void CanvasRenderer::Transfer(TypeTreeBuildTransfer& transfer) { Component::Transfer(transfer); }
void CanvasRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { Component::Transfer(transfer); }
void CanvasRenderer::Transfer(TypeTreeReadTransfer& transfer) { Component::Transfer(transfer); }
} // namespace UI
