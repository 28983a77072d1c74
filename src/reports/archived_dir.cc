/*
 * Reads a tar archive in one pass on construction, then answers lookups and listings from memory.
 * The constructor packs names and bytes of the usable files into one string, sorts the entries
 * that point into it, and sets some other members aside for the listing. exists() and read() go
 * through find(), whose binary search relies on that sort.
 */
#include "reports/archived_dir.h"

#include <algorithm>
#include <cerrno>

#include "platform/tar.h"

namespace labdesk {
archived_dir::archived_dir(const std::string& path, size_t max_bytes) {
  tar_reader in(path);
  if (!in.ok()) {
    error_ = in.error();
    return;
  }
  opened_ = true;
  tar_member m;
  for (;;) {
    status st = in.next(max_bytes, &m);
    if (st == status::not_found) break;
    // Members read before the error are kept, and opened() stays true, which tells a torn archive
    // from one that could not be opened.
    if (st != status::ok) {
      error_ = in.error();
      break;
    }
    std::string_view name = m.name;
    // What `tar -cf x.tar ./*.txt` packs is the directory's own file.
    if (name.starts_with("./")) name.remove_prefix(2);
    using kind = unlisted_entry::kind;
    bool nested = !is_bare_name(name);
    if (m.type == tar_member::kind::regular && !nested) {
      if (static_cast<uint64_t>(std::max<int64_t>(m.size, 0)) > max_bytes)
        m.bytes.assign(max_bytes + 1, '\0');  // reads as too big
      // Offsets stay valid when appending moves the string. They are taken before the append: a
      // name of 14 characters placed at 100 has its bytes at 114.
      files_.push_back({text_.size(), static_cast<uint32_t>(name.size()),
                        static_cast<uint32_t>(m.bytes.size()),
                        text_.size() + name.size()});
      text_.append(name).append(m.bytes);
      continue;
    }
    // An ordinary directory, such as a `./` entry, is passed over; one named like a record goes on
    // to be listed.
    if (m.type == tar_member::kind::directory && !name.ends_with(".txt/") &&
        !name.ends_with(".txt"))
      continue;
    // Nesting is tested first, so a link inside a subdirectory is listed as nested.
    kind what = nested                                  ? kind::nested
                : m.type == tar_member::kind::directory ? kind::directory
                : m.type == tar_member::kind::other     ? kind::device
                                                        : kind::link;
    others_.push_back({m.name, what, 0});
  }
  text_.shrink_to_fit();
  // By name; of one name the last member counts, as tar extracts it.
  std::stable_sort(
      files_.begin(), files_.end(),
      [&](const file& a, const file& b) { return name_of(a) < name_of(b); });
  // The stable sort left equal names in archive order, so overwriting the last kept entry leaves
  // the latest member.
  std::vector<file> last;
  last.reserve(files_.size());
  for (const file& f : files_) {
    if (!last.empty() && name_of(last.back()) == name_of(f))
      last.back() = f;
    else
      last.push_back(f);
  }
  files_ = std::move(last);
  std::sort(others_.begin(), others_.end(),
            [](const unlisted_entry& a, const unlisted_entry& b) {
              return a.name < b.name;
            });
}

const archived_dir::file* archived_dir::find(std::string_view name) const {
  auto f = std::lower_bound(
      files_.begin(), files_.end(), name,
      [&](const file& a, std::string_view n) { return name_of(a) < n; });
  // lower_bound() stops at the first name not less than the wanted one, which may be a different
  // name.
  return f != files_.end() && name_of(*f) == name ? &*f : nullptr;
}

bool archived_dir::exists(std::string_view name) {
  return find(name) != nullptr;
}

status archived_dir::read(std::string_view name, access, size_t max_bytes,
                          std::string* out) {
  const file* f = find(name);
  if (f == nullptr) return status(status::not_found, ENOENT);
  out->assign(text_, f->at, std::min<size_t>(f->size, max_bytes));
  return status::ok;
}

status archived_dir::list(std::string_view suffix,
                          std::vector<std::string>* names,
                          std::vector<unlisted_entry>* unlisted) {
  names->clear();
  for (const file& f : files_)
    if (name_of(f).ends_with(suffix)) names->emplace_back(name_of(f));
  if (unlisted != nullptr) {
    unlisted->clear();
    for (const unlisted_entry& e : others_)
      if (e.name.ends_with(suffix) ||
          e.name.ends_with(std::string(suffix) + "/"))
        unlisted->push_back(e);
  }
  // The names are filled in even when this reports failure, so a caller still gets what came
  // before the tear.
  return error_.empty() ? status(status::ok) : status(status::failed, EIO);
}

}  // namespace labdesk
