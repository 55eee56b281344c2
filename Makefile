# make run   - install what is missing, build, start the application
# make test  - the same set-up, then every test
# make build - build only
BUILD ?= build
SANITIZE_BUILD ?= build-asan
# Clones in other folders (CI) share the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test sanitize-test bench clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tallowbrook

# The real Claude Code is installed before the tests that share it start; without npm's registry
# those tests skip, so a failed install fails nothing here.
test: build
	@node tests/e2e/claude_package.mjs || true
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	@$(MAKE) --no-print-directory sanitize-test

# The tests without a window once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Leaks are not reported: detached service threads and the never-unloaded window library outlive main.
sanitize-test: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DTB_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
