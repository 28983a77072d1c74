/*
 * Makes chosen directory calls fail while the rest reach the real directory through
 * forwarding_dir. The overrides consult one faults object, which subdirectories share, so a
 * setting made at any time reaches the whole tree. Each wrapped subdirectory carries its path from
 * the top, and faults that name a file are matched against that full path.
 */
#include "support/faulty_dir.h"

#include <cerrno>

namespace labdesk::testing {

status faulty_dir::list(std::string_view suffix,
                        std::vector<std::string>* names,
                        std::vector<unlisted_entry>* unlisted) {
  if (f.fail_listing || f.removed || f.fail_listing_of.count(path_) != 0) {
    names->clear();
    if (unlisted != nullptr) unlisted->clear();
    return failed_with(EIO);
  }
  status st = forwarding_dir::list(suffix, names, unlisted);
  std::optional<size_t> breaks_after = f.listing_breaks_after;
  // The count runs over the whole tree, and listings refused above do not advance it. An entry for
  // this number wins over listing_breaks_after.
  if (auto b = f.listing_breaks_on.find(f.listings++);
      b != f.listing_breaks_on.end())
    breaks_after = b->second;
  // With a limit of 3, a listing of 2 names succeeds, while one of 5 fails after giving the first
  // 3.
  if (breaks_after && names->size() >= *breaks_after) {
    names->resize(*breaks_after);
    return failed_with(EIO);
  }
  return st;
}

status faulty_dir::look(std::string_view name, bool follow, entry_info* out) {
  if (f.removed) return status(status::not_found, ENOENT);
  return forwarding_dir::look(name, follow, out);
}

std::unique_ptr<record_dir> faulty_dir::subdir(std::string_view name, bool make,
                                               int* error) {
  if (f.removed) {
    *error = ENOENT;
    return nullptr;
  }
  if (make && f.fail_making != 0) {
    // Opened without making it first, so that a subdirectory already there still works and only a
    // missing one fails.
    std::unique_ptr<record_dir> there =
        forwarding_dir::subdir(name, false, error);
    if (!there) {
      *error = f.fail_making;
      return nullptr;
    }
    auto wrapped = std::make_unique<faulty_dir>(
        *there, shared_, path_ + std::string(name) + "/");
    // The wrapper refers to the directory but does not own it through its base, so it has to keep
    // it alive here.
    wrapped->owned_ = std::move(there);
    return wrapped;
  }
  std::unique_ptr<record_dir> real = forwarding_dir::subdir(name, make, error);
  if (!real) return nullptr;
  auto wrapped = std::make_unique<faulty_dir>(*real, shared_,
                                              path_ + std::string(name) + "/");
  wrapped->owned_ = std::move(real);
  return wrapped;
}

status faulty_dir::write_temporary(const temporary_spec& spec, temporary* out) {
  if (f.removed) return failed_with(ENOENT);
  if (f.fail_writes) return failed_with(f.write_error);
  return forwarding_dir::write_temporary(spec, out);
}

std::optional<status> faulty_dir::removing(std::string_view name) {
  std::string path = path_of(name);
  // The file is really removed, and the empty result lets the caller's own call go on to find it
  // gone.
  if (f.vanish_before_removal.count(path) != 0)
    if (forwarding_dir::remove(name) != status::ok) return std::nullopt;
  if (f.fail_removal_of.count(path) != 0) return failed_with(EACCES);
  return std::nullopt;
}

status faulty_dir::link(std::string_view name, record_dir& to,
                        std::string_view target) {
  if (f.no_links) return failed_with(EPERM);
  // Handles, not addresses, tell whether both are the same directory, since either may be a
  // wrapper.
  if (f.fail_linking != 0 && to.handle() != handle())
    return failed_with(f.fail_linking);
  return forwarding_dir::link(name, to, target);
}

status faulty_dir::rename(std::string_view name, record_dir& to,
                          std::string_view target, rename_how how) {
  // A temporary of our own taking its name is no removal.
  if (f.no_flags && how != rename_how::replace) {
    ++f.flags_refused;
    return failed_with(EINVAL);
  }
  // Comes after the flags check, so that a rename refused for its flags leaves a vanishing file in
  // place.
  if (std::optional<status> refused = removing(name)) return *refused;
  if (f.fail_linking != 0 && to.handle() != handle())
    return failed_with(f.fail_linking);
  return forwarding_dir::rename(name, to, target, how);
}

status faulty_dir::remove(std::string_view name) {
  if (std::optional<status> refused = removing(name)) return *refused;
  return forwarding_dir::remove(name);
}

}  // namespace labdesk::testing
