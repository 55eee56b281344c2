// Commands of the Docs panel and the document view: listing, reading, pictures and search.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "browser/doc_listing.hpp"
#include "browser/doc_reading.hpp"
#include "browser/doc_search.hpp"
#include "core/applog.hpp"
#include "turns/turn_store.hpp"

#include <algorithm>
#include <chrono>

namespace {

// Serves document listing, reading, pictures and search by unpacking named JSON arguments, calling
// a body from src/browser and returning its result as JSON. Listing and search work from a scope
// of sessions and added folders plus the turn store in AppState, while the reading commands need
// just a root and a path. TRY leaves the handler with the error as soon as an argument or body
// fails, so later steps can rely on the values before them.
constexpr uint32_t search_limit_default = 60;
constexpr uint32_t search_limit_max = 200;

struct DocScope {
    std::vector<DocSession> sessions;
    std::vector<std::string> added;
};

Result<DocScope> scope_args(const Args& args) {
    Json sessions = TRY(args.value("sessions"));
    // The failure is handled by hand instead of with TRY so that the parser's message is reported
    // as a problem with the "sessions" argument.
    auto read = doc_sessions_from_json(sessions);
    if (!read)
        return fail(args.invalid("sessions", read.error()));
    return DocScope{std::move(*read), TRY(args.texts("added"))};
}

Result<Json> docs_list(AppState& state, const Json& json) {
    Args args("docs_list", json);
    DocScope scope = TRY(scope_args(args));
    return docs_list_view(docs_list_body(*state.turns, scope.sessions, scope.added));
}

Result<Json> docs_render(AppState&, const Json& json) {
    Args args("docs_render", json);
    std::string root = TRY(args.text("root"));
    std::string path = TRY(args.text("path"));
    return docs_render_view(TRY(docs_render_html(root, path)));
}

Result<Json> docs_source(AppState&, const Json& json) {
    Args args("docs_source", json);
    std::string root = TRY(args.text("root"));
    std::string path = TRY(args.text("path"));
    return Json(TRY(docs_read_markdown(root, path)).text);
}

Result<Json> docs_image(AppState&, const Json& json) {
    Args args("docs_image", json);
    std::string root = TRY(args.text("root"));
    std::string path = TRY(args.text("path"));
    return Json(TRY(docs_image_body(root, path)));
}

Result<Json> docs_search(AppState& state, const Json& json) {
    Args args("docs_search", json);
    DocScope scope = TRY(scope_args(args));
    std::string query = TRY(args.text("query"));
    uint32_t limit = TRY(args.optional_u32("limit")).value_or(search_limit_default);
    // An omitted limit becomes 60, while a given one is forced into 1 to 200: 0 becomes 1 and 500
    // becomes 200.
    limit = std::clamp<uint32_t>(limit, 1, search_limit_max);
    std::vector<DocRootEntry> roots = docs_roots(*state.turns, scope.sessions, scope.added);
    // A steady clock keeps the measured time right even if the system time is changed during the
    // search.
    auto started = std::chrono::steady_clock::now();
    DocSearchResult result = docs_search_body(roots, query, limit);
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    log_info("docs  searched " + std::to_string(result.searched) + " files, " +
             std::to_string(result.files.size()) + " match, in " +
             std::to_string(std::max<int64_t>(elapsed, 0)) + " ms");
    return docs_search_view(result);
}

// The lane's string must match the argument key its handler reads, here "root". Listing and search
// span several folders and so name no lane.
const Command commands[] = {
    {"docs_list", CommandKind::Async, docs_list},
    {"docs_render", CommandKind::Async, docs_render, folder_lane("root")},
    {"docs_source", CommandKind::Async, docs_source, folder_lane("root")},
    {"docs_image", CommandKind::Async, docs_image, folder_lane("root")},
    {"docs_search", CommandKind::Async, docs_search},
};

} // namespace

std::span<const Command> docs_commands() { return commands; }
