#include "platform/tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace labdesk {

struct tar_writer::impl {
  output_sink& out;
  archive* a = nullptr;
  int error = 0;
  bool failed = false;

  static la_ssize_t on_write(archive*, void* self, const void* buf, size_t n) {
    auto* w = static_cast<impl*>(self);
    if (int e =
            w->out.write(std::string_view(static_cast<const char*>(buf), n))) {
      w->error = e;
      return -1;
    }
    return static_cast<la_ssize_t>(n);
  }
};

tar_writer::tar_writer(output_sink& out) : impl_(new impl{out}) {
  impl_->a = archive_write_new();
  // pax_restricted writes plain ustar headers unless a member needs more
  // (a long name, a large file), and then pax records: what GNU tar reads.
  bool ok = impl_->a != nullptr &&
            archive_write_set_format_pax_restricted(impl_->a) == ARCHIVE_OK &&
            archive_write_add_filter_none(impl_->a) == ARCHIVE_OK &&
            // One block at a time, the last one padded as tar pads it.
            archive_write_set_bytes_per_block(impl_->a, 10240) == ARCHIVE_OK &&
            archive_write_open(impl_->a, impl_.get(), nullptr, impl::on_write,
                               nullptr) == ARCHIVE_OK;
  impl_->failed = !ok;
}

tar_writer::~tar_writer() {
  if (impl_->a != nullptr) archive_write_free(impl_->a);
}

bool tar_writer::add(std::string_view name, std::string_view bytes,
                     int64_t mtime) {
  if (impl_->failed) return false;
  archive_entry* e = archive_entry_new();
  archive_entry_copy_pathname(e, std::string(name).c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_uid(e, 0);
  archive_entry_set_gid(e, 0);
  archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_mtime(e, mtime, 0);
  bool ok = archive_write_header(impl_->a, e) == ARCHIVE_OK;
  archive_entry_free(e);
  if (ok && !bytes.empty())
    ok = archive_write_data(impl_->a, bytes.data(), bytes.size()) ==
         static_cast<la_ssize_t>(bytes.size());
  if (!ok) impl_->failed = true;
  return ok;
}

int tar_writer::finish() {
  bool ok = !impl_->failed && archive_write_close(impl_->a) == ARCHIVE_OK;
  if (ok) return 0;
  impl_->failed = true;
  return impl_->error != 0 ? impl_->error : EIO;
}

struct tar_reader::impl {
  archive* a = nullptr;
  int fd = -1;
};

tar_reader::tar_reader(const std::string& path) : impl_(new impl) {
  impl_->fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (impl_->fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  struct stat st;
  if (::fstat(impl_->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = "not a regular file";
    return;
  }
  impl_->a = archive_read_new();
  archive_read_support_format_tar(impl_->a);
  archive_read_support_format_zip(impl_->a);
  archive_read_support_filter_gzip(impl_->a);
  archive_read_support_filter_xz(impl_->a);
  archive_read_support_filter_bzip2(impl_->a);
  if (archive_read_open_fd(impl_->a, impl_->fd, 65536) != ARCHIVE_OK) {
    const char* why = archive_error_string(impl_->a);
    error_ = why != nullptr ? why : "not an archive";
  }
}

tar_reader::~tar_reader() {
  if (impl_->a != nullptr) archive_read_free(impl_->a);
  if (impl_->fd >= 0) ::close(impl_->fd);
}

status tar_reader::next(size_t max_bytes, tar_member* out) {
  if (!ok()) return status::failed;
  archive_entry* e = nullptr;
  int r = archive_read_next_header(impl_->a, &e);
  if (r == ARCHIVE_EOF) return status::not_found;
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
    const char* why = archive_error_string(impl_->a);
    error_ = why != nullptr ? why : "torn archive";
    return status::failed;
  }
  const char* name = archive_entry_pathname(e);
  out->name = name != nullptr ? name : "";
  out->size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
  out->mtime = archive_entry_mtime(e);
  out->bytes.clear();
  if (archive_entry_hardlink(e) != nullptr) {
    out->type = tar_member::kind::hardlink;
  } else {
    switch (archive_entry_filetype(e)) {
      case AE_IFREG:
        out->type = tar_member::kind::regular;
        break;
      case AE_IFDIR:
        out->type = tar_member::kind::directory;
        break;
      case AE_IFLNK:
        out->type = tar_member::kind::symlink;
        break;
      default:
        out->type = tar_member::kind::other;
    }
  }
  if (out->type != tar_member::kind::regular || out->size < 0 ||
      static_cast<uint64_t>(out->size) > max_bytes)
    return status::ok;  // its data is skipped by the next header
  // The declared size bounds what is kept; a member that ends early is a
  // torn archive.
  out->bytes.resize(static_cast<size_t>(out->size));
  size_t have = 0;
  while (have < out->bytes.size()) {
    la_ssize_t got = archive_read_data(impl_->a, out->bytes.data() + have,
                                       out->bytes.size() - have);
    if (got <= 0) {
      const char* why = archive_error_string(impl_->a);
      error_ = why != nullptr ? why : "torn archive";
      out->bytes.clear();
      return status::failed;
    }
    have += static_cast<size_t>(got);
  }
  return status::ok;
}

}  // namespace labdesk
