#pragma once
// The program body: the four windows in their order and the main loop.

#include <string>
#include <vector>

class TApplication;

// Creates the progress window, the main window (given the settings and the
// progress window; the application's main window, which owns the others),
// the About box and the configuration dialog,
// then shows the main window with the process's show command and runs the
// main loop until the main window is closed; then destroys the four windows.
// The files are added to the patch folder once the main window is shown.
void RunMorviWindows(TApplication& application, std::vector<std::string> files);

// Finds the main window of a Morvi that runs, waiting a little for one that
// is starting, hands it the files (full paths), brings it forward and returns
// true; false where none runs or none took them, so that this one runs.
bool HandFilesToRunningMorvi(const std::vector<std::string>& paths);
