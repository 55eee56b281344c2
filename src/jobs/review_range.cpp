/*
 * Works out what a review run has to look at and builds its prompt. prepare_review asks git for
 * the root, HEAD and a snapshot tree, and stops early when one of them fails or both ids equal
 * those of the last review. Otherwise review_base picks where to compare from, commit_count counts
 * the commits since, and changes_text puts that into words. Both ids go back as one string, which
 * last_review takes apart on the next run.
 */
#include "jobs/review_range.hpp"

#include "core/utf8.hpp"
#include "git/runner.hpp"
#include "turns/snapshots.hpp"

#include <charconv>
#include <optional>

namespace {

// Doubles as the marker for "no earlier commit": commit_count and changes_text compare against it
// and then take in the whole history.
constexpr std::string_view empty_tree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// review_last is hand-editable: only whole object ids (SHA-1 or SHA-256) count.
bool is_object_id(std::string_view text) {
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

struct LastReview {
    std::string head;
    std::string tree;
};

std::optional<LastReview> last_review(const std::optional<std::string>& review_last) {
    if (!review_last)
        return std::nullopt;
    // Anything but two ids counts as no last review, so a damaged value makes the job start over
    // instead of failing.
    auto pieces = split_white_space(*review_last);
    if (pieces.size() != 2 || !is_object_id(pieces[0]) || !is_object_id(pieces[1]))
        return std::nullopt;
    return LastReview{std::string(pieces[0]), std::string(pieces[1])};
}

std::optional<std::string> git_rev_verify(const std::string& root, const std::string& revision) {
    auto output = git_run(root, {"rev-parse", "--verify", "--quiet", "--end-of-options", revision});
    if (!output)
        return std::nullopt;
    std::string id = trim_white_space(*output);
    return id.empty() ? std::nullopt : std::optional(id);
}

std::string review_base(const std::string& root, const std::string& head,
                        const std::optional<LastReview>& last) {
    // "--is-ancestor" answers by exit status alone. After a rebase or a reset the reviewed commit
    // may no longer lie behind HEAD, and the range then needs another start.
    if (last && git_run(root, {"merge-base", "--is-ancestor", "--end-of-options", last->head, head}))
        return last->head;
    if (git_rev_verify(root, "@{upstream}")) {
        if (auto fork = git_run(root, {"merge-base", "@{upstream}", "HEAD"})) {
            std::string point = trim_white_space(*fork);
            // With everything pushed the fork point is HEAD itself and the range would be empty,
            // so the search goes on to the parent commit.
            if (!point.empty() && point != head)
                return point;
        }
    }
    if (auto parent = git_rev_verify(root, "HEAD~1"))
        return *parent;
    return std::string(empty_tree);
}

uint32_t commit_count(const std::string& root, const std::string& base, const std::string& head) {
    auto output = base == empty_tree
                      ? git_run(root, {"rev-list", "--count", "HEAD"})
                      : git_run(root, {"rev-list", "--count", "--end-of-options", base + ".." + head});
    if (!output)
        return 0;
    std::string text = trim_white_space(*output);
    std::string_view digits = text;
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    uint32_t count = 0;
    // The number must use up the whole text: "12" gives 12, while "12x", an empty text or a value
    // over 32 bits gives 0.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    return error == std::errc() && end == digits.data() + digits.size() ? count : 0;
}

std::string changes_text(uint32_t count, const std::string& base, const std::string& head, bool dirty) {
    std::string text = "Changes to review:\n";
    if (count > 0 && base == empty_tree) {
        text += "- All " + std::to_string(count) +
                " commit(s) of this repository. Start with `git log --oneline` and `git show --stat HEAD`.\n";
    } else if (count > 0) {
        std::string from = base.substr(0, 10);
        std::string to = head.substr(0, 10);
        text += "- " + std::to_string(count) + " commit(s) from " + from + " to " + to +
                ". Start with `git log --oneline " + from + ".." + to + "` and `git diff " + from + ".." +
                to + "`.\n";
    }
    if (dirty)
        text += "- Uncommitted work in the working tree. See `git status --short` and `git diff HEAD`; read "
                "new (untracked) files directly.\n";
    return text;
}

} // namespace

ReviewPrep prepare_review(const Job& job) {
    auto root = git_toplevel(job.folder);
    if (!root)
        return ReviewFailed{"this folder is not inside a git repository"};
    auto head = git_rev_verify(*root, "HEAD");
    if (!head)
        return ReviewFailed{"this repository has no commits yet"};
    auto tree = write_tree_snapshot(*root);
    if (!tree)
        return ReviewFailed{tree.error()};

    auto last = last_review(job.review_last);
    if (last && last->head == *head && last->tree == *tree)
        return ReviewNothingNew{};
    std::string base = review_base(*root, *head, last);
    uint32_t count = commit_count(*root, base, *head);
    auto status = git_run(*root, {"status", "--porcelain"});
    // An unchanged tree means the uncommitted work was reviewed already, even if HEAD has moved:
    // committing part of it gives a new commit but no dirty work.
    bool dirty = status && !trim_white_space(*status).empty() && (!last || last->tree != *tree);
    // Reached, for instance, when reviewed uncommitted work has been thrown away: the tree
    // differs, yet no commit is new and the status is empty.
    if (count == 0 && !dirty)
        return ReviewNothingNew{};
    return ReviewReady{job.prompt + "\n\n" + changes_text(count, base, *head, dirty), *head + " " + *tree};
}
