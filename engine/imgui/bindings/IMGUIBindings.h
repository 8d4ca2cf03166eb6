#pragma once
// The internal calls of the GUI classes (Event, GUI, GUIClip, GUILayoutUtility, GUISettings,
// GUIStyle, GUIStyleState, GUIUtility), registered by name, and the managed classes they read.

// Registers the internal calls and queues the classes for the engine assembly (once).
void RegisterIMGUIScriptingCalls();
// The input field's services from the GUI: Event::PopEvent and the process copy buffer.
void InstallIMGUIInputFieldServices();
void UninstallIMGUIInputFieldServices();
