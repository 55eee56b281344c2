#include "jobs/review.hpp"

const std::string_view review_default_prompt =
    "Review the code changes described at the end of this message.\n\n"
    "Use git (log, diff, show, status) and read the surrounding code for context before judging a change.\n"
    "Look for: bugs and logic errors, security problems, risks of data loss, missing error handling, "
    "behaviour "
    "that no longer matches its tests or documentation. Ignore style and naming.\n\n"
    "Report the findings most severe first. For each: file:line, what is wrong and why it matters, and a "
    "concrete fix. If you are not sure something is a bug, say so and say how to check. If there are no real "
    "problems, say that in one line.\n\n"
    "STATUS attention when at least one finding is worth the owner's time; STATUS ok otherwise.";

Json review_defaults() {
    Json commands = Json::array();
    for (auto command : review_default_commands)
        commands.push_back(std::string(command));
    return Json{{"prompt", std::string(review_default_prompt)}, {"commands", std::move(commands)}};
}
