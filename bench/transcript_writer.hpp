#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// Writes a transcript in Claude Code's record shape, one JSON line a record, on a clock that moves
// 0.5 to 20.5 s a record; the same seed writes the same file.
class TranscriptWriter {
public:
    TranscriptWriter(const std::filesystem::path& path, std::string session_id, uint64_t seed)
        : random_(seed), out_(path, std::ios::binary), session_id_(std::move(session_id)) {}

    uint64_t written() const { return written_; }

protected:
    Json record(const std::string& type, const Json& content);
    void write(const Json& line);
    void assistant(const Json& content) { write(record("assistant", content)); }
    std::string next_tool_id() { return "toolu_" + std::to_string(next_id_++); }

    std::mt19937_64 random_;

private:
    std::ofstream out_;
    std::string session_id_;
    uint64_t written_ = 0;
    uint64_t next_id_ = 1;
    int64_t now_ms_ = 1'790'000'000'000;
};
