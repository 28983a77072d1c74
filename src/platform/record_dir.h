#ifndef LABDESK_PLATFORM_RECORD_DIR_H_
#define LABDESK_PLATFORM_RECORD_DIR_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/streams.h"

namespace labdesk {

// How a file is opened for reading: `read_write` also requires that it could
// be written, as the modification and deletion do; `read_here` reads only
// a file of the directory itself, never what a symbolic link names (ELOOP
// for a link).
enum class access { read, read_write, read_here };

// An entry whose name ends in the listed suffix but which is no regular
// file, nor a link to one: the listing leaves it out and says why.
struct unlisted_entry {
  enum class kind {
    directory,
    fifo,
    socket,
    device,
    dangling_link,  // a link whose target is not there
    link_loop,
    unreadable,  // the system would not say what it is: see `error`
    link,        // an archive's member that links to another
    nested,      // an archive's member under a path, not a bare name
  };
  std::string name;
  kind what;
  int error = 0;  // for `unreadable`, the errno
};

// What tells a file as read from the file that is there later: one that
// still has its identity holds the bytes it had, as nothing here writes a
// file in place.
struct file_identity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;   // its last modification, since 1970
  int64_t mtime() const;  // in whole seconds
  bool operator==(const file_identity&) const = default;
  // Whether `other` is the same file, whatever became of it since.
  bool same_file(const file_identity& other) const {
    return dev == other.dev && ino == other.ino;
  }
};

// What kind of entry a name is.
enum class entry_kind { none, regular, directory, link, other };

// What a look at one entry finds: its kind, identity, and what a copy of
// it keeps (mode, owner, group).
struct entry_info {
  entry_kind kind = entry_kind::none;
  file_identity id;
  uint32_t mode = 0;  // the permission bits, set-id bits included
  uint32_t uid = 0, gid = 0;
};

// A file being read from its start, as the archive reader takes it.
class file_reader {
 public:
  virtual ~file_reader() = default;
  // Reads up to `n` bytes into `buf`: how many, 0 at the end, or -1 with
  // the errno in error().
  virtual long read(char* buf, size_t n) = 0;
  virtual int error() const = 0;
  // Goes back to the start: false when it cannot, with the errno in
  // error().
  virtual bool rewind() = 0;
};

// A new file that a batch puts in place: its bytes and modification time.
struct new_file {
  std::string name;
  std::string bytes;
  int64_t mtime = 0;  // seconds since 1970
};

// A file that an interrupted clearing had moved aside and that could not
// go back, as its name was taken meanwhile.
struct held_file {
  std::string name;  // the name it had
  std::string held;  // the name it has now
};

// Gives the name to try the i-th time (1, 2, ...) for a new file.
using name_for_try = std::function<std::string(int)>;

// The names a read goes through, in the order it hands them over: a list,
// or a listing still under way.
class name_source {
 public:
  virtual ~name_source() = default;
  // The next name into `name`; false once there is none.
  virtual bool next(std::string* name) = 0;
  // How many names it gives at most, where that is known.
  virtual size_t size_hint() const { return SIZE_MAX; }
  // Every name it gives, where it holds them all already; null otherwise.
  // A reader may then take them by index instead of copying them.
  virtual const std::vector<std::string>* all() const { return nullptr; }
};

// The names of a list, in its order.
class name_list : public name_source {
 public:
  explicit name_list(const std::vector<std::string>& names) : names_(names) {}
  bool next(std::string* name) override {
    if (at_ == names_.size()) return false;
    *name = names_[at_++];
    return true;
  }
  size_t size_hint() const override { return names_.size(); }
  const std::vector<std::string>* all() const override { return &names_; }

 private:
  const std::vector<std::string>& names_;
  size_t at_ = 0;
};

// How the files of a read_each() are read: each at most `max_bytes`, and
// what is prepared of file i waits in one of `places` slots for its take.
struct read_plan {
  access how = access::read;
  size_t max_bytes = SIZE_MAX;
  size_t places = 4096;
};

