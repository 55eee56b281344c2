/*
 * Turns the JSON arguments of desktop calls into checked C++ values: an event name, a yes or no
 * for the window, the two dialog descriptions and a list of objects. Fields are pulled through
 * Args, and TRY hands the first error straight back, so a caller gets either a complete value or
 * one error. The readers share no state and can be called in any order.
 */
#include "app/desktop_args.hpp"

#include "core/json_fields.hpp"

#include <algorithm>

namespace {

std::string mismatch(const Json& value, std::string_view expected) {
    return "invalid type: " + json_kind_description(value) + ", expected " + std::string(expected);
}

// The ranges are spelled out in ASCII, so the locale plays no part and the bytes of an accented
// letter are refused.
bool event_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

Result<DialogFilter> read_filter(const Args& dialog, const Json& entry) {
    if (!entry.is_object())
        return fail(dialog.invalid("filters", mismatch(entry, "a map")));
    Args filter("filters", entry);
    // Both fields may be missing: an empty object reads as a filter with an empty name and no
    // extensions.
    DialogFilter read{TRY(filter.optional_c_text("name")).value_or(""),
                      TRY(filter.optional_c_texts("extensions")).value_or(std::vector<std::string>())};
    return read;
}

} // namespace

Result<std::string> read_event_name(const Args& args) {
    std::string name = TRY(args.text("event"));
    // all_of is true for an empty range, so the empty name needs its own test.
    if (name.empty() || !std::all_of(name.begin(), name.end(), event_name_char))
        return fail(
            args.invalid("event", "expected a name of letters, digits, \"-\", \"/\", \":\" and \"_\""));
    return name;
}

Result<bool> read_event_target(const Args& args) {
    Json target = TRY(args.value("target"));
    // Another window's label is a valid target that yields false, not an error.
    if (target.is_string())
        return target.get<std::string>() == "main";
    if (!target.is_object())
        return fail(args.invalid("target", mismatch(target, "a window label or a map")));
    Args fields("target", target);
    std::string kind = TRY(fields.text("kind"));
    if (kind == "Any")
        return true;
    // For a kind other than "Any" the label alone decides, and a missing one compares as "", which
    // gives false.
    std::string label = TRY(fields.optional_text("label")).value_or("");
    return label == "main";
}

Result<FileDialog> read_file_dialog(const Args& args, bool save) {
    Json options = TRY(args.optional_value("options")).value_or(Json::object());
    if (!options.is_object())
        return fail(args.invalid("options", mismatch(options, "a map")));
    Args fields(args.command(), options);
    FileDialog dialog;
    dialog.save = save;
    // When saving, these two fields are not read at all, so even a wrongly typed one cannot fail
    // the call.
    if (!save) {
        dialog.directory = TRY(fields.optional_boolean("directory")).value_or(false);
        dialog.multiple = TRY(fields.optional_boolean("multiple")).value_or(false);
    }
    dialog.title = TRY(fields.optional_c_text("title"));
    dialog.default_path = TRY(fields.optional_c_text("defaultPath"));
    Json filters = TRY(fields.optional_value("filters")).value_or(Json::array());
    if (!filters.is_array())
        return fail(fields.invalid("filters", mismatch(filters, "a sequence")));
    // One bad filter fails the whole dialog; good ones keep the order given.
    for (const Json& entry : filters)
        dialog.filters.push_back(TRY(read_filter(fields, entry)));
    return dialog;
}

Result<MessageDialog> read_message_dialog(const Args& args) {
    MessageDialog dialog;
    dialog.message = TRY(args.c_text("message"));
    dialog.title = TRY(args.optional_c_text("title"));
    dialog.kind = TRY(args.optional_text("kind")).value_or("info");
    if (dialog.kind != "info" && dialog.kind != "warning" && dialog.kind != "error")
        return fail(args.invalid("kind", "expected \"info\", \"warning\" or \"error\""));
    dialog.ok_label = TRY(args.optional_c_text("okLabel"));
    return dialog;
}

Result<Json> read_object_list(const Args& args, std::string_view key) {
    Json list = TRY(args.value(key));
    if (!list.is_array())
        return fail(args.invalid(key, mismatch(list, "a sequence")));
    // Checking each item here lets callers treat them as objects; an empty list passes.
    for (const Json& item : list)
        if (!item.is_object())
            return fail(args.invalid(key, mismatch(item, "a map")));
    return list;
}
