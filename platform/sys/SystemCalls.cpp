/*
 * Holds the default table of system calls and the atomic pointer that selects the table in use.
 */
#include "platform/sys/SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace movara::sys {

namespace {

// Entries follow the member order of Calls; swapping two of the same type, such as close and
// fsync, would still compile.
const Calls kSystem = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::close,
    ::read,
    ::write,
    ::fsync,
    ::ftruncate,
    ::fchmod,
    ::fchown,
    ::rename,
    ::unlink,
    [](const char* path, struct stat* status) { return ::stat(path, status); },
    [](const char* path, struct stat* status) { return ::lstat(path, status); },
    [](int fd, struct stat* status) { return ::fstat(fd, status); },
    ::access,
    ::readlink,
    ::socket,
    ::connect,
    ::send,
    ::recv,
};

}  // namespace

namespace detail {
std::atomic<const Calls*> g_calls{&kSystem};
}  // namespace detail

const Calls& SystemCalls() { return kSystem; }

// The release store pairs with the acquire load in Current.
void UseCalls(const Calls* calls) { detail::g_calls.store(calls ? calls : &kSystem, std::memory_order_release); }

}  // namespace movara::sys
