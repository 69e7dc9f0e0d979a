/*
 * Wraps SQLite's default VFS so that a test can cut the power at a chosen operation. Calls go
 * through to the real files, while for databases, WALs and rollback journals an image in memory
 * keeps the synced bytes apart from the changes made since. arm() clears the images and makes this
 * VFS the default, so it must come before the connections under test are opened. Writes,
 * truncations and syncs are then counted until the chosen one, or cut(), fixes what each file
 * keeps; from there on they fail, and survivors() returns the result. One State under one mutex
 * serves all connections.
 */
#include "tests/mqi/power_loss_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <vector>

namespace powerloss {
namespace {

// A write or truncation not yet synced. For a write, `offset` is where `data` begins.
struct Change {
  bool truncate = false;
  std::int64_t offset = 0;  // the new size of a truncation
  std::string data;
};

// `synced` is what a cut keeps in either mode. `pending` is in the order of the calls and must
// stay so, since later changes may overlap earlier ones.
struct Image {
  std::string synced;
  std::vector<Change> pending;
};

// The mutex guards the images, the counter and the cut. `failing_reads` is atomic because x_read
// looks at it without the mutex. `real` and `ours` are filled by ready() without the lock, so its
// first call has to come before threads share the state.
struct State {
  std::mutex m;
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs ours{};
  std::map<std::string, Image> images;
  std::int64_t ops = 0;
  std::int64_t crash_at = 0;
  bool cut = false;
  std::atomic<bool> failing_reads{false};
  Mode mode = Mode::synced_only;
  std::mt19937 random;
  std::map<std::string, std::string> survived;
};

State& state() {
  static State s;
  return s;
}

// A write past the end fills the gap with zeros: 50 bytes at offset 200 of a 100-byte file give
// 250 bytes, with 100 to 199 zero.
void apply(std::string& content, const Change& c) {
  if (c.truncate) {
    content.resize(static_cast<std::size_t>(c.offset));
    return;
  }
  std::size_t end = static_cast<std::size_t>(c.offset) + c.data.size();
  if (content.size() < end) content.resize(end, '\0');
  std::memcpy(content.data() + c.offset, c.data.data(), c.data.size());
}

constexpr std::int64_t kSector = 512;

// Under the mutex: what each file keeps when the power goes now.
void cut_locked(State& s) {
  // The first cut stands: cutting again must not draw new random sectors.
  if (s.cut) return;
  s.cut = true;
  s.survived.clear();
  for (auto& [path, image] : s.images) {
    std::string content = image.synced;
    if (s.mode == Mode::torn_sectors)
      for (const Change& c : image.pending) {
        // A truncation cannot be torn; it is kept or lost as a whole.
        if (c.truncate) {
          if (s.random() % 2) apply(content, c);
          continue;
        }
        const std::int64_t end = c.offset + static_cast<std::int64_t>(c.data.size());
        for (std::int64_t at = c.offset; at < end;) {
          // Pieces end at sector boundaries of the file, not of the write: 1000 bytes at offset
          // 300 split into 300-511, 512-1023 and 1024-1299, and each is kept or lost by its own
          // draw.
          std::int64_t next = std::min(end, (at / kSector + 1) * kSector);
          if (s.random() % 2)
            apply(content, {false, at, c.data.substr(static_cast<std::size_t>(at - c.offset),
                                                      static_cast<std::size_t>(next - at))});
          at = next;
        }
      }
    s.survived[path] = std::move(content);
  }
}

// Under the mutex: counts one operation; false once the power is off.
bool counted(State& s) {
  if (s.cut) return false;
  ++s.ops;
  // The operation that reaches `crash_at` is counted but not carried out: with 5, four succeed and
  // the fifth fails. With 0, operations are only counted.
  if (s.crash_at > 0 && s.ops >= s.crash_at) {
    cut_locked(s);
    return false;
  }
  return true;
}

// `base` must stay first, since SQLite's sqlite3_file pointer is cast to File and back. The real
// VFS's own file object lies behind this one in the same allocation, and `real` points to it.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  std::string path;  // empty: not a file whose bytes matter after a power loss
};

// The size of File rounded up to a multiple of 16, to align the real file object behind it; 56
// would become 64.
constexpr std::size_t kRealOffset = (sizeof(File) + 15) / 16 * 16;

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const std::string& path_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->path; }

