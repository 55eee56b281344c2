#include "browser/doc_search.hpp"

#include "browser/doc_listing.hpp"
#include "browser/side_threads.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/utf8.hpp"
#include "transcripts/search_snippet.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t min_query_length = 2;
constexpr size_t read_limit = 1024 * 1024;
constexpr size_t hits_kept = 3;
constexpr size_t text_length = 240;
constexpr unsigned max_workers = 8;
constexpr auto search_budget = std::chrono::milliseconds(2500);

struct Candidate {
    const DocRoot* root;
    const DocFile* file;
};

struct Found {
    size_t index; // in the candidate list
    DocSearchFile file;
};

// What every worker shares: candidates and query read only, the counters and the flag atomic.
struct SearchShared {
    const std::vector<Candidate>& candidates;
    std::string_view query;
    Clock::time_point started;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> searched{0};
    std::atomic<bool> timed_out{false};
};

std::string cut_text(std::string_view line) {
    return std::string(utf8_prefix(trim_white_space(line), text_length));
}

// The matching lines of one document; none when it holds no match.
std::optional<DocSearchFile> search_text(const Candidate& candidate, std::string_view text,
                                         std::string_view query) {
    std::string lowered = unicode_lower(text);
    if (lowered.find(query) == std::string::npos)
        return std::nullopt;
    DocSearchFile found{
        candidate.root->root, candidate.root->name, candidate.file->path, candidate.file->modified_ms, {}, 0};
    // Lower-casing keeps every line break, so the lines of both texts pair up.
    std::vector<std::string_view> lines = transcript_lines(text);
    std::vector<std::string_view> lower_lines = transcript_lines(lowered);
    for (size_t i = 0; i < lines.size() && i < lower_lines.size(); ++i) {
        if (lower_lines[i].find(query) == std::string_view::npos)
            continue;
        std::string_view line = lines[i];
        uint64_t number = i + 1;
        ++found.total;
        if (found.hits.size() >= hits_kept)
            continue;
        std::string cut = cut_text(line);
        std::string snippet = search_snippet(line, query).value_or(cut);
        found.hits.push_back({number, std::move(snippet), std::move(cut)});
    }
    if (found.total == 0)
        return std::nullopt; // the text holds the query only across a line break
    return found;
}

bool is_ascii_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the file can hold an ASCII query at all, judged on its bytes with only ASCII letters
// lowered, which is quicker than the full lower-casing by far. Sound: every other character lowers
// to characters outside ASCII, except KELVIN SIGN (to "k") and CAPITAL I WITH DOT ABOVE (to "i" and
// a combining dot); a file that has one of them is always searched in full. Undecodable bytes
// become U+FFFD, outside ASCII too.
bool may_hold(std::string_view bytes, std::string_view ascii_query, std::string& scratch) {
    if (bytes.find("\xE2\x84\xAA") != std::string_view::npos ||
        bytes.find("\xC4\xB0") != std::string_view::npos)
        return true;
    scratch.assign(bytes);
    for (char& c : scratch)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return scratch.find(ascii_query) != std::string::npos;
}

std::vector<Found> docs_search_worker(SearchShared& shared) {
    std::vector<Found> found;
    const bool ascii_query = is_ascii_text(shared.query);
    std::string scratch;
    for (;;) {
        size_t index = shared.next.fetch_add(1);
        if (index >= shared.candidates.size())
            break;
        if (Clock::now() - shared.started > search_budget) {
            shared.timed_out = true;
            break;
        }
        const Candidate& candidate = shared.candidates[index];
        auto bytes =
            read_file_prefix(std::filesystem::path(candidate.root->root) / candidate.file->path, read_limit);
        if (!bytes)
            continue;
        ++shared.searched;
        if (ascii_query && !may_hold(*bytes, shared.query, scratch))
            continue;
        if (auto file = search_text(candidate, utf8_lossy(*bytes), shared.query))
            found.push_back({index, std::move(*file)});
    }
    return found;
}

unsigned worker_count(size_t candidates) {
    unsigned processors = std::thread::hardware_concurrency();
    unsigned count = processors == 0 ? 4 : std::min(processors, max_workers);
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(count, candidates)));
}

std::vector<Found> run_workers(SearchShared& shared) {
    std::vector<std::function<std::vector<Found>()>> workers(
        worker_count(shared.candidates.size()), [&shared] { return docs_search_worker(shared); });
    std::vector<Found> all;
    for (auto& found : run_side_by_side(workers, "docs-search"))
        if (found)
            std::move(found->begin(), found->end(), std::back_inserter(all));
    // No worker could start: the search runs here instead.
    if (shared.next.load() == 0 && !shared.candidates.empty())
        all = docs_search_worker(shared);
    return all;
}

} // namespace

DocSearchResult docs_search_body(const std::vector<DocRootEntry>& roots, std::string_view query,
                                 size_t limit) {
    std::string lowered = unicode_lower(trim_white_space(query));
    if (utf8_length(lowered) < min_query_length)
        return {};
    auto started = Clock::now();
    std::vector<DocRoot> listed = docs_scan_roots(roots);
    std::vector<Candidate> candidates;
    for (const DocRoot& root : listed)
        for (const DocFile& file : root.files)
            candidates.push_back({&root, &file});
    SearchShared shared{candidates, lowered, started};
    std::vector<Found> found = run_workers(shared);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.file.total != b.file.total ? a.file.total > b.file.total : a.index < b.index;
    });
    DocSearchResult result;
    result.searched = shared.searched.load();
    result.truncated =
        shared.timed_out.load() ||
        std::any_of(listed.begin(), listed.end(), [](const DocRoot& root) { return root.truncated; });
    if (found.size() > limit) {
        found.resize(limit);
        result.truncated = true;
    }
    for (Found& entry : found)
        result.files.push_back(std::move(entry.file));
    return result;
}

Json docs_search_view(const DocSearchResult& result) {
    Json files = Json::array();
    for (const DocSearchFile& file : result.files) {
        Json hits = Json::array();
        for (const DocHit& hit : file.hits)
            hits.push_back({{"line", hit.line}, {"snippet", hit.snippet}, {"text", hit.text}});
        files.push_back({{"root", file.root},
                         {"name", file.name},
                         {"path", file.path},
                         {"modified_ms", file.modified_ms},
                         {"hits", std::move(hits)},
                         {"total", file.total}});
    }
    return {{"files", std::move(files)}, {"searched", result.searched}, {"truncated", result.truncated}};
}
