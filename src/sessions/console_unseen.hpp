#pragma once

#include <cstddef>
#include <string_view>

// How much of the front of plain console text (printable ASCII, tab, CR, LF) a terminal would push
// out unseen behind the `keep` lines that follow it, each ended by CR LF: those lines alone then
// decide every row it keeps and its cursor. After a bare LF a line starts in the column where the one
// before it ended, so a kept line after one would depend on what came before. 0: nothing can go.
size_t console_unseen_end(std::string_view plain, size_t keep);