int x_close(sqlite3_file* f) {
  sqlite3_file* real = real_of(f);
  int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  // SQLite owns the memory and knows nothing of the string in it, so the destructor is called by
  // hand. The image stays, because unsynced changes outlive the handle.
  reinterpret_cast<File*>(f)->~File();
  return rc;
}
// Reads are not counted and go on after a cut; they see the real file, with its unsynced writes.
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  if (!path_of(f).empty() && state().failing_reads.load()) return SQLITE_IOERR_READ;
  return real_of(f)->pMethods->xRead(real_of(f), buf, n, at);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (path_of(f).empty()) return real_of(f)->pMethods->xWrite(real_of(f), buf, n, at);
  State& s = state();
  std::lock_guard lock(s.m);
  if (!counted(s)) return SQLITE_IOERR_WRITE;
  // Recorded and written under one lock, so that the pending order is the order in which the real
  // file changed.
  s.images[path_of(f)].pending.push_back({false, at, std::string(static_cast<const char*>(buf), static_cast<std::size_t>(n))});
  return real_of(f)->pMethods->xWrite(real_of(f), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (path_of(f).empty()) return real_of(f)->pMethods->xTruncate(real_of(f), size);
  State& s = state();
  std::lock_guard lock(s.m);
  if (!counted(s)) return SQLITE_IOERR_TRUNCATE;
  s.images[path_of(f)].pending.push_back({true, size, {}});
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (path_of(f).empty()) return real_of(f)->pMethods->xSync(real_of(f), flags);
  State& s = state();
  std::lock_guard lock(s.m);
  if (!counted(s)) return SQLITE_IOERR_FSYNC;
  // The real sync goes first: if it fails, the changes stay pending and a cut may still lose them.
  int rc = real_of(f)->pMethods->xSync(real_of(f), flags);
  if (rc != SQLITE_OK) return rc;
  // A sync of any handle makes every write to the file durable, whoever made it.
  Image& image = s.images[path_of(f)];
  for (const Change& c : image.pending) apply(image.synced, c);
  image.pending.clear();
  return SQLITE_OK;
}
// This and the other plain forwards below ignore the cut, so connections can still release their
// locks and close once the power is off.
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int x_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int x_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); }

// Version 2 includes the shared memory calls that WAL needs but not memory mapping, so SQLite's
// file reads come through x_read, where they can be made to fail.
const sqlite3_io_methods kMethods = {
    2,          x_close,     x_read,         x_write,       x_truncate,  x_sync,      x_file_size,
    x_lock,     x_unlock,    x_check_reserved, x_file_control, x_sector_size, x_device, x_shm_map,
    x_shm_lock, x_shm_barrier, x_shm_unmap,  nullptr,       nullptr};

