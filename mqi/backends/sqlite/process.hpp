// Who owns a connection: process id, the process's start time and the boot it belongs to, so that
// a pid reused by another process (or after a reboot) is never mistaken for the owner.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace vxlink::mqi::sqlite {

struct ProcessId {
  pid_t pid = 0;
  std::int64_t start_time = 0;  // clock ticks since boot, from /proc/PID/stat
  std::string boot;             // the kernel's boot id
};

ProcessId this_process();
// A number standing for the current boot of the machine.
std::int64_t boot_key();
// True while the process of `id` runs (the same pid, start time and boot).
bool alive(const ProcessId& id);
// The same for an owner recorded in the shared area, its boot as boot_key().
bool alive(std::int64_t pid, std::int64_t start_time, std::int64_t boot);
// True when the process is certainly gone: no process has its pid (or the machine rebooted since).
// One system call, for the hot paths; false says little (the pid may have been reused), so what
// it finds is then confirmed with alive().
bool gone(std::int64_t pid, std::int64_t boot);

// The program name (its comm, at most 15 characters) and the user name (or uid) of the running
// process `id`; both empty when it is not running or /proc does not tell.
struct ProcessOwner {
  std::string program, user;
};
ProcessOwner owner_of(const ProcessId& id);

}  // namespace vxlink::mqi::sqlite
