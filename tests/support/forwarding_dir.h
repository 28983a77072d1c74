/*
 * Passes directory calls unchanged to a target record_dir, so that a subclass overrides only what
 * it wants to alter and calls the version here to reach the target. It holds no state but the
 * reference. Calls that the target makes on itself stay within the target and do not come back
 * through a subclass's overrides.
 */
#ifndef LABDESK_TESTS_SUPPORT_FORWARDING_DIR_H_
#define LABDESK_TESTS_SUPPORT_FORWARDING_DIR_H_

#include "platform/record_dir.h"

namespace labdesk::testing {

// A record directory that hands every primitive to another one: a test
// directory that injects a fault overrides just the call it changes.
class forwarding_dir : public record_dir {
 public:
  // The target is not owned and has to outlive this object.
  explicit forwarding_dir(record_dir& target) : target_(target) {}

  status look(std::string_view name, bool follow, entry_info* out) override {
    return target_.look(name, follow, out);
  }
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override {
    return target_.list(suffix, names, unlisted);
  }
  using record_dir::read_each;
  void read_each(name_source& names, const read_plan& plan,
                 const std::function<void(file_read&)>& prepare,
                 const std::function<void(size_t)>& take) override {
    target_.read_each(names, plan, prepare, take);
  }
  status open_reader(std::string_view name,
                     std::unique_ptr<file_reader>* out) override {
    return target_.open_reader(name, out);
  }
  // The subdirectory comes straight from the target, so a subclass's changes end here unless it
  // wraps the result, as faulty_dir does.
  std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                     int* error) override {
    return target_.subdir(name, make, error);
  }
  bool gone() override { return target_.gone(); }
  void remove_stale_temporaries() override {
    target_.remove_stale_temporaries();
  }
  size_t changes_at_once() const override { return target_.changes_at_once(); }
  // A wrapper has the same handle as its target, which lets memory_dir find the real directory
  // behind a `to` that is wrapped.
  int handle() const override { return target_.handle(); }
  status write_temporary(const temporary_spec& spec, temporary* out) override {
    return target_.write_temporary(spec, out);
  }
  status sync_file(std::string_view name) override {
    return target_.sync_file(name);
  }
  status sync_batch() override { return target_.sync_batch(); }
  size_t files_per_batch() const override { return target_.files_per_batch(); }
  status sync() override { return target_.sync(); }
  // `to` is handed on as it came, wrapper or not, so the target has to recognise it by its handle.
  status link(std::string_view name, record_dir& to,
              std::string_view target) override {
    return target_.link(name, to, target);
  }
  status rename(std::string_view name, record_dir& to, std::string_view target,
                rename_how how) override {
    return target_.rename(name, to, target, how);
  }
  status make_claim(std::string_view name) override {
    return target_.make_claim(name);
  }
  status create_empty(std::string_view name) override {
    return target_.create_empty(name);
  }
  status remove(std::string_view name) override { return target_.remove(name); }
  status remove_claim(std::string_view name) override {
    return target_.remove_claim(name);
  }
  std::string fresh_name() override { return target_.fresh_name(); }

 protected:
  // Lets a subclass reach the target directly, past its own overrides.
  record_dir& target() { return target_; }

 private:
  record_dir& target_;
};

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_FORWARDING_DIR_H_
