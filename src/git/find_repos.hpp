#pragma once

#include <string>
#include <vector>

// The git repositories in each root and up to three folder levels below it, in discovery order and
// each once. A folder holding ".git" is a repository and is not looked into; below a root, hidden,
// dependency and build folders and symbolic links are skipped. Paths are the root as given joined
// with "/" to the folder names. Never fails: what cannot be read contributes nothing.
std::vector<std::string> find_git_repos(const std::vector<std::string>& roots);
