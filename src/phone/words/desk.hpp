#pragma once

#include <filesystem>
#include <memory>

class GatewayShared;
class PhoneRelays;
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
