// Commands of session templates, the editor, background shells, the session digest and its pictures.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "sessions/consoles.hpp"
#include "sessions/editor.hpp"
#include "sessions/shells.hpp"
#include "sessions/templates.hpp"
#include "transcripts/digest.hpp"
#include "transcripts/media.hpp"

#include <limits>

namespace {

// Decodes the arguments of the template, editor, background shell, digest and picture commands and
// passes them to their bodies. The template handlers share state.data_dir; listing, saving and
// deleting are Serial, while opening the folder and the other commands are Async. Bodies that
// yield no value go through as_null, which answers null on success and passes the error on
// otherwise.
Result<Json> as_null(Result<void> done) {
    if (!done)
        return fail(done.error());
    return Json(nullptr);
}

// With no templates the answer is an empty array, not null.
Result<Json> templates_list_command(AppState& state, const Json&) {
    Json list = Json::array();
    for (const auto& item : templates_list(state.data_dir))
        list.push_back(template_to_json(item));
    return list;
}

Result<Json> template_save_command(AppState& state, const Json& json) {
    Args args("template_save", json);
    Json value = TRY(args.value("template"));
    // Decoding comes before saving, so a malformed template is reported as a bad "template"
    // argument with the decoder's reason and never reaches the data folder.
    auto item = template_decode(value);
    if (!item)
        return fail(args.invalid("template", item.error()));
    return Json(TRY(template_save(state.data_dir, *item)));
}

Result<Json> template_delete_command(AppState& state, const Json& json) {
    std::string id = TRY(Args("template_delete", json).text("id"));
    return as_null(template_delete(state.data_dir, id));
}

Result<Json> templates_folder_command(AppState& state, const Json&) {
    return as_null(templates_folder(state.data_dir));
}

Result<Json> open_in_editor_command(AppState& state, const Json& json) {
    Args args("open_in_editor", json);
    EditorRequest request;
    request.editor = TRY(args.text("editor"));
    request.custom = TRY(args.text("custom"));
    request.file = TRY(args.text("file"));
    // Line and column may each be missing; the file is then still opened through the same request.
    request.line = TRY(args.optional_u32("line"));
    request.col = TRY(args.optional_u32("col"));
    return as_null(open_in_editor(request, *state.editor_shortcuts));
}

Result<Json> shell_log_command(AppState&, const Json& json) {
    Args args("shell_log", json);
    std::string session = TRY(args.text("session"));
    std::string task = TRY(args.text("task"));
    // Stays empty when the page gives no "from", so shell_log can tell a missing start from a
    // start at 0.
    std::optional<uint64_t> from;
    if (auto given = TRY(args.optional_value("from"))) {
        // Read as a raw value because a start may need more than 32 bits: 5000000000 is accepted
        // whole, while -1, 1.5 and "7" are refused instead of being converted.
        if (!given->is_number_unsigned())
            return fail(args.invalid("from", "expected an unsigned integer"));
        from = given->get<uint64_t>();
    }
    return shell_log(session, task, from);
}

Result<Json> shell_stop_command(AppState& state, const Json& json) {
    Args args("shell_stop", json);
    std::string session = TRY(args.text("session"));
    std::vector<std::string> tasks = TRY(args.texts("tasks"));
    // Needs the console table as well as the task names, so state.pty_sessions has to be set by
    // the time this runs.
    return shell_stop(*state.pty_sessions, session, tasks);
}

Result<Json> session_digest_command(AppState&, const Json& json) {
    return session_digest(TRY(Args("session_digest", json).text("session")));
}

Result<Json> session_media_command(AppState&, const Json& json) {
    Args args("session_media", json);
    std::string session = TRY(args.text("session"));
    // No default is filled in here: a missing limit reaches session_media as missing, which is not
    // the same as 0.
    std::optional<uint32_t> limit = TRY(args.optional_u32("limit"));
    Json images = Json::array();
    for (const SessionImage& image : session_media(session, limit))
        images.push_back(session_image_to_json(image));
    return images;
}

const Command commands[] = {
    {"templates_list", CommandKind::Serial, templates_list_command},
    {"template_save", CommandKind::Serial, template_save_command},
    {"template_delete", CommandKind::Serial, template_delete_command},
    {"templates_folder", CommandKind::Async, templates_folder_command},
    {"open_in_editor", CommandKind::Async, open_in_editor_command},
    {"shell_log", CommandKind::Async, shell_log_command},
    {"shell_stop", CommandKind::Async, shell_stop_command},
    {"session_digest", CommandKind::Async, session_digest_command},
    {"session_media", CommandKind::Async, session_media_command},
};

} // namespace

std::span<const Command> sessions_tools_commands() { return commands; }
