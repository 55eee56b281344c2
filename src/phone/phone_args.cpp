/*
 * Reads typed values out of a JSON argument object and checks strings that come from outside. The
 * readers share one lookup and answer a missing key and a value of the wrong type alike, so
 * callers cannot tell the two apart. phone_arg_file joins both halves: an absent "file" reads as
 * an empty string, which the path check then refuses.
 */
#include "phone/phone_args.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace {

// The pointer leads into `args` and is good only while that document lives unchanged.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object())
        return nullptr;
    auto found = args.find(std::string(key));
    return found == args.end() ? nullptr : &*found;
}

bool is_control(uint32_t c) { return c < 32 || (c >= 127 && c <= 159); }

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

std::string phone_arg_text(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Elements that are not strings are skipped: ["a", 1, "b"] gives two texts. An empty array gives
// an empty list, which differs from none.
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

bool phone_arg_true(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<uint64_t> phone_arg_count(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<uint64_t>();
    // A non-negative number can still be stored as signed, for instance when the document was
    // built in code.
    if (value->is_number_integer() && value->get<int64_t>() >= 0)
        return static_cast<uint64_t>(value->get<int64_t>());
    if (value->is_number_float()) {
        double number = value->get<double>();
        // The range is tested before the cast, since converting a double that does not fit is
        // undefined; 1.8e19 lies just under 2^64. 3.0 gives 3, 3.5 fails the round trip, and NaN
        // fails the first comparison.
        if (number >= 0 && number < 1.8e19 && number == static_cast<double>(static_cast<uint64_t>(number)))
            return static_cast<uint64_t>(number);
    }
    return std::nullopt;
}

bool phone_relative_path_ok(std::string_view path) {
    if (path.empty() || path.size() > 1000 || path.find(':') != std::string_view::npos)
        return false;
    if (!is_valid_utf8(path))
        return false;
    for (size_t at = 0; at < path.size();) {
        CodePoint point = code_point_at(path, at);
        if (is_control(point.value))
            return false;
        at += point.length;
    }
    size_t start = 0;
    // Runs one step past the end so that the last segment is checked too. "/a", "a//b" and "a/"
    // each produce an empty segment and are refused; a backslash separates just as a slash does.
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

// An empty session passes, as all_of holds for an empty range; the same goes for phone_model_ok.
bool phone_session_ok(std::string_view session) {
    return std::all_of(session.begin(), session.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

bool phone_model_ok(std::string_view model) {
    return std::all_of(model.begin(), model.end(),
                       [](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '[' || c == ']'; });
}

std::string phone_clean_name(std::string_view given) {
    std::string name = is_valid_utf8(given) ? std::string(given) : utf8_lossy(given);
    std::string kept;
    size_t count = 0;
    // The limit counts kept code points, not bytes, so dropped control characters use none of it
    // and no character is cut in half.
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
