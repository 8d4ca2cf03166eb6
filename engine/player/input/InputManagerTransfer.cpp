// The input manager's six transfer slots: all visit "m_Axes" (the global manager base adds
// no field).
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/input/InputManager.h"

void InputManager::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void InputManager::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void InputManager::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void InputManager::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void InputManager::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void InputManager::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
