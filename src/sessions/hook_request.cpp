#include "sessions/hook_request.hpp"

#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "sessions/hook_json.hpp"
#include "sessions/hookserver.hpp"

#include <chrono>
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

size_t character_count(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string pad_characters(const std::string& text, size_t width) {
    size_t count = character_count(text);
    return count >= width ? text : text + std::string(width - count, ' ');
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
    auto input = payload.find("tool_input");
    if (input == payload.end() || !input->is_object())
        return std::nullopt;
    std::optional<fs::path> path;
    if (is_text_field(*input, "file_path"))
        path = text_field(*input, "file_path");
    else if (is_text_field(*input, "notebook_path"))
        path = text_field(*input, "notebook_path");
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

int handle_hook_body(std::string_view body, const HookServerOptions& options) {
    auto parsed = parse_hook_json(body);
    if (!parsed)
        return 400;
    const Json& payload = *parsed;
    log_info(hook_log_line(payload));
    if (options.asks_on_hook_event)
        options.asks_on_hook_event(payload);
    std::string event = text_field(payload, "hook_event_name");
    if (event == "Stop" && options.on_stop)
        options.on_stop(payload);

    if (auto work = hook_worker_payload(payload)) {
        HookMessage message{std::move(*work), std::nullopt};
        std::optional<std::future<void>> recorded;
        if (event == "PreToolUse") {
            message.reply.emplace();
            recorded = message.reply->get_future();
        }
        // A worker that is gone drops the message, and with it the reply: the wait below then ends at
        // once.
        (void)options.worker.send(std::move(message));
        if (recorded)
            recorded->wait_for(options.edit_wait);
    }
    if (options.emitter)
        options.emitter->emit("hook-event", payload);
    return 204;
}
