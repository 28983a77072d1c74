#include "platform/placing.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/signals.h"

namespace labdesk {
namespace {

constexpr std::string_view claim_prefix = ".labdesk-";
constexpr std::string_view claim_suffix = ".claim";
// A let-go claim on its way out; no sweep looks at it.
constexpr std::string_view gone_suffix = ".gone";
// A claim still there after this many tries, 5 ms apart, and unchanged
// half as many tries later, is a killed station's: a live one lets go
// within a few round trips. Counted, not timed, as a clock may be pinned
// (libfaketime) or jump.
constexpr int claim_patience_tries = 1000;
// A placeholder held open by another station, 10 ms apart: two seconds,
// well within the claim's patience.
constexpr int busy_placeholder_tries = 200;

constexpr std::string_view held_prefix = ".labdesk-held-";
constexpr std::string_view held_suffix = ".held";

// The most names a new file tries before it gives up.
constexpr int most_tries = 1000;

// Removes what is left of a step that did not come to its end: its own
// failure changes nothing of what is said.
void leave_nothing(record_dir& dir, std::string_view name) {
  if (dir.remove(name) != status::ok) return;
}

bool same_entry(const entry_info& a, const entry_info& b) {
  return a.id.same_file(b.id) && a.id.mtime_ns == b.id.mtime_ns;
}

// Whether `name` of `dir` is still the file `id`.
bool still(record_dir& dir, std::string_view name, const file_identity& id) {
  entry_info now;
  return dir.look(name, false, &now) == status::ok && now.id.same_file(id);
}

// Gives a written temporary of `dir` the first free name of `name_for`:
// the temporary goes in every case.
status place_first_free(record_dir& dir, const temporary& t,
                        const name_for_try& name_for, std::string* placed) {
  placer p(dir, dir);
  for (int i = 1; i <= most_tries; ++i) {
    std::string target = name_for(i);
    status s = p.place(t.name, t.id, target, placing_kind::new_file);
    if (s == status::ok) {
      *placed = target;
      return s;
    }
    if (s != status::exists) {
      leave_nothing(dir, t.name);
      return s;
    }
  }
  leave_nothing(dir, t.name);
  return status(status::exists, EEXIST);
}

temporary_spec bytes_of(std::string_view bytes) {
  temporary_spec spec;
  spec.fill = [bytes](output_sink& out) { return out.write(bytes); };
  return spec;
}

}  // namespace

bool links_unsupported(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

bool flags_unsupported(int err) {
  return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

bool ownership_refused(int err) {
  return err == EPERM || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

// Only a claim that has stood a while is looked at: one being removed makes
// the server fail a stat (delete pending), and smbnetfs then drops its
// connection, failing every call for seconds.
name_claim::name_claim(record_dir& dir, std::string_view target)
    : dir_(dir),
      name_(std::string(claim_prefix) + std::string(target.substr(0, 200)) +
            std::string(claim_suffix)) {
  entry_info seen;
  bool looked = false;
  int tries = 0;
  for (;;) {
    result_ = dir_.make_claim(name_);
    if (result_ != status::exists) return;
    if (++tries < claim_patience_tries) {
      ::usleep(5000);
      continue;
    }
    entry_info now;
    status st = dir_.look(name_, false, &now);
    if (st == status::not_found) {
      tries = 0;  // let go meanwhile
    } else if (st != status::ok) {
      result_ = st;
      return;
    } else if (!looked || !same_entry(now, seen)) {
      // Held, or held again: look once more in a while.
      seen = now;
      looked = true;
      tries = claim_patience_tries / 2;
    } else {
      take_over(seen);
      looked = false;
      tries = 0;
    }
  }
}

void name_claim::take_over(const entry_info& seen) {
  std::string moved = dir_.fresh_name();
  if (dir_.rename(name_, dir_, moved, rename_how::replace) != status::ok)
    return;
  entry_info now;
  if (dir_.look(moved, false, &now) != status::ok) return;
  bool stale = same_entry(now, seen);
  if (!stale &&
      dir_.rename(moved, dir_, name_, rename_how::replace) == status::ok)
    return;
  // Nothing to do but go, whatever it is.
  status gone = now.kind == entry_kind::directory ? dir_.remove_claim(moved)
                                                  : dir_.remove(moved);
  if (gone != status::ok) return;
}

// Moved aside before it is removed: a share fails a look-up of a name
// being removed (delete pending), which the stations waiting for the claim
// make as they try again.
name_claim::~name_claim() {
  if (result_ != status::ok) return;
  std::string gone = dir_.fresh_name() + std::string(gone_suffix);
  // A rename reported failed may have been done (NFS): then the claim is
  // under its new name.
  if (dir_.rename(name_, dir_, gone, rename_how::replace) == status::ok ||
      dir_.remove_claim(name_) == status::not_found)
    if (dir_.remove_claim(gone) != status::ok) return;
}

bool placer::holds(std::string_view target, const file_identity& id) {
  return still(to_, target, id);
}

status placer::place(std::string_view name, const file_identity& id,
                     std::string_view target, placing_kind kind) {
  placing_memory& memory = to_.placing();
  // Ways that the file system lacks are tried once, and then never again.
  enum way { link_way, flags_way, claim_way };
  std::array<way, 3> order = kind == placing_kind::new_file
                                 ? std::array{link_way, flags_way, claim_way}
                                 : std::array{flags_way, link_way, claim_way};
  for (way w : order) {
    if ((w == link_way && memory.no_links) ||
        (w == flags_way && memory.no_flags))
      continue;
    status s = w == link_way    ? by_link(name, id, target, kind)
               : w == flags_way ? by_flags(name, id, target)
                                : by_claim(name, id, target);
    bool lacking =
        s == status::failed && (w == link_way    ? links_unsupported(s.error())
                                : w == flags_way ? flags_unsupported(s.error())
                                                 : false);
    if (!lacking) return s;
    (w == link_way ? memory.no_links : memory.no_flags) = true;
  }
  return failed_with(EOPNOTSUPP);
}

status placer::by_link(std::string_view name, const file_identity& id,
                       std::string_view target, placing_kind kind) {
  // A file that moves may have another name there already, which a link
  // reported failed could not be told from.
  if (kind == placing_kind::moved && holds(target, id))
    return status(status::exists, EEXIST);
  status linked = from_.link(name, to_, target);
  if (linked != status::ok && !holds(target, id)) return linked;
  // The name goes only while it is still this file: another station may
  // have put a new one there meanwhile.
  if (!still(from_, name, id)) {
    leave_nothing(to_, target);
    return failed_with(EAGAIN);
  }
  status gone = from_.remove(name);
  if (gone == status::ok || gone == status::not_found) return status::ok;
  leave_nothing(to_, target);
  return gone;
}

status placer::by_flags(std::string_view name, const file_identity& id,
                        std::string_view target) {
  status moved = from_.rename(name, to_, target, rename_how::no_replace);
  if (moved == status::ok) return moved;
  if (!holds(target, id)) return moved;
  // Done, reported failed (NFS retried it), unless the name is still there:
  // then the target was a link to the file already, another entry.
  if (still(from_, name, id)) return status(status::exists, EEXIST);
  return status::ok;
}

// Neither links nor rename flags (exFAT, smbnetfs): an empty file claims
// the name, and the file is renamed over it, which is ours alone.
status placer::by_claim(std::string_view name, const file_identity& id,
                        std::string_view target) {
  name_claim held(to_, target);
  if (held.result() != status::ok) return held.result();
  status claimed = to_.create_empty(target);
  if (claimed != status::ok) return claimed;
  status moved = from_.rename(name, to_, target, rename_how::replace);
  // A share refuses to rename over a file another station holds open, as a
  // desk does for a moment as it reads the placeholder; under the claim the
  // placeholder stays ours, so the rename is tried again for a while.
  for (int tries = 0; tries < busy_placeholder_tries && moved != status::ok &&
                      (moved == status::exists || moved.error() == EBUSY ||
                       moved.error() == EACCES) &&
                      !holds(target, id);
       ++tries) {
    ::usleep(10000);
    moved = from_.rename(name, to_, target, rename_how::replace);
  }
  if (moved == status::ok || holds(target, id)) return status::ok;
  leave_nothing(to_, target);
  return moved;
}

status remove_left_placeholder(record_dir& dir, std::string_view name) {
  name_claim held(dir, name);
  if (held.result() != status::ok) return held.result();
  std::string first;
  status st = dir.read(name, access::read, 1, &first);
  if (st == status::not_found || (st == status::ok && !first.empty()))
    return status::ok;
  if (st != status::ok) return st;
  status gone = dir.remove(name);
  return gone == status::not_found ? status(status::ok) : gone;
}

status create(record_dir& dir, std::string_view name, std::string_view bytes) {
  if (!is_bare_name(name)) return failed_with(EINVAL);
  held_signals hold;
  temporary t;
  if (status written = dir.write_temporary(bytes_of(bytes), &t);
      written != status::ok)
    return written;
  status placed =
      placer(dir, dir).place(t.name, t.id, name, placing_kind::new_file);
  if (placed != status::ok) {
    leave_nothing(dir, t.name);
    return placed;
  }
  if (status synced = dir.sync(); synced != status::ok) {
    leave_nothing(dir, name);
    return synced;
  }
  return status::ok;
}

status create_new(record_dir& dir, const name_for_try& name_for,
                  const std::function<int(output_sink&)>& fill,
                  std::string* placed) {
  held_signals hold;
  temporary_spec spec;
  spec.fill = fill;
  temporary t;
  if (status written = dir.write_temporary(spec, &t); written != status::ok)
    return written;
  if (status s = place_first_free(dir, t, name_for, placed); s != status::ok)
    return s;
  return dir.sync();
}

std::vector<status> create_all(record_dir& dir,
                               const std::vector<new_file>& files) {
  std::vector<status> result(files.size(), failed_with(EBADF));
  held_signals hold;
  std::vector<std::optional<temporary>> temps(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!is_bare_name(files[i].name)) {
      result[i] = failed_with(EINVAL);
      continue;
    }
    temporary_spec spec = bytes_of(files[i].bytes);
    spec.mtime_ns = files[i].mtime * 1'000'000'000;
    spec.sync = false;
    temporary t;
    result[i] = dir.write_temporary(spec, &t);
    if (result[i] == status::ok) temps[i] = t;
  }
  // Nothing takes its name before its bytes are on the disk: all at once
  // where the file system can, else file by file, each sync reaching the
  // server. Should the one sync fail, each file's own tells which.
  if (dir.sync_batch() != status::ok)
    for (size_t i = 0; i < files.size(); ++i) {
      if (!temps[i]) continue;
      if (status synced = dir.sync_file(temps[i]->name); synced != status::ok) {
        leave_nothing(dir, temps[i]->name);
        temps[i].reset();
        result[i] = synced;
      }
    }
  placer p(dir, dir);
  bool placed_any = false;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!temps[i]) continue;
    result[i] = p.place(temps[i]->name, temps[i]->id, files[i].name,
                        placing_kind::new_file);
    if (result[i] != status::ok) leave_nothing(dir, temps[i]->name);
    placed_any = placed_any || result[i] == status::ok;
  }
  if (placed_any)
    if (status synced = dir.sync(); synced != status::ok)
      for (status& r : result)
        if (r == status::ok) r = synced;
  return result;
}

namespace {

// The new file `t` and `name` trade names, and what was there goes to
// `taken_out` or away: nothing when the file system cannot exchange them.
std::optional<status> exchange_in(record_dir& dir, std::string_view name,
                                  const temporary& t,
                                  const replace_steps& steps, replaced* done) {
  // A file removed meanwhile makes this fail instead of coming back.
  status swapped = dir.rename(t.name, dir, name, rename_how::exchange);
  if (swapped == status::ok || placer(dir, dir).holds(name, t.id)) {
    if (done != nullptr) done->exchanged = true;
    // The temporary name holds what was there.
    if (!steps.taken_out || !steps.taken_out(t.name))
      leave_nothing(dir, t.name);
    return dir.sync();
  }
  if (swapped == status::failed && flags_unsupported(swapped.error())) {
    dir.placing().can_exchange = false;
    return std::nullopt;
  }
  leave_nothing(dir, t.name);
  return swapped;
}

// The new file `t` is renamed over `name`, whatever is there.
status rename_over(record_dir& dir, std::string_view name, const temporary& t,
                   const replace_steps& steps) {
  if (steps.before_rename)
    if (status st = steps.before_rename(); st != status::ok) {
      leave_nothing(dir, t.name);
      return st;
    }
  status renamed = dir.rename(t.name, dir, name, rename_how::replace);
  if (renamed != status::ok && !placer(dir, dir).holds(name, t.id)) {
    leave_nothing(dir, t.name);
    return renamed;
  }
  // The new bytes are in place; a failed directory sync can no longer bring
  // the old ones back, but it must not pass for success.
  return dir.sync();
}

}  // namespace

status replace(record_dir& dir, std::string_view name, const replacement& with,
               const replace_steps& steps, replaced* done) {
  if (!is_bare_name(name)) return status(status::not_found, EINVAL);
  entry_info there;
  if (dir.look(name, true, &there) != status::ok ||
      there.kind != entry_kind::regular)
    return status(status::not_found, ENOENT);
  held_signals hold;
  temporary_spec spec = bytes_of(with.bytes);
  spec.like = with.like != nullptr ? with.like : &there;
  spec.mtime_ns = with.mtime_ns;
  temporary t;
  if (status written = dir.write_temporary(spec, &t); written != status::ok)
    return written;
  if (done != nullptr) done->id = t.id;
  if (dir.placing().can_exchange)
    if (std::optional<status> st = exchange_in(dir, name, t, steps, done))
      return *st;
  return rename_over(dir, name, t, steps);
}

namespace {

// Keeps `name` of `from` in `to` as a copy of what it names.
status keep_copy(record_dir& from, std::string_view name, record_dir& to,
                 const name_for_try& name_for, bool move, std::string* placed) {
  entry_info info;
  if (status looked = from.look(name, true, &info); looked != status::ok)
    return looked;
  if (info.kind != entry_kind::regular)
    return status(status::not_found, ENOENT);
  std::string bytes;
  if (status read = from.read(name, access::read, SIZE_MAX, &bytes);
      read != status::ok)
    return read;
  temporary_spec spec = bytes_of(bytes);
  spec.like = &info;
  spec.mtime_ns = info.id.mtime_ns;
  temporary t;
  if (status written = to.write_temporary(spec, &t); written != status::ok)
    return written;
  if (status s = place_first_free(to, t, name_for, placed); s != status::ok)
    return s;
  if (status synced = to.sync(); synced != status::ok) return synced;
  if (!move) return status::ok;
  if (status gone = from.remove(name); gone != status::ok) {
    leave_nothing(to, *placed);
    return gone;
  }
  return from.sync();
}

}  // namespace

status keep_in(record_dir& from, std::string_view name, record_dir& to,
               const name_for_try& name_for, bool move, std::string* placed) {
  if (!is_bare_name(name)) return status(status::not_found, ENOENT);
  held_signals hold;
  entry_info info;
  if (status looked = from.look(name, false, &info); looked != status::ok)
    return looked;
  if (info.kind == entry_kind::link ||
      (info.kind == entry_kind::regular && from.placing().copy_across))
    return keep_copy(from, name, to, name_for, move, placed);
  if (info.kind != entry_kind::regular)
    return status(status::not_found, ENOENT);
  placer p(from, to);
  for (int i = 1; i <= most_tries; ++i) {
    std::string target = name_for(i);
    status s;
    if (move) {
      s = p.place(name, info.id, target, placing_kind::moved);
    } else {
      // Kept there already (two stations keeping one version at once), or
      // done though reported failed: either way the version is there.
      s = from.link(name, to, target);
      if (s != status::ok && p.holds(target, info.id)) s = status::ok;
    }
    if (s == status::ok) {
      *placed = target;
      if (status synced = to.sync(); synced != status::ok) return synced;
      return move ? from.sync() : status(status::ok);
    }
    if (s == status::exists) continue;
    // Another file system, or no hard links: the version is kept as a copy.
    bool across = s == status::failed && s.error() == EXDEV;
    if (across) from.placing().copy_across = true;
    if (across ||
        (!move && s == status::failed && links_unsupported(s.error())))
      return keep_copy(from, name, to, name_for, move, placed);
    return s;
  }
  return status(status::exists, EEXIST);
}

status copy_in(record_dir& from, std::string_view from_name, record_dir& to,
               const name_for_try& name_for, std::string* placed) {
  held_signals hold;
  return keep_copy(from, from_name, to, name_for, false, placed);
}

std::string held_name_of(std::string_view name) {
  return std::string(held_prefix) + std::string(name) +
         std::string(held_suffix);
}

namespace {

// Moves the held file back to `real` without replacing an entry there.
status move_back(record_dir& dir, const std::string& held,
                 const std::string& real) {
  entry_info info;
  if (status looked = dir.look(held, false, &info); looked != status::ok)
    return looked;
  return placer(dir, dir).place(held, info.id, real, placing_kind::moved);
}

}  // namespace

status remove_if_holds(
    record_dir& dir, std::string_view name, const file_identity& was,
    const std::function<std::optional<std::string>()>& bytes_wanted) {
  if (!is_bare_name(name)) return status(status::not_found, ENOENT);
  std::string real(name);
  std::string held = held_name_of(real);
  // Without flags the held name is ours alone, so a plain rename serves;
  // flags refused once are not asked for again, a round trip on a share.
  placing_memory& memory = dir.placing();
  status aside = status(status::failed, EINVAL);
  if (!memory.no_flags)
    aside = dir.rename(real, dir, held, rename_how::no_replace);
  if (aside == status::failed && flags_unsupported(aside.error())) {
    memory.no_flags = true;
    aside = dir.rename(real, dir, held, rename_how::replace);
  }
  if (aside != status::ok) return aside;
  // The same file, not written since it was read, holds the same bytes:
  // labdesk writes a record only under a new name. Else the bytes tell. A
  // link is the file it names; one whose file has gone meanwhile holds
  // nothing to lose.
  entry_info seen, link;
  status looked = dir.look(held, true, &seen);
  bool dangling = looked == status::not_found &&
                  dir.look(held, false, &link) == status::ok &&
                  link.kind == entry_kind::link;
  if ((looked == status::ok && seen.kind == entry_kind::regular &&
       seen.id == was) ||
      dangling) {
    if (dir.remove(held) == status::ok) return status::ok;
  }
  std::optional<std::string> bytes = bytes_wanted();
  std::string now;
  status st = bytes ? dir.read(held, access::read, bytes->size() + 1, &now)
                    : failed_with(EIO);
  if (st == status::ok && now == *bytes) {
    st = dir.remove(held);
    if (st == status::ok) return st;
  }
  // Changed meanwhile, or unreadable: it goes back, unless its name was
  // taken again, and then it stays held for put_back_held to name.
  if (status back = move_back(dir, held, real); back != status::ok) return back;
  return st == status::ok ? status(status::exists, EEXIST) : st;
}

std::vector<held_file> put_back_held(record_dir& dir) {
  std::vector<held_file> kept;
  std::vector<std::string> held;
  if (dir.list(held_suffix, &held) != status::ok) return kept;
  for (const std::string& h : held) {
    if (h.size() <= held_prefix.size() + held_suffix.size() ||
        !h.starts_with(held_prefix))
      continue;
    std::string real = h.substr(
        held_prefix.size(), h.size() - held_prefix.size() - held_suffix.size());
    if (move_back(dir, h, real) != status::ok) kept.push_back({real, h});
  }
  return kept;
}

}  // namespace labdesk
