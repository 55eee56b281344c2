#pragma once

#include "core/json.hpp"
#include "phone/words/relay.hpp"

#include <filesystem>
#include <memory>
#include <string>

class GatewayShared;
class PushKeyCell;
class PushPhoneBook;
struct JobsState;
class Runtime;
class TurnsFolder;
class UsageRescanWorker;
class WorkspaceRepoCache;
struct UsageState;

// What the phone's requests reach on the computer: the handles of the areas whose bodies they call.
struct PhoneDesk {
    std::filesystem::path data_dir;
    std::filesystem::path projects_dir; // Claude Code's transcripts
    std::shared_ptr<Runtime> runtime;
    std::shared_ptr<GatewayShared> gateway;
    std::shared_ptr<PhoneRelays> relays;
    std::shared_ptr<WorkspaceRepoCache> repos;
    std::shared_ptr<TurnsFolder> turns;
    std::shared_ptr<JobsState> jobs;
    std::shared_ptr<UsageState> usage;
    std::shared_ptr<UsageRescanWorker> usage_worker;
    std::shared_ptr<PushPhoneBook> push_book; // the paired phones' subscriptions
    std::shared_ptr<PushKeyCell> push_key;
};

// One phone request that the gateway passed on: the word's checks, then the bodies the desktop
// commands call, or a relay to the page. Returns at once; the word's work runs in its lane of the
// runtime (a repository's own for a word on one) and a relay waits without a thread. `done` is called once,
// with the JSON answer or the sentence the phone shows.
void phone_request_dispatch(std::shared_ptr<const PhoneDesk> desk, std::string word, Json args,
                            PhoneAnswer done);
