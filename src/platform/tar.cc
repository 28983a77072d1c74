#include "platform/tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/encoding.h"
#include "platform/errors.h"

namespace labdesk {
namespace {

// libarchive converts names through the locale of the calling thread. It
// is pinned for every call, so that names come out the same whatever the
// user's locale is.
class pinned_locale {
 public:
  explicit pinned_locale(locale_t l)
      : before_(l != static_cast<locale_t>(0) ? uselocale(l)
                                              : static_cast<locale_t>(0)) {}
  ~pinned_locale() {
    if (before_ != static_cast<locale_t>(0)) uselocale(before_);
  }
  pinned_locale(const pinned_locale&) = delete;
  pinned_locale& operator=(const pinned_locale&) = delete;

 private:
  locale_t before_;
};

class owned_locale {
 public:
  owned_locale(int mask, const char* name)
      : l_(newlocale(mask, name, static_cast<locale_t>(0))) {}
  ~owned_locale() {
    if (l_ != static_cast<locale_t>(0)) freelocale(l_);
  }
  owned_locale(const owned_locale&) = delete;
  owned_locale& operator=(const owned_locale&) = delete;
  locale_t get() const { return l_; }

 private:
  locale_t l_;
};

std::string why_of(archive* a, const char* otherwise) {
  const char* why = archive_error_string(a);
  return why != nullptr ? why : otherwise;
}

}  // namespace

struct tar_writer::impl {
  explicit impl(output_sink& o) : out(o) {}
  output_sink& out;
  archive* a = nullptr;
  int error = 0;
  bool failed = false;
  owned_locale c{LC_ALL_MASK, "C"};

