#pragma once

#include "core/json.hpp"

#include <string>
#include <utility>
#include <vector>

// What putting files back did: the paths written back (or deleted), and the paths left alone
// with a one-line reason, both in the order they were handled.
struct RestoreResult {
    std::vector<std::string> reverted;
    std::vector<std::pair<std::string, std::string>> skipped;
};

// {"reverted":[...],"skipped":[[path,reason],...]}
Json restore_result_to_value(const RestoreResult& result);
std::string restore_result_serialize(const RestoreResult& result);
