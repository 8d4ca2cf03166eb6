#pragma once
// Connects the engine's web-request transport to this layer's connection: fills the engine's
// platform-call table with the C entry points of WWWConnection and hands the connection the
// engine transport's hooks. Call once at start-up (QuarnConfigurePlatformLayer does).
void QuarnInstallWebRequestTransport();
