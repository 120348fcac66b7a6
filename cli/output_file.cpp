// SPDX-License-Identifier: MIT
// Making, naming and putting in place the new output file.
#include "cli/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/fd.h"
#include "cli/signals.h"

namespace zumedo {

namespace {

// The folder of a path, with a slash at its end ("" for the working folder).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a dangling symbolic link leads to, through any links after it: the output
// file is made there, and the link stays. 0, or the OS error.
int followDanglingLink(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == 40) return ELOOP;
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 64, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty() || target[0] != '/') target.insert(0, folderOf(path));
    path = target;
  }
}

// Whether /proc reaches the unnamed file, to give it a name at the end.
bool procReaches(int fd) {
  struct stat viaProc;
  struct stat direct;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  return ::stat(link.c_str(), &viaProc) == 0 && ::fstat(fd, &direct) == 0 &&
         viaProc.st_dev == direct.st_dev && viaProc.st_ino == direct.st_ino;
}

// Whether an extended attribute that cannot be set is one the new file may go without: one
// the process may not set (trusted.*, security.* under a security module) or that the file
// system does not hold.
bool attributeLeftOut(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EINVAL;
}

// The extended attributes of `from`, ACLs among them, on the new file; the OS error of a
// failure, or 0.
int copyAttributes(const std::string& from, int to) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    if (size == 0) return 0;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t got = -1;
    for (;;) {
      const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      got = ::getxattr(from.c_str(), name, value.data(), value.size());
      if (got >= 0 || errno != ERANGE) break;
    }
    if (got < 0) {
      if (errno == ENODATA || attributeLeftOut(errno)) continue;
      return errno;
    }
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        !attributeLeftOut(errno))
      return errno;
  }
  return 0;
}

