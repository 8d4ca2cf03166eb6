#pragma once
// Installs the transfer bodies of the object-model classes whose fields need the
// serializers: NamedObject ("m_Name") and TagManager. Run at start-up before anything is
// loaded (the global managers' loader does it); running it again is harmless.
void InstallNamedObjectTransfers();
void InstallObjectModelTransfers();
