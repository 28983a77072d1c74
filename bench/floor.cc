// The least a class search must do: list the directory, sort the names, and
// for each "*.txt" file open it, read its first 512 bytes, compare the class
// and close it. Prints the number of matches.
//
//   bench_floor DIR CLASS

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int dir_fd = open(argv[1], O_RDONLY | O_DIRECTORY);
  DIR* dir = fdopendir(dup(dir_fd));
  if (dir_fd < 0 || dir == nullptr) return 1;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    size_t len = strlen(e->d_name);
    if (len >= 4 && strcmp(e->d_name + len - 4, ".txt") == 0)
      names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  size_t clas_len = strlen(argv[2]);
  long matches = 0;
  char buf[512];
  for (const std::string& name : names) {
    int fd = openat(dir_fd, name.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ssize_t got = read(fd, buf, sizeof buf);
    if (got >= 22 + static_cast<ssize_t>(clas_len) &&
        memcmp(buf + 22, argv[2], clas_len) == 0)
      ++matches;
    close(fd);
  }
  printf("%ld\n", matches);
  return 0;
}