// The owner, group, permission bits and extended attributes of the replaced file on the new
// one, or the permission bits a new file gets; the OS error of a failure, or 0. A set-user-ID
// or set-group-ID bit stays only with the owner or group it was set for. This comes after the
// writes, which take those bits and file capabilities away.
int takeAttributes(const OutputFile& file) {
  const struct stat& st = file.old;
  if (!file.existed) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(file.fd, 0666 & ~mask) == 0 ? 0 : errno;
  }
  mode_t mode = st.st_mode & 07777;
  if (::fchown(file.fd, st.st_uid, st.st_gid) != 0 &&
      ::fchown(file.fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither may be given: the new file has the process's own.
  }
  struct stat now;
  if (::fstat(file.fd, &now) != 0) return errno;
  if (now.st_uid != st.st_uid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (now.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  if (::fchmod(file.fd, mode) != 0) return errno;
  return copyAttributes(file.path, file.fd);
}

// Removes the new file's name, with the signals held back.
void removeTemporary(OutputFile& file) {
  if (file.temporary.empty()) return;
  const HeldSignals held;
  ::unlink(file.temporary.c_str());
  if (!file.unnamed) stopRemovingOnSignal();
  file.temporary.clear();
}

// Gives the complete unnamed file a new name of its own in its folder, in `file.temporary`;
// the OS error of a failure, or 0. Called with the signals held back.
int nameUnnamed(OutputFile& file) {
  const std::string link = "/proc/self/fd/" + std::to_string(file.fd);
  const std::string pattern = folderOf(file.path) + ".zumedo-XXXXXX";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name that no file has: made, then given up, then taken by the link (or tried again).
    file.temporary = pattern;
    if (!FileDescriptor(::mkostemp(file.temporary.data(), O_CLOEXEC)).valid()) {
      const int error = errno;
      file.temporary.clear();
      return error;
    }
    ::unlink(file.temporary.c_str());
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, file.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    int error = errno;
    // Without /proc, a process that may search any folder can link the file itself.
    if (error != EEXIST &&
        ::linkat(file.fd, "", AT_FDCWD, file.temporary.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (error != EEXIST) {
      file.temporary.clear();  // nothing to remove
      return error;
    }
  }
  file.temporary.clear();
  return EEXIST;
}

// Puts the rename of the new file on the disk: the OS error of a failure, or 0. A folder that
// cannot be opened for it, or a file system that cannot sync one, is no failure.
int syncFolder(const std::string& path) {
  const std::string folder = folderOf(path);
  const FileDescriptor opened(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) return 0;
  return ::fsync(opened.get()) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

// The output written over the file `fd` opened, from its start.
int writeInPlace(OutputFile& file, int fd, const struct stat& st) {
  file.fd = fd;
  file.inPlace = true;
  file.existed = true;
  file.old = st;
  return 0;
}

}  // namespace

int openOutput(const char* name, OutputFile& file) {
  file.path = name;
  struct stat st;
  const bool exists = ::stat(name, &st) == 0;
  const int statError = exists ? 0 : errno;
  // The file standard output is already, such as /dev/stdout, a redirection for append:
  // written there, as standard output is.
  struct stat out;
  if (exists && ::fstat(1, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
    file.fd = 1;
    return 0;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    file.fd = ::open(name, O_WRONLY | O_CLOEXEC);
    return file.fd < 0 ? errno : 0;
  }
  // A symbolic link stays one: the file it leads to is replaced, or made.
  if (exists) {
    if (char* real = ::realpath(name, nullptr)) {
      file.path = real;
      std::free(real);
    }
  } else if (statError == ENOENT) {
    if (const int error = followDanglingLink(file.path); error != 0) return error;
  } else {
    return statError;  // a loop of links, a name under a file, a folder that cannot be searched
  }
  // A file that may not be written stays as it is, though its folder would take a new one; one
  // that may be is kept open, to be written in place where a new file cannot take its place.
  FileDescriptor inPlace;
  if (exists) {
    inPlace.reset(::open(file.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!inPlace.valid()) return errno;
    // Its other names would keep the old lines after a rename.
    if (st.st_nlink > 1) return writeInPlace(file, inPlace.release(), st);
  }
  // The new file is made without a name where the file system allows it and /proc can name
  // it at the end, so that a signal or a crash cannot leave it behind; it is named only once
  // it is complete.
  const std::string folder = folderOf(file.path);
  file.temporary = folder + ".zumedo-XXXXXX";
  file.fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (file.fd >= 0 && !procReaches(file.fd)) {
    ::close(file.fd);
    file.fd = -1;
  }
  file.unnamed = file.fd >= 0;
  if (file.unnamed) {
    file.temporary.clear();
  } else {
    const HeldSignals held;
    file.fd = ::mkostemp(file.temporary.data(), O_CLOEXEC);
    if (file.fd >= 0) removeOnSignal(file.temporary);
  }
  if (file.fd < 0) {
    const int error = errno;
    file.temporary.clear();
    // A folder that takes no new file: the file is written in place.
    if (inPlace.valid() && (error == EACCES || error == EPERM || error == EROFS))
      return writeInPlace(file, inPlace.release(), st);
    return error;
  }
  file.replaces = true;
  file.existed = exists;
  if (exists) file.old = st;
  return 0;
}

int finishOutput(OutputFile& file) {
  if (file.inPlace) {
    int error = 0;
    const off_t written = ::lseek(file.fd, 0, SEEK_CUR);
    if (written < 0 || ::ftruncate(file.fd, written) != 0 || ::fsync(file.fd) != 0) error = errno;
    if (::close(file.fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
  }
  if (!file.replaces) {
    if (::close(file.fd) == 0 || errno == EINTR) return 0;
    return file.fd == 1 && errno == EBADF ? 0 : errno;
  }
  int error = takeAttributes(file);
  if (error == 0 && ::fsync(file.fd) != 0) error = errno;
  {
    // From the moment the new file has a name to the rename, no signal ends the process.
    const HeldSignals held;
    if (error == 0 && file.unnamed) error = nameUnnamed(file);
    if (::close(file.fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(file.temporary.c_str(), file.path.c_str()) != 0) error = errno;
    if (error != 0 && !file.temporary.empty()) ::unlink(file.temporary.c_str());
    if (!file.unnamed) stopRemovingOnSignal();
    file.temporary.clear();
  }
  if (error != 0) return error;
  return syncFolder(file.path);
}

void abandonOutput(OutputFile& file) {
  if (file.inPlace) {
    ::close(file.fd);
    return;
  }
  if (!file.replaces) return;
  ::close(file.fd);
  removeTemporary(file);
}

}  // namespace zumedo
