// The phone's words that change something: staging, commits, git's network actions, jobs, turns,
// and the session words only the page can carry out, checked here before they are relayed.
#include "config/app_config.hpp"
#include "core/applog.hpp"
#include "core/utf8.hpp"
#include "git/actions.hpp"
#include "git/commit.hpp"
#include "jobs/run_start.hpp"
#include "phone/push/push_notify.hpp"
#include "phone/words/phone_args.hpp"
#include "phone/words/words.hpp"
#include "phone/words/workspace.hpp"
#include "turns/restore_result.hpp"
#include "turns/turn_revert.hpp"

#include <array>

namespace {

// Counts the paths left after non-text elements are skipped. A longer list is refused whole, not
// shortened, so 501 paths stage nothing.
constexpr size_t stage_paths_max = 500;
constexpr size_t model_max_bytes = 40;

// Looks up the named repository among the folders the call carries. Stage, commit and git words
// all go through it, so the path they act on is the one this lookup returned, not the phone's
// text.
Result<std::string> workspace_repo(const PhoneCall& call) {
    return call.desk->repos->find(call.roots, phone_arg_text(call.args, "repo"));
}

// The emptiness check is needed besides phone_session_ok, which accepts the empty text, and a
// missing or non-text member also reads as empty.
Result<std::string> session_arg(const PhoneCall& call) {
    std::string session = phone_arg_text(call.args, "session");
    if (session.empty() || !phone_session_ok(session))
        return fail("That is not a session.");
    return session;
}

// The comparison is exact and case-sensitive. A missing mode reads as the empty text, which is in
// the list, so a phone may leave the choice out.
bool mode_allowed(std::string_view mode) {
    constexpr std::array<std::string_view, 5> allowed = {"", "plan", "auto", "default", "acceptEdits"};
    return std::find(allowed.begin(), allowed.end(), mode) != allowed.end();
}

// phone_model_ok accepts a dash anywhere, so "-x" has to be refused here, because a leading dash
// has the form of a command-line option. The empty text passes all three tests and means no model
// was named.
bool model_allowed(std::string_view model) {
    return model.size() <= model_max_bytes && !model.starts_with("-") && phone_model_ok(model);
}

// Leading dashes and spaces go first, so "-- fix" becomes "fix" and they use up none of the
// characters phone_clean_name keeps. A name made only of them finds no first position; the empty
// view then stands in, because substr at npos would throw.
std::string start_name(std::string_view name) {
    size_t first = name.find_first_not_of("- ");
    return phone_clean_name(first == std::string_view::npos ? std::string_view() : name.substr(first));
}

// Starts nothing itself: it checks folder, mode and model, then hands the request to the page.
// With no follow-up step in the relay, the page's answer goes to the phone as it came.
PhoneStep start_in_folder(const PhoneCall& call) {
    std::string cwd = phone_arg_text(call.args, "cwd");
    TRY(phone_workspace_folder(call.roots, cwd));
    std::string mode = phone_arg_text(call.args, "mode");
    if (!mode_allowed(mode))
        return Result<Json>(fail("That mode cannot be chosen from a phone."));
    std::string model = phone_arg_text(call.args, "model");
    if (!model_allowed(model))
        return Result<Json>(fail("That is not a model's name."));
    Json args = Json::object();
    args["cwd"] = cwd;
    // Unlike the mode and the model, the name and the prompt are adjusted to fit instead of being
    // refused.
    args["name"] = start_name(phone_arg_text(call.args, "name"));
    args["prompt"] = std::string(utf8_prefix(phone_arg_text(call.args, "prompt"), phone_prompt_max));
    args["mode"] = mode;
    args["model"] = model;
    log_info("phone: a session is started from a phone");
    return PageRelay{"start", std::move(args), nullptr};
}

// Shared by rename and end, which differ in the relayed word and the log line. An empty name is
// not refused here but passed on to the page.
PhoneStep session_named(const PhoneCall& call, std::string word, std::string_view done_word) {
    std::string session = TRY(session_arg(call));
    Json args = Json::object();
    args["session"] = session;
    // Trimming comes after cleaning, because dropping a control character can bring a space to the
    // edge, and the cut at 80 characters can leave one at the end.
    args["name"] = trim_white_space(phone_clean_name(phone_arg_text(call.args, "name")));
    log_info("phone: a session is " + std::string(done_word) + " from a phone");
    return PageRelay{std::move(word), std::move(args), nullptr};
}

} // namespace

