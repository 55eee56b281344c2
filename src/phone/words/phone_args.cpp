/*
 * Turns the untyped JSON a phone sends into plain values, and holds the character and path rules
 * those values must pass. The readers report no errors: a wrong type and a missing member give the
 * same result, so callers must test the value itself. The checks keep no state and can be called
 * in any order, but several accept the empty text, which a caller must refuse where it matters.
 */
#include "phone/words/phone_args.hpp"

#include "core/args.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace {

// Only in the errors that the lenient reads drop.
constexpr std::string_view phone_args_name = "phone";

// The pointer leads into args, so it is valid only while args lives unchanged.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object())
        return nullptr;
    auto found = args.find(std::string(key));
    return found == args.end() ? nullptr : &*found;
}

// Takes a decoded code point, not a byte: "À" is stored as C3 80, and its second byte alone would
// look like a control character.
bool is_control(uint32_t c) { return c < 32 || (c >= 127 && c <= 159); }

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

// Two layers are unwrapped: the outer one is empty on a read error, the inner one when the member
// is absent.
std::string phone_arg_text(const Json& args, std::string_view key) {
    auto text = Args(phone_args_name, args).optional_text(key);
    return text && *text ? **text : std::string();
}

std::optional<std::vector<std::string>> phone_arg_text_list(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const Json& element : *value)
        if (element.is_string())
            texts.push_back(element.get<std::string>());
    return texts;
}

std::optional<bool> phone_arg_flag(const Json& args, std::string_view key) {
    auto flag = Args(phone_args_name, args).optional_boolean(key);
    return flag ? *flag : std::nullopt;
}

bool phone_arg_true(const Json& args, std::string_view key) {
    return phone_arg_flag(args, key).value_or(false);
}

std::optional<uint64_t> phone_arg_count(const Json& args, std::string_view key) {
    auto count = Args(phone_args_name, args).optional_u64(key);
    return count ? *count : std::nullopt;
}

bool phone_relative_path_ok(std::string_view path) {
    if (path.empty() || path.size() > 1000 || path.find(':') != std::string_view::npos)
        return false;
    // Must come before the loop below, which steps from character to character by decoded length.
    if (!is_valid_utf8(path))
        return false;
    for (size_t at = 0; at < path.size();) {
        CodePoint point = code_point_at(path, at);
        if (is_control(point.value))
            return false;
        at += point.length;
    }
    size_t start = 0;
    // Runs one step past the last byte so that the final segment is checked too. For "a/b/" that
    // last step finds an empty segment and refuses the path; "/a" fails at its first slash.
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/' && path[at] != '\\')
            continue;
        std::string_view segment = path.substr(start, at - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = at + 1;
    }
    return true;
}

Result<std::string> phone_arg_file(const Json& args) {
    std::string file = phone_arg_text(args, "file");
    if (!phone_relative_path_ok(file))
        return fail(std::string(phone_not_a_file));
    return file;
}

bool phone_session_ok(std::string_view session) {
    return std::all_of(session.begin(), session.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

bool phone_model_ok(std::string_view model) {
    return std::all_of(model.begin(), model.end(),
                       [](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '[' || c == ']'; });
}

// The limit counts kept characters, neither bytes nor dropped controls. Invalid UTF-8 is repaired
// first, so the walk below sees whole characters.
std::string phone_clean_name(std::string_view given) {
    std::string name = is_valid_utf8(given) ? std::string(given) : utf8_lossy(given);
    std::string kept;
    size_t count = 0;
    for (size_t at = 0; at < name.size() && count < 80;) {
        CodePoint point = code_point_at(name, at);
        if (!is_control(point.value)) {
            kept.append(name, at, point.length);
            ++count;
        }
        at += point.length;
    }
    return kept;
}
