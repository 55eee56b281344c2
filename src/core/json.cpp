#include "core/json.hpp"

#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// Builds the document from the parser's events. ordered_json looks keys up one by one, so keys go
// straight into the object's list and are found again through a hash index per open object: the
// build stays linear where inserting 100,000 keys would take seconds. Every limit is checked before
// anything more is built, and the parser itself keeps no recursion.
class BoundedBuilder {
public:
    using Entries = std::vector<std::pair<const std::string, Json>>;

    explicit BoundedBuilder(const JsonLimits& limits) : limits_(limits) {}

    std::optional<std::string> refusal;
    Json root;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
    bool string(std::string& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(size_t) { return open_container(Json::object()); }
    bool start_array(size_t) { return open_container(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        if (++keys_ > limits_.max_keys)
            return refuse("JSON holds more than " + std::to_string(limits_.max_keys) + " keys");
        Open& object = open_.back();
        auto& entries = static_cast<Entries&>(object.value->get_ref<Json::object_t&>());
        auto [at, added] = object.index.try_emplace(name, entries.size());
        if (!added) {
            if (limits_.refuse_duplicates)
                return refuse("duplicate key in JSON object");
            slot_ = &entries[at->second].second;
            return true;
        }
        entries.emplace_back(std::move(name), Json());
        slot_ = &entries.back().second;
        return true;
    }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error) {
        refusal = error.what();
        return false;
    }

private:
    struct Open {
        Json* value;
        std::unordered_map<std::string, size_t> index; // objects only
    };

    bool refuse(std::string reason) {
        refusal = std::move(reason);
        return false;
    }

    // Where the next value goes: the root, the slot of the last key, or the end of an array.
    Json* target() {
        if (open_.empty())
            return &root;
        Json* container = open_.back().value;
        if (container->is_array()) {
            container->get_ref<Json::array_t&>().emplace_back();
            return &container->get_ref<Json::array_t&>().back();
        }
        return slot_;
    }

    bool put(Json value) {
        *target() = std::move(value);
        return true;
    }

    bool open_container(Json empty) {
        if (open_.size() >= limits_.max_depth)
            return refuse("JSON nested deeper than " + std::to_string(limits_.max_depth) + " levels");
        Json* slot = target();
        *slot = std::move(empty);
        open_.push_back({slot, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    const JsonLimits& limits_;
    std::vector<Open> open_;
    Json* slot_ = nullptr;
    size_t keys_ = 0;
};

// nlohmann's lexer takes a NUL byte for the end of the text, so a value followed by a NUL and then
// anything at all would pass. JSON allows a raw NUL nowhere, not even inside a string.
Result<void> refuse_nul(std::string_view text) {
    size_t at = text.find('\0');
    if (at == std::string_view::npos)
        return {};
    return fail("invalid JSON: a NUL byte at offset " + std::to_string(at));
}

} // namespace

Result<Json> json_parse(std::string_view text) {
    TRY_VOID(refuse_nul(text));
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

Result<Json> json_parse_bounded(std::string_view text, const JsonLimits& limits) {
    TRY_VOID(refuse_nul(text));
    BoundedBuilder builder(limits);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text, &builder);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
    if (!parsed)
        return fail(builder.refusal.value_or("invalid JSON"));
    return std::move(builder.root);
}

Result<Json> json_parse_strict(std::string_view text) {
    // State files are ours: no key limit, but never a nesting that later code would recurse through.
    JsonLimits limits;
    limits.max_depth = 512;
    limits.max_keys = std::numeric_limits<size_t>::max();
    limits.refuse_duplicates = true;
    return json_parse_bounded(text, limits);
}

std::string json_dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}
