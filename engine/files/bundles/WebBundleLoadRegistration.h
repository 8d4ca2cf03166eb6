#pragma once
// Installs the asset bundle loader's cache-backed load operation as the web requests' bundle
// loader (start-up wiring calls it once; null hooks restore the absent path).
void RegisterWebBundleLoadOperation();
void UnregisterWebBundleLoadOperation();
