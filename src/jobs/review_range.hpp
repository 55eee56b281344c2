#pragma once

#include "jobs/job.hpp"

#include <string>
#include <variant>

// What a review run covers: the commits and the uncommitted work since the job's last review.
struct ReviewFailed {
    std::string message;
};
struct ReviewNothingNew {};
struct ReviewReady {
    std::string prompt;      // the job's instruction with the changes to review after it
    std::string review_last; // "<HEAD> <snapshot tree>": stored once the run ends ok or attention
};
using ReviewPrep = std::variant<ReviewFailed, ReviewNothingNew, ReviewReady>;

// Reads the job's folder, instruction and review_last; changes nothing but git's objects (the
// snapshot tree).
ReviewPrep prepare_review(const Job& job);
