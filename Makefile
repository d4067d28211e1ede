# Entry points for developers and CI. Every target installs what is missing first.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
FUZZ_BUILD_DIR ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test unit-test ui-test e2e-test powercut-test package-test sanitize-test fuzz bench bench-desktop bench-product run format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test: the C++ unit tests, the page's lint and unit tests, the program end to end in its
# real window, the power-cut rig's scenarios, its installation, then the C++ unit tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer.
test: unit-test ui-test e2e-test powercut-test package-test sanitize-test

unit-test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The page (ui/): ESLint and Prettier, then its Vitest suite. npm ci runs only when the lock file
# is newer than what it last installed.
ui-test: deps
	cd ui && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	cd ui && npm run lint && npm test

# The desktop program driven by WebKit's WebDriver on a display of its own (Xvfb); screenshots
# land in $(BUILD_DIR)/e2e-screenshots.
e2e-test: build
	tests/e2e/run-e2e.sh $(BUILD_DIR)

# The power-cut rig (tests/powercut/): the rig's own tests and the program's deletion, restore
# and store save cut by a power failure on two FUSE drives that log every change and flush. The
# fast form cuts at every flush and a sample of other moments; TWINSIFT_POWERCUT_LONG=1 cuts at
# every moment. Needs root and /dev/fuse; skipped (with the reason) without them.
powercut-test: build
	cd tests/powercut && TWINSIFT_BUILD_DIR=$(abspath $(BUILD_DIR)) /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider --confcutdir=. --rootdir=. .

# What `cmake --install` lays down: the program (not the automation build), the desktop entry,
# which must be valid, and the icons.
package-test: build
	rm -rf $(BUILD_DIR)/install-check
	cmake --install $(BUILD_DIR) --prefix $(BUILD_DIR)/install-check > /dev/null
	desktop-file-validate $(BUILD_DIR)/install-check/share/applications/com.tervolin.twinsift.desktop
	test -x $(BUILD_DIR)/install-check/bin/tervolin-twinsift
	test ! -e $(BUILD_DIR)/install-check/bin/tervolin-twinsift-automation
	for size in 32 128 256; do test -s $(BUILD_DIR)/install-check/share/icons/hicolor/$${size}x$${size}/apps/com.tervolin.twinsift.png; done
	rm -rf $(BUILD_DIR)/install-check
	@echo "package-test: installation complete and desktop entry valid"

sanitize-test: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWINSIFT_SANITIZE=ON -DTWINSIFT_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target twinsift_tests
	cd $(ASAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Every fuzz target (fuzz/) for FUZZ_SECONDS each, in a clang build of its own with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTWINSIFT_FUZZ=ON -DTWINSIFT_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target twinsift_fuzzers
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# Benchmarks; BENCH_ARGS passes flags to Google Benchmark (e.g. --benchmark_min_time=0.05).
# The walk, scan and deletion run on a tree built by bench/make_tree.py (BENCH_FILES files in
# BENCH_TREE; the same tree every time); the whole-product benchmark makes a tree of BENCH_FILES
# files on a drive of its own.
BENCH_ARGS ?=
BENCH_TREE ?= $(BUILD_DIR)/bench-tree
BENCH_FILES ?= 20000
# The history seeded into the large store of bench_store and of the desktop benchmark's
# large-store line, in MB.
BENCH_STORE_MEGABYTES ?= 200
TREE_BUILDER ?= bench/make_tree.py
# Rounds of the cold and warm scans beside jdupes (installed by hand: apt-get install jdupes).
COLD_SCAN_RUNS ?= 3
# Rounds of the deletion and restore of a copy of the tree, with the data folder on the tree's
# file system and on a loop-mounted drive of its own (root only; skipped without).
DURABILITY_ROUNDS ?= 3
bench: build
	$(BUILD_DIR)/bench/bench_hash $(BENCH_ARGS)
	$(BUILD_DIR)/bench/bench_log $(BENCH_ARGS)
	$(BUILD_DIR)/bench/bench_linked_paths $(BENCH_ARGS)
	TWINSIFT_BENCH_STORE_MEGABYTES=$(BENCH_STORE_MEGABYTES) $(BUILD_DIR)/bench/bench_store $(BENCH_ARGS)
	@test -d $(BENCH_TREE) || python3 $(TREE_BUILDER) $(BENCH_TREE) --files $(BENCH_FILES)
	$(BUILD_DIR)/bench/walk_tree $(BENCH_TREE) --threads 1
	$(BUILD_DIR)/bench/walk_tree $(BENCH_TREE)
	$(BUILD_DIR)/bench/scan_tree $(BENCH_TREE)
	$(BUILD_DIR)/bench/scan_tree $(BENCH_TREE) --pool hdd=$(JOBS),$(JOBS) --pool ssd=$(JOBS),$(JOBS) --pool unknown=$(JOBS),$(JOBS) --pool default=$(JOBS),$(JOBS)
	/usr/bin/python3 bench/cold_scan.py --runs $(COLD_SCAN_RUNS) "default_pools=$(BUILD_DIR)/bench/scan_tree $(BENCH_TREE)" "pools_8_8=$(BUILD_DIR)/bench/scan_tree $(BENCH_TREE) --pool default=8,8" "jdupes=jdupes -r -q $(BENCH_TREE)"
	/usr/bin/python3 bench/durability_bench.py $(BENCH_TREE) $(BUILD_DIR) --rounds $(DURABILITY_ROUNDS)
	$(MAKE) bench-desktop DESKTOP_BENCH_ARGS="--store-megabytes $(BENCH_STORE_MEGABYTES) $(DESKTOP_BENCH_ARGS)"
	$(MAKE) bench-product PRODUCT_BENCH_ARGS="--files $(BENCH_FILES) $(PRODUCT_BENCH_ARGS)"

# The desktop program's start-up and command bridge, in its real window on a display of its own.
bench-desktop: build
	xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
	  /usr/bin/python3 bench/desktop_bench.py $(BUILD_DIR) $(DESKTOP_BENCH_ARGS)

# The main road (scan, deletion, restore) in the real window against the back end alone
# (tools/invoke), on a loop-mounted drive of its own with a tree of 100,000 files by default
# (PRODUCT_BENCH_ARGS, e.g. --files 3000 --rounds 3); needs root, skipped without.
PRODUCT_BENCH_ARGS ?=
bench-product: build
	xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
	  /usr/bin/python3 bench/product_bench.py $(BUILD_DIR) $(PRODUCT_BENCH_ARGS)

# Builds everything and opens the program's window.
run: build
	$(BUILD_DIR)/tervolin-twinsift

format:
	find src tests bench fuzz -name '*.h' -o -name '*.cc' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR)
