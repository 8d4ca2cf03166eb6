#pragma once
// The scripting side of web requests in one registration: the engine calls of requests and
// handlers, and the class records of the forms, the managed request and handlers, the simple
// request object and the player connection in "QuarnEngine.dll". Idempotent.
//
// In the program, the module registers itself at runtime initialisation: the engine calls at
// once, the classes when the scripting runtime opens "QuarnEngine.dll" (the program links this
// library for it). Tests call the functions themselves.
void RegisterWebRequestScripting();
void RegisterWebRequestScriptingCalls();
void RegisterWebRequestScriptingClasses();
