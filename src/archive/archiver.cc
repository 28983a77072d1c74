#include "archive/archiver.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "archive/texts.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/in_order.h"
#include "platform/placing.h"
#include "platform/signals.h"
#include "platform/tar.h"
#include "records/digest.h"
#include "records/open.h"
#include "records/record.h"

namespace labdesk {
namespace {

using namespace archive_texts;

// Where a member comes from: the record directory, its history or the
// desk's notes in open/closed/.
enum class part : uint8_t { records, history, notes };

// The files an archive is made of: the records' names, then the history's,
// then the notes'.
struct listed_files {
  std::vector<std::string> names[3];        // by part
  std::unique_ptr<record_dir> history_dir;  // none when there is none
  std::unique_ptr<record_dir> open_dir, notes_dir;
  std::vector<std::string>& records() { return names[0]; }
  const std::vector<std::string>& records() const { return names[0]; }
};

// The member name's prefix of a part.
std::string_view prefix_of(part p) {
  return p == part::history ? history_prefix
         : p == part::notes ? closed_prefix
                            : std::string_view();
}

// The first member: when the archive was made, as its name says it too, so
// that a renamed or recompressed copy keeps its time.
constexpr std::string_view time_member = ".labdesk-archive";

// What was written for one member: enough to know it again on reading
// back, and to tell the file from one written since. Small, as a term's
// directory may hold a million of them.
struct written {
  uint32_t index;  // in its listing
  part from;
  uint64_t digest;
  file_identity id;
};

class archiver {
 public:
  archiver(record_dir& dir, record_dir& adir, const archive_voice& voice)
      : dir_(dir), adir_(adir), voice_(voice) {}

  archive_outcome run(const local_time& when, bool clear) {
    std::string stamp = stamp_of(when);
    put_back(when);
    adir_.remove_stale_temporaries();
    if (!list()) {
      out_.status = archive_wrong;
      return out_;
    }
    if (files_.records().empty() && files_.names[1].empty() &&
        files_.names[2].empty())
      return out_;
    if (!write(stamp) || !verify(stamp)) {
      out_.status = archive_wrong;
      return out_;
    }
    out_.made = true;
    out_.archived = members_.size();
    if (clear) {
      std::vector<bool> gone(files_.records().size(), false);
      remove_archived(gone);
      for (size_t i = 0; i < gone.size(); ++i)
        if (!gone[i]) out_.records_kept.push_back(files_.records()[i]);
    }
    return out_;
  }

 private:
  // The name messages give a file of the record directory.
  std::string shown(const written& w) const {
    return shown(w.from, name_of(w));
  }
  std::string shown(part p, const std::string& name) const {
    return voice_.dir_shown + std::string(prefix_of(p)) + name;
  }
  const std::string& name_of(const written& w) const {
    return files_.names[static_cast<int>(w.from)][w.index];
  }
  record_dir* dir_of(part p) {
    return p == part::history ? files_.history_dir.get()
           : p == part::notes ? files_.notes_dir.get()
                              : &dir_;
  }
  void complain(const std::string& name, text why,
                const std::string& reason = "") {
    say(voice_.err, name, why, {reason});
    out_.status = std::max(out_.status, archive_partial);
  }

  // A clearing stopped half-way may have left files under a held name: each
  // goes back, or where its name was taken since, a record goes into the
  // history as a version that left (its bytes are in the stopped run's
  // archive too), so that it blocks nothing and is counted.
  void put_back(const local_time& when) {
    for (const held_file& h : put_back_held(dir_)) {
      int error = 0;
      std::unique_ptr<record_dir> hist =
          dir_.subdir(history_dir_name, true, &error);
      std::string placed;
      status st = hist ? keep_in(dir_, h.held, *hist,
                                 free_history_names(*hist, h.name, when,
                                                    left_why::replaced),
                                 true, &placed)
                       : status(status::failed, error);
      if (st == status::ok)
        say(voice_.err, shown(part::records, h.name), held_into_history,
            {std::string(history_prefix) + placed});
      else
        complain(shown(part::records, h.name), held_kept, h.held);
    }
    int error = 0;
    if (std::unique_ptr<record_dir> hist =
            dir_.subdir(history_dir_name, false, &error))
      for (const held_file& h : put_back_held(*hist))
        complain(shown(part::history, h.name), held_kept, h.held);
    std::unique_ptr<record_dir> open =
        dir_.subdir(open_dir_name, false, &error);
    if (std::unique_ptr<record_dir> notes =
            open ? open->subdir(closed_dir_name, false, &error) : nullptr)
      for (const held_file& h : put_back_held(*notes))
        complain(shown(part::notes, h.name), held_kept, h.held);
  }

