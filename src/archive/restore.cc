#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archiver.h"
#include "archive/texts.h"
#include "platform/errors.h"
#include "platform/placing.h"
#include "platform/tar.h"
#include "records/open.h"
#include "records/record.h"

namespace labdesk {
namespace {

using namespace archive_texts;

// The first member of an archive that labdesk-archive made.
constexpr std::string_view time_member = ".labdesk-archive";

// Files are put in place as many at a time as the directory syncs at once,
// or this many bytes: little enough to hold.
constexpr size_t batch_bytes = 32 << 20;

// Where a member goes back to: the record directory, its history, or the
// desk's notes in open/closed/.
enum class place { records, history, notes };

// Where a member goes back to, when it may go back at all.
struct destination {
  place to = place::records;
  std::string name;  // bare, in that directory
};

// The directory itself, its history or the desk's, as `tar -C DIR -cf x.tar
// .` packs them: nothing to restore, nothing to say.
bool is_own_directory(std::string_view path) {
  if (path.starts_with("./")) path.remove_prefix(2);
  if (path.ends_with("/")) path.remove_suffix(1);
  return path.empty() || path == "." || path == history_dir_name ||
         path == open_dir_name || path == "open/closed";
}

bool has_control(std::string_view name) {
  return std::any_of(name.begin(), name.end(), is_control);
}

// The place of a member named `path`, or why it has none.
std::optional<destination> destination_of(std::string_view path,
                                          std::optional<text>* why) {
  // What `tar -C dir -cf x.tar .` packs is the directory's own file.
  if (path.starts_with("./")) path.remove_prefix(2);
  destination d;
  if (path.starts_with(history_prefix)) {
    d.to = place::history;
    path.remove_prefix(history_prefix.size());
  } else if (path.starts_with(closed_prefix)) {
    d.to = place::notes;
    path.remove_prefix(closed_prefix.size());
  }
  if (has_control(path)) {
    *why = name_has_control;
    return std::nullopt;
  }
  if (!is_bare_name(path) || path.size() <= record_suffix.size() ||
      !path.ends_with(record_suffix)) {
    *why = not_a_record_name;
    return std::nullopt;
  }
  d.name = std::string(path);
  return d;
}

class restorer {
 public:
  restorer(const std::string& shown, record_dir& dir, printer& err)
      : shown_(shown), dir_(dir), err_(err) {}

  int run(file_reader& in, printer& out) {
    std::vector<bool> last = last_of_each_name(in);
    if (status_ == archive_wrong) return status_;
    if (!in.rewind()) {
      say(err_, shown_, cannot_open_archive, {error_reason(in.error())});
      return archive_wrong;
    }
    tar_reader tar(in);
    tar_member m;
    for (size_t i = 0;; ++i) {
      status st = tar.next(max_archived_bytes, &m);
      if (st == status::not_found) break;
      if (st != status::ok) {
        complain(shown_, torn_archive, tar.error());
        break;
      }
      std::string member = shown_ + ":" + m.name;
      if (m.type == tar_member::kind::directory && is_own_directory(m.name))
        continue;
      // When the archive was made: for the reports, nothing to put back.
      if (i == 0 && m.type == tar_member::kind::regular &&
          (m.name == time_member || m.name == "./" + std::string(time_member)))
        continue;
      if (m.type != tar_member::kind::regular) {
        complain(member, not_a_regular_member);
        continue;
      }
      std::optional<text> why;
      std::optional<destination> d = destination_of(m.name, &why);
      if (!d) {
        complain(member, *why);
        continue;
      }
      if (m.size < 0 || static_cast<uint64_t>(m.size) > max_archived_bytes) {
        complain(member, member_too_big);
        continue;
      }
      // A later member of the name is what tar would leave: it goes back.
      if (i < last.size() && !last[i]) continue;
      add(std::move(*d), std::move(member), m);
    }
    for (place p : {place::records, place::history, place::notes}) flush(p);
    if (skipped_ != 0)
      out.print(restored_and_skipped,
                {std::to_string(restored_), std::to_string(skipped_)});
    else
      out.print(restored, {std::to_string(restored_)});
    return status_;
  }

