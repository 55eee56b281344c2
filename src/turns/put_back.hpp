#pragma once

#include "core/result.hpp"
#include "git/runner.hpp"

#include <functional>
#include <string>
#include <vector>

// Files of a tree put back into a folder with no moment at which one is missing: git writes the
// tree's files into a private folder inside the folder, each is then renamed over the entry it
// replaces, and the paths the tree does not hold are removed only after every write. Whenever the
// program stops, each file is either as it was or as the tree holds it; at worst the private folder
// (".tallowbrook-restore-XXXXXX") stays behind. Nothing is reached through a link on the way.

// Runs git on the folder's repository (or store) with the environment of an index of its own added.
using PutBackGit = std::function<Result<std::string>(const GitArgs& args, const GitEnv& index_env)>;
// Removes a path that the tree does not hold, as the caller's rules say.
using PutBackRemove = std::function<Result<void>(const std::string& path)>;

struct PutBackPath {
    std::string path;    // relative to the folder, with "/"
    bool in_tree = true; // else it goes, through the remove callback
};

// One outcome per path, in the order given: done, or why the path was left as it was.
std::vector<Result<void>> put_back_paths(const std::string& folder, const std::string& tree,
                                         const std::vector<PutBackPath>& paths, const PutBackGit& git,
                                         const PutBackRemove& remove);