  // The records, the history and the notes to archive: false when the
  // directory could not be read at all.
  bool list() {
    status listed = dir_.list(record_suffix, &files_.records());
    if (listed != status::ok && files_.records().empty()) {
      say(voice_.err, voice_.dir_shown, cannot_list,
          {error_reason(listed.error())});
      return false;
    }
    if (listed != status::ok)
      complain(voice_.dir_shown, listing_cut_short,
               error_reason(listed.error()));
    out_.records_listed = files_.records().size();
    int error = 0;
    files_.history_dir = dir_.subdir(history_dir_name, false, &error);
    list_part(part::history, files_.history_dir.get(), error);
    files_.open_dir = dir_.subdir(open_dir_name, false, &error);
    if (files_.open_dir) {
      files_.notes_dir =
          files_.open_dir->subdir(closed_dir_name, false, &error);
      list_part(part::notes, files_.notes_dir.get(), error);
    }
    return true;
  }

  // The files of a subdirectory `d` that may be missing (`error` why).
  void list_part(part p, record_dir* d, int error) {
    if (d == nullptr) {
      if (error != ENOENT)
        complain(shown(p, ""), cannot_list, error_reason(error));
      return;
    }
    status st = d->list(record_suffix, &files_.names[static_cast<int>(p)]);
    if (st != status::ok)
      complain(shown(p, ""), listing_cut_short, error_reason(st.error()));
  }

  // Writes the archive: false when none could be made.
  bool write(std::string_view stamp) {
    auto fill = [&](output_sink& sink) {
      members_.clear();
      // Room for all at once: grown by doubling, the old and the new
      // arrays would both be held, half again the memory at a million.
      members_.reserve(files_.names[0].size() + files_.names[1].size() +
                       files_.names[2].size());
      tar_writer tar(sink);
      bool broken = false;
      if (tar.add(time_member, std::string(stamp) + "\n",
                  seconds_of_stamp(stamp).value_or(0)) ==
          tar_writer::added::failed)
        return tar.finish();
      auto add_all = [&](part p) {
        record_dir* from = dir_of(p);
        if (from == nullptr) return;
        const std::vector<std::string>& names =
            files_.names[static_cast<int>(p)];
        // Each file with the identity of what was read, so that the
        // clearing can tell it again cheaply; several at a time, handed
        // over in order.
        uint32_t index = 0;
        from->read_each_identified(
            names, max_archived_bytes + 1,
            [&](const std::string& name, status st, const std::string& bytes,
                const file_identity& id) {
              uint32_t i = index++;
              if (broken) return;
              if (st != status::ok) {
                // Gone since the listing: nothing to archive or lose.
                if (st == status::not_found && st.error() == ENOENT) return;
                complain(shown(p, name), cannot_read, error_reason(st.error()));
                return;
              }
              if (bytes.size() > max_archived_bytes) {
                complain(shown(p, name), too_big);
                return;
              }
              std::string member = std::string(prefix_of(p)) + name;
              switch (tar.add(member, bytes, id.mtime())) {
                case tar_writer::added::ok:
                  members_.push_back({i, p, digest_of(bytes), id});
                  break;
                case tar_writer::added::refused:
                  complain(shown(p, name), name_refused);
                  break;
                case tar_writer::added::failed:
                  broken = true;
                  break;
              }
            });
      };
      add_all(part::records);
      add_all(part::history);
      add_all(part::notes);
      return tar.finish();
    };
    std::string base = "labdesk-" + std::string(stamp);
    status made = create_new(
        adir_,
        [&](int i) {
          std::string name = base;
          if (i > 1) name.append("-").append(std::to_string(i));
          return name.append(".tar");
        },
        fill, &out_.placed);
    if (made != status::ok) {
      say(voice_.err, voice_.adir_shown, cannot_write,
          {error_reason(made.error())});
      return false;
    }
    return true;
  }