 private:
  struct pending {
    std::vector<new_file> files;
    std::vector<std::string> shown;
    size_t bytes = 0;
  };

  void complain(const std::string& name, text why,
                const std::string& reason = "") {
    say(err_, name, why, {reason});
    status_ = std::max(status_, archive_partial);
  }

  // For each member, whether no later member has its name; an archive
  // that cannot be read at all is said here.
  std::vector<bool> last_of_each_name(file_reader& in) {
    tar_reader tar(in);
    if (!tar.ok()) {
      say(err_, shown_, cannot_open_archive, {tar.error()});
      status_ = archive_wrong;
      return {};
    }
    std::vector<std::pair<std::string, size_t>> names;
    tar_member m;
    while (tar.next(0, &m) == status::ok) {
      std::string_view n = m.name;
      if (n.starts_with("./")) n.remove_prefix(2);
      names.emplace_back(std::string(n), names.size());
    }
    std::vector<bool> last(names.size(), true);
    std::stable_sort(
        names.begin(), names.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i + 1 < names.size(); ++i)
      if (names[i].first == names[i + 1].first) last[names[i].second] = false;
    return last;
  }

  void add(destination d, std::string member, tar_member& m) {
    pending& p = pending_[static_cast<int>(d.to)];
    p.bytes += m.bytes.size();
    p.files.push_back({std::move(d.name), std::move(m.bytes), m.mtime});
    p.shown.push_back(std::move(member));
    if (p.files.size() >= dir_.files_per_batch() || p.bytes >= batch_bytes)
      flush(d.to);
  }

  // The directory a place is, made with the record directory's mode when
  // missing; nothing, with the errno in `error_`, when it cannot be.
  record_dir* target(place p) {
    if (p == place::records) return &dir_;
    if (p == place::history) {
      if (!history_dir_)
        history_dir_ = dir_.subdir(history_dir_name, true, &error_);
      return history_dir_.get();
    }
    if (!open_dir_) open_dir_ = dir_.subdir(open_dir_name, true, &error_);
    if (open_dir_ && !notes_dir_)
      notes_dir_ = open_dir_->subdir(closed_dir_name, true, &error_);
    return notes_dir_.get();
  }

  void flush(place where) {
    pending& p = pending_[static_cast<int>(where)];
    if (p.files.empty()) return;
    record_dir* to = target(where);
    std::vector<status> made =
        to != nullptr ? create_all(*to, p.files)
                      : std::vector<status>(p.files.size(),
                                            status(status::failed, error_));
    for (size_t i = 0; i < made.size(); ++i) {
      switch (made[i]) {
        case status::ok:
          ++restored_;
          break;
        case status::exists: {
          // Equal to what is there: nothing to bring back. Read whole, so
          // that a longer file is not taken for equal.
          std::string there;
          if (to->read(p.files[i].name, access::read, max_archived_bytes + 1,
                       &there) == status::ok &&
              there == p.files[i].bytes)
            ++skipped_;
          else
            complain(p.shown[i], exists_kept);
          break;
        }
        default:
          complain(p.shown[i], cannot_restore, error_reason(made[i].error()));
      }
    }
    p = pending{};
  }

  const std::string& shown_;
  record_dir& dir_;
  printer& err_;
  std::unique_ptr<record_dir> history_dir_, open_dir_, notes_dir_;
  int error_ = 0;
  pending pending_[3];
  size_t restored_ = 0, skipped_ = 0;
  int status_ = archive_done;
};

}  // namespace

int restore_archive(file_reader& in, const std::string& shown, record_dir& dir,
                    printer& out, printer& err) {
  return restorer(shown, dir, err).run(in, out);
}

}  // namespace labdesk
