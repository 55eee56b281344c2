/*
 * Keeps each session's day figures between reports, so a report refigures just the sessions that
 * changed since the last one. `changed` notes what a scan touched; `window` first refigures those
 * sessions and then sums the asked dates from the per-day lists. Sessions, lists and results
 * borrow pointers into the `Cache` maps, so the caller must hold the usage lock, and a state
 * erased from the cache calls for a full rebuild before the next use.
 */
#include "transcripts/usage_figures.hpp"

#include "transcripts/usage_cost.hpp"

#include <algorithm>

SessionFigures session_figures(const FileState& main, const std::vector<const FileState*>& agents) {
    SessionCost cost = usage_cost_by_day(main, agents);
    SessionFigures figures;
    figures.days.reserve(cost.tokens_by_day.size());
    for (const auto& [day, tokens] : cost.tokens_by_day) {
        // The tally can lack a day that has tokens: a covered subagent active on a day the main
        // transcript does not have adds tokens but no cost of its own. Such a day costs 0.
        auto spent = cost.cost_by_day.find(day);
        figures.days.push_back({day, spent != cost.cost_by_day.end() ? spent->second : 0.0, tokens});
    }
    figures.estimated = cost.estimated;
    figures.agents = cost.agents;
    figures.agent_tokens = cost.agent_tokens;
    figures.agent_cost = cost.agent_cost;
    return figures;
}

namespace {

const std::vector<const FileState*> no_agents;

template <typename T>
void add_once(std::vector<T>& list, T item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

} // namespace

void UsageFigures::changed(const Cache& cache, const UsageChanges& changes) {
    if (!changes.empty())
        ++generation_;
    if (whole_)
        return;
    dirty_.insert(changes.files.begin(), changes.files.end());
    for (const std::string& key : changes.agents) {
        auto agent = cache.agents.find(key);
        if (agent == cache.agents.end())
            continue;
        add_once(agents_[agent->second.session], &agent->second);
        // A subagent's tokens and cost count in its session's figures, so each main transcript of
        // that session must be refigured even if its own state did not change.
        if (auto mains = mains_.find(agent->second.session); mains != mains_.end())
            for (Session* main : mains->second)
                dirty_.insert(*main->path);
    }
}

UsageFigures::Session& UsageFigures::session_of(const std::string& path, const FileState& main) {
    auto [at, added] = sessions_.try_emplace(path);
    Session& session = at->second;
    if (added) {
        session.path = &at->first;
        session.main = &main;
        mains_[main.session].push_back(&session);
    }
    return session;
}

// Takes the session out of the days it had and puts it in the days it has now.
void UsageFigures::refigure(Session& session) {
    // Goes by the old figures, so it must run before they are replaced: a stale entry would make
    // `window` count the session twice on a day it kept.
    for (const SessionFigures::Day& day : session.figures.days)
        if (auto listed = days_.find(day.day); listed != days_.end())
            std::erase(listed->second, &session);
    auto agents = agents_.find(session.main->session);
    session.figures = session_figures(*session.main, agents != agents_.end() ? agents->second : no_agents);
    for (const SessionFigures::Day& day : session.figures.days)
        days_[day.day].push_back(&session);
}

void UsageFigures::bring_up_to_date(const Cache& cache) {
    if (whole_) {
        sessions_.clear();
        mains_.clear();
        agents_.clear();
        days_.clear();
        dirty_.clear();
        // Subagents are grouped first because refigure looks them up for each main transcript.
        for (const auto& [path, agent] : cache.agents)
            agents_[agent.session].push_back(&agent);
        for (const auto& [path, main] : cache.files)
            refigure(session_of(path, main));
        whole_ = false;
        return;
    }
    for (const std::string& path : dirty_)
        if (auto main = cache.files.find(path); main != cache.files.end())
            refigure(session_of(path, main->second));
    dirty_.clear();
}

WindowFigures& UsageFigures::window(const Cache& cache, const std::vector<std::string>& dates) {
    bring_up_to_date(cache);
    ++pass_;
    WindowFigures& figures = window_;
    figures.days.assign(dates.size(), WindowFigures::Day{});
    figures.sessions.clear();
    for (size_t at = 0; at < dates.size(); ++at) {
        auto listed = days_.find(dates[at]);
        if (listed == days_.end())
            continue;
        for (Session* session : listed->second) {
            const auto& days = session->figures.days;
            // Finds the day: refigure lists a session only under days its figures hold, and those
            // are sorted, coming from a std::map.
            auto day = std::lower_bound(
                days.begin(), days.end(), dates[at],
                [](const SessionFigures::Day& d, const std::string& key) { return d.day < key; });
            // A session active on two asked dates gets one entry, at the first of them; the second
            // adds to it. A date given twice would count twice.
            if (session->pass != pass_) {
                session->pass = pass_;
                session->listed = figures.sessions.size();
                auto agents = agents_.find(session->main->session);
                WindowSession listed;
                listed.main = session->main;
                listed.figures = &session->figures;
                listed.agents = agents != agents_.end() ? &agents->second : &no_agents;
                listed.order = session->listed;
                figures.sessions.push_back(listed);
            }
            // Looked up by index after the push_back, which can move the entries.
            WindowSession& seen = figures.sessions[session->listed];
            seen.cost += day->cost;
            seen.tokens += day->tokens;
            figures.days[at].cost += day->cost;
            figures.days[at].tokens += day->tokens;
        }
    }
    return figures;
}

void usage_figures_changed(UsageState& usage, const UsageChanges& changes) {
    if (usage.figures)
        usage.figures->changed(usage.cache, changes);
}

void usage_figures_reset(UsageState& usage) {
    if (usage.figures)
        usage.figures->reset();
}
