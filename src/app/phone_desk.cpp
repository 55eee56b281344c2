/*
 * Gathers the handles that phone requests work with into one PhoneDesk, which callers then share
 * read-only. The desk keeps what the state holds at the time of the call, so a handle replaced in
 * the state later does not reach it.
 */
#include "app/phone_desk.hpp"

#include "app/state.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/gateway/push_phone_book.hpp"
#include "phone/push/push_notify.hpp"
#include "phone/words/dispatcher.hpp"
#include "phone/words/workspace.hpp"
#include "platform/shell.hpp"
#include "transcripts/transcript.hpp"

std::shared_ptr<const PhoneDesk> make_phone_desk(const AppState& state,
                                                 std::chrono::milliseconds page_time_limit) {
    auto desk = std::make_shared<PhoneDesk>();
    desk->data_dir = state.data_dir;
    desk->projects_dir = claude_projects_dir();
    desk->runtime = state.runtime;
    // state.phone must be set by now, as it is dereferenced here.
    desk->gateway = state.phone->shared;
    // The relays and the repository cache are made for this desk, not taken from the state.
    desk->relays = std::make_shared<PhoneRelays>(state.runtime, state.shell, page_time_limit);
    desk->repos = std::make_shared<WorkspaceRepoCache>();
    desk->turns = state.turns;
    desk->jobs = state.jobs;
    desk->usage = state.usage;
    desk->usage_worker = state.usage_worker;
    desk->push_book = gateway_phone_book(state.phone);
    desk->push_key = state.push_key;
    return desk;
}
