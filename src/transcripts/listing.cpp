/*
 * Lists the transcripts two levels down, folder by folder, and sorts them by time on request. Both
 * levels go through the same directory reader, which answers a failure with an empty list, so one
 * bad folder does not stop the others.
 */
#include "transcripts/listing.hpp"

#include "core/files.hpp"

#include <algorithm>
#include <dirent.h>

namespace fs = std::filesystem;

std::vector<std::string> folder_entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return names;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

bool is_transcript_name(std::string_view file_name) {
    constexpr std::string_view extension = ".jsonl";
    return file_name.size() > extension.size() && file_name.ends_with(extension);
}

std::vector<TranscriptEntry> list_transcripts(const fs::path& projects_dir) {
    std::vector<TranscriptEntry> entries;
    for (const std::string& project : folder_entry_names(projects_dir)) {
        fs::path folder = projects_dir / project;
        // A plain file among the projects cannot be opened as a folder and so yields no names.
        for (const std::string& name : folder_entry_names(folder)) {
            if (!is_transcript_name(name))
                continue;
            // 6 is the length of ".jsonl", which the name check has ensured: "abc.jsonl" gives the
            // id "abc".
            TranscriptEntry entry{folder / name, name.substr(0, name.size() - 6), 0};
            // Without facts the entry stays listed with time 0, which sorts it behind the dated
            // ones.
            if (auto facts = file_facts(entry.path))
                entry.modified_ms = facts->modified_ms;
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

void sort_newest_first(std::vector<TranscriptEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const TranscriptEntry& a, const TranscriptEntry& b) {
        return a.modified_ms > b.modified_ms;
    });
}
