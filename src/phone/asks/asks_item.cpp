/*
 * Turns a permission request payload into the item a phone shows, and the phone's answer into the
 * hook's reply. ask_item picks a title and a body by the tool's name, and every shortening on the
 * way clears one shared `whole` flag, which ends up as the item's "cut" and withholds its
 * "always". ask_reply reads the answer's `how` and builds an allow, a deny or an empty object.
 * Nothing is kept between the two, so ask_reply looks up the suggested rules and the questions in
 * the payload again.
 */
#include "phone/asks/asks_item.hpp"

#include "browser/markdown.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace {

constexpr size_t command_limit = 20000;
constexpr size_t content_limit = 20000;
constexpr size_t edits_limit = 10000;
constexpr size_t plan_limit = 40000;
constexpr size_t input_limit = 10000;
// Compared with the size of the dumped JSON, so this one counts bytes where the limits on texts
// count characters.
constexpr size_t questions_bytes = 20000;
constexpr size_t tool_title_limit = 80;
constexpr size_t rules_limit = 600;
constexpr size_t reason_limit = 2000;

// Gives a reference into `value`, or to one shared null when `value` is no object or lacks the
// key, so lookups can be chained without checks. The result must not outlive `value`, so don't
// keep it when passing a temporary.
const Json& member(const Json& value, const char* key) {
    static const Json missing;
    if (!value.is_object())
        return missing;
    auto found = value.find(key);
    return found == value.end() ? missing : *found;
}

struct Shown {
    std::string kind = "permission";
    std::string title;
    // The item's member that receives `content`: "detail", "html" or "questions". Null leaves the
    // content out of the item altogether.
    const char* key = "detail";
    Json content;
};

// Brings the three edit tools to one shape, a list of old and new texts, and prints it as a path
// followed by "- old" and "+ new" blocks.
Shown edit_shown(const Json& input, bool& whole) {
    std::string path = ask_text_field(input, "file_path");
    if (path.empty())
        path = ask_text_field(input, "notebook_path");
    Json edits = member(input, "edits");
    // Without an `edits` list the input itself is the only edit. A notebook's `new_source` takes
    // precedence over `new_string` when it is a string.
    if (!edits.is_array()) {
        const Json& source = member(input, "new_source");
        Json single = Json::object();
        single["old_string"] = member(input, "old_string");
        single["new_string"] = source.is_string() ? source : member(input, "new_string");
        edits = Json::array();
        edits.push_back(std::move(single));
    }
    size_t count = edits.size();
    // The limit is shared out evenly, and the share applies to each old and each new text on its
    // own: 3 edits give 10000 / 3 = 3333 characters per text. The max keeps an empty list from
    // dividing by zero.
    size_t allowance = count > edits_limit ? 0 : edits_limit / std::max<size_t>(count, 1);
    std::string detail = path;
    for (const Json& edit : edits) {
        std::string before = ask_text_field(edit, "old_string");
        std::string after = ask_text_field(edit, "new_string");
        if (before.empty() && after.empty())
            continue;
        detail += "\n\n- " + ask_text_clip_marked(before, allowance, whole) + "\n+ " +
                  ask_text_clip_marked(after, allowance, whole);
    }
    return {"permission", "Claude wants to edit", "detail", detail};
}

// Questions are passed on as JSON and cannot be clipped like a text, so a list over the limit is
// dropped whole and the item is marked as cut.
Shown questions_shown(const Json& input, bool& whole) {
    const Json& questions = member(input, "questions");
    Shown shown{"question", "Claude asks", "questions", questions};
    if (json_dump(questions).size() > questions_bytes) {
        whole = false;
        shown.key = nullptr;
    }
    return shown;
}

Shown shown_for(const std::string& tool_name, const std::string& tool, const Json& input, bool& whole) {
    if (tool_name == "Bash" || tool_name == "PowerShell")
        return {"permission", "Claude wants to run", "detail",
                ask_text_clip_marked(ask_text_field(input, "command"), command_limit, whole)};
    if (tool_name == "Write")
        return {"permission", "Claude wants to write", "detail",
                ask_text_field(input, "file_path") + "\n\n" +
                    ask_text_clip_marked(ask_text_field(input, "content"), content_limit, whole)};
    if (tool_name == "Edit" || tool_name == "MultiEdit" || tool_name == "NotebookEdit")
        return edit_shown(input, whole);
    // The Markdown is clipped before it is rendered, so the cut cannot fall inside an HTML tag.
    if (tool_name == "ExitPlanMode")
        return {"plan", "Claude has a plan for you to review", "html",
                render_markdown(ask_text_clip_marked(ask_text_field(input, "plan"), plan_limit, whole))};
    if (tool_name == "AskUserQuestion")
        return questions_shown(input, whole);
    // Any other tool, including a missing name, shows its input as indented JSON.
    return {"permission", "Claude wants to use " + ask_text_clip(tool, tool_title_limit), "detail",
            ask_text_clip_marked(json_pretty(input), input_limit, whole)};
}

std::string destination_text(const Json& destination) {
    std::string where = destination.is_string() ? destination.get<std::string>() : std::string();
    if (where == "session")
        return "for this session only";
    if (where == "userSettings")
        return "kept in your own settings, for every project";
    if (where == "projectSettings")
        return "kept in this project's settings";
    if (where == "localSettings")
        return "kept in this project's local settings";
    return "kept in Claude's settings";
}

// Line feeds and printable characters, at most 2,000 of them, trimmed.
std::string deny_reason(const Json& message) {
    if (!message.is_string())
        return {};
    std::u32string kept;
    for (char32_t c : utf8_code_points(message.get<std::string>())) {
        if (kept.size() >= reason_limit)
            break;
        // Drops the control characters up to 0x1F except the line feed, and 0x7F to 0x9F. Tabs and
        // carriage returns go too, and dropped characters don't count towards the limit.
        if (c == U'\n' || (c > 0x1F && (c < 0x7F || c > 0x9F)))
            kept.push_back(c);
    }
    return trim_white_space(utf8_from_code_points(kept));
}

