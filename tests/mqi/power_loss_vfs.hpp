// A SQLite VFS for tests that models a power loss. It wraps the default VFS (every call goes on
// to the real files, so the program runs as usual) and keeps, for each database, WAL and journal
// file, the bytes as the last sync left them and the writes and truncations since. At the chosen
// operation (a write, truncation or sync, counted across all files) the power goes: that and
// every later write, truncation, sync and delete fail with an I/O error, and what survives is
// the synced image of each file, or, in torn mode, the synced image with a random subset of the
// unsynced writes applied sector by sector (512 bytes), as a disk may leave them. It can also
// make every read fail, as a failing disk does.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct sqlite3_vfs;

namespace powerloss {

enum class Mode { synced_only, torn_sectors };

// Registers the VFS as the default one (the first call) and starts a new run: images forgotten,
// the operation counter at zero, the power on. `crash_at` 0 never cuts the power by itself.
void arm(std::int64_t crash_at, Mode mode, std::uint32_t seed);
// Cuts the power now (when it is still on).
void cut();
bool cut_already();
// Operations counted since arm().
std::int64_t operations();
// What survived the cut: file path to contents, for the files that existed.
std::map<std::string, std::string> survivors();
// Every read of a database, WAL or journal file fails with an I/O error while on.
void fail_reads(bool on);
// Makes the default VFS the real one again, or ours.
void use_real_vfs(bool real);

}  // namespace powerloss
