#include "transcripts/usage_cost.hpp"

namespace {

// A tally that falls short of the estimates by less than this still stands.
constexpr double tally_tolerance = 1e-9;

double day_estimate(const DayAgg& day) { return day.est_before + day.est_tallied + day.est_tail; }

double sum_of(const std::map<std::string, double>& by_day) {
    double sum = 0;
    for (const auto& [day, cost] : by_day)
        sum += cost;
    return sum;
}

// The tally's candidate for the main transcript's own days.
std::map<std::string, double> tallied_days(const FileState& main) {
    const double tally = main.tally_base + main.tally_last;
    double weight = 0;
    for (const auto& [day, agg] : main.days)
        weight += agg.est_tallied;
    const bool spread = main.has_tally && weight > 0;
    std::map<std::string, double> tallied;
    for (const auto& [day, agg] : main.days)
        tallied[day] = (agg.est_tail + agg.est_before) + (spread ? agg.est_tallied / weight * tally : 0.0);
    // Nothing to weigh the tally by: it all belongs to the newest day.
    if (main.has_tally && !spread && !tallied.empty())
        tallied.rbegin()->second += tally;
    return tallied;
}

// Messages up to the first total that did not cover them lie outside the tally; anything after the
// newest total too.
bool covered_by_tally(const FileState& main, const FileState& agent) {
    if (!main.has_tally || agent.last_ms > main.tally_ms)
        return false;
    return main.untallied_until_ms == 0 || agent.last_ms > main.untallied_until_ms;
}

} // namespace

AgentsBySession usage_agents_by_session(const std::unordered_map<std::string, FileState>& agents) {
    AgentsBySession by_session;
    for (const auto& [path, state] : agents)
        by_session[state.session].push_back(&state);
    return by_session;
}

SessionCost usage_cost_by_day(const FileState& main, const std::vector<const FileState*>& agents) {
    SessionCost result;
    std::map<std::string, double> tallied = tallied_days(main);
    std::map<std::string, double> estimated;
    for (const auto& [day, agg] : main.days) {
        estimated[day] = day_estimate(agg);
        result.tokens_by_day[day] = agg.tokens;
    }
    for (const FileState* agent : agents) {
        if (agent->messages == 0)
            continue;
        ++result.agents;
        const bool covered = covered_by_tally(main, *agent);
        for (const auto& [day, agg] : agent->days) {
            const double cost = day_estimate(agg);
            estimated[day] += cost;
            if (!covered)
                tallied[day] += cost;
            result.tokens_by_day[day] += agg.tokens;
            result.agent_tokens += agg.tokens;
            result.agent_cost += cost;
        }
    }
    const bool tally_stands = main.has_tally && sum_of(tallied) + tally_tolerance >= sum_of(estimated);
    result.estimated = !tally_stands;
    result.cost_by_day = tally_stands ? std::move(tallied) : std::move(estimated);
    return result;
}
