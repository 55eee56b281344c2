#include "core/json.hpp"

#include <set>
#include <vector>

Result<Json> json_parse(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

Result<Json> json_parse_strict(std::string_view text) {
    // One key set per open object; a repeated key aborts the parse.
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second)
                duplicate = true;
            break;
        default:
            break;
        }
        return !duplicate;
    };
    try {
        Json value = Json::parse(text, callback);
        if (duplicate)
            return fail("duplicate key in JSON object");
        return value;
    } catch (const Json::exception& e) {
        if (duplicate)
            return fail("duplicate key in JSON object");
        return fail(e.what());
    }
}

std::string json_dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}
