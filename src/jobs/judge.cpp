/*
 * Sets up and starts a job that compares several tries at one task. The tries that can be
 * summarised are numbered and go into both the prompt and the permissions, so that the two agree
 * on the commands to run. Under jobs_lock an earlier job for the same comparison is updated or a
 * new one is added, and the list is saved. The run starts after the lock is released, from the
 * saved job's id.
 */
#include "jobs/judge.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "jobs/jobs_file.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run_start.hpp"

#include <algorithm>
#include <mutex>

namespace {

constexpr size_t title_length = 48;

// The number is kept beside the summary because unusable tries are left out: if the second of
// three fails, the others are still called 1 and 3, as the user knows them.
struct UsableTry {
    size_t number; // 1-based place among all the tries given
    TrySummary summary;
};

// The title goes into the job's name, by which tries_judge_body finds an earlier job again. A
// change to how it is cut would therefore start new jobs beside the old ones.
std::string judge_title(const std::string& task) {
    std::string line = task.substr(0, task.find('\n'));
    // The carriage return is dropped only when it belonged to a line end; without a newline the
    // whole task is the line.
    if (!line.empty() && line.back() == '\r' && task.find('\n') != std::string::npos)
        line.pop_back();
    std::string title(utf8_prefix(line, title_length));
    return title.empty() ? "untitled" : title;
}

// The prompt and the permissions both take the command from here, so the text shown to the judge
// is exactly the text it may run. If they were built apart, a small difference could make the
// shown command a refused one. Ids are cut to 12 characters; "0123456789abcdef" becomes
// "0123456789ab".
std::string diff_command(const TrySummary& summary) {
    return "git diff " + summary.base.substr(0, 12) + " " + summary.tree.substr(0, 12);
}

// Each try is listed with its folder, the size of its change and its own diff command, so the
// judge can look at the changes itself; the diffs are not pasted in.
std::string judge_prompt(const std::string& task, const std::vector<UsableTry>& tries) {
    std::string prompt =
        "Several attempts at the same task were made in parallel, each in its own git worktree of this "
        "repository. Compare them and recommend which one to keep.\n\n"
        "The task given to every attempt:\n" +
        trim_white_space(task) +
        "\n\n"
        "The attempts (inspect each with the command shown; read files in its folder for context):\n";
    for (const UsableTry& usable : tries) {
        const TrySummary& s = usable.summary;
        prompt += "- Try " + std::to_string(usable.number) + ": folder " + s.path + "; " +
                  std::to_string(s.files.size()) + " file(s) changed, +" + std::to_string(s.added) + " -" +
                  std::to_string(s.deleted) + ". Diff: `" + diff_command(s) + "`\n";
    }
    prompt += "\nJudge each attempt on: does it actually do the task, correctness, completeness, simplicity, "
              "and risk. Show a short comparison table, then your recommendation with the reasons, and "
              "anything worth taking from the other attempts. If none is acceptable, say so and say what is "
              "missing.\n\n"
              "STATUS ok with the summary 'Recommend try N: <reason>' (or 'No try is acceptable: <reason>').";
    return prompt;
}

// Reading files, each try's own diff line and git status: "git diff *" would also let a try's
// content steer the judge into `git diff --output=<file>`.
Permissions judge_permissions(const std::vector<UsableTry>& tries) {
    Permissions permissions;
    permissions.read = true;
    for (const UsableTry& usable : tries)
        permissions.commands.push_back(diff_command(usable.summary));
    permissions.commands.push_back("git status *");
    return permissions;
}

Job new_judge_job(const std::string& name, const std::string& main, std::string prompt,
                  Permissions permissions) {
    Job job;
    job.id = uuid_v4();
    job.name = name;
    job.folder = main;
    job.prompt = std::move(prompt);
    // The job list parses this text even for a disabled job and would show an error if it were
    // empty, so a valid schedule (09:00 each day) is set although the job is off.
    job.cron = "0 9 * * *";
    job.enabled = false;
    job.permissions = std::move(permissions);
    job.notify = "always";
    job.timeout_min = 20;
    job.kind = judge_job_kind;
    // Both times are the same, so a new job starts with nothing to catch up on.
    job.created_ms = job.last_handled_ms = static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0));
    return job;
}

} // namespace

Result<std::string> tries_judge_body(const std::shared_ptr<JobsState>& jobs, const std::string& main,
                                     const std::string& task, const std::vector<TryRef>& tries) {
    std::string head = tries_main_head(main);
    std::vector<UsableTry> usable;
    for (size_t i = 0; i < tries.size(); ++i) {
        TrySummary summary = try_summary(head, tries[i]);
        // A try whose summary failed is passed over without an error; i + 1 keeps its place in the
        // numbering.
        if (!summary.error)
            usable.push_back({i + 1, std::move(summary)});
    }
    if (usable.size() < 2)
        return fail("at least two tries with a worktree are needed to compare");
    std::string name = "Compare tries: " + judge_title(task);
    std::string prompt = judge_prompt(task, usable);
    Permissions permissions = judge_permissions(usable);
    if (!is_directory(main))
        return fail("folder does not exist: " + main);

    // The id is copied out of the block because a reference into the list must not be used once
    // the lock is released.
    std::string id;
    {
        // The summaries, prompt and permissions are ready before the lock is taken. It then covers
        // search, change and save together, so two calls at once cannot both miss the job and add
        // it twice.
        std::lock_guard guard(jobs->jobs_lock);
        auto found = std::find_if(jobs->jobs.begin(), jobs->jobs.end(), [&](const Job& job) {
            // Judge jobs saved before they had a kind of their own have none.
            return job.name == name && job.folder == main && !job.enabled &&
                   (!job.kind || job.kind == judge_job_kind);
        });
        if (found != jobs->jobs.end()) {
            // The tries may have changed since the last comparison, so prompt and permissions are
            // replaced together. The remaining settings, such as the timeout, stay as stored.
            found->prompt = std::move(prompt);
            found->permissions = std::move(permissions);
            found->kind = judge_job_kind;
            id = found->id;
        } else {
            jobs->jobs.push_back(new_judge_job(name, main, std::move(prompt), std::move(permissions)));
            id = jobs->jobs.back().id;
        }
        TRY_VOID(save_jobs(jobs->data_dir, jobs->jobs));
    }
    // If the run cannot start, its error is returned, but the job stays saved in the list.
    TRY_VOID(run_job_manually(jobs, id));
    return id;
}
