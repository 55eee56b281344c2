/*
 * Reads a session's turn file, without taking the session's lock, to list its turns or to diff one
 * file of one turn, after checking that git still has both of that turn's trees.
 */
#include "turns/turn_list.hpp"

#include "git/diff.hpp"
#include "git/runner.hpp"
#include "turns/turn_store.hpp"

#include <algorithm>

Json turns_list_body(const TurnsFolder& turns, const std::string& session) {
    std::vector<Turn> list = load_turns(turns, session);
    Json answer = Json::array();
    for (auto turn = list.rbegin(); turn != list.rend(); ++turn)
        answer.push_back(turn_to_value(*turn));
    return answer;
}

Result<void> turn_snapshot_exists(const std::string& repo, const std::string& tree) {
    static const char* expired = "this turn's snapshot has expired (git cleaned it up)";
    // check_revision runs first, so a text it rejects never reaches git. The ^{tree} suffix makes
    // git fail on an object that does not lead to a tree, not just on a missing one.
    if (!check_revision(tree) || !git_run(repo, {"cat-file", "-e", tree + "^{tree}"}))
        return fail(expired);
    return {};
}

Result<DiffFile> turn_diff_body(const TurnsFolder& turns, const std::string& session, const std::string& id,
                                const std::string& file, bool ignore_whitespace) {
    std::vector<Turn> list = load_turns(turns, session);
    auto turn = std::find_if(list.begin(), list.end(), [&](const Turn& t) { return t.id == id; });
    if (turn == list.end())
        return fail("that turn is no longer recorded");
    // An open turn has no tree after it yet, and the code below dereferences that field.
    if (!turn->after)
        return fail("the turn is still running");
    TRY_VOID(turn_snapshot_exists(turn->repo, turn->before));
    TRY_VOID(turn_snapshot_exists(turn->repo, *turn->after));
    return revision_file_diff(turn->repo, {}, turn->before, *turn->after, file, file, ignore_whitespace,
                              "before");
}
