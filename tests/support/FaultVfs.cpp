/*
 * Puts a SQLite VFS in front of the system's default one, so that a FaultInjector can make chosen
 * reads, writes, syncs and truncations fail. The constructor registers a copy of the system VFS
 * with its own Open. Open gives SQLite a File whose method table leads to the functions here, and
 * these pass the calls on to the real file. The VFS pointers and the method table are shared by
 * the whole process, hence one FaultVfs at a time. Close the databases opened through it before it
 * is destroyed: Open needs g_system.
 */
#include "tests/support/FaultVfs.h"

#include "tests/support/FaultInjector.h"

#include <sqlite3.h>

#include <cerrno>
#include <stdexcept>

namespace movara::test {

namespace {

// A file of the fault VFS: the system VFS's file follows it in memory.
struct File {
  // Must stay the first member: SQLite holds a sqlite3_file*, and Real casts it back to File*.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

// The code SQLite's own unix files give for the fault, or SQLITE_OK when
// the call is not to fail.
int Failed(Call call, int ioError) {
  Fault fault;
  if (!FaultInjector::Due(call, fault)) return SQLITE_OK;
  // A full disk or quota becomes SQLITE_FULL; every other fault, whatever its kind, becomes the
  // caller's code. ENOSPC on a write gives SQLITE_FULL, EIO gives SQLITE_IOERR_WRITE.
  if (fault.kind == Fault::Kind::Error && (fault.error == ENOSPC || fault.error == EDQUOT)) return SQLITE_FULL;
  return ioError;
}

int Close(sqlite3_file* file) { return Real(file)->pMethods->xClose(Real(file)); }
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  // A fault returns before the real file is touched, so the buffer and the file stay as they were.
  if (const int rc = Failed(Call::DbRead, SQLITE_IOERR_READ)) return rc;
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (const int rc = Failed(Call::DbWrite, SQLITE_IOERR_WRITE)) return rc;
  return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = Failed(Call::DbTruncate, SQLITE_IOERR_TRUNCATE)) return rc;
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
  if (const int rc = Failed(Call::DbSync, SQLITE_IOERR_FSYNC)) return rc;
  return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return Real(file)->pMethods->xFileSize(Real(file), size); }
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* arg) { return Real(file)->pMethods->xFileControl(Real(file), op, arg); }
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return Real(file)->pMethods->xDeviceCharacteristics(Real(file)); }
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) { return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag); }
// No memory-mapped reads: every read goes through Read.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  // A null page with SQLITE_OK makes SQLite fall back on xRead.
  return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  File* shim = reinterpret_cast<File*>(file);
  // SQLite allocates szOsFile bytes per file, which the constructor sets to both sizes together,
  // so the real file fits right behind the shim.
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->base.pMethods = nullptr;
  const int rc = g_system->xOpen(g_system, name, shim->real, flags, outFlags);
  // SQLite calls xClose whenever pMethods is set, even after a failed open. The shim therefore has
  // methods exactly when the real file has them.
  if (shim->real->pMethods != nullptr) shim->base.pMethods = &g_methods;
  return rc;
}

}  // namespace

FaultVfs::FaultVfs() {
  if (g_system != nullptr) throw std::logic_error("one fault VFS at a time");
  g_system = sqlite3_vfs_find(nullptr);
  // Version 3 is the one that includes xFetch and xUnfetch; the entries must keep the order of
  // sqlite3_io_methods.
  g_methods = {3,        Close,       Read,   Write,     Truncate,    Sync,
               FileSize, Lock,        Unlock, CheckReservedLock,      FileControl,
               SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};
  g_vfs = *g_system;
  g_vfs.zName = "movara-faults";
  g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_system->szOsFile;
  g_vfs.xOpen = Open;
  g_vfs.pNext = nullptr;
  sqlite3_vfs_register(&g_vfs, 1);
}

FaultVfs::~FaultVfs() {
  sqlite3_vfs_unregister(&g_vfs);
  // Registering a VFS that is already known only makes it the default again.
  sqlite3_vfs_register(g_system, 1);
  g_system = nullptr;
}

}  // namespace movara::test
