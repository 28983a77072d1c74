#ifndef LABDESK_PLATFORM_POSIX_DIR_H_
#define LABDESK_PLATFORM_POSIX_DIR_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/record_dir.h"
#include "platform/streams.h"

namespace labdesk {

// Holds the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// for as long as it lives, so that no interrupt leaves a file half moved;
// they take effect when it goes.
class held_signals {
 public:
  held_signals();
  ~held_signals();
  held_signals(const held_signals&) = delete;
  held_signals& operator=(const held_signals&) = delete;

 private:
  sigset_t before_;
};

// A record directory on disk: a local disk, a USB stick or a directory that
// several stations share over the network. Writes go through a temporary
// file whose name does not end in ".txt", synced before it takes the
// record's name, and the directory is synced after. The signals that end
// a process wait while a temporary file exists.
class posix_dir : public record_dir {
 public:
  // Opens `path` once; if that fails every operation fails.
  explicit posix_dir(const std::string& path);
  ~posix_dir() override;
  posix_dir(const posix_dir&) = delete;
  posix_dir& operator=(const posix_dir&) = delete;

  bool exists(std::string_view name) override;
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out) override;
  // Keeps several reads in flight, so that a network share's round trips
  // overlap. A read that finds no free descriptor is made again with no
  // other read in flight, and then one read fewer is in flight, so that a
  // process with few descriptors still reads every file.
  void read_each(const std::vector<std::string>& names, access how,
                 size_t max_bytes,
                 const std::function<void(const std::string&, status,
                                          const std::string&)>& take) override;
  // Uses hard links where the file system has them, else a rename that
  // refuses to replace, else a claim of the name that the record is then
  // renamed over; each keeps an existing entry and lets one of racing
  // entries win.
  status create(std::string_view name, std::string_view bytes) override;
  // Exchanges the record with the new bytes where the file system can, so
  // a record removed meanwhile stays removed; else renames over it. The
  // record keeps its mode, and its owner where the system permits.
  status replace(std::string_view name, std::string_view bytes) override;
  // Removes the entry `name`: not_found when it was not there, failed when
  // it could not be removed (a directory, a refusal of the disk).
  status remove(std::string_view name) override;
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  // Its link count is 0 once it is removed; a share may not tell.
  bool gone() override;
  // Removes ".labdesk-*.tmp" files older than an hour.
  void remove_stale_temporaries() override;

  // What tells a file read from the file that is there later.
  struct file_identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime = 0;     // its last modification: seconds since 1970
    int64_t mtime_ns = 0;  // and nanoseconds within that second
    bool operator==(const file_identity&) const = default;
  };
  // read_each() for reading, with the identity of each file read.
  void read_each_identified(
      const std::vector<std::string>& names, size_t max_bytes,
      const std::function<void(const std::string&, status, const std::string&,
                               const file_identity&)>& take);

  // Writes a new file through `fill`, which writes all of it to the sink it
  // is given and gives 0 or an errno; synced, it then takes the first of
  // `name_for(1)`, `name_for(2)`, ... that no entry has, never replacing
  // one, and the directory is synced. `placed` gets the name taken. On any
  // failure no file is left.
  status create_new(const std::function<std::string(int)>& name_for,
                    const std::function<int(output_sink&)>& fill,
                    std::string* placed);

  // Removes the file `name` if it still holds exactly the bytes that
  // `bytes_wanted` gives: it is first moved to a name of its own, so that
  // what is compared is what goes; a file that changed is moved back. When
  // it is still the file `was` (same inode, size and modification time)
  // that settles it, and the bytes are not asked for. ok when removed,
  // exists when it held other bytes and was kept, not_found when it had
  // gone, failed when the system refused. A crash between the move and the
  // move back leaves the file under ".labdesk-held-NAME.held", which
  // put_back_held() returns. The caller holds the ending signals
  // (held_signals) around its removals.
  status remove_if_holds(
      std::string_view name, const file_identity& was,
      const std::function<std::optional<std::string>()>& bytes_wanted);
  // Moves every held file back to its name when that name is free; `kept`
  // gets the names whose place was taken meanwhile.
  void put_back_held(std::vector<std::string>* kept);

 private:
  struct temporary {
    std::string name;
    dev_t dev;
    ino_t ino;
  };

  // A new synced temporary file holding `bytes`, with the mode and owner of
  // `like` when given; nothing on failure, and then no file is left.
  std::optional<temporary> write_temporary(std::string_view bytes,
                                           const struct stat* like);
  // Opens a new file of `mode` under a fresh temporary name, kept in
  // `name`: its descriptor, or -1 with errno.
  int open_temporary(mode_t mode, std::string* name);
  // A name for a temporary file that no other process, on this or another
  // station, will pick.
  std::string temporary_name();
  // Whether `target` is now the file `t`: a step that reported failure may
  // have been done all the same on a network file system.
  bool now_holds(const std::string& target, const temporary& t);
  // Puts `t` in place as the new entry `target`; the temporary goes in
  // every case, but stays for another name when `keep_if_taken` and the
  // name is taken.
  status place_new(const temporary& t, const std::string& target,
                   bool keep_if_taken = false);
  status read_file(std::string_view name, access how, size_t max_bytes,
                   std::string* out, struct stat* seen);
  static file_identity identity_of(const struct stat& st);
  void read_each_seen(
      const std::vector<std::string>& names, access how, size_t max_bytes,
      const std::function<void(const std::string&, status, const std::string&,
                               const struct stat&)>& take);
  // Moves the held file back to `real` without replacing an entry there.
  bool move_back(const std::string& held, const std::string& real);
  // Puts `t` in place of the existing record `target`.
  status swap_in(const temporary& t, const std::string& target);

  // How a new record takes its name; each way falls back to the next when
  // the file system refuses it.
  enum class placing { link, rename_noreplace, claim };

  int dir_fd_;
  int open_error_;  // why the directory could not be opened, or 0
  size_t readers_;  // reads in flight at most
  std::string host_;
  unsigned long temp_counter_ = 0;
  placing placing_ = placing::link;
  bool can_exchange_ = true;
};

// Makes `path` the working directory, where the records are then kept: 0,
// or the errno of the failure.
int enter_directory(const std::string& path);

// Makes the directory `path` unless it is there: 0, or the errno.
int make_directory(const std::string& path);

// 0 when `path` names a directory (following links), else the errno that
// says why not (ENOTDIR for another kind of file).
int directory_error(const std::string& path);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_POSIX_DIR_H_