// The reason becomes part of the message: "too risky" gives "Refused from the phone: too risky",
// while a reason that is empty after filtering gives the plain sentence.
Json deny_reply(const Json& message) {
    std::string reason = deny_reason(message);
    std::string said = reason.empty() ? "Refused from the phone." : "Refused from the phone: " + reason;
    Json decision = {{"behavior", "deny"}, {"message", said}};
    return {
        {"hookSpecificOutput", {{"hookEventName", "PermissionRequest"}, {"decision", std::move(decision)}}}};
}

} // namespace

std::string ask_text_field(const Json& value, const char* key) {
    const Json& field = member(value, key);
    return field.is_string() ? field.get<std::string>() : std::string();
}

// A shortened text has n + 1 characters, since the ellipsis comes on top of the limit.
std::string ask_text_clip(std::string_view text, size_t n) {
    if (utf8_length(text) <= n)
        return std::string(text);
    return std::string(utf8_prefix(text, n)) + "\u2026";
}

// Only ever clears `whole`, so one flag that starts as true can be passed through several calls
// and tells whether any of them shortened.
std::string ask_text_clip_marked(std::string_view text, size_t n, bool& whole) {
    if (utf8_length(text) <= n)
        return std::string(text);
    whole = false;
    return ask_text_clip(text, n);
}

std::optional<Json> ask_suggested_rules(const Json& payload) {
    const Json& suggestions = member(payload, "permission_suggestions");
    if (!suggestions.is_array())
        return std::nullopt;
    // The entry is returned unchanged because ask_reply sends it back as the permission update.
    for (const Json& entry : suggestions)
        if (ask_text_field(entry, "behavior") == "allow" && ask_text_field(entry, "type") == "addRules")
            return entry;
    return std::nullopt;
}

std::vector<std::string> ask_rule_texts(const Json& rules) {
    std::vector<std::string> texts;
    if (!rules.is_array())
        return texts;
    for (const Json& rule : rules) {
        std::string text = ask_text_field(rule, "toolName");
        std::string content = ask_text_field(rule, "ruleContent");
        // Tool "Bash" with content "npm test" reads "Bash(npm test)"; without content it reads
        // "Bash".
        if (!content.empty())
            text += "(" + content + ")";
        if (!text.empty())
            texts.push_back(std::move(text));
    }
    return texts;
}

std::optional<std::string> ask_rule_text(const Json& suggestion) {
    std::vector<std::string> texts = ask_rule_texts(member(suggestion, "rules"));
    if (texts.empty())
        return std::nullopt;
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ", ") + text;
    // Only the rules are clipped, so the destination stays readable after a long list. Rules
    // "Bash(ls)" and "Read" for "session" give "Bash(ls), Read, for this session only".
    return ask_text_clip(joined, rules_limit) + ", " + destination_text(member(suggestion, "destination"));
}

Json ask_item(uint64_t id, const std::string& session, const Json& payload) {
    std::string tool_name = ask_text_field(payload, "tool_name");
    // Only a missing or non-string name becomes "a tool"; the raw name is what selects the layout.
    std::string tool = member(payload, "tool_name").is_string() ? tool_name : "a tool";
    bool whole = true;
    Shown shown = shown_for(tool_name, tool, member(payload, "tool_input"), whole);

    Json item = {{"id", id}, {"session", session}, {"tool", tool}, {"kind", "permission"}};
    item["kind"] = shown.kind;
    item["title"] = shown.title;
    if (shown.key)
        item[shown.key] = std::move(shown.content);
    if (!whole)
        item["cut"] = true;
    auto suggestion = ask_suggested_rules(payload);
    // A lasting permission is offered only when the phone was shown the request in full.
    item["always"] = suggestion.has_value() && whole;
    if (suggestion)
        if (auto rule = ask_rule_text(*suggestion))
            item["rule"] = *rule;
    return item;
}

// Extra fields are written over the decision, so one named "behavior" would replace "allow". An
// empty object gives a plain allow.
Json ask_hook_output(const Json& extra_fields) {
    Json decision = {{"behavior", "allow"}};
    for (const auto& [key, value] : extra_fields.items())
        decision[key] = value;
    return {
        {"hookSpecificOutput", {{"hookEventName", "PermissionRequest"}, {"decision", std::move(decision)}}}};
}

Json ask_reply(const Json& payload, const Json& args) {
    std::string how = ask_text_field(args, "how");
    if (how == "allow")
        return ask_hook_output(Json::object());
    if (how == "always") {
        auto suggestion = ask_suggested_rules(payload);
        // With no rule to keep, "always" falls back to allowing this one request.
        if (!suggestion)
            return ask_hook_output(Json::object());
        return ask_hook_output({{"updatedPermissions", Json::array({std::move(*suggestion)})}});
    }
    if (how == "deny")
        return deny_reply(member(args, "message"));
    if (how == "pick") {
        const Json& answers = member(args, "answers");
        // The updated input holds nothing but questions and answers, so it is built for this tool
        // only. A mismatch gives the empty object, which decides nothing.
        if (!answers.is_object() || ask_text_field(payload, "tool_name") != "AskUserQuestion")
            return Json::object();
        // The questions come from the payload; the phone supplies only the answers.
        Json input = {{"questions", member(member(payload, "tool_input"), "questions")},
                      {"answers", answers}};
        return ask_hook_output({{"updatedInput", std::move(input)}});
    }
    return Json::object();
}
