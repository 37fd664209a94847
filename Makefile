# make run   installs what is missing, builds, starts the player
# make test  installs what is missing, builds, runs every test
# make bench builds and runs the benchmarks
# make demo  renders the demo tune to build/demo.wav

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench demo clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DZIRPEL_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/cli/zirpel-cli --help

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD_DIR)/bench/cpu_bench
	$(BUILD_DIR)/bench/synth_bench
	$(BUILD_DIR)/bench/render_bench

demo: build
	cmake --build $(BUILD_DIR) --target demo_wav
	@echo "Listen with: aplay $(BUILD_DIR)/demo.wav"

clean:
	rm -rf $(BUILD_DIR)
