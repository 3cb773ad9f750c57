#pragma once
// The program: its units' start-up, the windows, its units' shutdown.

// The program body between start-up and shutdown: the windows and the main
// loop. Extend here.
void RunProgram();

// Runs the whole program; the process's exit code.
int RunMorvi();
