/*
 * Windows entry point that hands the whole run to RunMorvi.
 */
#include <windows.h>

#include "app/Morvi.h"

// The unnamed parameters go unused; RunMorvi's result becomes the process exit code.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunMorvi(); }
