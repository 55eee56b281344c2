/*
 * Reads and writes the job list as one JSON file. Jobs are converted one by one, but the file is
 * accepted or replaced only as a whole, so one invalid job refuses the entire text.
 */
#include "jobs/jobs_file.hpp"

#include "core/files.hpp"
#include "core/store_file.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace {

// Far more than any list of jobs takes.
constexpr size_t jobs_file_limit = 16 << 20;

} // namespace

std::string jobs_file_text(const std::vector<Job>& jobs) {
    Json list = Json::array();
    for (const auto& job : jobs)
        list.push_back(job_to_value(job));
    return json_pretty(list);
}

Result<std::vector<Job>> jobs_file_parse(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail("jobs.json is not UTF-8");
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    // A loop, because more than one mark may stand at the start; the parser should meet the list
    // itself first.
    while (text.starts_with(bom))
        text.remove_prefix(bom.size());
    Json list = TRY(json_parse_strict(text));
    if (!list.is_array())
        return fail("jobs.json does not hold a list");
    std::vector<Job> jobs;
    for (const Json& item : list)
        jobs.push_back(TRY(job_from_value(item)));
    return jobs;
}

std::vector<Job> read_jobs_file(const fs::path& data_dir) {
    return load_store_file(data_dir / "jobs.json", jobs_file_limit, jobs_file_parse)
        .value_or(std::vector<Job>{});
}

Result<void> save_jobs(const fs::path& data_dir, const std::vector<Job>& jobs) {
    // The write is atomic, so a reader finds either the old list or the new one.
    return write_file_atomic(data_dir / "jobs.json", jobs_file_text(jobs));
}
