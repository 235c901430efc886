// The installers of the built-in function families: each puts its family's handlers into the
// script machine's dispatch table. InstallFamilyBuiltins runs them all, with the system family's
// own entries; the engine calls it once at start-up (InstallApiBuiltins).
#pragma once

void InstallFamilyBuiltins();

void InstallStringBuiltins();
void InstallDisplayBuiltins();
void InstallDrawImageBuiltins();
void InstallDrawBlitBuiltins();
void InstallFileBuiltins();
void InstallFileSystemBuiltins();
void InstallNetBuiltins();
void InstallInputBuiltins();
void InstallCharBuiltins();
void InstallTextBuiltins();
