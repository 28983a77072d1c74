#include "archive/archiver.h"

#include <optional>
#include <string_view>
#include <vector>

#include "archive/texts.h"
#include "platform/errors.h"
#include "platform/tar.h"
#include "records/record.h"

namespace labdesk {
namespace {

using namespace archive_texts;

// What was written for one member: enough to know it again on reading back.
struct written {
  std::string name;
  size_t size;
  uint64_t hash;
  posix_dir::file_identity id;
};

uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// One line on standard error about `name`.
void complain(printer& err, const std::string& name, text why,
              const std::string& reason = "") {
  say(err, program, name, why, {reason});
}

// A name that may stand in the record directory and names a record file.
bool bare_record_name(std::string_view name) {
  return is_bare_name(name) && name.size() > record_suffix.size() &&
         name.ends_with(record_suffix);
}

}  // namespace

int make_archive(posix_dir& dir, posix_dir& adir, const archive_request& r,
                 printer& out, printer& err) {
  int result = archive_done;
  // A clearing stopped half-way may have left files under a held name.
  std::vector<std::string> kept;
  dir.put_back_held(&kept);
  for (const std::string& k : kept) {
    complain(err, r.dir_shown + "/" + k, held_kept, ".labdesk-held-" + k);
    result = archive_partial;
  }
  adir.remove_stale_temporaries();

  std::vector<std::string> names;
  status listed = dir.list(record_suffix, &names);
  if (listed != status::ok && names.empty()) {
    complain(err, r.dir_shown, cannot_list, error_reason(listed.error()));
    return archive_wrong;
  }
  if (listed != status::ok) {
    complain(err, r.dir_shown, listing_cut_short, error_reason(listed.error()));
    result = archive_partial;
  }
  if (names.empty()) {
    out.print(nothing_to_archive);
    return result;
  }

  std::vector<written> members;
  auto fill = [&](output_sink& sink) {
    members.clear();
    tar_writer tar(sink);
    // Each file with the identity of what was read, so that the clearing
    // can tell it again cheaply; several at a time, handed over in order.
    bool ok = true;
    dir.read_each_identified(
        names, max_archived_bytes + 1,
        [&](const std::string& name, status st, const std::string& bytes,
            const posix_dir::file_identity& id) {
          if (!ok) return;
          if (st != status::ok) {
            // Gone since the listing: nothing to archive or lose.
            if (st == status::not_found && st.error() == ENOENT) return;
            complain(err, r.dir_shown + "/" + name, cannot_read,
                     error_reason(st.error() ? st.error() : EIO));
            result = archive_partial;
            return;
          }
          if (bytes.size() > max_archived_bytes) {
            complain(err, r.dir_shown + "/" + name, too_big);
            result = archive_partial;
            return;
          }
          ok = tar.add(name, bytes, id.mtime);
          if (ok) members.push_back({name, bytes.size(), fnv1a(bytes), id});
        });
    return tar.finish();
  };
  std::string placed;
  std::string base = "labdesk-" + r.stamp;
  status made = adir.create_new(
      [&](int i) {
        std::string name = base;
        if (i > 1) name.append("-").append(std::to_string(i));
        return name.append(".tar");
      },
      fill, &placed);
  if (made != status::ok) {
    complain(err, r.adir_shown, cannot_write, error_reason(made.error()));
    return archive_wrong;
  }
  std::string path = r.adir + "/" + placed;
  std::string shown = r.adir_shown + "/" + placed;

  // Only an archive read back whole and equal to what went in counts.
  {
    tar_reader back(path);
    tar_member m;
    size_t i = 0;
    bool same = back.ok();
    for (; same; ++i) {
      status st = back.next(max_archived_bytes, &m);
      if (st == status::not_found) break;
      same = st == status::ok && i < members.size() &&
             m.type == tar_member::kind::regular && m.name == members[i].name &&
             m.bytes.size() == members[i].size &&
             fnv1a(m.bytes) == members[i].hash;
    }
    if (!same || i != members.size()) {
      complain(err, shown, read_back_differs);
      return archive_wrong;
    }
  }

  size_t removed = 0;
  if (r.clear) {
    // An interrupt waits for the clearing, so that none leaves a file
    // moved aside; only SIGKILL or a power cut can, and the next run puts
    // it back.
    held_signals hold;
    // The archived bytes are read back only for a file that is no longer
    // the very file archived, going forward through the archive.
    std::optional<tar_reader> back;
    size_t next = 0;
    tar_member m;
    for (size_t i = 0; i < members.size(); ++i) {
      auto archived = [&]() -> std::optional<std::string> {
        if (!back) back.emplace(path);
        for (; next <= i; ++next)
          if (back->next(max_archived_bytes, &m) != status::ok)
            return std::nullopt;
        return m.bytes;
      };
      const std::string& name = members[i].name;
      switch (status st = dir.remove_if_holds(name, members[i].id, archived)) {
        case status::ok:
          ++removed;
          break;
        case status::not_found:  // removed meanwhile: nothing is lost
          break;
        case status::exists:
          complain(err, r.dir_shown + "/" + name, changed_kept);
          result = archive_partial;
          break;
        case status::failed:
          complain(err, r.dir_shown + "/" + name, cannot_remove,
                   error_reason(st.error()));
          result = archive_partial;
          break;
      }
    }
  }
  if (r.clear)
    out.print(archived_and_removed,
              {std::to_string(members.size()), shown, std::to_string(removed)});
  else
    out.print(archived, {std::to_string(members.size()), shown});
  return result;
}

int restore_archive(const std::string& path, const std::string& shown,
                    posix_dir& dir, printer& out, printer& err) {
  tar_reader in(path);
  if (!in.ok()) {
    complain(err, shown, cannot_open_archive, in.error());
    return archive_wrong;
  }
  int result = archive_done;
  size_t restored = 0, skipped = 0;
  tar_member m;
  for (;;) {
    status st = in.next(max_record_bytes_for_restore, &m);
    if (st == status::not_found) break;
    if (st != status::ok) {
      complain(err, shown, torn_archive, in.error());
      result = archive_partial;
      break;
    }
    std::string member = shown + ":" + m.name;
    if (m.type != tar_member::kind::regular) {
      complain(err, member, not_a_regular_member);
      result = archive_partial;
      continue;
    }
    if (!bare_record_name(m.name)) {
      complain(err, member, not_a_record_name);
      result = archive_partial;
      continue;
    }
    if (m.size < 0 ||
        static_cast<uint64_t>(m.size) > max_record_bytes_for_restore) {
      complain(err, member, member_too_big);
      result = archive_partial;
      continue;
    }
    switch (status made = dir.create(m.name, m.bytes)) {
      case status::ok:
        ++restored;
        break;
      case status::exists: {
        std::string there;
        if (dir.read(m.name, access::read, m.bytes.size() + 1, &there) ==
                status::ok &&
            there == m.bytes) {
          ++skipped;
        } else {
          complain(err, member, exists_kept);
          result = archive_partial;
        }
        break;
      }
      default:
        complain(err, member, cannot_restore, error_reason(made.error()));
        result = archive_partial;
    }
  }
  if (skipped != 0)
    out.print(restored_and_skipped,
              {std::to_string(restored), std::to_string(skipped)});
  else
    out.print(archive_texts::restored, {std::to_string(restored)});
  return result;
}

}  // namespace labdesk
