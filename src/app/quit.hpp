#pragma once

#include <string>

struct AppState;

// Ends the application's work before exit: logs `reason` ("quit (ui)", …) when given and ends
// every console; once the hook events already accepted are handled (at most 3 s), writes the edit
// records not yet saved.
void quit_application(AppState& state, const std::string& reason);
