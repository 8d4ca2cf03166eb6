// The six transfer kinds of the audio manager visit TransferFields (AudioManager.h).
#include "engine/audio/AudioManager.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

void AudioManager::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void AudioManager::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void AudioManager::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void AudioManager::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void AudioManager::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void AudioManager::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
