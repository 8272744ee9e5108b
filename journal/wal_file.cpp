#include "journal/wal_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "journal/sqlite.h"

namespace journal::sql {
namespace {

// A write of the log that is a frame's header: 24 bytes, the database's size
// in pages after the commit at bytes 4 to 7 of a commit's last frame, zero in every other.
constexpr int frame_header_size = 24;
// Beyond this the gathered bytes go to the file, so that a large transaction
// holds little memory; SQLite's own file takes no more than this in one write.
constexpr std::size_t most_gathered = std::size_t{64} * 1024;

struct gathered_file {
  sqlite3_file base;  // first: SQLite sees this
  sqlite3_file* real;
  std::vector<unsigned char> bytes;
  sqlite3_int64 start = 0;  // where bytes go in the file
  bool commit_next = false;  // the page written next ends a commit
  sqlite3_int64 length = -1;  // the file's length as last seen, or -1 when it must be asked
};

sqlite3_vfs* real_vfs(sqlite3_vfs* v) { return static_cast<sqlite3_vfs*>(v->pAppData); }
gathered_file* gathered(sqlite3_file* f) { return reinterpret_cast<gathered_file*>(f); }

// A commit whose frames reach the file's end is followed by zeros to the end
// of the next chunk. Only the connection writing frames writes the log, so
// nothing past the end it sees is anyone's.
int lengthen_past(gathered_file* g, sqlite3_int64 end) {
  if (end < g->length) return SQLITE_OK;
  // Another connection may have lengthened it since.
  if (int rc = g->real->pMethods->xFileSize(g->real, &g->length); rc != SQLITE_OK) return rc;
  if (end < g->length) return SQLITE_OK;
  static const std::vector<unsigned char> zeros(most_gathered);
  const sqlite3_int64 to = (end / log_chunk + 1) * log_chunk;
  for (sqlite3_int64 at = end; at < to; at += static_cast<sqlite3_int64>(most_gathered)) {
    const auto amount = static_cast<int>(std::min(static_cast<sqlite3_int64>(most_gathered), to - at));
    if (int rc = g->real->pMethods->xWrite(g->real, zeros.data(), amount, at); rc != SQLITE_OK) return rc;
  }
  g->length = to;
  return SQLITE_OK;
}

int hand_over(gathered_file* g) {
  int rc = SQLITE_OK;
  for (std::size_t at = 0; at < g->bytes.size() && rc == SQLITE_OK; at += most_gathered) {
    std::size_t amount = std::min(most_gathered, g->bytes.size() - at);
    rc = g->real->pMethods->xWrite(g->real, g->bytes.data() + at, static_cast<int>(amount),
                                   g->start + static_cast<sqlite3_int64>(at));
  }
  g->bytes.clear();
  return rc;
}

int gathered_close(sqlite3_file* f) {
  gathered_file* g = gathered(f);
  int handed = hand_over(g);
  int rc = g->real->pMethods ? g->real->pMethods->xClose(g->real) : SQLITE_OK;
  g->~gathered_file();
  return handed != SQLITE_OK ? handed : rc;
}

int gathered_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  gathered_file* g = gathered(f);
  if (int rc = hand_over(g); rc != SQLITE_OK) return rc;
  return g->real->pMethods->xRead(g->real, out, amount, offset);
}

int gathered_write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
  gathered_file* g = gathered(f);
  if (!g->bytes.empty() && offset != g->start + static_cast<sqlite3_int64>(g->bytes.size())) {
    if (int rc = hand_over(g); rc != SQLITE_OK) return rc;
  }
  if (g->bytes.empty()) g->start = offset;
  const auto* p = static_cast<const unsigned char*>(in);
  g->bytes.insert(g->bytes.end(), p, p + amount);
  bool ends_commit = g->commit_next && amount != frame_header_size;
  g->commit_next = amount == frame_header_size && (p[4] | p[5] | p[6] | p[7]) != 0;
  // A commit's frames are in the file before SQLite tells any other connection of them.
  if (ends_commit) {
    if (int rc = hand_over(g); rc != SQLITE_OK) return rc;
    // Only after a commit: amid a large transaction's frames the zeros would be written over at once.
    return lengthen_past(g, offset + amount);
  }
  if (g->bytes.size() >= most_gathered) return hand_over(g);
  return SQLITE_OK;
}

int gathered_truncate(sqlite3_file* f, sqlite3_int64 size) {
  gathered_file* g = gathered(f);
  if (int rc = hand_over(g); rc != SQLITE_OK) return rc;
  g->length = -1;
  return g->real->pMethods->xTruncate(g->real, size);
}

int gathered_sync(sqlite3_file* f, int flags) {
  gathered_file* g = gathered(f);
  if (int rc = hand_over(g); rc != SQLITE_OK) return rc;
  return g->real->pMethods->xSync(g->real, flags);
}

int gathered_size(sqlite3_file* f, sqlite3_int64* size) {
  gathered_file* g = gathered(f);
  if (int rc = hand_over(g); rc != SQLITE_OK) return rc;
  return g->real->pMethods->xFileSize(g->real, size);
}

