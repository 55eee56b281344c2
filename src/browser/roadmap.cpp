/*
 * Builds one summary card per project folder from its roadmap.yaml. roadmaps_body gathers the
 * roots and the repositories found under them, skips repeated folders and calls read_roadmap on
 * the rest. That fills in the folder's name and the script's port first, then parses the YAML and
 * lets read_document add the texts, the task figures and the open decisions. Tasks are flattened
 * into one list before they are counted, because a task may depend on one that stands later in the
 * file. A file that does not parse still gives a card, with its error set and its figures at zero.
 */
#include "browser/roadmap.hpp"

#include "browser/roadmap_yaml.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/find_repos.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace {

// Limits the list on the card, not the counting: tasks beyond the third still add to the totals.
constexpr size_t next_up_shown = 3;
// A roadmap, or the script beside it, is a few pages: a larger file is not read.
constexpr size_t roadmap_file_limit = 8 << 20;

// A whole regular file as UTF-8 text; none when it cannot be read, is too large or is not UTF-8.
std::optional<std::string> read_utf8(const std::string& path) {
    auto bytes = read_file(path, roadmap_file_limit);
    if (!bytes || !is_valid_utf8(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

// Trailing slashes go first, so "/work/app/" gives "app". A bare "/" keeps its slash and gives an
// empty name, as "." and ".." do.
std::string last_component(std::string_view folder) {
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.remove_suffix(1);
    size_t slash = folder.rfind('/');
    std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
    if (name == "." || name == "..")
        return {};
    return utf8_lossy(name);
}

struct Task {
    RoadmapItem item;
    std::string status;
    uint32_t effort = 1;
    // Kept as a node and read later, since the dependencies matter only for a task whose status
    // does not settle its place.
    YAML::Node depends_on;
};

RoadmapItem item_of(const YAML::Node& entry) {
    return {roadmap_field_text(entry, "id"), roadmap_field_text(entry, "title")};
}

// The order of phases, and of tasks within each, carries through to the in_progress and next_up
// lists. A missing or misshapen list simply adds no tasks.
std::vector<Task> tasks_of(const YAML::Node& document) {
    std::vector<Task> tasks;
    for (const YAML::Node& phase : yaml_list(yaml_entry(document, "phases")))
        for (const YAML::Node& task : yaml_list(yaml_entry(phase, "tasks")))
            tasks.push_back({item_of(task), roadmap_field_text(task, "status"),
                             roadmap_effort(yaml_entry(task, "effort")), yaml_entry(task, "depends_on")});
    return tasks;
}

// A dependency is met when the first task with that id is done.
class FirstStatus {
public:
    explicit FirstStatus(const std::vector<Task>& tasks) {
        // emplace leaves an existing entry alone, which is what makes the first of two tasks with
        // the same id count.
        for (const Task& task : tasks)
            status_.emplace(task.item.id, task.status);
    }
    // An id that no task has is not done, so a misspelt dependency holds its task back.
    bool done(const std::string& id) const {
        auto found = status_.find(id);
        return found != status_.end() && found->second == "done";
    }

private:
    std::unordered_map<std::string, std::string> status_;
};

// With no entries to check the answer is true: a task without a depends_on sequence is ready.
bool dependencies_met(const Task& task, const FirstStatus& first) {
    for (const YAML::Node& entry : yaml_list(task.depends_on))
        if (!first.done(roadmap_dependency_text(entry)))
            return false;
    return true;
}

// The written status goes before the dependencies: a task in progress stays so even when a
// dependency is open. Any status other than the three named here, an empty one included, is sorted
// by its dependencies into blocked or next_up.
void count_tasks(const std::vector<Task>& tasks, Roadmap& card) {
    FirstStatus first(tasks);
    for (const Task& task : tasks) {
        card.tasks += 1;
        card.effort_total += task.effort;
        if (task.status == "blocked") {
            card.blocked += 1;
        } else if (task.status == "done") {
            card.effort_done += task.effort;
        } else if (task.status == "in_progress") {
            card.effort_in_progress += task.effort;
            card.in_progress.push_back(task.item);
        } else if (!dependencies_met(task, first)) {
            card.blocked += 1;
        } else {
            card.next_up.push_back(task.item);
        }
    }
    // Cut after the loop, which leaves the first three ready tasks in file order.
    if (card.next_up.size() > next_up_shown)
        card.next_up.resize(next_up_shown);
    card.pct_done = roadmap_pct_done(card.effort_done, card.effort_total);
}

void read_document(const YAML::Node& document, Roadmap& card) {
    // The folder's name, set by read_roadmap, stays when the file gives no project.
    if (std::string project = roadmap_field_text(document, "project"); !project.empty())
        card.project = std::move(project);
    card.tagline = roadmap_field_text(document, "tagline");
    card.updated = roadmap_field_text(document, "updated");
    count_tasks(tasks_of(document), card);
    for (const YAML::Node& decision : yaml_list(yaml_entry(document, "open_decisions"))) {
        std::string status = roadmap_field_text(decision, "status");
        // A decision without a status counts as open.
        if (status.empty() || status == "open")
            card.open_decisions.push_back(item_of(decision));
    }
}

} // namespace

// The first line holding both the option and a default decides: one with "--port" and default=8080
// gives 8080. If no digit follows "default=" there, the answer is none and later lines are not
// tried.
std::optional<uint16_t> vovidarevo_default_port(std::string_view script) {
    for (std::string_view line : split(script, '\n')) {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        size_t option = line.find("\"--port\"");
        size_t assigned = line.find("default=");
        if (option == std::string_view::npos || assigned == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(assigned + std::string_view("default=").size());
        size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 0)
            return std::nullopt;
        uint32_t port = 0;
        for (char digit : rest.substr(0, digits)) {
            port = port * 10 + static_cast<uint32_t>(digit - '0');
            // Tested after each digit, so port is at most 65535 before the next multiplication and
            // cannot overflow 32 bits.
            if (port > 65535)
                return std::nullopt;
        }
        return static_cast<uint16_t>(port);
    }
    return std::nullopt;
}

float roadmap_pct_done(uint32_t done, uint32_t total) {
    if (total == 0)
        return 0.0f;
    // Rounding in tenths of a percent gives the one decimal: 1 of 3 is 333.33, rounded to 333,
    // then 33.3.
    float permille = static_cast<float>(done) * 1000.0f / static_cast<float>(total);
    return std::round(permille) / 10.0f;
}

std::optional<Roadmap> read_roadmap(const std::string& folder) {
    if (folder.empty())
        return std::nullopt;
    auto text = read_utf8(path_joined(folder, "roadmap.yaml"));
    if (!text)
        return std::nullopt;
    Roadmap card;
    card.repo = folder;
    card.project = last_component(folder);
    // Read before the YAML is parsed, so that a card with an error carries the port too.
    if (auto script = read_utf8(path_joined(path_joined(folder, "vovidarevo"), "server.py")))
        card.vovidarevo_port = vovidarevo_default_port(*script);
    auto document = yaml_one_document(*text);
    if (!document) {
        card.error = "roadmap.yaml does not parse: " + document.error();
        return card;
    }
    read_document(*document, card);
    return card;
}

std::vector<Roadmap> roadmaps_body(const std::vector<std::string>& roots) {
    // The roots come first, so a root that is also found as a repository keeps its earlier place.
    std::vector<std::string> candidates = roots;
    for (std::string& repo : find_git_repos(roots))
        candidates.push_back(std::move(repo));
    std::vector<Roadmap> cards;
    std::unordered_set<std::string> seen;
    for (const std::string& folder : candidates) {
        // Folders are compared in the form path_forward_slashes gives, while the card keeps the
        // spelling met first.
        if (!seen.insert(path_forward_slashes(folder)).second)
            continue;
        if (auto card = read_roadmap(folder))
            cards.push_back(std::move(*card));
    }
    return cards;
}
