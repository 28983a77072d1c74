# The two commands of the README: `make run` and `make test`.
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps install clean

run: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target labdesk
	mkdir -p records
	cd records && ../$(BUILD)/release/labdesk

# The whole suite twice: plainly, then under AddressSanitizer and UBSan.
test: deps
	cmake -S . -B $(BUILD)/plain
	cmake --build $(BUILD)/plain -j $(JOBS)
	ctest --test-dir $(BUILD)/plain --output-on-failure
	cmake -S . -B $(BUILD)/asan -DLABDESK_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS)
	ctest --test-dir $(BUILD)/asan --output-on-failure

deps:
	@tools/install-deps

install: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target labdesk
	cmake --install $(BUILD)/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
