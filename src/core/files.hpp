#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

// What a folder listing or `stat` says of one entry, links followed.
struct FileFacts {
    uint64_t size = 0;
    uint64_t modified_ms = 0; // whole ms since the epoch; 0 for earlier times
    bool is_folder = false;
    bool is_file = false;
};
Result<FileFacts> file_facts(const fs::path& path);
uint64_t modified_ms_of(const struct stat& info);

// Replaces `path` whole: writes `<path>.tmp` (mode 0600), fsyncs it and renames it over the target,
// so a reader never sees a half-written file. `tmp_suffix` names the temporary file's extension.
// Neither writer follows a link where its file goes, and the temporary file is always made new.
// Errors of both writers are the system's own text; callers add what they were writing.
Result<void> write_file_atomic(const fs::path& path, std::string_view contents,
                               std::string_view tmp_suffix = ".tmp");

// One plain write (truncate, write, close) with mode 0600, for files rewritten at every start.
Result<void> write_file_plain(const fs::path& path, std::string_view contents);

// Creates a folder with its parents; `private_mode` makes every folder it creates, and the leaf,
// mode 0700 whatever the umask.
Result<void> make_dirs(const fs::path& path, bool private_mode = false);

// A folder fit to hold secrets: this user's own and closed to others (a folder of ours that is open
// to others is closed, mode 0700). The error says why it is not.
Result<void> check_private_dir(const fs::path& path);

// Opens a folder of ours inside a private folder, making it (mode 0700, with its parents) when missing:
// never through a link at its own name, this user's own, closed to others (as check_private_dir).
// Files are then opened relative to it, so a link swapped in later is not followed either.
Result<UniqueFd> open_private_dir(const fs::path& path);

// A new folder "<prefix>-XXXXXX" in `parent`, mode 0700, made by this call alone.
Result<fs::path> make_private_temp_dir(const fs::path& parent, std::string_view prefix);

// The system's message for errno, as the user reads it.
std::string os_error(int error_number);

// True when the path text names an existing directory (links followed); a text holding NUL names none.
bool is_directory(std::string_view path);
