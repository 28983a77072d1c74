#ifndef LABDESK_PLATFORM_PLACING_H_
#define LABDESK_PLATFORM_PLACING_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record_dir.h"

namespace labdesk {

// Whether the file system lacks hard links, as opposed to refusing this
// one link.
bool links_unsupported(int err);
// Whether it lacks renameat2's flags.
bool flags_unsupported(int err);
// Whether the system does not permit this owner here, as opposed to
// failing to write it.
bool ownership_refused(int err);

// One new entry at a time under a name, where a new file's O_EXCL may not
// reach the server: smbnetfs creates the file whether or not it is there,
// so two stations could both claim one name. A share makes a directory
// only once, so a directory beside the name is the claim.
class name_claim {
 public:
  // Claims `target` of `dir`, waiting out another station's claim and
  // taking over one whose station was killed.
  name_claim(record_dir& dir, std::string_view target);
  // Lets go: the claim is moved aside, then removed.
  ~name_claim();
  name_claim(const name_claim&) = delete;
  name_claim& operator=(const name_claim&) = delete;
  // ok once claimed, or the failure.
  status result() const { return result_; }

 private:
  void take_over(const entry_info& seen);

  record_dir& dir_;
  std::string name_;
  status result_;
};

// Removes the file `name` of `dir` if it is empty: the placeholder that a
// station killed while placing a new file under a claim left behind. It
// is done under that name's claim, so that the placeholder of a station
// placing a file at this moment is never taken for a left one. ok when the
// file is gone or holds bytes now; the failure otherwise.
status remove_left_placeholder(record_dir& dir, std::string_view name);

// How a file comes to its new name: a new file written under a temporary
// name (link first, then a rename that refuses to replace, then a claim),
// or a file that moves (the rename first).
enum class placing_kind { new_file, moved };

// Gives files of one directory names in another, or in itself, never
// replacing an entry: by whatever way the file system has, which it
// remembers in `to` (placing_memory), and checking a step reported failed
// against the identity it left, as NFS may retry a step that was done.
class placer {
 public:
  placer(record_dir& from, record_dir& to) : from_(from), to_(to) {}

  // Gives the file `name` of `from`, of identity `id`, the name `target`
  // of `to`; the name `name` then goes. ok; exists when `target` is taken,
  // and then `name` stays as it was; failed with the system's reason.
  status place(std::string_view name, const file_identity& id,
               std::string_view target, placing_kind kind);

  // Whether `target` of `to` is now the file `id`.
  bool holds(std::string_view target, const file_identity& id);

 private:
  status by_link(std::string_view name, const file_identity& id,
                 std::string_view target, placing_kind kind);
  status by_flags(std::string_view name, const file_identity& id,
                  std::string_view target);
  status by_claim(std::string_view name, const file_identity& id,
                  std::string_view target);

  record_dir& from_;
  record_dir& to_;
};

// Puts a new file `name` holding `bytes` durably in `dir`, or nothing at
// all: exists when any entry of that name is already there.
status create(record_dir& dir, std::string_view name, std::string_view bytes);

// Writes a new file through `fill`, which writes all of it to the sink it
// is given and gives 0 or an errno; once it is durably written it takes
// the first of `name_for(1)`, `name_for(2)`, ... that no entry has, never
// replacing one. `placed` gets the name taken. On any failure no file is
// left.
status create_new(record_dir& dir, const name_for_try& name_for,
                  const std::function<int(output_sink&)>& fill,
                  std::string* placed);

// Puts each of `files` in place as create() does, with its modification
// time, in one batch: every one is on disk before any takes its name.
// Gives each file's status, in order.
std::vector<status> create_all(record_dir& dir,
                               const std::vector<new_file>& files);

// What a replacement writes: its bytes, and optionally the mode, owner and
// group and the modification time it takes (else the replaced file's mode
// and owner, and the time now).
struct replacement {
  std::string_view bytes;
  const entry_info* like = nullptr;
  std::optional<int64_t> mtime_ns = {};
};

// What a replace() did: whether the names were exchanged, and the file it
// placed.
struct replaced {
  bool exchanged = false;
  file_identity id;
};

// What a replace() hands its caller on the way.
struct replace_steps {
  // Where names are exchanged: the file the new one took the place of,
  // under a temporary name of the directory; true when it moved it away,
  // else it goes.
  std::function<bool(const std::string&)> taken_out;
  // Elsewhere, where the rename replaces whatever is there: run just
  // before it, to keep what another station put there meanwhile; a
  // failure stops the replace.
  std::function<status()> before_rename;
};

// Replaces the regular file `name` of `dir` durably with `with`, or leaves
// it as it was: not_found when `name` is no regular file, or vanished
// meanwhile. Where names can be exchanged they are, else a rename replaces
// the file; `steps` runs on the way, and `done`, when given, says how.
status replace(record_dir& dir, std::string_view name, const replacement& with,
               const replace_steps& steps = {}, replaced* done = nullptr);

// Keeps the regular file `name` of `from` as a new file of `to`, another
// directory, under the first free name of `name_for`, never replacing one,
// and durably: with `move` the file leaves `from`; otherwise it stays and
// `to` gets a hard link to it. Where there are no hard links, or `to` is
// on another file system, or `name` is a symbolic link, `to` gets a copy
// with the bytes, mode and modification time it names. `placed` gets the
// name; not_found when `name` is no regular file.
status keep_in(record_dir& from, std::string_view name, record_dir& to,
               const name_for_try& name_for, bool move, std::string* placed);

// Copies the regular file `from_name` of `from` into `to`, with its bytes,
// mode and modification time, durably, under the first free name of
// `name_for`. `placed` gets the name; not_found when `from_name` is no
// regular file.
status copy_in(record_dir& from, std::string_view from_name, record_dir& to,
               const name_for_try& name_for, std::string* placed);

// The name remove_if_holds() moves a file to before it decides.
std::string held_name_of(std::string_view name);

// Removes the file `name` of `dir` if it still holds what was read of it:
// the file `was` (same identity), or else the bytes that `bytes_wanted`
// gives. It is first moved to a name of its own (held_name_of), so that
// what is compared is what goes, and a file that changed goes back. ok
// when removed, exists when it held other bytes and was kept, not_found
// when it had gone, failed when the system refused. A crash meanwhile
// leaves it under the held name, which put_back_held() returns. The caller
// holds the ending signals (held_signals) around its removals.
status remove_if_holds(
    record_dir& dir, std::string_view name, const file_identity& was,
    const std::function<std::optional<std::string>()>& bytes_wanted);

// Moves every file an interrupted remove_if_holds() left aside in `dir`
// back to its name when that name is free; gives those whose name was
// taken.
std::vector<held_file> put_back_held(record_dir& dir);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PLACING_H_