// One file as read_each() read it.
struct file_read {
  size_t index = 0;  // its place among the names, from 0
  std::string name;
  status st;
  std::string bytes;  // at most the plan's max_bytes
  file_identity id;   // empty for a file that was not read
};

// Says, on whichever thread read the file `name`, whether a scan() keeps
// its name, from its read's status and at most the bytes asked for; called
// for several files at once.
using scan_keep = std::function<bool(const std::string& name, const status& st,
                                     const std::string& bytes)>;

// What a scan() found.
struct scan_result {
  size_t listed = 0;              // the files it read
  std::vector<std::string> kept;  // the names `keep` kept, in no order
  status listing;  // failed when the directory was not read to its end
};

// How a rename treats an entry of the target's name.
enum class rename_how {
  replace,     // takes its place (rename(2))
  no_replace,  // fails with `exists` (RENAME_NOREPLACE)
  exchange,    // trades names with it, which must be there (RENAME_EXCHANGE)
};

// The bytes of a new temporary file and what it takes of another file.
struct temporary_spec {
  // Writes the bytes to the sink it is given: 0 or an errno.
  std::function<int(output_sink&)> fill;
  const entry_info* like = nullptr;  // its mode, owner and group, if given
  std::optional<int64_t> mtime_ns;   // its modification time, if given
  // Synced before it is handed over; else its write-back is only started,
  // for a batch synced after (sync_batch).
  bool sync = true;
};

// A temporary file written, not yet in place.
struct temporary {
  std::string name;
  file_identity id;
};

// What the placing of files has learnt of a directory, kept with it: the
// first way that worked, so that a share pays for the ways it lacks once.
// Atomic, as removals on a share run several at once.
struct placing_memory {
  std::atomic<bool> no_links{false};     // link(2) is refused here
  std::atomic<bool> no_flags{false};     // renameat2's flags are
  std::atomic<bool> can_exchange{true};  // RENAME_EXCHANGE, as far as known
  std::atomic<bool> copy_across{false};  // a move elsewhere copies (EXDEV)
};

// The record directory: every file the program touches, by bare name. A
// name holding "/", or "." or "..", names nothing, so no typed text reaches
// outside the directory. Its virtual functions are the primitives of the
// file systems it may be on; what is made of them (a new record put in
// place without replacing one, a replacement, a move into the history)
// is composed of them in platform/placing.
class record_dir {
 public:
  virtual ~record_dir() = default;

  // --- Looking.

  // What the entry `name` is, following a symbolic link with `follow`:
  // not_found (kind none) when there is no entry; failed with the errno
  // when the system would not say.
  virtual status look(std::string_view name, bool follow, entry_info* out) = 0;

  // Fills `names` with the regular files (links to one included) whose
  // names end in `suffix`, in byte order, and `unlisted`, when given, with
  // every other entry of such a name. failed when the directory could not
  // be read to its end; both then hold what was found before.
  virtual status list(std::string_view suffix, std::vector<std::string>* names,
                      std::vector<unlisted_entry>* unlisted) = 0;

  // Reads each file that `names` gives, as `plan` says: `prepare(read)`
  // runs on whichever thread read it, several at once, then `take(index)`
  // on the calling thread, in the order of the names. prepare of file i
  // starts only once take(i - places) is done, so what it makes can wait
  // in `places` slots by index % places. A missing entry, or one that is
  // not a regular file, is not_found; one that exists but cannot be opened
  // as the plan asks, or read, failed with the system's reason. No open
  // ever blocks on a FIFO or a device.
  virtual void read_each(name_source& names, const read_plan& plan,
                         const std::function<void(file_read&)>& prepare,
                         const std::function<void(size_t)>& take) = 0;

  // Reads at most `max_bytes` of each file that list(suffix) gives, and
  // gives the names that `keep` keeps: for a search, which shows a few of
  // many files and needs no order until it shows them. Here through list()
  // and read_each(); a directory may read each file as its listing finds it.
  virtual scan_result scan(std::string_view suffix, size_t max_bytes,
                           const scan_keep& keep);

  // Opens the regular file `name` for reading from its start into `out`.
  virtual status open_reader(std::string_view name,
                             std::unique_ptr<file_reader>* out) = 0;

