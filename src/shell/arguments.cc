#include "shell/arguments.h"

#include <getopt.h>

namespace labdesk {
namespace {

enum class option_id { help = 256, version };

const option long_options[] = {
    {"help", no_argument, nullptr, static_cast<int>(option_id::help)},
    {"version", no_argument, nullptr, static_cast<int>(option_id::version)},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

arguments parse_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {const_cast<char*>("labdesk")};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;

  arguments a;
  optind = 0;  // start afresh, so that it can be called more than once
  opterr = 0;  // the usage line is ours
  for (int c;
       (c = getopt_long(argc, argv.data(), "", long_options, nullptr)) != -1;) {
    switch (static_cast<option_id>(c)) {
      case option_id::help:
        a.what = arguments::action::help;
        return a;
      case option_id::version:
        a.what = arguments::action::version;
        return a;
      default:
        a.what = arguments::action::wrong;
        return a;
    }
  }
  if (argc - optind > 1 || (argc - optind == 1 && argv[optind][0] == '\0')) {
    a.what = arguments::action::wrong;
    return a;
  }
  if (argc - optind == 1) a.dir = argv[optind];
  return a;
}

}  // namespace labdesk
