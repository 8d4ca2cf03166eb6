#pragma once
// Every message the engine declares. The object model sends "OnLayersChanged",
// "OnCullSceneChanged", "OnDidAddComponent" and "OnDidRemoveComponent"; the other modules
// send the rest and use these declarations.
#include "engine/object/MessageIdentifier.h"

namespace Messages
{
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kOnCullSceneChanged;
extern MessageIdentifier kOnDidDeleteMotion;
extern MessageIdentifier kOnDidModifyAnimatorController;
extern MessageIdentifier kOnDidModifyAvatar;
extern MessageIdentifier kOnDidModifyMesh;
extern MessageIdentifier kOnDidModifyMeshBounds;
extern MessageIdentifier kOnDidModifyMotion;
extern MessageIdentifier kOnDidModifyOverrideClip;
extern MessageIdentifier kOnLayersChanged;
extern MessageIdentifier kOnMeshFilterChanged;
extern MessageIdentifier kOnDidAddComponent;
extern MessageIdentifier kOnDidRemoveComponent;
extern MessageIdentifier kOnCompositeColliderAdded;
extern MessageIdentifier kOnCompositeColliderRemoved;
extern MessageIdentifier kOnDidModifyMeshDelete;
extern MessageIdentifier kOnSetPolygon2D;
extern MessageIdentifier kOnAnimatorMoveBuiltin;
extern MessageIdentifier kOnSpriteTilingPropertyChange;
extern MessageIdentifier kOnApplicationQuit;
extern MessageIdentifier kOnBecameInvisible;
extern MessageIdentifier kOnBecameVisible;
extern MessageIdentifier kOnBeforeTransformParentChanged;
extern MessageIdentifier kOnCanvasGroupChanged;
extern MessageIdentifier kOnCanvasHierarchyChanged;
extern MessageIdentifier kOnConnectedToServer;
extern MessageIdentifier kOnParticleTrigger;
extern MessageIdentifier kOnRectTransformDimensionsChange;
extern MessageIdentifier kOnRectTransformRemoved;
extern MessageIdentifier kOnTransformChildrenChanged;
extern MessageIdentifier kOnTransformParentChanged;
extern MessageIdentifier kOnLevelWasLoaded;
extern MessageIdentifier kOnTerrainChanged;
extern MessageIdentifier kOnFailedToConnect;
extern MessageIdentifier kOnFailedToConnectToMasterServer;
extern MessageIdentifier kOnDisconnectedFromMasterServer;
extern MessageIdentifier kOnDisconnectedFromServer;
extern MessageIdentifier kOnMasterServerEvent;
extern MessageIdentifier kOnPlayerConnected;
extern MessageIdentifier kOnPlayerDisconnected;
extern MessageIdentifier kOnServerInitialized;
extern MessageIdentifier kOnApplicationFocus;
extern MessageIdentifier kOnApplicationPause;
extern MessageIdentifier kOnJointBreak;
extern MessageIdentifier kOnTriggerEnter;
extern MessageIdentifier kOnTriggerExit;
extern MessageIdentifier kOnTriggerEnter2D;
extern MessageIdentifier kOnTriggerExit2D;
extern MessageIdentifier kOnTriggerStay2D;
extern MessageIdentifier kOnJointBreak2D;
extern MessageIdentifier kOnParticleCollision;
extern MessageIdentifier kOnControllerColliderHit;
extern MessageIdentifier kOnPostRender;
extern MessageIdentifier kOnPreCull;
extern MessageIdentifier kOnPreRender;
extern MessageIdentifier kOnTransformChanged;
extern MessageIdentifier kOnTriggerStay;
extern MessageIdentifier kOnCollisionEnter;
extern MessageIdentifier kOnCollisionExit;
extern MessageIdentifier kOnCollisionStay;
extern MessageIdentifier kOnCollisionEnter2D;
extern MessageIdentifier kOnCollisionExit2D;
extern MessageIdentifier kOnCollisionStay2D;
extern MessageIdentifier kOnDidVelocityChange;
extern MessageIdentifier kOnAnimatorIK;
extern MessageIdentifier kOnAnimatorMove;
extern MessageIdentifier kOnWillRenderObject;
} // namespace Messages

// Forces the declarations into the program even when no sender refers to them.
void EnsureMessagesDeclared();
