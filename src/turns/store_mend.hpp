#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <string>

class HistoryState;

// Makes a folder's snapshot store: `git init --bare`, then folder.txt naming the folder.
Result<void> history_store_create(const HistoryState& history, const std::string& folder,
                                  const std::filesystem::path& store);

// A store that git no longer opens (a crash of the disk, a hand edit) would refuse every snapshot of
// its folder for ever. Its HEAD and config are the files `git init` wrote: a damaged or missing one
// is kept aside ("<name>.damaged", never over an earlier kept copy) and written again, and the
// snapshots stay. A store that git cannot open even then is kept aside whole the same way and a new
// one is made in its place. A WARN line names each before anything takes its place. True when
// anything was done; false when git opens the store, so that a failure lies elsewhere. The caller
// holds the store lock.
Result<bool> history_store_mend(const HistoryState& history, const std::string& folder,
                                const std::filesystem::path& store);
