#pragma once
// SQLite writes each frame of the write-ahead log as two writes, its header
// and its page, so a commit of nine pages takes eighteen. This file layer
// gathers the log's consecutive writes and gives them to the file as one, at
// the latest when SQLite syncs, reads, sizes, truncates or closes the log, and
// as soon as a commit's last frame is written, so that every other connection
// finds a commit's frames in the file before SQLite can tell it of them.
//
// It also writes zeros ahead of the frames, so that the log's file ends past
// its last frame: a sync of frames written over blocks the file already has
// costs the disk the data alone, while one that makes the file longer costs
// its metadata too, about as much again. SQLite reads a log's frames only as
// far as the first that is not valid, and zeros never are. Every other file
// is SQLite's own.
#include <sqlite3.h>

namespace journal::sql {

// A commit that reaches the log's end takes it, in zeros, to the end of the next chunk of this size.
inline constexpr sqlite3_int64 log_chunk = sqlite3_int64{1} << 20;

// The name of that layer, registered at the first call; null when SQLite's own cannot be wrapped.
const char* gathered_log_vfs();

}  // namespace journal::sql