int gathered_lock(sqlite3_file* f, int level) { return gathered(f)->real->pMethods->xLock(gathered(f)->real, level); }
int gathered_unlock(sqlite3_file* f, int level) {
  return gathered(f)->real->pMethods->xUnlock(gathered(f)->real, level);
}
int gathered_reserved(sqlite3_file* f, int* out) {
  return gathered(f)->real->pMethods->xCheckReservedLock(gathered(f)->real, out);
}
int gathered_control(sqlite3_file* f, int op, void* arg) {
  gathered_file* g = gathered(f);
  if (int rc = hand_over(g); rc != SQLITE_OK) return rc;
  return g->real->pMethods->xFileControl(g->real, op, arg);
}
int gathered_sector(sqlite3_file* f) { return gathered(f)->real->pMethods->xSectorSize(gathered(f)->real); }
int gathered_device(sqlite3_file* f) {
  return gathered(f)->real->pMethods->xDeviceCharacteristics(gathered(f)->real);
}

const sqlite3_io_methods gathered_methods = {
    1,
    gathered_close,
    gathered_read,
    gathered_write,
    gathered_truncate,
    gathered_sync,
    gathered_size,
    gathered_lock,
    gathered_unlock,
    gathered_reserved,
    gathered_control,
    gathered_sector,
    gathered_device,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Where the real file lives, after ours and aligned as SQLite aligns its own.
constexpr std::size_t real_offset = (sizeof(gathered_file) + 15) / 16 * 16;

int gathered_open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_vfs* real = real_vfs(v);
  // Every other file is the real one in place.
  if ((flags & SQLITE_OPEN_WAL) == 0) return real->xOpen(real, name, f, flags, out_flags);
  // Made in the memory SQLite gave for the file (cppcheck reads placement new as a use before it is set).
  // cppcheck-suppress legacyUninitvar
  auto* g = new (f) gathered_file{};
  g->base.pMethods = nullptr;
  g->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(f) + real_offset);
  std::memset(g->real, 0, static_cast<std::size_t>(real->szOsFile));
  int rc = real->xOpen(real, name, g->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // SQLite closes a file whose open failed only when it has methods.
    if (g->real->pMethods) g->real->pMethods->xClose(g->real);
    g->~gathered_file();
    return rc;
  }
  g->base.pMethods = &gathered_methods;
  return SQLITE_OK;
}

int pass_delete(sqlite3_vfs* v, const char* name, int sync) { return real_vfs(v)->xDelete(real_vfs(v), name, sync); }
int pass_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return real_vfs(v)->xAccess(real_vfs(v), name, flags, out);
}
int pass_full_path(sqlite3_vfs* v, const char* name, int size, char* out) {
  return real_vfs(v)->xFullPathname(real_vfs(v), name, size, out);
}
void* pass_dl_open(sqlite3_vfs* v, const char* name) { return real_vfs(v)->xDlOpen(real_vfs(v), name); }
void pass_dl_error(sqlite3_vfs* v, int size, char* out) { real_vfs(v)->xDlError(real_vfs(v), size, out); }
void (*pass_dl_sym(sqlite3_vfs* v, void* lib, const char* sym))(void) {
  return real_vfs(v)->xDlSym(real_vfs(v), lib, sym);
}
void pass_dl_close(sqlite3_vfs* v, void* lib) { real_vfs(v)->xDlClose(real_vfs(v), lib); }
int pass_randomness(sqlite3_vfs* v, int size, char* out) { return real_vfs(v)->xRandomness(real_vfs(v), size, out); }
int pass_sleep(sqlite3_vfs* v, int micros) { return real_vfs(v)->xSleep(real_vfs(v), micros); }
int pass_time(sqlite3_vfs* v, double* out) { return real_vfs(v)->xCurrentTime(real_vfs(v), out); }
int pass_last_error(sqlite3_vfs* v, int size, char* out) { return real_vfs(v)->xGetLastError(real_vfs(v), size, out); }
int pass_time_64(sqlite3_vfs* v, sqlite3_int64* out) { return real_vfs(v)->xCurrentTimeInt64(real_vfs(v), out); }

}  // namespace

const char* gathered_log_vfs() {
  static const char* const name = [] {
    set_up_library();
    static sqlite3_vfs vfs{};
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (real == nullptr || real->iVersion < 2) return static_cast<const char*>(nullptr);
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(real_offset) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = "cafe-gathered-log";
    vfs.pAppData = real;
    vfs.xOpen = gathered_open;
    vfs.xDelete = pass_delete;
    vfs.xAccess = pass_access;
    vfs.xFullPathname = pass_full_path;
    vfs.xDlOpen = pass_dl_open;
    vfs.xDlError = pass_dl_error;
    vfs.xDlSym = pass_dl_sym;
    vfs.xDlClose = pass_dl_close;
    vfs.xRandomness = pass_randomness;
    vfs.xSleep = pass_sleep;
    vfs.xCurrentTime = pass_time;
    vfs.xGetLastError = pass_last_error;
    vfs.xCurrentTimeInt64 = pass_time_64;
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return static_cast<const char*>(nullptr);
    return vfs.zName;
  }();
  return name;
}

}  // namespace journal::sql
