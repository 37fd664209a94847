# make run   installs what is missing, builds, starts the player (zirpel)
# make test  installs what is missing, builds, runs every test
# make bench builds and runs the benchmarks
# make demo  renders the demo tune to build/demo.wav
# make install [PREFIX=DIR], make uninstall [PREFIX=DIR]
#            the programs, the desktop entry, the icons, the metainfo and the
#            manual page under PREFIX (/usr/local; $HOME/.local needs no root)

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps configure build run install uninstall test test-plain test-format test-clang test-tsan test-asan fuzz fuzz-build fuzz-long bench demo clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DZIRPEL_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/ui/zirpel

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# What install put under PREFIX, and the folders it leaves empty.
uninstall: build
	scripts/uninstall.sh $(BUILD_DIR) $(PREFIX)

# Every test: the formatting check, the plain build, the golden results
# with clang, then the threaded tests under
# ThreadSanitizer, every test under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the fuzzers.
test: test-format test-plain test-clang test-tsan test-asan fuzz

# Every C++ file as the checked-in .clang-format lays it out.
test-format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# The golden results with clang: zirpel-cli (the whole offline and
# playback path it links, warnings as errors under CI), the dialog, and the golden test
# built with it must give the same bytes as with g++.
test-clang: deps
	CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DZIRPEL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build build-clang -j $(JOBS) --target golden_tests zirpel-cli zirpel
	cd build-clang && ctest --output-on-failure -j $(JOBS) -R Golden

test-plain: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The threaded tests (transport, streaming, terminal playback, the dialog
# and its media-player interface) under ThreadSanitizer, in a build of
# their own. tests/tsan.supp says which reports are Qt's and libdbus's own.
TSAN_SUPP = $(CURDIR)/tests/tsan.supp
test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIRPEL_WERROR=$(WERROR) \
	    -DZIRPEL_SANITIZE=thread -DZIRPEL_BUILD_BENCH=OFF
	TSAN_OPTIONS=suppressions=$(TSAN_SUPP) cmake --build build-tsan -j $(JOBS) --target transport_tests \
	    cli_play_tests platform_tests cli_batch_tests zirpel-cli ui_tests mpris_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:suppressions=$(TSAN_SUPP) \
	    ctest --output-on-failure -j $(JOBS) -L threaded

test-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIRPEL_WERROR=$(WERROR) \
	    -DZIRPEL_SANITIZE=address,undefined -DZIRPEL_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets, built with clang, each for FUZZ_SECONDS (20) from
# its seed corpus (fuzz/run_fuzzers.sh says which); fuzz-long runs them all
# at once for FUZZ_SECONDS on FUZZ_JOBS processes (every core). Findings
# land in build-fuzz/found/<target>/.
FUZZ_SECONDS ?= 20
FUZZ_JOBS ?= $(shell nproc)
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DZIRPEL_WERROR=$(WERROR) -DZIRPEL_FUZZ=ON -DZIRPEL_BUILD_UI=OFF -DZIRPEL_BUILD_TESTS=OFF \
	    -DZIRPEL_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	fuzz/run_fuzzers.sh short $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	fuzz/run_fuzzers.sh long $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: build
	$(BUILD_DIR)/bench/cpu_bench
	$(BUILD_DIR)/bench/synth_bench
	$(BUILD_DIR)/bench/render_bench
	$(BUILD_DIR)/bench/playback_bench
	$(BUILD_DIR)/bench/chip_bench

demo: build
	cmake --build $(BUILD_DIR) --target demo_wav
	@echo "Listen with: aplay $(BUILD_DIR)/demo.wav"

clean:
	rm -rf $(BUILD_DIR) build-clang build-tsan build-asan build-fuzz
