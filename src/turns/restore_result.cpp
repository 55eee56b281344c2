/*
 * Turns the outcome of a restore into JSON, as a value or as text, keeping the order of both
 * lists.
 */
#include "turns/restore_result.hpp"

Json restore_result_to_value(const RestoreResult& result) {
    Json skipped = Json::array();
    // A pair becomes a two-element array, path first.
    for (const auto& [path, reason] : result.skipped)
        skipped.push_back(Json::array({path, reason}));
    Json value = Json::object();
    value["reverted"] = result.reverted;
    value["skipped"] = std::move(skipped);
    return value;
}

std::string restore_result_serialize(const RestoreResult& result) {
    return json_dump(restore_result_to_value(result));
}
