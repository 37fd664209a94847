# make run   installs what is missing, builds, starts the player (zirpel)
# make test  installs what is missing, builds, runs every test
# make bench builds and runs the benchmarks
# make demo  renders the demo tune to build/demo.wav

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-tsan bench demo clean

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

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-tsan

# The threaded tests (transport, streaming, terminal playback) under
# ThreadSanitizer, in a build of their own.
test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIRPEL_WERROR=$(WERROR) \
	    -DZIRPEL_SANITIZE=thread -DZIRPEL_BUILD_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target transport_tests cli_play_tests zirpel-cli
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L threaded

bench: build
	$(BUILD_DIR)/bench/cpu_bench
	$(BUILD_DIR)/bench/synth_bench
	$(BUILD_DIR)/bench/render_bench
	$(BUILD_DIR)/bench/playback_bench

demo: build
	cmake --build $(BUILD_DIR) --target demo_wav
	@echo "Listen with: aplay $(BUILD_DIR)/demo.wav"

clean:
	rm -rf $(BUILD_DIR) build-tsan
