#pragma once

#include "transcripts/usage_cache.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One main session over its whole history, as the report reads it: cost and tokens per local day
// with its subagents counted in, and its subagents' own totals.
struct SessionFigures {
    struct Day {
        std::string day; // "%Y-%m-%d"
        double cost = 0;
        Tokens tokens;
    };
    std::vector<Day> days; // in calendar order
    bool estimated = false;
    uint32_t agents = 0;
    Tokens agent_tokens;
    double agent_cost = 0;
};

// The figures of one main session and its subagents, worked out afresh.
SessionFigures session_figures(const FileState& main, const std::vector<const FileState*>& agents);

// A main session seen through a window of days.
struct WindowSession {
    const FileState* main = nullptr;
    const SessionFigures* figures = nullptr;
    const std::vector<const FileState*>* agents = nullptr; // its subagent states
    double cost = 0;                                       // inside the window
    Tokens tokens;                                         // inside the window
    size_t order = 0;                                      // where the window listed it
};

struct WindowFigures {
    struct Day {
        double cost = 0;
        Tokens tokens;
    };
    std::vector<Day> days;               // one per date of the window, in its order
    std::vector<WindowSession> sessions; // every main session with a day inside the window
};

// The figures of every main session, kept from one report to the next and indexed by day: only
// sessions whose transcripts a scan changed are worked out again, and a report looks only at the
// sessions of its days. It holds pointers into the cache: whoever changes the cache tells it
// (`usage_figures_changed`, `usage_figures_reset`). Used under the usage lock.
class UsageFigures {
public:
    UsageFigures() = default;
    UsageFigures(const UsageFigures&) = delete;
    UsageFigures& operator=(const UsageFigures&) = delete;

    void changed(const Cache& cache, const UsageChanges& changes);
    void reset() {
        whole_ = true;
        ++generation_;
    }
    // Grows with every change it is told of: equal generations mean equal figures.
    uint64_t generation() const { return generation_; }

    // The window's days (dates as the cache keys them, consecutive, in order) and sessions. The
    // figures keep the lists for the next window, so a large one is not made anew each time: the
    // caller may reorder and trim them, and they hold until the next call.
    WindowFigures& window(const Cache& cache, const std::vector<std::string>& dates);

private:
    struct Session {
        const std::string* path = nullptr; // its key
        const FileState* main = nullptr;
        SessionFigures figures;
        uint64_t pass = 0; // the window that listed it last
        size_t listed = 0; // and where
    };
    void bring_up_to_date(const Cache& cache);
    void refigure(Session& session);
    Session& session_of(const std::string& path, const FileState& main);

    std::unordered_map<std::string, Session> sessions_;                     // by main transcript path
    std::unordered_map<std::string, std::vector<Session*>> mains_;          // by session id
    std::unordered_map<std::string, std::vector<const FileState*>> agents_; // by session id
    std::map<std::string, std::vector<Session*>> days_;                     // by date: who has it
    std::unordered_set<std::string> dirty_;                                 // main paths
    WindowFigures window_;                                                  // the last one asked
    bool whole_ = true;
    uint64_t pass_ = 0;
    uint64_t generation_ = 0;
};

// The cache of `usage` changed by a scan, or was replaced whole: its report figures learn of it.
void usage_figures_changed(UsageState& usage, const UsageChanges& changes);
void usage_figures_reset(UsageState& usage);
