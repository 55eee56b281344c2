// The digest's records as the pages get them: snake_case keys in their fixed order.
#include "transcripts/digest.hpp"

namespace {

// Converts the items in their order. Starting from an explicit array makes an empty list go out as
// `[]` instead of null.
template <typename Item, typename Convert>
Json list_to_json(const std::vector<Item>& items, Convert convert) {
    Json list = Json::array();
    for (const Item& item : items)
        list.push_back(convert(item));
    return list;
}

Json task_to_json(const DigestTask& task) {
    // The braces make an object only because each element is a pair that starts with a string; a
    // single element of another shape would turn the whole value into an array.
    return Json{{"id", task.id}, {"subject", task.subject}, {"status", task.status}, {"active", task.active}};
}

Json agent_to_json(const DigestAgent& agent) {
    return Json{{"id", agent.id},         {"description", agent.description}, {"kind", agent.kind},
                {"status", agent.status}, {"started_ms", agent.started_ms},   {"ended_ms", agent.ended_ms}};
}

Json walk_to_json(const DigestWalk& walk) {
    Json files = list_to_json(walk.files, [](const WalkFile& file) {
        return Json{{"path", file.path}, {"edits", file.edits}, {"created", file.created}};
    });
    Json commands = list_to_json(walk.commands, [](const WalkCommand& command) {
        return Json{{"command", command.command},
                    {"ok", command.ok},
                    {"pending", command.pending},
                    {"test", command.test}};
    });
    // The test counts are passed on as the walk holds them, not counted again from the commands'
    // `test` and `ok` flags.
    return Json{{"prompt", walk.prompt},
                {"started_ms", walk.started_ms},
                {"ended_ms", walk.ended_ms},
                {"files", std::move(files)},
                {"commands", std::move(commands)},
                {"tests_run", walk.tests_run},
                {"tests_failed", walk.tests_failed},
                {"tool_calls", walk.tool_calls},
                {"summary", walk.summary}};
}

} // namespace

// Also converts the `shells` list of session_digest_to_json, so a change of keys here shows in the
// session digest too.
Json background_shell_to_json(const BackgroundShell& shell) {
    return Json{{"id", shell.id},
                {"tool", shell.tool},
                {"command", shell.command},
                {"description", shell.description},
                {"status", shell.status},
                {"note", shell.note},
                {"started_ms", shell.started_ms},
                {"ended_ms", shell.ended_ms},
                {"output", shell.output}};
}

Json session_digest_to_json(const SessionDigest& digest) {
    return Json{{"tasks", list_to_json(digest.tasks, task_to_json)},
                {"agents", list_to_json(digest.agents, agent_to_json)},
                {"walk", digest.walk ? walk_to_json(*digest.walk) : Json(nullptr)},
                {"permission_mode", digest.permission_mode ? Json(*digest.permission_mode) : Json(nullptr)},
                {"images", digest.images},
                {"shells", list_to_json(digest.shells, background_shell_to_json)}};
}
