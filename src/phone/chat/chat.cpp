// The phone's chat view of a transcript: the bounded tail read, then one record at a time.
#include "phone/chat/chat.hpp"
#include "browser/markdown.hpp"
#include "core/outside_file.hpp"
#include "core/utf8.hpp"
#include "transcripts/transcript.hpp"

#include <simdjson.h>

#include <unordered_map>

namespace dom = simdjson::dom;
using simdjson::SUCCESS;
// A value, or a lookup that may have failed (a missing member, another type): the helpers below
// read both, a failed lookup as missing.
using Found = simdjson::simdjson_result<dom::element>;

namespace {

constexpr size_t text_max = 60000;

struct ChatPart {
    bool tool = false;
    std::string content; // the tool's line, or the text block's Markdown (rendered once it is sent)
};

struct ChatItem {
    std::string who; // "you", "claude", "note"
    uint64_t ms = 0;
    std::string text;
    std::vector<ChatPart> parts;
};

std::string_view text_member(auto value, const char* key) {
    std::string_view text;
    if (value[key].get_string().get(text) != SUCCESS)
        return {};
    return text;
}

std::optional<std::string_view> text_member_if(auto value, const char* key) {
    std::string_view text;
    if (value[key].get_string().get(text) != SUCCESS)
        return std::nullopt;
    return text;
}

bool flag(auto value, const char* key) {
    bool on = false;
    return value[key].get_bool().get(on) == SUCCESS && on;
}

// The user's words of a record: none for a tool result or content of another shape.
std::optional<std::string> user_text(auto content) {
    std::string_view whole;
    if (content.get_string().get(whole) == SUCCESS)
        return trim_white_space(whole);
    dom::array blocks;
    if (content.get_array().get(blocks) != SUCCESS)
        return std::nullopt;
    std::string joined;
    bool first = true;
    for (dom::element block : blocks) {
        std::string_view type = text_member(block, "type");
        if (type == "tool_result")
            return std::nullopt;
        auto text = text_member_if(block, "text");
        if (type != "text" || !text)
            continue;
        if (!first)
            joined += '\n';
        joined += *text;
        first = false;
    }
    return trim_white_space(joined);
}

std::string peer_note(std::string_view text, auto origin) {
    std::string name;
    if (auto own = text_member_if(origin, "name"))
        name = *own;
    else
        name = text_between(text, "teammate_id=\"", "\"").value_or("");
    std::string summary = text_between(text, "summary=\"", "\"").value_or("");
    std::string label = name.empty() ? "another Claude session" : "the agent " + clip_text(name, 40);
    if (summary.empty())
        return "A message from " + label;
    return "A message from " + label + ": " + clip_text(summary, 120);
}

// The text of a tool result: its content as a text, or its text blocks joined.
std::string result_text(auto result) {
    std::string_view whole;
    if (result["content"].get_string().get(whole) == SUCCESS)
        return std::string(whole);
    dom::array blocks;
    if (result["content"].get_array().get(blocks) != SUCCESS)
        return {};
    std::string joined;
    for (dom::element block : blocks)
        if (auto text = text_member_if(block, "text"))
            joined += (joined.empty() ? "" : "\n") + std::string(*text);
    return joined;
}

// Why a tool did not do its work: the result's first line, without the tag Claude Code wraps errors in.
std::string refusal_reason(std::string_view text) {
    std::string line = first_line(text, std::string_view::npos);
    constexpr std::string_view open = "<tool_use_error>", close = "</tool_use_error>";
    std::string_view reason = line;
    if (reason.starts_with(open))
        reason.remove_prefix(open.size());
    if (reason.ends_with(close))
        reason.remove_suffix(close.size());
    return clip_text(trim_white_space(reason), 120);
}

// Whether an error result says the tool was never let do its work: refused (in the console, by a
// hook, from a phone) or interrupted, rather than failed. Claude Code names the denial on the result's
// record; without that, the sentence Claude is told gives it away.
bool refused_or_interrupted(dom::element record, std::string_view text) {
    if (!text_member(record, "toolDenialKind").empty() ||
        text_member(record["permissionDecision"], "decision") == "reject")
        return true;
    return text.starts_with("The user doesn't want to") || text.starts_with("[Request interrupted by user");
}

class ChatBuilder {
public:
    std::vector<ChatItem> items;

    void record(dom::element record) {
        if (!record.is_object() || flag(record, "isSidechain"))
            return;
        std::string_view type = text_member(record, "type");
        if (type == "user")
            user(record);
        else if (type == "assistant")
            assistant(record);
    }

private:
    static uint64_t time_of(dom::element record) {
        return transcript_time_ms(text_member(record, "timestamp"));
    }

    // A line of a tool that is not settled yet waits here, by its tool use id, for the result that
    // says what happened.
    struct PendingTool {
        size_t item;
        size_t part;
        SettledToolLines lines;
    };
    std::unordered_map<std::string, PendingTool> pending_tools_;

    void settle_tools(dom::element record) {
        dom::array blocks;
        if (pending_tools_.empty() || record["message"]["content"].get_array().get(blocks) != SUCCESS)
            return;
        for (dom::element block : blocks) {
            if (text_member(block, "type") != "tool_result")
                continue;
            auto found = pending_tools_.find(std::string(text_member(block, "tool_use_id")));
            if (found == pending_tools_.end())
                continue;
            const SettledToolLines& lines = found->second.lines;
            std::string& line = items[found->second.item].parts[found->second.part].content;
            bool error = flag(block, "is_error");
            std::string text = error ? result_text(block) : std::string();
            if (!error || (lines.failure_is_done && !refused_or_interrupted(record, text))) {
                line = lines.done;
            } else {
                std::string reason = refusal_reason(text);
                line = reason.empty() ? lines.not_done : lines.not_done + ": " + reason;
            }
            pending_tools_.erase(found);
        }
    }

