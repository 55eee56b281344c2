/*
 * Writes and reads the small JSON file through which a hook client finds the running server:
 * endpoint_file picks its path, endpoint_text produces its content and endpoint_parse checks it
 * field by field, stopping at the first failure.
 */
#include "sessions/hook_endpoint.hpp"

#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"

#include <cstdlib>
#include <limits>

namespace {

template <typename T>
Result<T> unsigned_field(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        return fail(std::string("missing ") + key);
    // Both signed and unsigned integers pass as long as they are not negative, while -1, 1.5 and
    // "80" fail.
    if (!found->is_number_unsigned() && !(found->is_number_integer() && found->get<int64_t>() >= 0))
        return fail(std::string(key) + " is not a whole number");
    uint64_t value = found->get<uint64_t>();
    // Checked before the narrowing cast: for uint16_t, 65536 would otherwise turn into port 0.
    if (value > std::numeric_limits<T>::max())
        return fail(std::string(key) + " is out of range");
    return static_cast<T>(value);
}

} // namespace

std::filesystem::path endpoint_file() {
    if (const char* chosen = std::getenv("TALLOWBROOK_ENDPOINT_FILE"); chosen && is_valid_utf8(chosen))
        return std::filesystem::path(chosen);
    return data_dir() / "endpoint.json";
}

std::string endpoint_text(const Endpoint& endpoint) {
    Json object = Json::object();
    object["port"] = endpoint.port;
    object["token"] = endpoint.token;
    object["pid"] = endpoint.pid;
    return json_pretty(object);
}

Result<Endpoint> endpoint_parse(std::string_view text) {
    Json object = TRY(json_parse_strict(text));
    if (!object.is_object())
        return fail("not a JSON object");
    Endpoint endpoint;
    endpoint.port = TRY(unsigned_field<uint16_t>(object, "port"));
    endpoint.pid = TRY(unsigned_field<uint32_t>(object, "pid"));
    // Only the type is checked here; an empty token passes, and hook_client_main refuses it later.
    auto token = object.find("token");
    if (token == object.end() || !token->is_string())
        return fail("token is not a string");
    endpoint.token = token->get<std::string>();
    return endpoint;
}
