#pragma once
// SQLite writes each frame of the write-ahead log as two writes, its header
// and its page, so a commit of nine pages takes eighteen. This file layer
// gathers the log's consecutive writes and gives them to the file as one, at
// the latest when SQLite syncs, reads, sizes, truncates or closes the log, and
// as soon as a commit's last frame is written, so that every other connection
// finds a commit's frames in the file before SQLite can tell it of them.
// Every other file is SQLite's own.
#include <sqlite3.h>

namespace journal::sql {

// The name of that layer, registered at the first call; null when SQLite's own cannot be wrapped.
const char* gathered_log_vfs();

}  // namespace journal::sql
