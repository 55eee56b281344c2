#include "transcripts/session_delete.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "platform/trash.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The transcript, then its side folder (the same path without ".jsonl") when there is one.
std::vector<fs::path> items_of(const fs::path& projects_dir, std::string_view session) {
    std::vector<fs::path> items;
    auto transcript = find_transcript(projects_dir, session);
    if (!transcript || !is_claude_transcript(*transcript, projects_dir))
        return items;
    items.push_back(*transcript);
    fs::path side = fs::path(*transcript).replace_extension();
    if (auto facts = file_facts(side); facts && facts->is_folder)
        items.push_back(side);
    return items;
}

} // namespace

Result<uint32_t> session_delete_body(const fs::path& projects_dir, const fs::path& turns_dir,
                                     const std::vector<std::string>& running_ids, std::string_view session) {
    if (std::find(running_ids.begin(), running_ids.end(), session) != running_ids.end())
        return fail("the session is still running here - it has to be closed first");
    std::vector<fs::path> items = items_of(projects_dir, session);
    if (!items.empty())
        if (auto moved = move_to_trash(items); !moved)
            return fail("the files could not be moved to the trash: " + moved.error());
    // Only an id that may name a session names its turn file: dropping the other characters
    // would make "ab.c" the file of session "abc".
    if (is_valid_session_id(session)) {
        std::error_code ignored;
        fs::remove(turns_dir / (std::string(session) + ".json"), ignored);
    }
    log_info("session " + short_id(session) + " deleted: " + std::to_string(items.size()) +
             " item(s) to the trash");
    return static_cast<uint32_t>(items.size());
}
