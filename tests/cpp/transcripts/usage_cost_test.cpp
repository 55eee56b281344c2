// Cost by day: which candidate stands (the tally spread over the days, or the estimates), where a
// tally without weight lands, and how subagents count on each side.
#include "transcripts/usage_cost.hpp"

#include <gtest/gtest.h>

namespace {

// The estimates come in the order tallied, tail, before. The tallied part is the weight by which a
// tally is spread over the days; a tail stays on its own day, on top of the tally's share.
DayAgg day(double tallied, double tail = 0, double before = 0, uint64_t input = 0) {
    DayAgg agg;
    agg.est_tallied = tallied;
    agg.est_tail = tail;
    agg.est_before = before;
    agg.tokens.input = input;
    return agg;
}

// Carries the same session id as agent() below. With untallied_until_ms left at 0, an agent that
// ended by tally_ms counts as covered by the tally.
FileState tallied_main(std::map<std::string, DayAgg> days, double tally, uint64_t tally_ms = 0,
                       uint64_t untallied_until_ms = 0) {
    FileState main;
    main.session = "s1";
    main.days = std::move(days);
    main.has_tally = true;
    main.tally_last = tally;
    main.tally_ms = tally_ms;
    main.untallied_until_ms = untallied_until_ms;
    return main;
}

// One counted message by default, because an agent with none takes no part, whatever its days
// hold. last_ms decides whether the main tally covers it.
FileState agent(uint64_t last_ms, std::map<std::string, DayAgg> days, uint64_t messages = 1) {
    FileState state;
    state.session = "s1";
    state.messages = messages;
    state.last_ms = last_ms;
    state.days = std::move(days);
    return state;
}

using Costs = std::map<std::string, double>;

struct Case {
    const char* name;
    FileState main;
    std::vector<FileState> agents;
    Costs cost_by_day;
    bool estimated;
};

TEST(CostByDay, ChoosesTheCandidateAndPlacesEveryCost) {
    FileState untallied;
    untallied.days = {{"2026-01-01", day(0, 0.5)}};
    untallied.tally_last = 100; // read without any cost-state record: counts for nothing

    // One estimate of 1.0 and a tally on either side of the tolerance: 0.9999999995 stands as it
    // is, 0.999999998 gives way to 1.0.
    FileState short_by_a_hair = tallied_main({{"2026-01-01", day(1.0)}}, 1.0 - 5e-10);
    FileState short_by_more = tallied_main({{"2026-01-01", day(1.0)}}, 1.0 - 2e-9);

    // Spread by weight, 8 over 1 and 3 gives 8 * 1/4 = 2 and 8 * 3/4 = 6. An agent's 2 is in the
    // estimates either way, but joins the tally only when its last_ms is after tally_ms or not
    // after untallied_until_ms. At 1001 the sides are 4 + 2 against 1 + 2, at 1000 they are 4
    // against 3: the tally stands in both, and the agent's day shows in the first alone.
    const Case cases[] = {
        {"no tally: the estimates", untallied, {}, {{"2026-01-01", 0.5}}, true},
        {"the tally spread by weight",
         tallied_main({{"2026-01-01", day(1)}, {"2026-01-02", day(3)}}, 8),
         {},
         {{"2026-01-01", 2}, {"2026-01-02", 6}},
         false},
        {"no weight: the tally on the newest day, tails stay",
         tallied_main({{"2026-01-01", day(0, 0.25)}, {"2026-01-02", day(0, 0, 0.5)}}, 3),
         {},
         {{"2026-01-01", 0.25}, {"2026-01-02", 3.5}},
         false},
        {"short of the estimates by less than 1e-9: the tally stands",
         short_by_a_hair,
         {},
         {{"2026-01-01", 1.0 - 5e-10}},
         false},
        {"short by more: the estimates", short_by_more, {}, {{"2026-01-01", 1.0}}, true},
        {"a tally but no days: nothing counted", tallied_main({}, 5), {}, {}, false},
        {"no days and covered subagents only: the estimates",
         tallied_main({}, 5, 1000),
         {agent(900, {{"2026-01-03", day(0, 2)}})},
         {{"2026-01-03", 2}},
         true},
        {"an agent after the newest tally counts on both sides",
         tallied_main({{"2026-01-01", day(1)}}, 4, 1000),
         {agent(1001, {{"2026-01-02", day(0, 2)}})},
         {{"2026-01-01", 4}, {"2026-01-02", 2}},
         false},
        {"a covered agent is in the estimates only",
         tallied_main({{"2026-01-01", day(1)}}, 4, 1000),
         {agent(1000, {{"2026-01-02", day(0, 2)}})},
         {{"2026-01-01", 4}},
         false},
        {"an agent up to a total that did not cover it is not covered",
         tallied_main({{"2026-01-01", day(1)}}, 4, 1000, 950),
         {agent(950, {{"2026-01-02", day(0, 2)}})},
         {{"2026-01-01", 4}, {"2026-01-02", 2}},
         false},
        {"an agent after that total is covered again",
         tallied_main({{"2026-01-01", day(1)}}, 4, 1000, 950),
         {agent(951, {{"2026-01-02", day(0, 2)}})},
         {{"2026-01-01", 4}},
         false},
        {"an agent without counted messages takes no part",
         tallied_main({{"2026-01-01", day(1)}}, 4, 1000),
         {agent(2000, {{"2026-01-02", day(0, 50)}}, 0)},
         {{"2026-01-01", 4}},
         false},
    };
    for (const Case& c : cases) {
        // Pointers into the case itself, which outlives the call.
        std::vector<const FileState*> agents;
        for (const FileState& state : c.agents)
            agents.push_back(&state);
        SessionCost cost = usage_cost_by_day(c.main, agents);
        // The maps are compared whole and exactly, so a day listed at cost 0 that the case does
        // not name fails too.
        EXPECT_EQ(cost.cost_by_day, c.cost_by_day) << c.name;
        EXPECT_EQ(cost.estimated, c.estimated) << c.name;
    }
}

// The agent figures take in covered and uncovered agents alike: first ends at 500, before the
// tally at 1000, and second at 5000. Cost is 1 + 0.5 + 0.25 = 1.75, input 5 + 7 + 3 = 15.
TEST(CostByDay, SubagentFiguresCoverEveryDayAndJoinTheTokens) {
    FileState main = tallied_main({{"2026-01-01", day(1, 0, 0, 10)}}, 4, 1000);
    FileState first = agent(500, {{"2026-01-01", day(0, 1, 0, 5)}, {"2025-12-01", day(0.5, 0, 0, 7)}});
    FileState second = agent(5000, {{"2026-01-02", day(0, 0.25, 0, 3)}});
    // Has no counted message, so its 9 and 100 must show up in none of the figures.
    FileState silent = agent(0, {{"2026-01-01", day(0, 9, 0, 100)}}, 0);

    SessionCost cost = usage_cost_by_day(main, {&first, &second, &silent});
    EXPECT_EQ(cost.agents, 2u);
    EXPECT_EQ(cost.agent_tokens.input, 15u);
    EXPECT_DOUBLE_EQ(cost.agent_cost, 1.75);
    std::map<std::string, uint64_t> inputs;
    for (const auto& [date, tokens] : cost.tokens_by_day)
        inputs[date] = tokens.input;
    // 2026-01-01 holds 10 of the main transcript and 5 of first. 2025-12-01 is listed although the
    // main transcript has no such day.
    EXPECT_EQ(inputs,
              (std::map<std::string, uint64_t>{{"2025-12-01", 7}, {"2026-01-01", 15}, {"2026-01-02", 3}}));
}

TEST(CostByDay, AgentsAreGroupedUnderTheSessionThatHoldsThem) {
    std::unordered_map<std::string, FileState> agents;
    agents["/p/s1/subagents/a.jsonl"].session = "s1";
    agents["/p/s1/subagents/b.jsonl"].session = "s1";
    agents["/p/s2/subagents/c.jsonl"].session = "s2";
    AgentsBySession grouped = usage_agents_by_session(agents);
    EXPECT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped["s1"].size(), 2u);
    EXPECT_EQ(grouped["s2"].size(), 1u);
}

} // namespace
