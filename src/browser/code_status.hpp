#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

// The change letter of one `git status --porcelain=v1` record from its two status columns.
char status_state_letter(char x, char y);

// The letters of `git status --porcelain=v1 -z` output, keyed by path relative to the folder whose
// position in the repository is `prefix` ("src/", or empty at the top); paths outside it are dropped.
std::unordered_map<std::string, char> code_status_states(std::string_view output, std::string_view prefix);
