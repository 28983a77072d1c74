#ifndef LABDESK_TESTS_SUPPORT_STRING_STREAMS_H_
#define LABDESK_TESTS_SUPPORT_STRING_STREAMS_H_

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/record_dir.h"
#include "platform/streams.h"

namespace labdesk::testing {

// Typed input held in memory.
class string_input : public input_source {
 public:
  explicit string_input(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t read(char* buf, size_t n) override {
    size_t len = std::min(n, bytes_.size() - pos_);
    bytes_.copy(buf, len, pos_);
    pos_ += len;
    return len;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Output collected in memory; with `room` set, a full disk that takes that
// many bytes and refuses the rest.
class string_output : public output_sink {
 public:
  string_output() = default;
  explicit string_output(size_t room) : room_(room) {}

  int write(std::string_view bytes) override {
    size_t take =
        std::min(bytes.size(), room_ - std::min(room_, bytes_.size()));
    bytes_.append(bytes.substr(0, take));
    return take == bytes.size() ? 0 : ENOSPC;
  }
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  std::string bytes_;
  size_t room_ = std::string::npos;
};

// A file's bytes held in memory, read from its start.
class string_reader : public file_reader {
 public:
  explicit string_reader(std::string bytes) : bytes_(std::move(bytes)) {}
  long read(char* buf, size_t n) override {
    size_t len = std::min(n, bytes_.size() - pos_);
    bytes_.copy(buf, len, pos_);
    pos_ += len;
    return static_cast<long>(len);
  }
  int error() const override { return 0; }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_STRING_STREAMS_H_
