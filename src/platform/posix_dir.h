#ifndef LABDESK_PLATFORM_POSIX_DIR_H_
#define LABDESK_PLATFORM_POSIX_DIR_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // Takes over `fd`, a directory opened for reading.
  explicit posix_dir(int fd);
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
  void read_each_prepared(
      const std::vector<std::string>& names, access how, size_t max_bytes,
      size_t places,
      const std::function<void(size_t, status, const std::string&,
                               const file_identity&)>& prepare,
      const std::function<void(size_t)>& take) override;
  void read_each_identified(
      const std::vector<std::string>& names, size_t max_bytes,
      const std::function<void(const std::string&, status, const std::string&,
                               const file_identity&)>& take) override;
  status open_reader(std::string_view name,
                     std::unique_ptr<file_reader>* out) override;
  // Uses hard links where the file system has them, else a rename that
  // refuses to replace, else a claim of the name that the record is then
  // renamed over; each keeps an existing entry and lets one of racing
  // entries win.
  status create(std::string_view name, std::string_view bytes) override;
  // Writes every temporary file and starts its write-back, then syncs each
  // (on a share each file's own sync reaches the server), then places
  // each, then syncs the directory once.
  std::vector<status> create_all(const std::vector<new_file>& files) override;
  status create_new(const name_for_try& name_for,
                    const std::function<int(output_sink&)>& fill,
                    std::string* placed) override;
  // Exchanges the record with the new bytes where the file system can, so
  // a record removed meanwhile stays removed; else renames over it. The
  // record keeps its mode, and its owner where the system permits.
  status replace(std::string_view name, std::string_view bytes) override;
  status replace_kept(std::string_view name, std::string_view bytes,
                      record_dir& to, const std::string& kept,
                      const name_for_try& name_for) override;
  // Removes the entry `name`: not_found when it was not there, failed when
  // it could not be removed (a directory, a refusal of the disk).
  status remove(std::string_view name) override;
  // The file is moved aside to ".labdesk-held-NAME.held".
  status remove_if_holds(
      std::string_view name, const file_identity& was,
      const std::function<std::optional<std::string>()>& bytes_wanted) override;
  std::vector<held_file> put_back_held() override;
  std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                     int* error) override;
  // `to` must be a posix_dir. A symbolic link leaves the bytes it names in
  // `to`, as a copy, and with `move` the link itself goes.
  status keep_in(std::string_view name, record_dir& to,
                 const name_for_try& name_for, bool move,
                 std::string* placed) override;
  // `from` must be a posix_dir.
  status copy_in(record_dir& from, std::string_view from_name,
                 const name_for_try& name_for, bool replace,
                 std::string* placed) override;
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  // Its link count is 0 once it is removed; a share may not tell.
  bool gone() override;
  // Removes ".labdesk-*.tmp" files and ".labdesk-*.claim" directories
  // older than an hour, along with the next listing of the directory,
  // which reads every name anyway, or when this object goes if none comes.
  void remove_stale_temporaries() override;

 private:
  struct temporary {
    std::string name;
    dev_t dev;
    ino_t ino;
  };

  // A new synced temporary file holding `bytes`, with the mode and owner of
  // `like` when given, and its modification time when `mtime` is; nothing
  // on failure (errno says why), and then no file is left.
  std::optional<temporary> write_temporary(std::string_view bytes,
                                           const struct stat* like,
                                           const timespec* mtime = nullptr,
                                           bool sync = true);
  // Opens a new file of `mode` under a fresh temporary name, kept in
  // `name`: its descriptor, or -1 with errno.
  int open_temporary(mode_t mode, std::string* name);
  // A name for a temporary file that no other process, on this or another
  // station, will pick.
  std::string temporary_name();
  // Whether `target` is now the file `t`: a step that reported failure may
  // have been done all the same on a network file system.
  bool now_holds(const std::string& target, dev_t dev, ino_t ino);
  // Puts `t` in place as the new entry `target`; the temporary goes in
  // every case, but stays for another name when `keep_if_taken` and the
  // name is taken.
  status place_new(const temporary& t, const std::string& target,
                   bool keep_if_taken = false);
  // place_new() under the first free name of `name_for`.
  status place_first_free(const temporary& t, const name_for_try& name_for,
                          std::string* placed);
  status read_file(std::string_view name, access how, size_t max_bytes,
                   std::string* out, struct stat* seen);
  // read_each() with each file's stat as it was read; with `prepare`, as
  // read_each_prepared() says, the bytes then handed to `take` empty.
  void read_each_seen(
      const std::vector<std::string>& names, access how, size_t max_bytes,
      const std::function<void(const std::string&, status, const std::string&,
                               const struct stat&)>& take,
      size_t places = SIZE_MAX,
      const std::function<void(size_t, status, const std::string&,
                               const file_identity&)>* prepare = nullptr);
  // Moves the held file back to `real` without replacing an entry there.
  bool move_back(const std::string& held, const std::string& real);
  // Puts `t` in place of the existing record `target`. What it replaced
  // goes away, but where names are exchanged `keep` may take it instead:
  // it is given the temporary name that then holds it, and returns
  // whether it took it.
  status swap_in(const temporary& t, const std::string& target,
                 const std::function<bool(const std::string&)>& keep = {});
  status replace_with(std::string_view name, std::string_view bytes,
                      const std::function<bool(const std::string&)>& keep);
  // Renames `name` to `target` of the directory `to_fd` without replacing
  // an entry there, by whatever means this file system has: 0, or the
  // errno (EEXIST when the name is taken).
  int move_without_replacing(const std::string& name, int to_fd,
                             const std::string& target, const struct stat& st);

  // How a new record takes its name; each way falls back to the next when
  // the file system refuses it.
  enum class placing { link, rename_noreplace, claim };

  int dir_fd_;
  int open_error_;          // why the directory could not be opened, or 0
  bool remote_;             // at the other end of a network or of FUSE
  size_t readers_;          // reads in flight at most
  bool sweep_due_ = false;  // stale temporaries to remove at the next listing
  std::string host_;
  unsigned long temp_counter_ = 0;
  placing placing_ = placing::link;
  bool can_exchange_ = true;
};

// What a path names, opened without waiting: a FIFO or a device is named,
// never opened for reading.
struct opened_path {
  enum class kind { directory, file, other, failed };
  kind what = kind::failed;
  int error = 0;                      // for failed: the errno
  std::unique_ptr<posix_dir> dir;     // for a directory
  std::unique_ptr<file_reader> file;  // for a regular file
  int64_t mtime = 0;                  // of a regular file, seconds
};
opened_path open_path(const std::string& path);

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
