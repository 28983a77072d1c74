/*
 * Gives tests scratch directories, paths locked by the immutable flag, and directory trees
 * flattened into maps that can be compared. Both guards undo their work in their destructors. An
 * immutable on something inside a temp_dir must therefore be destroyed first, or the removal fails
 * silently.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace labdesk::testing {

namespace fs = std::filesystem;

temp_dir::temp_dir(const fs::path& parent) {
  std::string pattern = (parent / "labdesk-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

immutable::immutable(const fs::path& p) : path_(p) {
  ok_ = set(FS_IMMUTABLE_FL);
}

immutable::~immutable() {
  if (ok_) set(0);
}

bool immutable::set(int flags) {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  bool done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  // errno is saved before close can overwrite it.
  if (!done) error_ = errno;
  ::close(fd);
  return done;
}

void temp_dir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).string();
    // Looks at the link itself, so a link to a directory is not taken for one. FIFOs are told
    // apart before read_file, whose open would block with no writer.
    fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st))
      out[rel] = "link -> " + fs::read_symlink(e.path()).string();
    else if (fs::is_directory(st))
      out[rel] = "dir";
    else if (fs::is_fifo(st))
      out[rel] = "fifo";
    else
      out[rel] = "file " + read_file(e.path());
  }
  return out;
}

std::map<std::string, std::string> without_empty_history(
    std::map<std::string, std::string> snap) {
  auto h = snap.find("history");
  // A file or link named history stays, since its text is not "dir".
  if (h != snap.end() && h->second == "dir" &&
      (std::next(h) == snap.end() ||
       !std::next(h)->first.starts_with("history/")))
    snap.erase(h);
  return snap;
}

}  // namespace labdesk::testing
