#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A generated corpus of Claude Code transcripts in their record shapes: user prompts, tool calls with
// large inputs and results, streamed replies, cost records; every 25th session has one tool result of
// 2 to 6 MB on one line. Made in a new temporary folder, in 40 project folders.
struct TranscriptCorpus {
    std::filesystem::path root;     // the temporary folder; remove it when done
    std::filesystem::path home;     // <root>/home
    std::filesystem::path projects; // <home>/.claude/projects
    std::vector<std::string> paths; // every transcript
    uint64_t total_bytes = 0;
};

// `file_count` transcripts of about `mean_kib` KiB each on average, or with `small` a few short records
// (~2 KB) each; the same arguments give the same corpus.
TranscriptCorpus make_transcript_corpus(const std::string& name, int file_count, size_t mean_kib,
                                        bool small = false);
