/*
 * Decides which words a phone may send, from one constant table of word, level, body and, for
 * some, a reported mark and a lane. `phone_word_allowed` looks a word up through `phone_word` and
 * then compares levels; it runs no body itself, but hands the entry back to its caller. The table
 * never changes, so lookups need no lock and the returned pointers stay good for the whole run.
 */
#include "phone/words/table.hpp"

#include "core/applog.hpp"
#include "core/utf8.hpp"
#include "phone/shared/host_request.hpp"

namespace {

using enum PhoneLevel;
// Gives the table's last column a readable name in place of a bare true.
constexpr bool reported = true;
constexpr LaneOf in_repo = folder_lane("repo");
// Taken by git, stage and commit, while repo and diff take `in_repo`.
constexpr LaneOf repo_writes = writes_lane("repo");
constexpr LaneOf of_session = session_lane("session");

// Every word a phone may send.
constexpr PhoneWordEntry words[] = {
    {"doc", View, phone_doc},
    {"chat", View, socket_chat},
    {"open", View, socket_open},
    {"look", View, socket_look},
    {"docs", View, phone_docs},
    {"repo", View, phone_repo, in_repo},
    {"diff", View, phone_diff, in_repo},
    {"jobs", View, phone_jobs},
    {"close", View, socket_close},
    {"turns", View, phone_turns},
    {"repos", View, phone_repos},
    {"usage", View, phone_usage},
    {"notify", View, socket_notify},
    {"search", View, phone_search},
    {"push_on", View, socket_push_on},
    {"sessions", View, socket_sessions},
    {"activity", View, phone_activity},
    {"push_key", View, socket_push_key},
    {"push_off", View, socket_push_off},
    {"job_runs", View, phone_job_runs},
    {"roadmaps", View, phone_roadmaps},
    {"doc_image", View, phone_doc_image},
    {"push_test", View, phone_push_test},
    {"turn_diff", View, phone_turn_diff, of_session},
    {"doc_search", View, phone_doc_search},
    {"say", Reply, socket_say},
    {"key", Reply, socket_key},
    {"photo", Reply, phone_photo},
    {"answer", Reply, socket_answer},
    {"git", Full, phone_git, repo_writes, reported},
    {"fit", Full, socket_fit},
    {"end", Full, phone_end, reported},
    {"stage", Full, phone_stage, repo_writes},
    {"start", Full, phone_start, reported},
    {"unfit", Full, socket_unfit},
    {"commit", Full, phone_commit, repo_writes, reported},
    {"revert", Full, phone_revert, of_session, reported},
    {"places", Full, phone_places},
    {"resume", Full, phone_resume, reported},
    {"rename", Full, phone_rename, reported},
    {"restore", Full, phone_restore, of_session, reported},
    {"run_job", Full, phone_run_job, reported},
    {"templates", Full, phone_templates},
};

} // namespace

// A plain scan, as the table is short; the order of its rows has no effect on the result while
// each word stands there once.
const PhoneWordEntry* phone_word(std::string_view word) {
    for (const PhoneWordEntry& entry : words)
        if (entry.word == word)
            return &entry;
    return nullptr;
}

Result<const PhoneWordEntry*> phone_word_allowed(const Phone& phone, std::string_view word) {
    std::string named = "phone: \"" + phone.name + "\"";
    const PhoneWordEntry* entry = phone_word(word);
    if (!entry) {
        // An unknown word is the phone's own text: malformed UTF-8 is replaced and the rest cut to
        // 40 characters, which keeps the log line readable and short.
        log_warn(named + " asked for " + std::string(utf8_prefix(utf8_lossy(word), 40)) +
                 ", which no phone may do");
        return fail(std::string(phone_refused_text));
    }
    // Rests on the levels rising from View over Reply to Full: a Reply phone may send "say" and
    // "chat" but not "places".
    if (phone.level >= entry->level)
        return entry;
    log_warn(named + " (" + phone_level_word(phone.level) + ") asked for " + std::string(word) +
             ", which takes " + phone_level_word(entry->level));
    return fail(
        "This phone is not allowed to do that. The level is chosen on the computer, in the Phone panel.");
}

std::string phone_level_word(PhoneLevel level) {
    std::string name(phone_level_name(level));
    // Shifts an ASCII lower-case letter to upper case, 'v' to 'V'. It needs a name that is not
    // empty and starts with such a letter.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}
