#pragma once

// What the store does with the files it finds: a file it cannot use is moved aside under a name that says
// why and when (never deleted: it may hold what a person can still recover), and a data directory it cannot
// write is replaced for the run by a private copy, so the client still starts and shows what it had.

#include <filesystem>
#include <string_view>

namespace velmora::core {

// Renames `file` (and the "-wal" and "-shm" files SQLite keeps beside it) to "<file>.<reason>-<UTC time>" and
// returns the new name. Throws std::filesystem::filesystem_error when the file cannot be moved.
std::filesystem::path setAside(const std::filesystem::path& file, std::string_view reason);

// Creates the directory when it is missing; true when the client can create and replace files in it.
bool directoryWritable(const std::filesystem::path& directory);

// A fresh private directory under the system's temporary directory holding copies of the files named (and
// their "-wal" files) that exist in `directory`. The run works on the copies; the originals stay untouched.
std::filesystem::path privateCopyOf(const std::filesystem::path& directory,
                                    std::initializer_list<std::string_view> files);

}  // namespace velmora::core
