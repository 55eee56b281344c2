/*
 * Links a commit to the session that made it, first of all by time. read_commit asks git for the
 * full id and the committer time, candidate_turns collects the turns of the repository and its
 * worktrees that were open then, and commit_origin decides. A single candidate settles it without
 * reading transcripts. With none or several, a transcript search may name a session, which picks
 * among the candidates or stands alone.
 */
#include "turns/commit_origin.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "git/runner.hpp"
#include "turns/turns_all.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct CommitFacts {
    std::string id;
    uint64_t commit_ms = 0;
};

// Whole seconds, an optional leading "+"; anything else reads as 0.
uint64_t seconds_text_ms(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    uint64_t seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the first character that is no digit, so the end test is what makes
    // "12x" read as 0 and not as 12 seconds.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return 0;
    return seconds * 1000;
}

Result<CommitFacts> read_commit(const std::string& repo, const std::string& hash) {
    TRY_VOID(check_revision(hash));
    // Git prints the full id, the byte 0x1f and the committer time in seconds; output without that
    // byte is not this format and fails below.
    std::string output =
        trim(TRY(git_run(repo, {"show", "-s", "--format=%H%x1f%ct", "--end-of-options", hash})));
    size_t separator = output.find('\x1f');
    if (separator == std::string::npos)
        return fail("could not read that commit");
    return CommitFacts{output.substr(0, separator),
                       seconds_text_ms(std::string_view(output).substr(separator + 1))};
}

bool belongs_to_repo(const Turn& turn, const std::string& key, const std::string& worktrees) {
    std::string turn_key = normalize_path_key(turn.repo);
    return turn_key == key || starts_with(turn_key, worktrees);
}

// Open at the commit's whole second, or ended at most 2 s before it.
bool open_at(const Turn& turn, uint64_t commit_ms) {
    // With a commit at 10000, a turn that started at 10999 or ended at 8000 still counts. Git
    // gives whole seconds only, so the real moment can lie up to 999 ms later.
    return turn.started_ms <= commit_ms + 999 && (!turn.ended_ms || *turn.ended_ms + 2000 >= commit_ms);
}

std::vector<Turn> candidate_turns(const fs::path& turns_folder, const std::string& repo, uint64_t commit_ms) {
    std::string key = normalize_path_key(repo);
    // The closing slash limits the prefix test to folders inside `worktrees`.
    std::string worktrees = key + "/.claude/worktrees/";
    std::vector<Turn> candidates;
    for (auto& list : turns_load_all(turns_folder))
        for (auto& turn : list)
            if (turn.kind == "turn" && belongs_to_repo(turn, key, worktrees) && open_at(turn, commit_ms))
                candidates.push_back(std::move(turn));
    // Turns that changed files first, then the latest start.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Turn& a, const Turn& b) {
        if (a.files.empty() != b.files.empty())
            return !a.files.empty();
        return a.started_ms > b.started_ms;
    });
    return candidates;
}

CommitOrigin from_turn(const Turn& turn) { return {turn.session, turn.id, turn.label, "turn"}; }

} // namespace

Json commit_origin_to_value(const std::optional<CommitOrigin>& origin) {
    if (!origin)
        return Json(nullptr);
    Json value = Json::object();
    value["session"] = origin->session;
    value["turn"] = origin->turn ? Json(*origin->turn) : Json(nullptr);
    value["label"] = origin->label;
    value["how"] = origin->how;
    return value;
}

Result<std::optional<CommitOrigin>> commit_origin(const fs::path& turns_folder, const fs::path& projects_dir,
                                                  const std::string& repo, const std::string& hash) {
    CommitFacts commit = TRY(read_commit(repo, hash));
    std::vector<Turn> candidates = candidate_turns(turns_folder, repo, commit.commit_ms);
    if (candidates.size() == 1)
        return from_turn(candidates.front());
    // The full id is passed on, because `hash` may be a branch name or a short form.
    std::optional<std::string> session =
        commit_transcript_session(projects_dir, repo, commit.id, commit.commit_ms);
    if (!session) {
        if (candidates.empty())
            return std::optional<CommitOrigin>();
        return from_turn(candidates.front());
    }
    // Candidates are still in sorted order, so the session's best-ranked turn is taken, and `how`
    // reads "turn" although a transcript made the choice.
    for (const Turn& turn : candidates)
        if (turn.session == *session)
            return from_turn(turn);
    return CommitOrigin{*session, std::nullopt, "", "transcript"};
}
