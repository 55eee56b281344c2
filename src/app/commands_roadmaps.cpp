// Commands of the Roadmaps pane: the cards of the workspaces and a project's watchtower server.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "browser/roadmap.hpp"
#include "browser/watchtower.hpp"

namespace {

Result<Json> roadmaps(AppState&, const Json& json) {
    return roadmaps_view(roadmaps_body(TRY(Args("roadmaps", json).c_texts("roots"))));
}

Result<Json> vovidarevo_ensure_command(AppState&, const Json& json) {
    Args args("vovidarevo_ensure", json);
    std::string repo = TRY(args.c_text("repo"));
    uint16_t port = TRY(args.u16("port"));
    TRY_VOID(vovidarevo_ensure(repo, port));
    return Json(true);
}

const Command commands[] = {
    {"roadmaps", CommandKind::Async, roadmaps},
    {"vovidarevo_ensure", CommandKind::Async, vovidarevo_ensure_command, folder_lane("repo")},
};

} // namespace

std::span<const Command> roadmaps_commands() { return commands; }