PhoneStep phone_stage(const PhoneCall& call) {
    std::string repo = TRY(workspace_repo(call));
    auto paths = phone_arg_text_list(call.args, "paths");
    // The null test must come first, since the later ones dereference the list. One bad path
    // refuses the whole request before git is touched, so a list is not staged in part for that
    // reason.
    if (!paths || paths->empty() || paths->size() > stage_paths_max ||
        !std::all_of(paths->begin(), paths->end(),
                     [](const std::string& p) { return phone_relative_path_ok(p); }))
        return Result<Json>(fail(std::string(phone_not_a_file)));
    // Only the JSON value false unstages.
    auto staged = call.args.find("staged");
    // A missing member, null, 0 or the text "false" all stage. phone_arg_true would not do here:
    // it reads a missing member as false, which would turn a plain request into unstaging.
    bool stage = !(staged != call.args.end() && staged->is_boolean() && !staged->get<bool>());
    TRY_VOID(work_stage_exec(repo, *paths, stage));
    return Result<Json>(Json::object());
}

PhoneStep phone_commit(const PhoneCall& call) {
    std::string message = phone_arg_text(call.args, "message");
    // Only the test uses the trimmed text; the message itself is committed with the spacing the
    // phone sent.
    if (trim_white_space(message).empty())
        return Result<Json>(fail("Write a commit message first."));
    std::string repo = TRY(workspace_repo(call));
    bool push = phone_arg_true(call.args, "push");
    // A failure returns at this line, so the log line below is written only when the whole call
    // succeeded, including the push if one was asked for.
    std::string said = TRY(work_commit_exec(repo, message, push));
    log_info(push ? "phone: a commit was made from a phone, and pushed"
                  : "phone: a commit was made from a phone");
    return Result<Json>(Json{{"said", said}});
}

PhoneStep phone_git(const PhoneCall& call) {
    std::string action = phone_arg_text(call.args, "action");
    // The action is compared with fixed words before the repository is looked up, so no other text
    // reaches git_action_exec or the log line.
    if (action != "fetch" && action != "pull" && action != "push")
        return Result<Json>(fail(std::string(phone_cannot)));
    std::string repo = TRY(workspace_repo(call));
    std::string said = TRY(git_action_exec(repo, action, "", ""));
    log_info("phone: git " + action + " was run from a phone");
    return Result<Json>(Json{{"said", said}});
}

PhoneStep phone_run_job(const PhoneCall& call) {
    // The id is passed on as read, empty when missing. An error from the job area becomes the
    // phone's answer, and success is an empty object.
    TRY_VOID(run_job_manually(call.desk->jobs, phone_arg_text(call.args, "id")));
    log_info("phone: a job was started from a phone");
    return Result<Json>(Json::object());
}

// Reverting and restoring a turn wait for their bodies on the desktop side.
// The bodies write their own log lines; their error is the phone's answer.
PhoneStep phone_revert(const PhoneCall& call) {
    std::string session = phone_arg_text(call.args, "session");
    std::string id = phone_arg_text(call.args, "id");
    return Result<Json>(
        restore_result_to_value(TRY(turn_revert_body(*call.desk->turns, session, id, std::nullopt))));
}

PhoneStep phone_restore(const PhoneCall& call) {
    std::string session = phone_arg_text(call.args, "session");
    std::string id = phone_arg_text(call.args, "id");
    return Result<Json>(
        restore_result_to_value(TRY(turn_restore_before_body(*call.desk->turns, session, id))));
}

// One test message to the asking phone (its id comes from the socket, not from the phone's text).
PhoneStep phone_push_test(const PhoneCall& call) {
    // Either handle may be null, and both are dereferenced below. The phone then gets the same
    // sentence as for a word it cannot use.
    if (!call.desk->push_book || !call.desk->push_key)
        return phone_refused(call);
    return push_test(*call.desk->push_book, *call.desk->push_key, phone_arg_text(call.args, "phone"),
                     generate_context().product_name);
}

PhoneStep phone_start(const PhoneCall& call) {
    // A template id takes precedence: when one is given, start_in_folder does not run and its
    // checks on folder, mode and model are not made here.
    if (std::string id = phone_arg_text(call.args, "template"); !id.empty())
        return phone_start_from_template(call, std::move(id));
    return start_in_folder(call);
}

PhoneStep phone_resume(const PhoneCall& call) {
    // The session is the only member relayed; other arguments the phone sends with this word are
    // dropped.
    std::string session = TRY(session_arg(call));
    log_info("phone: an earlier session is brought back from a phone");
    return PageRelay{"resume", Json{{"session", session}}, nullptr};
}

PhoneStep phone_rename(const PhoneCall& call) { return session_named(call, "rename", "renamed"); }
PhoneStep phone_end(const PhoneCall& call) { return session_named(call, "end", "ended"); }
