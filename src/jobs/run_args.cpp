/*
 * Builds the command line and the environment of the `claude` child from a job. job_claude_args
 * puts the options together from the model, the budget and the permissions, with allowed_tools
 * turning the permissions into tool patterns. job_environment adds the run's tag and the secrets
 * to a cleaned environment. check_budget has to pass before the arguments are built, because the
 * budget is rounded on its way into them.
 */
#include "jobs/run_args.hpp"

#include "core/process.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "sessions/consoles.hpp"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::string_view unattended_prompt_before_name =
    "You are running UNATTENDED as the scheduled job \"";
// The final line asked for here is what read_status_line in run_outcome.cpp looks for, so
// "STATUS:" and the word "attention" must change in both places together.
constexpr std::string_view unattended_prompt_after_name =
    "\" for Tallowbrook. Nobody is watching and you cannot ask questions - make reasonable choices and "
    "finish. When done, reply with a concise markdown report for the owner (lead with what changed or "
    "matters; use a table for numbers). If a numeric series is worth charting, add a fenced block marked "
    "chart containing JSON like "
    "{\"type\":\"bar\",\"title\":\"Views per day\",\"labels\":[\"Mon\",\"Tue\"],\"series\":[{\"name\":"
    "\"views\",\"values\":[120,98]}]} (type bar or line). Environment variables may hold credentials: use "
    "them by name (e.g. $CF_API_TOKEN) and never print their values. End with exactly one final line: "
    "\"STATUS: ok - <one-line summary>\" or \"STATUS: attention - <what needs the owner's attention>\".";

// The smallest amount that is sure to survive the rounding: 0.004 would be passed as "0.00".
constexpr double smallest_budget_usd = 0.01;

std::string two_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "Bash(git status *)" is the tool "Bash"; each name once, in order.
std::vector<std::string> tool_names(const std::vector<std::string>& tools) {
    // "Read", "Bash(git log *)" and "Bash(git diff *)" give "Read" and "Bash". A tool without "("
    // is kept as it is, since find then answers npos.
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        std::string name = tool.substr(0, tool.find('('));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace

Result<void> check_budget(std::optional<double> max_cost) {
    if (max_cost && *max_cost > 0 && *max_cost < smallest_budget_usd)
        return fail("the budget per run must be at least $0.01 (leave it empty for no limit)");
    return {};
}

std::string unattended_system_prompt(const std::string& job_name) {
    return std::string(unattended_prompt_before_name) + job_name + std::string(unattended_prompt_after_name);
}

// Does not look at full_auto; that is for the caller. With nothing permitted the list is empty,
// and "--allowedTools" is left out.
std::vector<std::string> allowed_tools(const Permissions& permissions) {
    std::vector<std::string> tools;
    if (permissions.read)
        tools.insert(tools.end(), {"Read", "Glob", "Grep"});
    if (permissions.web_search)
        tools.push_back("WebSearch");
    if (permissions.web_fetch)
        tools.push_back("WebFetch");
    if (permissions.edit)
        tools.insert(tools.end(), {"Edit", "Write"});
    for (const auto& command : permissions.commands) {
        // A blank pattern is dropped, as it would turn into "Bash()".
        std::string pattern = trim_white_space(command);
        if (!pattern.empty())
            tools.push_back("Bash(" + pattern + ")");
    }
    return tools;
}

std::vector<std::string> job_claude_args(const Job& job, const std::string& prompt) {
    // JSON output is what derive_run_outcome reads the reply, the cost and the turns from.
    std::vector<std::string> args = {"-p", "--output-format", "json", "--append-system-prompt",
                                     unattended_system_prompt(job.name)};
    if (job.model && !job.model->empty())
        args.insert(args.end(), {"--model", *job.model});
    if (job.max_cost && *job.max_cost > 0)
        args.insert(args.end(), {"--max-budget-usd", two_decimals(*job.max_cost)});
    // Under full_auto no tool list is passed, so the single permissions and command patterns play
    // no part.
    if (job.permissions.full_auto) {
        args.insert(args.end(), {"--permission-mode", "auto"});
    } else {
        // Reading plus "git log *" gives "Read,Glob,Grep,Bash(git log *)" as one argument; for a
        // judge "--tools" gets the bare names, "Read,Glob,Grep,Bash".
        auto tools = allowed_tools(job.permissions);
        // "--allowedTools" only adds to what the user's, the folder's and the local settings allow,
        // and a try can bring settings of its own: a judge ignores them all and is offered its own
        // tools only.
        if (job.kind == judge_job_kind)
            args.insert(args.end(), {"--restricted", "--tools", join(tool_names(tools), ",")});
        if (!tools.empty())
            args.insert(args.end(), {"--allowedTools", join(tools, ",")});
    }
    args.insert(args.end(), {"--", prompt});
    return args;
}

std::vector<std::string> job_environment(std::vector<std::string> base, const std::string& tag,
                                         const std::vector<std::pair<std::string, std::string>>& secrets) {
    // Only the inherited variables are filtered: a secret is set afterwards, whatever its name.
    std::vector<std::string> env = without_claude_session_variables(std::move(base));
    // Splits at the first "=", so the value may hold more of them. The tag must contain one.
    size_t equals = tag.find('=');
    env_set(env, tag.substr(0, equals), tag.substr(equals + 1));
    for (const auto& [name, value] : secrets)
        env_set(env, name, value);
    return env;
}