int v_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
  State& s = state();
  File* file = new (f) File{};
  file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
  // Zeroed so that a null `pMethods` shows, after a failed open, that the real VFS has nothing to
  // close.
  std::memset(file->real, 0, static_cast<std::size_t>(s.real->szOsFile));
  int rc = s.real->xOpen(s.real, name, file->real, flags, out);
  if (rc != SQLITE_OK) {
    if (file->real->pMethods) file->real->pMethods->xClose(file->real);
    file->~File();
    // Tells SQLite not to call xClose on this handle.
    f->pMethods = nullptr;
    return rc;
  }
  if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL))) {
    file->path = name;
    std::lock_guard lock(s.m);
    // Only the first open loads the image. Loading it again for a second handle would count the
    // pending writes, already in the real file, as synced.
    if (!s.images.count(file->path)) {
      // What is on disk when a file is first met counts as synced.
      sqlite3_int64 size = 0;
      file->real->pMethods->xFileSize(file->real, &size);
      std::string content(static_cast<std::size_t>(size), '\0');
      if (size > 0) file->real->pMethods->xRead(file->real, content.data(), static_cast<int>(size), 0);
      s.images[file->path].synced = std::move(content);
    }
  }
  f->pMethods = &kMethods;
  return SQLITE_OK;
}
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  State& s = state();
  {
    std::lock_guard lock(s.m);
    if (s.images.count(name)) {
      // No deletion once the power is off. Before that, a deletion counts as durable at once,
      // whatever `sync_dir` says, and is not an operation to cut at.
      if (s.cut) return SQLITE_IOERR_DELETE;
      s.images.erase(name);
    }
  }
  return s.real->xDelete(s.real, name, sync_dir);
}
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) { return state().real->xAccess(state().real, name, flags, out); }
int v_full(sqlite3_vfs*, const char* name, int n, char* out) { return state().real->xFullPathname(state().real, name, n, out); }
void* v_dlopen(sqlite3_vfs*, const char* name) { return state().real->xDlOpen(state().real, name); }
void v_dlerror(sqlite3_vfs*, int n, char* out) { state().real->xDlError(state().real, n, out); }
void (*v_dlsym(sqlite3_vfs*, void* h, const char* sym))(void) { return state().real->xDlSym(state().real, h, sym); }
void v_dlclose(sqlite3_vfs*, void* h) { state().real->xDlClose(state().real, h); }
int v_random(sqlite3_vfs*, int n, char* out) { return state().real->xRandomness(state().real, n, out); }
int v_sleep(sqlite3_vfs*, int us) { return state().real->xSleep(state().real, us); }
int v_time(sqlite3_vfs*, double* out) { return state().real->xCurrentTime(state().real, out); }
int v_error(sqlite3_vfs*, int n, char* out) { return state().real->xGetLastError(state().real, n, out); }
int v_time64(sqlite3_vfs*, sqlite3_int64* out) { return state().real->xCurrentTimeInt64(state().real, out); }

// The state, with the real VFS found and ours made on first use.
State& ready() {
  State& s = state();
  if (!s.real) {
    s.real = sqlite3_vfs_find(nullptr);
    // The file size asked of SQLite covers File, its padding and the real file object, as v_open
    // lays them out.
    s.ours = sqlite3_vfs{2, static_cast<int>(kRealOffset) + s.real->szOsFile, s.real->mxPathname, nullptr,
                         "powerloss", nullptr, v_open, v_delete, v_access, v_full, v_dlopen, v_dlerror,
                         v_dlsym, v_dlclose, v_random, v_sleep, v_time, v_error, v_time64,
                         nullptr, nullptr, nullptr};
  }
  return s;
}

}  // namespace

// Changes the default for later opens only; connections already open keep the VFS they were opened
// with.
void use_real_vfs(bool real) {
  State& s = ready();
  sqlite3_vfs_register(real ? s.real : &s.ours, 1);
}

void arm(std::int64_t crash_at, Mode mode, std::uint32_t seed) {
  State& s = ready();
  {
    std::lock_guard lock(s.m);
    // Tracked files should be closed by now: a handle left open would go on writing to an image
    // without its earlier content.
    s.images.clear();
    s.survived.clear();
    s.ops = 0;
    s.crash_at = crash_at;
    s.cut = false;
    s.mode = mode;
    s.random.seed(seed);
  }
  use_real_vfs(false);
}

// Affects tracked files only, and writes still succeed. arm() does not reset it, so a test has to
// switch it off again.
void fail_reads(bool on) { state().failing_reads.store(on); }

void cut() {
  State& s = state();
  std::lock_guard lock(s.m);
  cut_locked(s);
}

bool cut_already() {
  State& s = state();
  std::lock_guard lock(s.m);
  return s.cut;
}

// Includes the operation that set off the cut, but none refused after it.
std::int64_t operations() {
  State& s = state();
  std::lock_guard lock(s.m);
  return s.ops;
}

// Empty until a cut. The files on disk are left as they were, so the caller has to write these
// contents out to reopen the store as it survived.
std::map<std::string, std::string> survivors() {
  State& s = state();
  std::lock_guard lock(s.m);
  return s.survived;
}

}  // namespace powerloss
