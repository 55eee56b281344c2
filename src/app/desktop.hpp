#pragma once

// Builds and runs the desktop application; returns the process's exit code (101 when the start fails).
int run_desktop(int argc, char** argv);

// True when any argument (the program path included) is exactly "--minimized".
bool minimized_flag(int argc, char** argv);
