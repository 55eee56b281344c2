// Commands behind the file links of the consoles: which printed paths name files, and the
// repository top of a folder.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "browser/console_paths.hpp"

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Result<Json> paths_resolve_command(AppState&, const Json& json) {
    Args args("paths_resolve", json);
    std::string cwd = TRY(args.c_text("cwd"));
    std::vector<std::string> candidates = TRY(args.texts("candidates"));
    Json answer = Json::array();
    for (const auto& path : paths_resolve(cwd, candidates))
        answer.push_back(text_or_null(path));
    return answer;
}

Result<Json> repo_root_of_command(AppState&, const Json& json) {
    return text_or_null(repo_root_of(TRY(Args("repo_root_of", json).c_text("cwd"))));
}

const Command commands[] = {
    {"paths_resolve", CommandKind::Async, paths_resolve_command, folder_lane("cwd")},
    {"repo_root_of", CommandKind::Async, repo_root_of_command, folder_lane("cwd")},
};

} // namespace

std::span<const Command> console_paths_commands() { return commands; }