    void user(dom::element record) {
        settle_tools(record);
        auto said = user_text(record["message"]["content"]);
        if (!said)
            return;
        const std::string& text = *said;
        Found origin = record["origin"];
        auto kind = text_member_if(origin, "kind");
        uint64_t ms = time_of(record);
        if (flag(record, "isCompactSummary") ||
            text.starts_with("This session is being continued from a previous conversation"))
            return note(ms, "The earlier conversation was summarised to make room");
        if (kind == "peer" || text.starts_with("Another Claude session sent a message"))
            return note(ms, peer_note(text, origin));
        if (kind == "task-notification" || text.starts_with("<task-notification>"))
            return note(
                ms, clip_text(
                        text_between(text, "<summary>", "</summary>").value_or("A background task finished"),
                        140));
        if (text.starts_with("[Request interrupted by user"))
            return note(ms, "Interrupted");
        if (flag(record, "isMeta") || flag(record, "isVisibleInTranscriptOnly") ||
            (kind && *kind != "human") || text.empty() || text.starts_with("<"))
            return;
        items.push_back({"you", ms, clip_text(text, text_max), {}});
    }

    void note(uint64_t ms, std::string text) {
        if (!items.empty() && items.back().who == "note" && items.back().text == text)
            return;
        items.push_back({"note", ms, std::move(text), {}});
    }

    void assistant(dom::element record) {
        dom::array blocks;
        if (record["message"]["content"].get_array().get(blocks) != SUCCESS)
            return;
        std::string_view folder = text_member(record, "cwd");
        std::vector<ChatPart> parts;
        std::vector<std::pair<std::string, PendingTool>> settling; // part indexes within `parts`
        for (dom::element block : blocks) {
            std::string_view type = text_member(block, "type");
            if (type == "text") {
                std::string text = trim_white_space(text_member(block, "text"));
                if (!text.empty())
                    parts.push_back({false, clip_text(text, text_max)});
            } else if (type == "tool_use") {
                Found input = block["input"];
                ToolInputText input_text = [&](const char* key) {
                    return std::string(text_member(input, key));
                };
                std::string_view name = text_member(block, "name");
                if (auto lines = settled_tool_lines(name, input_text, folder)) {
                    parts.push_back({true, lines->asked});
                    if (std::string_view id = text_member(block, "id"); !id.empty())
                        settling.emplace_back(id, PendingTool{0, parts.size() - 1, std::move(*lines)});
                } else if (auto line = tool_line(name, input_text, folder)) {
                    parts.push_back({true, std::move(*line)});
                }
            }
        }
        if (parts.empty())
            return;
        size_t first_part = 0;
        if (!items.empty() && items.back().who == "claude") {
            auto& into = items.back().parts;
            first_part = into.size();
            into.insert(into.end(), std::make_move_iterator(parts.begin()),
                        std::make_move_iterator(parts.end()));
        } else {
            items.push_back({"claude", time_of(record), "", std::move(parts)});
        }
        for (auto& [id, tool] : settling) {
            tool.item = items.size() - 1;
            tool.part += first_part;
            pending_tools_.insert_or_assign(std::move(id), std::move(tool));
        }
    }
};

// The file's last chat_read_bytes as text, and whether the read began after its start.
std::optional<std::pair<std::string, bool>> read_tail(const std::filesystem::path& path) {
    auto file = OutsideFile::open(path);
    if (!file)
        return std::nullopt;
    uint64_t size = file->size();
    uint64_t offset = size > chat_read_bytes ? size - chat_read_bytes : 0;
    std::string text = read_file_range(*file, offset, chat_read_bytes);
    if (offset > 0) {
        size_t line_end = text.find('\n');
        text.erase(0, line_end == std::string::npos ? text.size() : line_end + 1);
    }
    return std::pair{std::move(text), offset > 0};
}

// Only the items the phone gets are rendered: the page is the same, and the older blocks of a long
// window cost nothing.
Json item_value(ChatItem& item) {
    Json parts = Json::array();
    for (ChatPart& part : item.parts) {
        if (part.tool)
            parts.push_back(Json{{"kind", "tool"}, {"line", std::move(part.content)}});
        else
            parts.push_back(Json{{"kind", "text"}, {"html", render_markdown(part.content)}});
    }
    return Json{
        {"who", item.who}, {"ms", item.ms}, {"text", std::move(item.text)}, {"parts", std::move(parts)}};
}

} // namespace

PhoneChatPage transcript_to_chat(const std::filesystem::path& transcript, unsigned limit) {
    PhoneChatPage page;
    auto tail = read_tail(transcript);
    if (!tail)
        return page;
    auto& [text, cut] = *tail;
    ChatBuilder chat;
    dom::parser parser;
    for (std::string_view line : transcript_lines(text)) {
        // Lines followed by enough of the text are parsed where they lie; the last ones are copied.
        size_t after = static_cast<size_t>(text.data() + text.size() - (line.data() + line.size()));
        dom::element record;
        if (parser.parse(line.data(), line.size(), after < simdjson::SIMDJSON_PADDING).get(record) == SUCCESS)
            chat.record(record);
    }
    size_t keep = std::min<size_t>(limit == 0 ? 1 : limit, chat_items_max);
    size_t first = chat.items.size() > keep ? chat.items.size() - keep : 0;
    for (size_t i = first; i < chat.items.size(); ++i)
        page.msgs.push_back(item_value(chat.items[i]));
    page.more = cut || first > 0;
    return page;
}
