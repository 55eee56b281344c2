// The phone's words that only read: repositories, jobs, turns, usage, search, activity, roadmaps.
#include "browser/roadmap.hpp"
#include "core/utf8.hpp"
#include "git/diff.hpp"
#include "git/log.hpp"
#include "git/repo_list.hpp"
#include "git/status.hpp"
#include "jobs/job_list.hpp"
#include "jobs/run_record.hpp"
#include "phone/words/phone_args.hpp"
#include "phone/words/words.hpp"
#include "phone/words/workspace.hpp"
#include "transcripts/search.hpp"
#include "transcripts/usage_report.hpp"
#include "turns/turn_list.hpp"

#include <algorithm>

namespace {

constexpr uint32_t repo_log_commits = 15;
// More records are read than the phone is shown; phone_job_runs cuts the list to job_runs_shown
// afterwards.
constexpr size_t job_runs_read = 50;
constexpr size_t job_runs_shown = 8;
constexpr uint64_t usage_days_default = 7;
constexpr uint64_t usage_days_max = 31;
constexpr size_t search_sessions = 20;

// A query of fewer than two characters once trimmed finds nothing and reads nothing.
bool query_too_short(std::string_view trimmed) { return utf8_length(trimmed) < 2; }

// The repository must be found from the folders the call carries; otherwise the lookup's error is
// the phone's answer.
Result<std::string> workspace_repo(const PhoneCall& call) {
    return call.desk->repos->find(call.roots, phone_arg_text(call.args, "repo"));
}

} // namespace

// Joins two git reads in one answer. A failed lookup or status ends the word with its error, while
// a failed log leaves "log" as an empty array, so the phone finds both members in each successful
// answer.
PhoneStep phone_repo(const PhoneCall& call) {
    std::string repo = TRY(workspace_repo(call));
    WorkStatus status = TRY(work_status_read(repo));
    Json log = Json::array();
    // A repository without commits (or whose log git cannot read) still shows its status.
    if (auto commits = git_log_read(repo, repo_log_commits))
        for (const CommitEntry& commit : *commits)
            log.push_back(commit_to_value(commit));
    Json answer = Json::object();
    answer["status"] = work_status_to_value(status);
    answer["log"] = std::move(log);
    return Result<Json>(std::move(answer));
}

// Takes no argument from the phone: the scan covers the call's own folders, and finding nothing
// gives an empty array, not an error.
PhoneStep phone_repos(const PhoneCall& call) {
    Json list = Json::array();
    for (const RepoStatus& row : git_repos_scan(call.roots))
        list.push_back(repo_status_to_value(row));
    return Result<Json>(std::move(list));
}

// The file name is checked for its form before git is asked, so an absolute path or one with ".."
// ends here. Without a "staged" member of true, the unstaged side is asked for.
PhoneStep phone_diff(const PhoneCall& call) {
    std::string repo = TRY(workspace_repo(call));
    std::string file = TRY(phone_arg_file(call.args));
    bool staged = phone_arg_true(call.args, "staged");
    return Result<Json>(diff_file_to_value(TRY(work_diff_exec(repo, file, staged, false))));
}

PhoneStep phone_jobs(const PhoneCall& call) {
    return Result<Json>(job_view_to_value(jobs_list_body(*call.desk->jobs)));
}

// Compares the id with the current job list before reading records. An unknown or missing id gives
// an empty list, the same answer as a job that has no runs yet.
PhoneStep phone_job_runs(const PhoneCall& call) {
    std::string id = phone_arg_text(call.args, "id");
    // Only an id of the job list ever becomes part of a path.
    std::vector<JobView> views = jobs_list_body(*call.desk->jobs);
    bool known =
        std::any_of(views.begin(), views.end(), [&](const JobView& view) { return view.job.id == id; });
    if (!known)
        return Result<Json>(Json::array());
    std::vector<RunRecord> runs = list_run_records(call.desk->data_dir, id, job_runs_read);
    // The size test is needed because resize on a shorter list would lengthen it with blank
    // records: 3 runs stay 3, 50 become the first 8.
    if (runs.size() > job_runs_shown)
        runs.resize(job_runs_shown);
    return Result<Json>(run_records_to_value(runs));
}

// The session is not required here; a missing one reaches the list as the empty text.
PhoneStep phone_turns(const PhoneCall& call) {
    return Result<Json>(turns_list_body(*call.desk->turns, phone_arg_text(call.args, "session")));
}

// Only the file can fail a check in this method; the session and the turn id go to turn_diff_body
// as read, and its error is passed to the phone.
PhoneStep phone_turn_diff(const PhoneCall& call) {
    std::string session = phone_arg_text(call.args, "session");
    std::string id = phone_arg_text(call.args, "id");
    std::string file = TRY(phone_arg_file(call.args));
    return Result<Json>(diff_file_to_value(TRY(turn_diff_body(*call.desk->turns, session, id, file, false))));
}

PhoneStep phone_usage(const PhoneCall& call) {
    uint64_t days = phone_arg_count(call.args, "days").value_or(usage_days_default);
    // Out-of-range counts are moved to the nearest limit, not refused: 0 becomes 1 and 90 becomes
    // 31, while a missing or negative one has already become 7. This must come before the cast to
    // 32 bits, where 4294967296 would turn into 0.
    days = std::clamp<uint64_t>(days, 1, usage_days_max);
    auto answer = usage_report_body(*call.desk->usage_worker, *call.desk->usage, static_cast<uint32_t>(days));
    return Result<Json>(usage_report_phone_view(*answer));
}

PhoneStep phone_search(const PhoneCall& call) {
    // The trimmed text serves both the length test and the search, so spaces around a query change
    // neither.
    std::string query = trim_white_space(phone_arg_text(call.args, "query"));
    Json list = Json::array();
    // Length is counted in characters, so "é" is too short although it takes two bytes. The phone
    // gets an empty list, not an error.
    if (query_too_short(query))
        return Result<Json>(std::move(list));
    for (const TranscriptMatch& match :
         transcript_search_body(call.desk->projects_dir, query, search_sessions))
        list.push_back(transcript_match_to_value(match));
    return Result<Json>(std::move(list));
}

// Nothing is read on this side: the page supplies the list, and its answer goes to the phone
// unchanged because no follow-up step is given.
PhoneStep phone_activity(const PhoneCall&) { return PageRelay{"activity", Json::object(), nullptr}; }

// Works from the call's folders alone, so nothing the phone sends changes which roadmaps are
// looked for.
PhoneStep phone_roadmaps(const PhoneCall& call) {
    return Result<Json>(roadmaps_view(roadmaps_body(call.roots)));
}

// A normal answer with the general refusal, also used by phone_push_test when its handles are
// absent.
PhoneStep phone_refused(const PhoneCall&) { return Result<Json>(fail(std::string(phone_cannot))); }
