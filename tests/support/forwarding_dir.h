#ifndef LABDESK_TESTS_SUPPORT_FORWARDING_DIR_H_
#define LABDESK_TESTS_SUPPORT_FORWARDING_DIR_H_

#include "platform/record_dir.h"

namespace labdesk::testing {

// A record directory that hands every call to another one: a test directory
// that injects a fault overrides just the call it changes.
class forwarding_dir : public record_dir {
 public:
  explicit forwarding_dir(record_dir& target) : target_(target) {}

  bool exists(std::string_view name) override { return target_.exists(name); }
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out) override {
    return target_.read(name, how, max_bytes, out);
  }
  void read_each(const std::vector<std::string>& names, access how,
                 size_t max_bytes,
                 const std::function<void(const std::string&, status,
                                          const std::string&)>& take) override {
    target_.read_each(names, how, max_bytes, take);
  }
  status create(std::string_view name, std::string_view bytes) override {
    return target_.create(name, bytes);
  }
  status replace(std::string_view name, std::string_view bytes) override {
    return target_.replace(name, bytes);
  }
  status remove(std::string_view name) override { return target_.remove(name); }
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override {
    return target_.list(suffix, names, unlisted);
  }
  bool gone() override { return target_.gone(); }
  void remove_stale_temporaries() override {
    target_.remove_stale_temporaries();
  }

 protected:
  record_dir& target() { return target_; }

 private:
  record_dir& target_;
};

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_FORWARDING_DIR_H_
