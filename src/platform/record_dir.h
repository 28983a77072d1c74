#ifndef LABDESK_PLATFORM_RECORD_DIR_H_
#define LABDESK_PLATFORM_RECORD_DIR_H_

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
};

// A file being read from its start, as the archive reader takes it.
class file_reader {
 public:
  virtual ~file_reader() = default;
  // Reads up to `n` bytes into `buf`: how many, 0 at the end, or -1 with
  // the errno in error().
  virtual long read(char* buf, size_t n) = 0;
  virtual int error() const = 0;
  // Goes back to the start: false when it cannot.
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

// The record directory: every file the program touches, by bare name. A name
// holding "/", or "." or "..", names nothing, so no typed text reaches
// outside the directory.
class record_dir {
 public:
  virtual ~record_dir() = default;

  // True when the directory holds an entry of exactly this name, of any
  // kind, a dangling link included.
  virtual bool exists(std::string_view name) = 0;

  // Reads at most `max_bytes` from the start of the regular file `name`
  // into `out`. A missing entry, or one that is not a regular file (a
  // directory, a FIFO) is not_found; one that exists but cannot be opened
  // `how` or read is failed, with the system's reason. The open never
  // blocks. Safe to call from several threads at once, as read_each does.
  virtual status read(std::string_view name, access how, size_t max_bytes,
                      std::string* out) = 0;

  // Reads each of `names` as `read` does, and hands over its name, status
  // and bytes to `take` on the calling thread, in the order of `names`.
  // Reads may be in flight meanwhile, but only a bounded window of them is
  // held in memory.
  virtual void read_each(
      const std::vector<std::string>& names, access how, size_t max_bytes,
      const std::function<void(const std::string& name, status,
                               const std::string& bytes)>& take);

  // read_each() with the work on each file split in two: `prepare(i,
  // status, bytes, identity)` for the file names[i] runs on whichever
  // thread read it, several at once, and `take(i)` after it on the calling
  // thread, in the order of `names`. prepare(i) starts only once take(i -
  // places) is done, so that what it makes can wait in `places` slots by
  // i % places. The identity is empty for a file that was not read.
  virtual void read_each_prepared(
      const std::vector<std::string>& names, access how, size_t max_bytes,
      size_t places,
      const std::function<void(size_t i, status, const std::string& bytes,
                               const file_identity&)>& prepare,
      const std::function<void(size_t i)>& take);

  // read_each() for reading, with the identity of each file as it was read
  // (empty for one that was not).
  virtual void read_each_identified(
      const std::vector<std::string>& names, size_t max_bytes,
      const std::function<void(const std::string& name, status,
                               const std::string& bytes, const file_identity&)>&
          take) = 0;

  // Opens the regular file `name` for reading from its start, as `read`
  // would, into `out`.
  virtual status open_reader(std::string_view name,
                             std::unique_ptr<file_reader>* out) = 0;

  // Puts a new file `name` holding `bytes` durably in place, or nothing at
  // all: exists when any entry of that name is already there.
  virtual status create(std::string_view name, std::string_view bytes) = 0;

  // Puts each of `files` in place as create() does, with its modification
  // time, in one batch: every one is on disk before any takes its name.
  // Gives each file's status, in order.
  virtual std::vector<status> create_all(
      const std::vector<new_file>& files) = 0;

  // Writes a new file through `fill`, which writes all of it to the sink
  // it is given and gives 0 or an errno; once it is durably written it
  // takes the first of `name_for(1)`, `name_for(2)`, ... that no entry
  // has, never replacing one. `placed` gets the name taken. On any failure
  // no file is left.
  virtual status create_new(const name_for_try& name_for,
                            const std::function<int(output_sink&)>& fill,
                            std::string* placed) = 0;

  // Replaces the regular file `name` durably with `bytes`, or leaves it as
  // it was: not_found when `name` is not a regular file.
  virtual status replace(std::string_view name, std::string_view bytes) = 0;

  // replace(), where what `name` holds is kept already as the file `kept`
  // of `to`, a subdirectory from subdir(). Where names can be exchanged, a
  // file that another station put there meanwhile, which the new bytes
  // then took the place of, goes to `to` under the first free name of
  // `name_for` rather than away.
  virtual status replace_kept(std::string_view name, std::string_view bytes,
                              record_dir& to, const std::string& kept,
                              const name_for_try& name_for) = 0;

  // Removes the entry `name`: not_found when it was not there.
  virtual status remove(std::string_view name) = 0;

  // Removes the file `name` if it still holds what was read of it: the
  // file `was` (same identity), or else the bytes that `bytes_wanted`
  // gives. It is first moved to a name of its own, so that what is
  // compared is what goes, and a file that changed goes back. ok when
  // removed, exists when it held other bytes and was kept, not_found when
  // it had gone, failed when the system refused. A crash meanwhile leaves
  // it under that name of its own, which put_back_held() returns. The
  // caller holds the ending signals (held_signals) around its removals.
  virtual status remove_if_holds(
      std::string_view name, const file_identity& was,
      const std::function<std::optional<std::string>()>& bytes_wanted) = 0;

  // Moves every file an interrupted remove_if_holds() left aside back to
  // its name when that name is free; gives those whose name was taken.
  virtual std::vector<held_file> put_back_held() = 0;

  // The subdirectory `name` as a directory of its own, or nothing with the
  // errno in `error`. With `make` it is made when missing, with this
  // directory's mode, group and set-group-ID bit, and its owner where the
  // system permits, so that whoever may write here may write there.
  virtual std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                             int* error) = 0;

  // Keeps the regular file `name` as a new file of `to`, a subdirectory
  // from subdir(), under the first free name of `name_for`, never
  // replacing one, and durably: with `move` the file leaves this directory
  // (one rename that refuses to replace where the system has it);
  // otherwise it stays and `to` gets a hard link to it, or where there are
  // none a copy with its bytes, mode and modification time. `placed` gets
  // the name; not_found when `name` is no regular file.
  virtual status keep_in(std::string_view name, record_dir& to,
                         const name_for_try& name_for, bool move,
                         std::string* placed) = 0;

  // Copies the regular file `from_name` of `from` (another directory from
  // subdir(), or the one that holds this one) into this directory, with its
  // bytes, mode and modification time, durably: under the first free name
  // of `name_for`; or, with `replace`, as `name_for(1)` whether or not a
  // regular file is there, which it then replaces as replace() does.
  // `placed` gets the name; not_found when `from_name` is no regular file.
  virtual status copy_in(record_dir& from, std::string_view from_name,
                         const name_for_try& name_for, bool replace,
                         std::string* placed) = 0;

  // Fills `names` with the regular files (links to one included) whose
  // names end in `suffix`, in byte order, and `unlisted`, when given, with
  // every other entry of such a name. failed when the directory could not
  // be read to its end; both then hold what was found before.
  virtual status list(std::string_view suffix, std::vector<std::string>* names,
                      std::vector<unlisted_entry>* unlisted) = 0;
  status list(std::string_view suffix, std::vector<std::string>* names) {
    return list(suffix, names, nullptr);
  }

  // Whether the directory itself has been removed since it was opened:
  // then nothing can be written to it, nor found in it.
  virtual bool gone() = 0;

  // Removes the temporary files that a write cut short by a crash left
  // behind, once they are too old to be another station's write.
  virtual void remove_stale_temporaries() = 0;
};

// Whether `name` is a bare file name within the directory.
bool is_bare_name(std::string_view name);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_RECORD_DIR_H_
