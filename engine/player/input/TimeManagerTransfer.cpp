// The time manager's six transfer slots: all visit the same four fields (the global manager
// base adds none).
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/input/TimeManager.h"

void TimeManager::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
// The readers bound what they read: a stored zero fixed step would never end a fixed sequence.
void TimeManager::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
    BoundStoredSettings();
}
void TimeManager::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void TimeManager::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void TimeManager::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
    BoundStoredSettings();
}
void TimeManager::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
    BoundStoredSettings();
}
