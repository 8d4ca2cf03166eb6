#pragma once
// Installs Behaviour's transfer bodies into its class's slots: the component's field, then
// "m_Enabled" (UInt8) and alignment. Running it again is harmless.
void InstallBehaviourTransfers();
void UninstallBehaviourTransfers();