  std::string archive_shown() const {
    return voice_.adir_shown + "/" + out_.placed;
  }

  // Only an archive read back whole and equal to what went in counts.
  bool verify(std::string_view stamp) {
    std::unique_ptr<file_reader> in;
    bool same = adir_.open_reader(out_.placed, &in) == status::ok;
    size_t i = 0;
    if (same) {
      tar_reader back(*in);
      tar_member m;
      same = back.ok() && back.next(64, &m) == status::ok &&
             m.name == time_member && m.bytes == std::string(stamp) + "\n";
      for (; same; ++i) {
        status st = back.next(max_archived_bytes, &m);
        if (st == status::not_found) break;
        same = st == status::ok && i < members_.size() &&
               m.type == tar_member::kind::regular &&
               m.name == member_name(members_[i]) &&
               m.bytes.size() == static_cast<size_t>(members_[i].id.size) &&
               digest_of(m.bytes) == members_[i].digest;
      }
    }
    if (!same || i != members_.size()) {
      say(voice_.err, archive_shown(), read_back_differs);
      return false;
    }
    return true;
  }

  std::string member_name(const written& w) const {
    return std::string(prefix_of(w.from)) + name_of(w);
  }

  // Removes what the archive holds, file by file, each only while it still
  // holds its archived bytes; on a share several at once, said in order.
  void remove_archived(std::vector<bool>& gone) {
    // An interrupt waits for the clearing, so that none leaves a file moved
    // aside; only SIGKILL or a power cut can, and the next run puts it back.
    // The pool's threads start with the signals held too.
    held_signals hold;
    archived_members back(adir_, out_.placed);
    auto remove = [&](size_t i) {
      const written& w = members_[i];
      return remove_if_holds(*dir_of(w.from), name_of(w), w.id,
                             [&] { return back.bytes_of(i); });
    };
    auto take = [&](size_t i, status st) {
      const written& w = members_[i];
      bool record = w.from == part::records;
      switch (st) {
        case status::ok:
          ++out_.removed;
          if (record) gone[w.index] = true;
          break;
        case status::not_found:  // removed meanwhile: nothing is lost
          if (record) gone[w.index] = true;
          break;
        case status::exists:
          complain(shown(w), changed_kept);
          break;
        case status::failed:
          complain(shown(w), cannot_remove, error_reason(st.error()));
          break;
      }
    };
    size_t at_once = dir_.changes_at_once();
    if (at_once <= 1) {
      for (size_t i = 0; i < members_.size(); ++i) take(i, remove(i));
      return;
    }
    in_order<status>(members_.size(), pool_limits{at_once, 4 * at_once}, remove,
                     take);
  }

  // The archived bytes of a member, read back only for a file that is no
  // longer the very file archived: going forward through the archive, and
  // from its start again for a member before the last one read, as
  // removals made at once may ask; one at a time.
  class archived_members {
   public:
    archived_members(record_dir& adir, const std::string& name)
        : adir_(adir), name_(name) {}

    std::optional<std::string> bytes_of(size_t i) {
      std::lock_guard<std::mutex> lock(m_);
      if (back_ && i + 1 < next_) back_.reset();
      if (!back_) {
        next_ = 0;
        if (adir_.open_reader(name_, &in_) != status::ok) return std::nullopt;
        back_.emplace(*in_);
        if (back_->next(64, &m_read_) != status::ok) {
          back_.reset();
          return std::nullopt;
        }
      }
      for (; next_ <= i; ++next_)
        if (back_->next(max_archived_bytes, &m_read_) != status::ok) {
          back_.reset();
          return std::nullopt;
        }
      return m_read_.bytes;
    }

   private:
    record_dir& adir_;
    const std::string& name_;
    std::mutex m_;
    std::unique_ptr<file_reader> in_;
    std::optional<tar_reader> back_;
    size_t next_ = 0;  // members read, the time member not counted
    tar_member m_read_;
  };

  record_dir& dir_;
  record_dir& adir_;
  const archive_voice& voice_;
  listed_files files_;
  std::vector<written> members_;
  archive_outcome out_;
};

}  // namespace

archive_outcome make_archive(record_dir& dir, record_dir& adir,
                             const local_time& when, bool clear,
                             const archive_voice& voice) {
  return archiver(dir, adir, voice).run(when, clear);
}

}  // namespace labdesk
