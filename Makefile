# The two commands of the README: `make run` and `make test`.
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test fuzz bench deps install package deb clean

run: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target labdesk
	mkdir -p records
	cd records && ../$(BUILD)/release/labdesk

# The whole suite twice, plainly and under AddressSanitizer and UBSan; then
# the unit tests, where the files are read and removed many at once, under
# ThreadSanitizer.
test: deps
	cmake -S . -B $(BUILD)/plain
	cmake --build $(BUILD)/plain -j $(JOBS)
	ctest --test-dir $(BUILD)/plain --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)/asan -DLABDESK_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS)
	ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)/tsan -DLABDESK_TSAN=ON
	cmake --build $(BUILD)/tsan -j $(JOBS) --target unit_tests
	ctest --test-dir $(BUILD)/tsan --output-on-failure -R '^unit$$'

# Longer than the bounded run of `make test`, with a random seed; a failure
# prints the seed and session to replay with --seed S --only K.
SESSIONS := 20000
fuzz: deps
	cmake -S . -B $(BUILD)/asan -DLABDESK_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS) --target session_fuzz
	$(BUILD)/asan/tests/session_fuzz --sessions $(SESSIONS) \
	  --seed $$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')

# Times the searches, the look-up, the clearing and the report by class on
# 1,000 to 100,000 records against a floor, then the searches and the
# clearing on a share (sshfs over loopback, skipped where mounting is
# refused); not part of `make test`.
bench: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target labdesk_bench
	$(BUILD)/release/bench/labdesk_bench
	sh tests/storage/mounted.sh sshfs $(BUILD)/release/bench/labdesk_bench \
	  --share; s=$$?; [ $$s = 0 ] || [ $$s = 77 ]

deps:
	@tools/install-deps

install: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target labdesk labdesk-report
	cmake --install $(BUILD)/release $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package, in $(BUILD)/deb; `deb` also has lintian check it.
# dpkg-buildpackage leaves its files beside the source tree: they are moved
# in here.
package: deps
	@tools/check-versions
	dpkg-buildpackage -b -us -uc
	mkdir -p $(BUILD)/deb
	rm -f $(BUILD)/deb/labdesk_*
	mv ../labdesk_*.deb ../labdesk_*.buildinfo ../labdesk_*.changes $(BUILD)/deb/
	debian/rules clean

deb: package
	lintian --fail-on error,warning --info $(BUILD)/deb/labdesk_*.deb

clean:
	rm -rf $(BUILD)
