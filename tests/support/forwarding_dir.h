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
  void read_each_prepared(
      const std::vector<std::string>& names, access how, size_t max_bytes,
      size_t places,
      const std::function<void(size_t, status, const std::string&,
                               const file_identity&)>& prepare,
      const std::function<void(size_t)>& take) override {
    target_.read_each_prepared(names, how, max_bytes, places, prepare, take);
  }
  void read_each_identified(
      const std::vector<std::string>& names, size_t max_bytes,
      const std::function<void(const std::string&, status, const std::string&,
                               const file_identity&)>& take) override {
    target_.read_each_identified(names, max_bytes, take);
  }
  status open_reader(std::string_view name,
                     std::unique_ptr<file_reader>* out) override {
    return target_.open_reader(name, out);
  }
  status create(std::string_view name, std::string_view bytes) override {
    return target_.create(name, bytes);
  }
  std::vector<status> create_all(const std::vector<new_file>& files) override {
    return target_.create_all(files);
  }
  status create_new(const name_for_try& name_for,
                    const std::function<int(output_sink&)>& fill,
                    std::string* placed) override {
    return target_.create_new(name_for, fill, placed);
  }
  status replace(std::string_view name, std::string_view bytes) override {
    return target_.replace(name, bytes);
  }
  status replace_kept(std::string_view name, std::string_view bytes,
                      record_dir& to, const std::string& kept,
                      const name_for_try& name_for) override {
    return target_.replace_kept(name, bytes, to, kept, name_for);
  }
  status remove(std::string_view name) override { return target_.remove(name); }
  status remove_if_holds(std::string_view name, const file_identity& was,
                         const std::function<std::optional<std::string>()>&
                             bytes_wanted) override {
    return target_.remove_if_holds(name, was, bytes_wanted);
  }
  std::vector<held_file> put_back_held() override {
    return target_.put_back_held();
  }
  std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                     int* error) override {
    return target_.subdir(name, make, error);
  }
  status keep_in(std::string_view name, record_dir& to,
                 const name_for_try& name_for, bool move,
                 std::string* placed) override {
    return target_.keep_in(name, to, name_for, move, placed);
  }
  status copy_in(record_dir& from, std::string_view from_name,
                 const name_for_try& name_for, bool replace,
                 std::string* placed) override {
    return target_.copy_in(from, from_name, name_for, replace, placed);
  }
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
