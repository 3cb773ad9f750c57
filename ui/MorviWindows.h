#pragma once
// The program body: the four windows in their order and the main loop.

#include <string>
#include <vector>

class TApplication;

// Creates the main window (first, so it becomes the application's main
// window), the About box, the configuration dialog and the progress window,
// then shows the main window with the process's show command and runs the
// main loop until the main window is closed; then destroys the four windows.
// The files are added to the patch folder once the main window is shown.
void RunMorviWindows(TApplication& application, std::vector<std::string> files);
