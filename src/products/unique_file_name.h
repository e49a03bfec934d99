#pragma once
// Names for new data files that never overwrite data.
//
// A data file is named after the instant it begins; a second file that
// begins in the same second (a restart within it, the clock stepped back)
// would get the same name. It gets a number instead: "_2", "_3", ... before
// the extension, so every file written stays on disk.
#include <span>
#include <string>
#include <string_view>

// `name` with "_<number>" before its extension (the part of the last path
// element from its last '.'), or at the end when it has none. Number 1
// gives `name` unchanged.
std::string NumberedFileName(std::string_view name, unsigned number);

// True when anything of that name is on disk: a file, a folder, a link
// (a dangling one too), or a name that cannot be looked at.
bool FileNameTaken(const std::string& name);

// The smallest number from 1 on under which none of `names` is taken, so
// files that belong together (the two files of one overview) share it.
unsigned FreeFileNumber(std::span<const std::string> names);
