#pragma once
// The wind part of the terrain module's start-up: the sixteen wind property ids, the wind run
// time's start-up pair (order 1), the wind-zone list (order 0) and the particles' zone service;
// and the wind classes.
void InitializeWindStatics();
// Step one of it: the sixteen ids (each first -1).
void InitializeWindPropertyIds();
void RegisterWindClasses();