  // A failed write is kept here and taken as done by libarchive: told of
  // it while closing, libarchive returns before it frees its last block.
  // Once one write fails, nothing more is written.
  static la_ssize_t on_write(archive*, void* self, const void* buf, size_t n) {
    auto* w = static_cast<impl*>(self);
    if (w->error == 0)
      w->error =
          w->out.write(std::string_view(static_cast<const char*>(buf), n));
    return static_cast<la_ssize_t>(n);
  }
};

tar_writer::tar_writer(output_sink& out) : impl_(new impl(out)) {
  pinned_locale pin(impl_->c.get());
  impl_->a = archive_write_new();
  // The GNU format keeps a name's bytes as they are and takes names of any
  // length; GNU tar, bsdtar and Python read it, and plain ustar headers
  // are what it writes for short names.
  bool ok = impl_->a != nullptr &&
            archive_write_set_format_gnutar(impl_->a) == ARCHIVE_OK &&
            archive_write_add_filter_none(impl_->a) == ARCHIVE_OK &&
            // One block at a time, the last one padded as tar pads it.
            archive_write_set_bytes_per_block(impl_->a, 10240) == ARCHIVE_OK &&
            archive_write_open(impl_->a, impl_.get(), nullptr, impl::on_write,
                               nullptr) == ARCHIVE_OK;
  impl_->failed = !ok;
}

tar_writer::~tar_writer() {
  pinned_locale pin(impl_->c.get());
  if (impl_->a != nullptr) archive_write_free(impl_->a);
}

tar_writer::added tar_writer::add(std::string_view name, std::string_view bytes,
                                  int64_t mtime) {
  if (impl_->failed) return added::failed;
  pinned_locale pin(impl_->c.get());
  archive_entry* e = archive_entry_new();
  archive_entry_copy_pathname(e, std::string(name).c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_uid(e, 0);
  archive_entry_set_gid(e, 0);
  archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_mtime(e, mtime, 0);
  int r = archive_write_header(impl_->a, e);
  archive_entry_free(e);
  if (r == ARCHIVE_FAILED) return added::refused;
  bool ok = r == ARCHIVE_OK || r == ARCHIVE_WARN;
  if (ok && !bytes.empty())
    ok = archive_write_data(impl_->a, bytes.data(), bytes.size()) ==
         static_cast<la_ssize_t>(bytes.size());
  if (!ok || impl_->error != 0) impl_->failed = true;
  return impl_->failed ? added::failed : added::ok;
}

int tar_writer::finish() {
  pinned_locale pin(impl_->c.get());
  bool ok = !impl_->failed && archive_write_close(impl_->a) == ARCHIVE_OK &&
            impl_->error == 0;
  if (ok) return 0;
  impl_->failed = true;
  return impl_->error != 0 ? impl_->error : EIO;
}

struct tar_reader::impl {
  explicit impl(file_reader& r) : in(r) {}
  file_reader& in;
  archive* a = nullptr;
  // Tar names are read in the C locale: a name the archive declares UTF-8
  // (a pax path) then cannot be converted and comes as its UTF-8 bytes,
  // with a warning that says so; every other name comes as its bytes.
  owned_locale c{LC_ALL_MASK, "C"};
  // Zip names flagged UTF-8 are lost that way, so a zip is read again in
  // C.UTF-8 with the unflagged names taken for GBK: all come as UTF-8.
  // Made only for a zip: glibc keeps a little of each locale it loads
  // from files for good.
  std::unique_ptr<owned_locale> utf8;
  bool zip = false;
  bool read_any = false;
  int read_error = 0;
  gbk_codec codec;
  char buf[65536] = {};

  locale_t pinned() const { return zip ? utf8->get() : c.get(); }

  static la_ssize_t on_read(archive*, void* self, const void** out) {
    auto* r = static_cast<impl*>(self);
    long got = r->in.read(r->buf, sizeof r->buf);
    if (got < 0) {
      r->read_error = r->in.error();
      return -1;
    }
    *out = r->buf;
    return got;
  }

  // Starts libarchive over the file; an error text, or nothing.
  std::optional<std::string> open() {
    pinned_locale pin(pinned());
    a = archive_read_new();
    if (a == nullptr) return std::string("no memory");
    archive_read_support_format_tar(a);
    archive_read_support_format_zip(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_bzip2(a);
    if (zip) archive_read_set_format_option(a, "zip", "hdrcharset", "GBK");
    if (archive_read_open(a, this, nullptr, on_read, nullptr) != ARCHIVE_OK)
      return reason("not an archive");
    return std::nullopt;
  }

  void close() {
    pinned_locale pin(pinned());
    if (a != nullptr) archive_read_free(a);
    a = nullptr;
  }

  std::string reason(const char* otherwise) {
    if (read_error != 0) return error_reason(read_error);
    return why_of(a, otherwise);
  }

  // The name of the header just read, as tar_member says.
  std::string name_of(archive_entry* e, int r) {
    const char* raw = archive_entry_pathname(e);
    std::string name = raw != nullptr ? raw : "";
    bool utf8 = zip;
    if (!zip && r == ARCHIVE_WARN && raw != nullptr) {
      const char* why = archive_error_string(a);
      utf8 = why != nullptr && std::strstr(why, "UTF-8") != nullptr;
    }
    if (!utf8) return name;
    std::optional<std::string> gbk = codec.from_utf8(name);
    return gbk ? *gbk : name;
  }
};

tar_reader::tar_reader(file_reader& in) : impl_(new impl(in)) {
  if (std::optional<std::string> why = impl_->open()) error_ = *why;
}

tar_reader::~tar_reader() { impl_->close(); }

namespace {

tar_member::kind kind_of(archive_entry* e) {
  if (archive_entry_hardlink(e) != nullptr) return tar_member::kind::hardlink;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG:
      return tar_member::kind::regular;
    case AE_IFDIR:
      return tar_member::kind::directory;
    case AE_IFLNK:
      return tar_member::kind::symlink;
    default:
      return tar_member::kind::other;
  }
}

}  // namespace

// The first header of a zip is read twice: libarchive tells a zip only by
// reading it, and its names need another locale.
int tar_reader::next_header(archive_entry** e) {
  int r;
  {
    pinned_locale pin(impl_->pinned());
    r = archive_read_next_header(impl_->a, e);
  }
  bool first = !impl_->read_any;
  impl_->read_any = true;
  if (!first || impl_->zip ||
      (archive_format(impl_->a) & ARCHIVE_FORMAT_BASE_MASK) !=
          ARCHIVE_FORMAT_ZIP)
    return r;
  impl_->close();
  impl_->utf8 = std::make_unique<owned_locale>(LC_CTYPE_MASK, "C.UTF-8");
  impl_->zip = true;
  if (!impl_->in.rewind()) {
    error_ = error_reason(impl_->in.error());
    return ARCHIVE_FATAL;
  }
  if (std::optional<std::string> why = impl_->open()) {
    error_ = *why;
    return ARCHIVE_FATAL;
  }
  pinned_locale pin(impl_->pinned());
  return archive_read_next_header(impl_->a, e);
}

// The declared size bounds what is kept; a member that ends early is a
// torn archive. A sparse member's holes read as zeros.
status tar_reader::read_data(tar_member* out) {
  out->bytes.resize(static_cast<size_t>(out->size));
  size_t have = 0;
  while (have < out->bytes.size()) {
    la_ssize_t got = archive_read_data(impl_->a, out->bytes.data() + have,
                                       out->bytes.size() - have);
    if (got <= 0) {
      error_ = impl_->reason("torn archive");
      out->bytes.clear();
      return status::failed;
    }
    have += static_cast<size_t>(got);
  }
  return status::ok;
}

status tar_reader::next(size_t max_bytes, tar_member* out) {
  if (!ok()) return status::failed;
  archive_entry* e = nullptr;
  int r = next_header(&e);
  if (!ok()) return status::failed;
  if (r == ARCHIVE_EOF) return status::not_found;
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
    error_ = impl_->reason("torn archive");
    return status::failed;
  }
  pinned_locale pin(impl_->pinned());
  out->name = impl_->name_of(e, r);
  out->size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
  out->mtime = archive_entry_mtime(e);
  out->bytes.clear();
  out->type = kind_of(e);
  if (out->type != tar_member::kind::regular || out->size < 0 ||
      static_cast<uint64_t>(out->size) > max_bytes)
    return status::ok;  // its data is skipped by the next header
  return read_data(out);
}

long tar_reader::read_part(char* buf, size_t n) {
  if (!ok()) return -1;
  la_ssize_t got = archive_read_data(impl_->a, buf, n);
  if (got < 0) {
    error_ = impl_->reason("torn archive");
    return -1;
  }
  return static_cast<long>(got);
}

struct tar_read_ahead::shared {
  // Members past `count` are room kept from an earlier batch: the strings
  // go back and forth between the threads instead of being made anew.
  struct batch {
    std::vector<tar_member> members;
    size_t count = 0;
    size_t bytes = 0;
    std::optional<status> end;  // how the reading ended after its members
    std::exception_ptr thrown;  // what the reading threw instead
  };
  static constexpr size_t batch_members = 256;
  static constexpr size_t batch_bytes = 1 << 20;
  static constexpr size_t kept_room = 4 << 10;