  // The subdirectory `name` as a directory of its own, or nothing with the
  // errno in `error`. With `make` it is made when missing, with this
  // directory's mode, group and set-group-ID bit, and its owner where the
  // system permits, so that whoever may write here may write there.
  virtual std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                             int* error) = 0;

  // Whether the directory itself has been removed since it was opened:
  // then nothing can be written to it, nor found in it.
  virtual bool gone() = 0;

  // Removes the temporary files that a write cut short by a crash left
  // behind, once they are too old to be another station's write.
  virtual void remove_stale_temporaries() = 0;

  // How many changes to different files are worth making at once, from
  // as many threads: 1 where the system makes them one after another
  // anyway (a local disk locks the directory for each), more where each
  // waits for its round trips (a share). The primitives that change files
  // are safe to call from several threads where it says more than 1.
  virtual size_t changes_at_once() const { return 1; }

  // The directory as the system's *at calls name it, for the primitives
  // that act on two directories (link, rename); another kind of directory
  // gives a number of its own kind, or -1.
  virtual int handle() const = 0;

  // --- Writing.

  // Writes a new temporary file as `spec` says, under a name no station
  // picks twice and that no listing of records shows: ok with `out`, or
  // the failure, and then no file is left.
  virtual status write_temporary(const temporary_spec& spec,
                                 temporary* out) = 0;
  // Syncs the file `name` to the disk.
  virtual status sync_file(std::string_view name) = 0;
  // Syncs all that was written here at once, where the file system can
  // (failed where it cannot, or should not: then sync_file each).
  virtual status sync_batch() = 0;
  // How many new files are worth writing before they are synced and put
  // in place: many where sync_batch() takes them all in one commit of the
  // disk, fewer where each is synced on its own, as signals wait while a
  // batch is put in place.
  virtual size_t files_per_batch() const { return 256; }
  // Syncs the directory's entries: names made and removed.
  virtual status sync() = 0;
  // A new name `target` of `to` for the file `name` (a hard link).
  virtual status link(std::string_view name, record_dir& to,
                      std::string_view target) = 0;
  // Moves `name` to `target` of `to`, as `how` says.
  virtual status rename(std::string_view name, record_dir& to,
                        std::string_view target, rename_how how) = 0;
  // Makes the directory `name`, only if there is none: exists otherwise.
  virtual status make_claim(std::string_view name) = 0;
  // Makes the empty file `name`, only if there is none: exists otherwise.
  virtual status create_empty(std::string_view name) = 0;
  // Removes the entry `name` (not a directory): not_found when it was not
  // there.
  virtual status remove(std::string_view name) = 0;
  // Removes the empty directory `name`.
  virtual status remove_claim(std::string_view name) = 0;
  // A name for a new entry that no other process, on this or another
  // station, will pick, and that no listing of records shows.
  virtual std::string fresh_name() = 0;

  // What the placing has learnt of this directory.
  placing_memory& placing() { return placing_; }

  // --- Helpers on the primitives.

  // True when the directory holds an entry of exactly this name, of any
  // kind, a dangling link included.
  bool exists(std::string_view name);

  // Reads at most `max_bytes` from the start of the regular file `name`
  // into `out`, as read_each() reads each file.
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out);

  // read_each() of `names`, each handed over with its name, status and
  // bytes to `take` on the calling thread, in order.
  void read_each(const std::vector<std::string>& names, access how,
                 size_t max_bytes,
                 const std::function<void(const std::string& name, status,
                                          const std::string& bytes)>& take);

  // read_each() for reading, each with the identity of the file as it was
  // read (empty for one that was not).
  void read_each_identified(
      const std::vector<std::string>& names, size_t max_bytes,
      const std::function<void(const std::string& name, status,
                               const std::string& bytes, const file_identity&)>&
          take);

  // list() without the entries it leaves out.
  status list(std::string_view suffix, std::vector<std::string>* names) {
    return list(suffix, names, nullptr);
  }

 private:
  placing_memory placing_;
};

// Whether `name` is a bare file name within the directory.
bool is_bare_name(std::string_view name);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_RECORD_DIR_H_
