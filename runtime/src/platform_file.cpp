/*
 * Gives the file helpers one interface on Windows and POSIX for existence checks, replacing moves
 * and syncs of files and the working folder.
 */
#include "macro/platform_file.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

bool FileExists(const char* path) {
#if defined(_WIN32)
  return _access(path, 0) == 0;
#else
  return access(path, F_OK) == 0;
#endif
}

int MoveFileOver(const char* from, const char* to) {
#if defined(_WIN32)
  // The write-through flag keeps the move from returning before it has been flushed.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
#else
  return std::rename(from, to) == 0 ? 0 : -1;
#endif
}

int SyncFile(std::FILE* f) {
#if defined(_WIN32)
  return _commit(_fileno(f)) == 0 ? 0 : -1;
#else
  return fsync(fileno(f)) == 0 ? 0 : -1;
#endif
}

// On Windows this does nothing, and on POSIX an open or sync failure is ignored.
void SyncWorkingFolder() {
#if !defined(_WIN32)
  // The stream is only a handle on the folder for fsync; nothing is read.
  std::FILE* folder = std::fopen(".", "r");
  if (folder == nullptr) return;
  (void)fsync(fileno(folder));
  std::fclose(folder);
#endif
}
