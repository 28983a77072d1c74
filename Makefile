# The two commands of the README: `make run` and `make test`.
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test unit format check-format fuzz fuzz-long coverage bench deps \
  install package deb clean

run: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target labdesk
	mkdir -p records
	cd records && ../$(BUILD)/release/labdesk

# The sources as .clang-format has them, then the whole suite twice,
# plainly and under AddressSanitizer and UBSan; the unit tests, where the
# files are read and removed many at once, under ThreadSanitizer; and each
# libFuzzer harness for a few seconds.
test: deps check-format
	tools/check-layers
	cmake -S . -B $(BUILD)/plain
	cmake --build $(BUILD)/plain -j $(JOBS)
	ctest --test-dir $(BUILD)/plain --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)/asan -DLABDESK_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS)
	ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)/tsan -DLABDESK_TSAN=ON
	cmake --build $(BUILD)/tsan -j $(JOBS) --target unit_tests
	ctest --test-dir $(BUILD)/tsan --output-on-failure -R '^unit$$'
	cmake -S . -B $(BUILD)/fuzz -DCMAKE_CXX_COMPILER=clang++ -DLABDESK_FUZZ=ON \
	  -DBUILD_TESTING=OFF -DLABDESK_BENCH=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)/fuzz --output-on-failure -j $(JOBS)

# The unit tests alone, in-process and quick.
unit: deps
	cmake -S . -B $(BUILD)/plain
	cmake --build $(BUILD)/plain -j $(JOBS) --target unit_tests
	$(BUILD)/plain/tests/unit_tests

SOURCES = $(shell git ls-files '*.cc' '*.h' 2>/dev/null || \
  find src tests bench -name '*.cc' -o -name '*.h')
format:
	clang-format -i $(SOURCES)
check-format:
	@clang-format --dry-run --Werror $(SOURCES) || \
	  { echo "run make format"; exit 1; }

# Longer than the bounded run of `make test`, with a random seed; a failure
# prints the seed and session to replay with --seed S --only K.
SESSIONS := 20000
fuzz: deps
	cmake -S . -B $(BUILD)/asan -DLABDESK_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS) --target session_fuzz
	$(BUILD)/asan/tests/session_fuzz --sessions $(SESSIONS) \
	  --seed $$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')

# The libFuzzer harnesses, each for FUZZ_SECONDS with a random seed; what
# one finds is left in $(BUILD)/fuzz/.../found/, to be kept in
# tests/fuzz/harnesses/regressions/ once mended.
FUZZ_SECONDS := 600
fuzz-long: deps
	cmake -S . -B $(BUILD)/fuzz -DCMAKE_CXX_COMPILER=clang++ -DLABDESK_FUZZ=ON \
	  -DBUILD_TESTING=OFF -DLABDESK_BENCH=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	cd $(BUILD)/fuzz/tests/fuzz/harnesses && for h in *_fuzz; do \
	  n=$${h%_fuzz}; ./$$h -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -rss_limit_mb=2048 -malloc_limit_mb=64 -error_exitcode=1 \
	    -artifact_prefix=found/$$n- \
	    corpus/$$n $(CURDIR)/tests/fuzz/harnesses/seeds/$$n \
	    $(CURDIR)/tests/fuzz/harnesses/regressions/$$n || exit 1; done

# A map of the branches of src/platform and src/reports that the suite
# reaches, in $(BUILD)/coverage/html: for finding the error paths no test
# takes. It sets no figure to meet.
coverage: deps
	cmake -S . -B $(BUILD)/coverage -DLABDESK_COVERAGE=ON \
	  -DCMAKE_BUILD_TYPE=Debug -DLABDESK_BENCH=OFF
	cmake --build $(BUILD)/coverage -j $(JOBS)
	lcov -q --zerocounters --directory $(BUILD)/coverage
	-ctest --test-dir $(BUILD)/coverage -j $(JOBS) -E '^package$$'
	lcov -q --capture --rc lcov_branch_coverage=1 \
	  --directory $(BUILD)/coverage --output-file $(BUILD)/coverage/all.info
	lcov -q --rc lcov_branch_coverage=1 --extract $(BUILD)/coverage/all.info \
	  '*/src/platform/*' '*/src/reports/*' \
	  --output-file $(BUILD)/coverage/map.info
	genhtml -q --branch-coverage $(BUILD)/coverage/map.info \
	  --output-directory $(BUILD)/coverage/html
	@echo "the map: $(BUILD)/coverage/html/index.html"

# Times the searches, the look-up, the clearing and the report by class on
# 1,000 to 100,000 records against a floor, then the searches and the
# clearing on two shares over loopback, sshfs and Samba through smbnetfs
# (each skipped where mounting is refused); not part of `make test`.
bench: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target labdesk_bench
	$(BUILD)/release/bench/labdesk_bench
	sh tests/central/with_postgres.sh $(BUILD)/release/bench/labdesk_bench \
	  --central; s=$$?; [ $$s = 0 ] || [ $$s = 77 ] || exit 1
	for share in sshfs sshfs-uncached smb; do \
	  sh tests/storage/mounted.sh $$share $(BUILD)/release/bench/labdesk_bench \
	    --share $$share; s=$$?; [ $$s = 0 ] || [ $$s = 77 ] || exit 1; done

deps:
	@tools/install-deps

# Builds each installed program by name, and the Chinese pages, then
# installs them into PREFIX (/usr/local when not given). The install test
# fails should this list fall behind CMakeLists.txt's: cmake --install
# then misses a program.
PREFIX ?= /usr/local
INSTALLED := labdesk labdesk-report labdesk-archive labdesk-history \
  labdesk-checkin labdesk-import labdesk-sync
install: deps
	cmake -S . -B $(BUILD)/installed -DCMAKE_BUILD_TYPE=Release \
	  -DBUILD_TESTING=OFF -DLABDESK_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)/installed -j $(JOBS) --target $(INSTALLED) \
	  zh_man_pages
	cmake --install $(BUILD)/installed --prefix $(PREFIX)

# The Debian package, in $(BUILD)/deb; `deb` also has lintian check it.
# It is built from a copy of the source under $(BUILD)/pkg, as
# dpkg-buildpackage leaves its files beside the tree it builds: nothing is
# written outside $(BUILD).
package: deps
	@tools/check-versions
	rm -rf $(BUILD)/pkg && mkdir -p $(BUILD)/pkg/labdesk $(BUILD)/deb
	tar --exclude=./build --exclude=./$(BUILD) --exclude=./.git \
	  --exclude=./records -cf - . | \
	  tar -xf - -C $(BUILD)/pkg/labdesk
	cd $(BUILD)/pkg/labdesk && dpkg-buildpackage -b -us -uc >../build.log 2>&1 || \
	  { tail -n 30 ../build.log; exit 1; }
	rm -f $(BUILD)/deb/labdesk_*
	mv $(BUILD)/pkg/labdesk_*.deb $(BUILD)/pkg/labdesk_*.buildinfo \
	  $(BUILD)/pkg/labdesk_*.changes $(BUILD)/deb/

deb: package
	lintian --fail-on error,warning --info $(BUILD)/deb/labdesk_*.deb

clean:
	rm -rf $(BUILD)
