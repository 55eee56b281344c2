#include "jobs/jobs_state.hpp"

#include "core/files.hpp"

#include <memory>

Json JobsState::jobs() const {
    std::lock_guard guard(lock_);
    return jobs_;
}

std::shared_ptr<JobsState> load_jobs(const std::filesystem::path& data_dir) {
    Json jobs = Json::array();
    if (auto text = read_file(data_dir / "jobs.json")) {
        std::string_view rest = *text;
        while (rest.starts_with("\xEF\xBB\xBF"))
            rest.remove_prefix(3);
        if (auto parsed = json_parse(rest); parsed && parsed->is_array())
            jobs = *parsed;
    }
    return std::make_shared<JobsState>(data_dir, std::move(jobs));
}
