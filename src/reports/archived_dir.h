#ifndef LABDESK_REPORTS_ARCHIVED_DIR_H_
#define LABDESK_REPORTS_ARCHIVED_DIR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record_dir.h"

namespace labdesk {

// The records of an archive, read whole when it is opened, as a record
// directory that can only be read: its bare regular members are its files,
// its other members are named by the listing. A member bigger than
// `max_bytes` reads as `max_bytes` + 1 bytes, so that it is too big without
// costing its size.
class archived_dir : public record_dir {
 public:
  archived_dir(const std::string& path, size_t max_bytes);

  // Whether the archive could be opened at all; error() says why not, or
  // why it could not be read to its end.
  bool opened() const { return opened_; }
  const std::string& error() const { return error_; }

  bool exists(std::string_view name) override;
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out) override;
  status create(std::string_view, std::string_view) override {
    return status::failed;
  }
  status replace(std::string_view, std::string_view) override {
    return status::failed;
  }
  status remove(std::string_view) override { return status::failed; }
  using record_dir::list;
  // Cut short (failed, EIO) when the archive is torn after its last member.
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  bool gone() override { return false; }
  void remove_stale_temporaries() override {}

 private:
  // A file's name and bytes, as places in `text_`: a string and a map node
  // a record would cost more than the record itself, over 100,000 of them.
  struct file {
    uint64_t name_at;
    uint32_t name_size;
    uint32_t size;
    uint64_t at;
  };
  std::string_view name_of(const file& f) const {
    return std::string_view(text_).substr(f.name_at, f.name_size);
  }
  const file* find(std::string_view name) const;

  std::string text_;
  std::vector<file> files_;  // by name, the last member of a name kept
  std::vector<unlisted_entry> others_;
  bool opened_ = false;
  std::string error_;
};

}  // namespace labdesk

#endif  // LABDESK_REPORTS_ARCHIVED_DIR_H_
