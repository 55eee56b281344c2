/*
 * Turns jobs and their permissions into JSON objects and back. The writing side puts down each
 * key, with null for an optional value that is not set. The reading side goes through JsonFields
 * and TRY, so the first field that is missing or of the wrong type ends the conversion with its
 * error, and no half-filled job comes out. Both directions must name the same keys, because what
 * job_to_value writes is what job_from_value gets to read at the next start.
 */
#include "jobs/job.hpp"

#include "core/json_fields.hpp"

#include <cmath>

namespace {

Json optional_value(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Missing: no secrets; null or another type is refused.
Result<std::vector<SecretEntry>> secrets_from_value(const JsonFields& fields) {
    std::vector<SecretEntry> secrets;
    const Json* list = fields.find("secrets");
    if (!list)
        return secrets;
    if (!list->is_array())
        return fail(fields.wrong("secrets", *list, "a sequence"));
    for (size_t i = 0; i < list->size(); ++i) {
        // The index becomes part of the path given to JsonFields: the second entry is read under
        // "secrets[1].".
        auto entry = TRY(JsonFields::of((*list)[i], "secrets[" + std::to_string(i) + "]."));
        secrets.push_back({TRY(entry.text("name")), TRY(entry.text("sealed"))});
    }
    return secrets;
}

} // namespace

Json permissions_to_value(const Permissions& permissions) {
    Json value = Json::object();
    value["read"] = permissions.read;
    value["web_search"] = permissions.web_search;
    value["web_fetch"] = permissions.web_fetch;
    value["edit"] = permissions.edit;
    value["commands"] = permissions.commands;
    value["full_auto"] = permissions.full_auto;
    return value;
}

Result<Permissions> permissions_from_value(const Json& value, const std::string& path) {
    auto fields = TRY(JsonFields::of(value, path));
    Permissions permissions;
    // A missing key reads as false, so a permission holds only where the stored text grants it.
    permissions.read = TRY(fields.boolean_or("read", false));
    permissions.web_search = TRY(fields.boolean_or("web_search", false));
    permissions.web_fetch = TRY(fields.boolean_or("web_fetch", false));
    permissions.edit = TRY(fields.boolean_or("edit", false));
    permissions.commands = TRY(fields.texts_or_empty("commands"));
    permissions.full_auto = TRY(fields.boolean_or("full_auto", false));
    return permissions;
}

Json job_to_value(const Job& job) {
    Json value = Json::object();
    value["id"] = job.id;
    value["name"] = job.name;
    value["folder"] = job.folder;
    value["prompt"] = job.prompt;
    value["cron"] = job.cron;
    value["enabled"] = job.enabled;
    value["permissions"] = permissions_to_value(job.permissions);
    value["notify"] = job.notify;
    value["timeout_min"] = job.timeout_min;
    value["model"] = optional_value(job.model);
    Json secrets = Json::array();
    for (const auto& secret : job.secrets)
        secrets.push_back(Json{{"name", secret.name}, {"sealed", secret.sealed}});
    value["secrets"] = std::move(secrets);
    value["created_ms"] = job.created_ms;
    value["last_handled_ms"] = job.last_handled_ms;
    // JSON has no number for infinity or NaN, so such a cost is written as null, the same as no
    // cost.
    value["max_cost"] = job.max_cost && std::isfinite(*job.max_cost) ? Json(*job.max_cost) : Json(nullptr);
    value["kind"] = optional_value(job.kind);
    value["review_last"] = optional_value(job.review_last);
    return value;
}

Result<Job> job_from_value(const Json& value) {
    auto fields = TRY(JsonFields::of(value));
    Job job;
    job.id = TRY(fields.text("id"));
    job.name = TRY(fields.text("name"));
    job.folder = TRY(fields.text("folder"));
    job.prompt = TRY(fields.text("prompt"));
    job.cron = TRY(fields.text("cron"));
    job.enabled = TRY(fields.boolean("enabled"));
    // The "permissions" key itself is required here, although each key inside it may be missing.
    job.permissions = TRY(permissions_from_value(*TRY(fields.value("permissions"))));
    job.notify = TRY(fields.text("notify"));
    job.timeout_min = TRY(fields.u32("timeout_min"));
    job.model = TRY(fields.optional_text("model"));
    // Unlike the required fields around it, the list of secrets may be missing; that gives a job
    // without secrets.
    job.secrets = TRY(secrets_from_value(fields));
    job.created_ms = TRY(fields.u64("created_ms"));
    job.last_handled_ms = TRY(fields.u64("last_handled_ms"));
    job.max_cost = TRY(fields.optional_number("max_cost"));
    job.kind = TRY(fields.optional_text("kind"));
    job.review_last = TRY(fields.optional_text("review_last"));
    return job;
}