  tar_reader& in;
  size_t max_bytes;
  std::mutex m;
  std::condition_variable changed;
  std::optional<batch> ready;  // filled, not yet taken
  std::optional<batch> spare;  // taken, its room to be filled again
  bool stopping = false;
  std::thread reader;
  batch taking;  // the batch being handed out, on the taking thread
  size_t next = 0;

  shared(tar_reader& r, size_t max) : in(r), max_bytes(max) {}

  void fill(batch& b) {
    b.count = b.bytes = 0;
    while (!b.end && b.count < batch_members && b.bytes < batch_bytes) {
      if (b.count == b.members.size()) b.members.emplace_back();
      tar_member& member = b.members[b.count];
      // Only room of a record's size is kept, or a batch of long members'
      // room would stay held long after them.
      if (member.bytes.capacity() > kept_room) std::string().swap(member.bytes);
      status st = in.next(max_bytes, &member);
      if (st != status::ok) {
        b.end = st;
        break;
      }
      b.bytes += member.bytes.size();
      ++b.count;
    }
  }

  void read_ahead() {
    for (;;) {
      batch b;
      {
        std::lock_guard<std::mutex> lock(m);
        if (spare) b = std::move(*spare);
        spare.reset();
      }
      try {
        fill(b);
      } catch (...) {
        b.count = 0;
        b.end = status::failed;
        b.thrown = std::current_exception();
      }
      bool last = b.end.has_value();
      std::unique_lock<std::mutex> lock(m);
      changed.wait(lock, [&] { return !ready || stopping; });
      if (stopping) return;
      ready = std::move(b);
      changed.notify_all();
      if (last) return;
    }
  }
};

tar_read_ahead::tar_read_ahead(tar_reader& in, size_t max_bytes)
    : shared_(new shared(in, max_bytes)) {
  try {
    shared_->reader = std::thread([s = shared_.get()] { s->read_ahead(); });
  } catch (const std::system_error&) {
    // Member by member, as asked.
  }
}

tar_read_ahead::~tar_read_ahead() {
  if (!shared_->reader.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  shared_->reader.join();
}

status tar_read_ahead::next(tar_member* out) {
  shared& s = *shared_;
  if (!s.reader.joinable()) return s.in.next(s.max_bytes, out);
  while (s.next == s.taking.count) {
    if (s.taking.thrown) std::rethrow_exception(s.taking.thrown);
    if (s.taking.end) return *s.taking.end;
    std::unique_lock<std::mutex> lock(s.m);
    s.changed.wait(lock, [&] { return s.ready.has_value(); });
    if (!s.spare) s.spare = std::move(s.taking);
    s.taking = std::move(*s.ready);
    s.ready.reset();
    s.next = 0;
    s.changed.notify_all();
  }
  // What `out` held goes back as room for a later member.
  std::swap(*out, s.taking.members[s.next++]);
  return status::ok;
}

}  // namespace labdesk
