/*
 * Finds a session's latest plan and open questions by walking the transcript tail backwards. A
 * tool result stands after its call in the file, so this direction meets the answer first, and
 * PlanWalk can tell at the call whether its id was already answered. The walk ends as soon as both
 * a plan and a question call have been met; otherwise it runs through the whole tail. The result
 * is then moved out of the walk and can be turned into JSON.
 */
#include "transcripts/plan.hpp"

#include "core/outside_file.hpp"
#include "core/utf8.hpp"
#include "transcripts/record.hpp"
#include "transcripts/transcript.hpp"

#include <set>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t tail_bytes = 6291456;

// The type is checked before get, which throws on a mismatch; a missing key, a number or a null
// gives an empty text.
std::string text_at(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Counts just a JSON true: the number 1 and the text "true" both give false.
bool flag_at(const Json& object, const char* key) {
    if (!object.is_object())
        return false;
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::vector<PlanQuestion> questions_of(const Json& input) {
    std::vector<PlanQuestion> questions;
    // The key is checked before the index because operator[] on a const Json must not be given a
    // missing key.
    if (!input.is_object() || !input.contains("questions") || !input["questions"].is_array())
        return questions;
    // An item that is no object still yields a question, with empty texts and no options, so
    // positions match the input array.
    for (const Json& item : input["questions"]) {
        PlanQuestion question{
            text_at(item, "header"), text_at(item, "question"), flag_at(item, "multiSelect"), {}};
        if (item.is_object() && item.contains("options") && item["options"].is_array())
            for (const Json& option : item["options"])
                question.options.push_back({text_at(option, "label"), text_at(option, "description")});
        questions.push_back(std::move(question));
    }
    return questions;
}

// Holds the state of one backward walk. Records must be visited newest first, since answered_ has
// to contain a call's result before the call itself arrives.
class PlanWalk {
public:
    // A question call counts once seen, even when it was answered and left no questions.
    bool done() const { return plan_.plan && question_seen_; }
    // Moves the result out, so it is to be called once, after the last visit.
    SessionPlan take() { return std::move(plan_); }

    void visit(const TranscriptRecord& record) {
        for (const ContentPart& part : record.content_parts) {
            if (part.type == "tool_result") {
                if (!part.tool_use_id.empty())
                    answered_.insert(part.tool_use_id);
            } else if (part.type == "tool_use") {
                bool answered = answered_.contains(part.id);
                if (part.name == "AskUserQuestion")
                    question(part, answered);
                else if (part.name == "ExitPlanMode")
                    plan(part, answered, record);
            }
        }
    }

private:
    void question(const ContentPart& part, bool answered) {
        if (question_seen_)
            return;
        // Set before the answer is looked at: an answered newest call must still block older ones,
        // or a question from earlier in the session would show up as open.
        question_seen_ = true;
        if (!answered)
            plan_.questions = questions_of(part.input);
    }

    void plan(const ContentPart& part, bool answered, const TranscriptRecord& record) {
        if (plan_.plan)
            return;
        std::string text = trim_white_space(text_at(part.input, "plan"));
        // An empty plan leaves the slot free, so the walk goes on to an older call that has text.
        if (text.empty())
            return;
        PlanDetail detail{std::move(text), transcript_time_ms(record.timestamp), std::nullopt, !answered};
        // The input is known to be an object here, because text_at found a non-empty plan in it.
        if (part.input.contains("planFilePath") && part.input["planFilePath"].is_string())
            detail.file = part.input["planFilePath"].get<std::string>();
        plan_.plan = std::move(detail);
    }

    std::set<std::string> answered_;
    SessionPlan plan_;
    bool question_seen_ = false;
};

// Sets ok to tell a file that could not be opened from one that is empty, as both give an empty
// text. A file of 7000000 bytes is read from offset 708544, a shorter one than the tail size from
// 0.
std::string read_tail(const fs::path& path, bool& ok) {
    ok = false;
    auto file = OutsideFile::open(path);
    if (!file)
        return {};
    uint64_t offset = file->size() > tail_bytes ? file->size() - tail_bytes : 0;
    std::string text = read_file_range(*file, offset, tail_bytes);
    ok = true;
    return text;
}

} // namespace

SessionPlan session_plan(const fs::path& projects_dir, std::string_view session) {
    auto path = find_transcript(projects_dir, session);
    if (!path)
        return {};
    bool ok = false;
    std::string tail = read_tail(*path, ok);
    if (!ok)
        return {};
    TranscriptParser parser(RecordDetail::Content);
    PlanWalk walk;
    std::vector<std::string_view> lines = transcript_lines(tail);
    for (auto line = lines.rbegin(); line != lines.rend() && !walk.done(); ++line) {
        // A cheap text test that spares parsing. It may let through lines that merely mention
        // these words; visit then decides by the type of each part.
        if (line->find("tool_use") == std::string_view::npos &&
            line->find("tool_result") == std::string_view::npos)
            continue;
        if (auto record = parser.parse(*line))
            walk.visit(*record);
    }
    return walk.take();
}

Json session_plan_to_value(const SessionPlan& plan) {
    Json questions = Json::array();
    for (const PlanQuestion& question : plan.questions) {
        Json options = Json::array();
        for (const PlanOption& option : question.options)
            options.push_back(Json{{"label", option.label}, {"description", option.description}});
        questions.push_back(Json{{"header", question.header},
                                 {"question", question.question},
                                 {"multi", question.multi},
                                 {"options", std::move(options)}});
    }
    // Stays null without a plan, whereas questions is an array even when empty.
    Json detail = nullptr;
    if (plan.plan)
        detail = Json{{"text", plan.plan->text},
                      {"ms", plan.plan->ms},
                      {"file", plan.plan->file ? Json(*plan.plan->file) : Json(nullptr)},
                      {"pending", plan.plan->pending}};
    return Json{{"plan", std::move(detail)}, {"questions", std::move(questions)}};
}
