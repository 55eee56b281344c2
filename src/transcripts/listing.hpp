#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The transcripts of the projects folder: every `*.jsonl` directly in a folder directly below it.
// Session side folders are not entered, so sub-agent transcripts never show up here.

struct TranscriptEntry {
    std::filesystem::path path;
    std::string id;           // the file name without ".jsonl"
    uint64_t modified_ms = 0; // 0 when it cannot be read or lies before 1970
};

// Exactly the extension "jsonl": "a.JSONL" is none, and neither is a name that is only ".jsonl".
bool is_transcript_name(std::string_view file_name);

// In listing order: project folders as the system lists them, then their files. Unreadable folders
// and entries are skipped.
std::vector<TranscriptEntry> list_transcripts(const std::filesystem::path& projects_dir);

// The names in a folder other than "." and "..", in listing order; none when it cannot be listed.
std::vector<std::string> folder_entry_names(const std::filesystem::path& folder);

// Newest first; equal times keep their listing order.
void sort_newest_first(std::vector<TranscriptEntry>& entries);
