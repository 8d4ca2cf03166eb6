#include "engine/object/Messages.h"

#include "engine/object/ClassTypes.h"

namespace Messages
{
MessageIdentifier kForceRecreateCollider("ForceRecreateCollider", 0, nullptr, nullptr);
MessageIdentifier kOnCullSceneChanged("OnCullSceneChanged", 0, nullptr, nullptr);
MessageIdentifier kOnDidDeleteMotion("OnDidDeleteMotion", 0, nullptr, nullptr);
MessageIdentifier kOnDidModifyAnimatorController("OnDidModifyAnimatorController", 0, nullptr, nullptr);
MessageIdentifier kOnDidModifyAvatar("OnDidModifyAvatar", 0, nullptr, nullptr);
MessageIdentifier kOnDidModifyMesh("OnDidModifyMesh", 0, nullptr, nullptr);
MessageIdentifier kOnDidModifyMeshBounds("OnDidModifyMeshBounds", 0, nullptr, nullptr);
MessageIdentifier kOnDidModifyMotion("OnDidModifyMotion", 0, nullptr, nullptr);
MessageIdentifier kOnDidModifyOverrideClip("OnDidModifyOverrideClip", 0, nullptr, nullptr);
MessageIdentifier kOnLayersChanged("OnLayersChanged", 0, nullptr, nullptr);
MessageIdentifier kOnMeshFilterChanged("OnMeshFilterChanged", 0, nullptr, nullptr);
MessageIdentifier kOnDidAddComponent("OnDidAddComponent", 0, &TypeStorage::Component, nullptr);
MessageIdentifier kOnDidRemoveComponent("OnDidRemoveComponent", 0, &TypeStorage::Component, nullptr);
MessageIdentifier kOnCompositeColliderAdded("OnCompositeColliderAdded", 0, &TypeStorage::CompositeCollider2D, nullptr);
MessageIdentifier kOnCompositeColliderRemoved("OnCompositeColliderRemoved", 0, &TypeStorage::CompositeCollider2D, nullptr);
MessageIdentifier kOnDidModifyMeshDelete("OnDidModifyMeshDelete", 0, &TypeStorage::Mesh, nullptr);
MessageIdentifier kOnSetPolygon2D("OnSetPolygon2D", 0, &TypeStorage::Polygon2D, nullptr);
MessageIdentifier kOnAnimatorMoveBuiltin("OnAnimatorMoveBuiltin", 0, &TypeStorage::RootMotionData, nullptr);
MessageIdentifier kOnSpriteTilingPropertyChange("OnSpriteTilingPropertyChange", 0, &TypeStorage::SpriteTilingProperty, nullptr);
MessageIdentifier kOnApplicationQuit("OnApplicationQuit", 1, nullptr, nullptr);
MessageIdentifier kOnBecameInvisible("OnBecameInvisible", 1, nullptr, nullptr);
MessageIdentifier kOnBecameVisible("OnBecameVisible", 1, nullptr, nullptr);
MessageIdentifier kOnBeforeTransformParentChanged("OnBeforeTransformParentChanged", 1, nullptr, nullptr);
MessageIdentifier kOnCanvasGroupChanged("OnCanvasGroupChanged", 1, nullptr, nullptr);
MessageIdentifier kOnCanvasHierarchyChanged("OnCanvasHierarchyChanged", 1, nullptr, nullptr);
MessageIdentifier kOnConnectedToServer("OnConnectedToServer", 1, nullptr, nullptr);
MessageIdentifier kOnParticleTrigger("OnParticleTrigger", 1, nullptr, nullptr);
MessageIdentifier kOnRectTransformDimensionsChange("OnRectTransformDimensionsChange", 1, nullptr, nullptr);
MessageIdentifier kOnRectTransformRemoved("OnRectTransformRemoved", 1, nullptr, nullptr);
MessageIdentifier kOnTransformChildrenChanged("OnTransformChildrenChanged", 1, nullptr, nullptr);
MessageIdentifier kOnTransformParentChanged("OnTransformParentChanged", 1, nullptr, nullptr);
MessageIdentifier kOnLevelWasLoaded("OnLevelWasLoaded", 1, &TypeStorage::Int, nullptr);
MessageIdentifier kOnTerrainChanged("OnTerrainChanged", 1, &TypeStorage::Int, "TerrainChangedFlags");
MessageIdentifier kOnFailedToConnect("OnFailedToConnect", 1, &TypeStorage::Int, "NetworkConnectionError");
MessageIdentifier kOnFailedToConnectToMasterServer("OnFailedToConnectToMasterServer", 1, &TypeStorage::Int, "NetworkConnectionError");
MessageIdentifier kOnDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", 1, &TypeStorage::Int, "NetworkDisconnection");
MessageIdentifier kOnDisconnectedFromServer("OnDisconnectedFromServer", 1, &TypeStorage::Int, "NetworkDisconnection");
MessageIdentifier kOnMasterServerEvent("OnMasterServerEvent", 1, &TypeStorage::Int, "MasterServerEvent");
MessageIdentifier kOnPlayerConnected("OnPlayerConnected", 1, &TypeStorage::Int, "NetworkPlayer");
MessageIdentifier kOnPlayerDisconnected("OnPlayerDisconnected", 1, &TypeStorage::Int, "NetworkPlayer");
MessageIdentifier kOnServerInitialized("OnServerInitialized", 1, &TypeStorage::Int, "NetworkPlayer");
MessageIdentifier kOnApplicationFocus("OnApplicationFocus", 1, &TypeStorage::Bool, nullptr);
MessageIdentifier kOnApplicationPause("OnApplicationPause", 1, &TypeStorage::Bool, nullptr);
MessageIdentifier kOnJointBreak("OnJointBreak", 1, &TypeStorage::Float, nullptr);
MessageIdentifier kOnTriggerEnter("OnTriggerEnter", 1, &TypeStorage::Collider, nullptr);
MessageIdentifier kOnTriggerExit("OnTriggerExit", 1, &TypeStorage::Collider, nullptr);
MessageIdentifier kOnTriggerEnter2D("OnTriggerEnter2D", 1, &TypeStorage::Collider2D, nullptr);
MessageIdentifier kOnTriggerExit2D("OnTriggerExit2D", 1, &TypeStorage::Collider2D, nullptr);
MessageIdentifier kOnTriggerStay2D("OnTriggerStay2D", 1, &TypeStorage::Collider2D, nullptr);
MessageIdentifier kOnJointBreak2D("OnJointBreak2D", 1, &TypeStorage::Joint2D, nullptr);
MessageIdentifier kOnParticleCollision("OnParticleCollision", 1, &TypeStorage::GameObject, nullptr);
MessageIdentifier kOnControllerColliderHit("OnControllerColliderHit", 1, &TypeStorage::ManagedObjectParameter, nullptr);
MessageIdentifier kOnPostRender("OnPostRender", 5, nullptr, nullptr);
MessageIdentifier kOnPreCull("OnPreCull", 5, nullptr, nullptr);
MessageIdentifier kOnPreRender("OnPreRender", 5, nullptr, nullptr);
MessageIdentifier kOnTransformChanged("OnTransformChanged", 8, &TypeStorage::Int, nullptr);
MessageIdentifier kOnTriggerStay("OnTriggerStay", 9, &TypeStorage::Collider, nullptr);
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", 9, &TypeStorage::Collision, nullptr);
MessageIdentifier kOnCollisionExit("OnCollisionExit", 9, &TypeStorage::Collision, nullptr);
MessageIdentifier kOnCollisionStay("OnCollisionStay", 9, &TypeStorage::Collision, nullptr);
MessageIdentifier kOnCollisionEnter2D("OnCollisionEnter2D", 9, &TypeStorage::Collision2D, nullptr);
MessageIdentifier kOnCollisionExit2D("OnCollisionExit2D", 9, &TypeStorage::Collision2D, nullptr);
MessageIdentifier kOnCollisionStay2D("OnCollisionStay2D", 9, &TypeStorage::Collision2D, nullptr);
MessageIdentifier kOnDidVelocityChange("OnDidVelocityChange", 12, &TypeStorage::Vector3f, nullptr);
MessageIdentifier kOnAnimatorIK("OnAnimatorIK", 13, &TypeStorage::Int, nullptr);
MessageIdentifier kOnAnimatorMove("OnAnimatorMove", 13, nullptr, nullptr);
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", 13, nullptr, nullptr);
} // namespace Messages

void EnsureMessagesDeclared() {}
