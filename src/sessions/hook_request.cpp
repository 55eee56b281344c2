/*
 * Turns one hook body into its effects. handle_hook_body parses the JSON, logs a line, runs the
 * callbacks, queues a trimmed copy for the worker and emits another trimmed copy as hook-event.
 * For an edit about to happen it holds its caller until the worker has replied or edit_wait runs
 * out. The two copies are cut differently: the worker's is left out for events it has no use for,
 * while the page's does not depend on the kind of event. The field readers take a missing or
 * ill-typed key as empty text, so a payload that is not an object counts as an event without a
 * name.
 */
#include "sessions/hook_request.hpp"

#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "sessions/hook_json.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr size_t detail_length = 120;

// A key read as text: missing or not a string counts as the empty text.
std::string text_field(const Json& value, const char* key) {
    if (!value.is_object())
        return {};
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool is_text_field(const Json& value, const char* key) {
    if (!value.is_object())
        return false;
    auto found = value.find(key);
    return found != value.end() && found->is_string();
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" is two bytes but one
// character.
size_t character_count(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Pads by characters, not bytes, and never cuts: at width 16 "Stop" gets 12 spaces, while a
// 17-character name stays whole.
std::string pad_characters(const std::string& text, size_t width) {
    size_t count = character_count(text);
    return count >= width ? text : text + std::string(width - count, ' ');
}

// The fields of an object listed in `keys`, in the object's own order.
Json fields_of(const Json& object, std::initializer_list<const char*> keys) {
    Json kept = Json::object();
    for (const auto& [key, value] : object.items())
        if (std::ranges::any_of(keys, [&](const char* wanted) { return key == wanted; }))
            kept[key] = value;
    return kept;
}

} // namespace

std::string hook_session_key(const Json& payload) {
    std::string tab = text_field(payload, "tb_tab");
    return tab.empty() ? text_field(payload, "session_id") : tab;
}

std::optional<fs::path> hook_touched_file(const Json& payload) {
    std::string tool = text_field(payload, "tool_name");
    if (tool != "Edit" && tool != "Write" && tool != "MultiEdit" && tool != "NotebookEdit")
        return std::nullopt;
    // A payload that is not an object has already returned above, because its tool name reads as
    // empty text.
    auto input = payload.find("tool_input");
    if (input == payload.end() || !input->is_object())
        return std::nullopt;
    std::optional<fs::path> path;
    // A file_path that is text wins even when it is empty; notebook_path is read only if file_path
    // is missing or not text.
    if (is_text_field(*input, "file_path"))
        path = text_field(*input, "file_path");
    else if (is_text_field(*input, "notebook_path"))
        path = text_field(*input, "notebook_path");
    // No path and an absolute path are returned as they are. "src/a.c" with the cwd "/work"
    // becomes "/work/src/a.c"; without a cwd it stays relative.
    if (!path || path->is_absolute())
        return path;
    std::string cwd = text_field(payload, "cwd");
    return cwd.empty() ? path : fs::path(cwd) / *path;
}

std::string hook_log_line(const Json& payload) {
    std::string line = "hook  " + pad_characters(text_field(payload, "hook_event_name"), 16) + " " +
                       short_id(hook_session_key(payload), 8);
    if (text_field(payload, "tb_tab").empty())
        line += " (external)";
    line += " cwd=" + text_field(payload, "cwd");
    for (const char* key : {"tool_name", "notification_type", "message", "source", "reason"}) {
        std::string value = text_field(payload, key);
        if (!value.empty())
            line += std::string(" ") + key + "=" + short_id(value, detail_length);
    }
    return line;
}

std::optional<Json> hook_worker_payload(const Json& payload) {
    std::string event = text_field(payload, "hook_event_name");
    // A tool call counts only when it is an edit that names its file, so a PreToolUse for another
    // tool gives no payload and handle_hook_body does not wait for it.
    bool edit = (event == "PreToolUse" || event == "PostToolUse") && hook_touched_file(payload);
    if (!edit && event != "UserPromptSubmit" && event != "Stop" && event != "SessionEnd")
        return std::nullopt;
    Json kept = Json::object();
    for (const char* key : {"hook_event_name", "tb_tab", "session_id", "cwd", "prompt", "tool_name"})
        if (auto found = payload.find(key); found != payload.end())
            kept[key] = *found;
    // An editing call's input is an object (hook_touched_file saw it); only its file is read.
    if (edit) {
        const Json& input = payload.at("tool_input");
        Json& file = kept["tool_input"] = Json::object();
        for (const char* key : {"file_path", "notebook_path"})
            if (auto found = input.find(key); found != input.end())
                file[key] = *found;
    }
    return kept;
}

Json hook_page_payload(const Json& payload) {
    if (!payload.is_object())
        return Json::object();
    Json kept =
        fields_of(payload, {"session_id", "transcript_path", "cwd", "permission_mode", "hook_event_name",
                            "prompt", "message", "notification_type", "tool_name", "tool_input",
                            "tool_response", "background_tasks", "session_crons", "tb_tab"});
    // What the session list says a call wants, whether it runs in the background, what it edits.
    if (auto input = kept.find("tool_input"); input != kept.end() && input->is_object())
        *input = fields_of(*input, {"command", "file_path", "notebook_path", "url", "query", "questions",
                                    "run_in_background"});
    if (auto response = kept.find("tool_response"); response != kept.end() && response->is_object())
        *response = fields_of(*response, {"backgroundTaskId"});
    return kept;
}

int handle_hook_body(std::string_view body, const HookServerOptions& options) {
    auto parsed = parse_hook_json(body);
    if (!parsed)
        return 400;
    const Json& payload = *parsed;
    log_info(hook_log_line(payload));
    if (options.asks_on_hook_event)
        options.asks_on_hook_event(payload);
    std::string event = text_field(payload, "hook_event_name");
    // Runs on the calling thread and before the worker gets the event, so a slow callback delays
    // everything below.
    if (event == "Stop" && options.on_stop)
        options.on_stop(payload);

    if (auto work = hook_worker_payload(payload)) {
        HookMessage message{std::move(*work), std::nullopt};
        std::optional<std::future<void>> recorded;
        // hook_worker_payload lets a PreToolUse through only for an edit, so no other event is
        // waited for. The future must be taken before the send moves the message away.
        if (event == "PreToolUse") {
            message.reply.emplace();
            recorded = message.reply->get_future();
        }
        // A worker that is gone drops the message, and with it the reply: the wait below then ends at
        // once.
        (void)options.worker.send(std::move(message));
        // Whether the wait ends by a reply, a dropped promise or the time-out is not checked: in
        // each case the event still goes on to the pages and the answer is 204.
        if (recorded)
            recorded->wait_for(options.edit_wait);
    }
    if (options.emitter)
        options.emitter->emit("hook-event", hook_page_payload(payload));
    return 204;
}
