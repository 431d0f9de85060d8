# The front door: `make test` and `make run`, and `make cli` and `make install` for kovalde-cli on
# Linux. Each installs what is missing first.

CMAKE_BUILD := cmake --build --preset
PREFIX ?= /usr/local
# ctest runs as many tests at a time as there are processors; the tests that must run alone say so.
export CTEST_PARALLEL_LEVEL ?= $(shell nproc)
.PHONY: all deps deps-cli native windows linux-x86 test test-native test-windows test-x86 run cli \
        install dist bench fuzz fuzz-build format clean

all: native windows

deps:
	@scripts/install-deps.sh

deps-cli:
	@scripts/install-deps.sh cli

# Configures a preset, and again whenever the presets or the CMake files change; the builds
# themselves only rebuild.
CMAKE_FILES := CMakePresets.json $(wildcard CMakeLists.txt */CMakeLists.txt */*/CMakeLists.txt \
                                             cmake/*.cmake)
build/%/build.ninja: $(CMAKE_FILES)
	cmake --preset $* >/dev/null
	@touch $@

native: deps build/native/build.ninja
	$(CMAKE_BUILD) native

windows: deps build/windows-x64/build.ninja build/windows-x86/build.ninja
	$(CMAKE_BUILD) windows-x64
	$(CMAKE_BUILD) windows-x86

# The code of the 32-bit program, less its Windows half, built for 32-bit Linux and run under qemu.
linux-x86: deps build/linux-x86/build.ninja
	$(CMAKE_BUILD) linux-x86

# Builds, then runs the lanes (native, i686, Windows, fuzz) and prints the time each took.
test: deps
	@scripts/test-lanes

test-native: native
	ctest --preset native

test-windows: windows
	ctest --preset windows-x86
	scripts/wine-session ctest --preset windows-x64

test-x86: linux-x86
	ctest --preset linux-x86

# The fuzzers, from their seeds in tests/fuzz/corpus; `make test` runs each for a few seconds.
FUZZERS := fuzz_encoder fuzz_cli_args fuzz_layout fuzz_elf fuzz_hex_reader fuzz_srec_reader \
           fuzz_ti_txt_reader
FUZZ_SECONDS ?= 120
FUZZ_DIR := build/fuzz/tests/fuzz

fuzz-build: deps build/fuzz/build.ninja
	$(CMAKE_BUILD) fuzz

fuzz: fuzz-build
	@for name in $(FUZZERS); do \
	    echo "== $$name: $(FUZZ_SECONDS) s"; \
	    $(FUZZ_DIR)/$$name -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 \
	        -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
	        $(FUZZ_DIR)/corpus/$$name tests/fuzz/corpus/$${name#fuzz_} || exit 1; \
	done

# The encoder alone (Google Benchmark, beside memcpy), then whole programs side by side: kovalde-cli,
# the write floor (bench/write_floor.cpp), objcopy, srec_cat and cat on a 32 MiB random image in
# BENCH_DIR, kovalde-cli, the floor and objcopy on 256 MiB, and peak memory; then HEX to binary and
# ELF to HEX on 256 MiB against objcopy, with the steps of each timed alone; a merge and a CRC
# against srec_cat. Each table gives every program's median wall time and processor time (user +
# system, from wait4), kovalde-cli's ratios by both, the goals judged by the processor-time ratio,
# and the load average beside it.
# Last, the window's start-up under Wine, when the Windows build is there.
BENCH_DIR ?= /dev/shm
BENCH_ROUNDS ?= 31
FORMATS_ROUNDS ?= 5
IMAGE_ROUNDS ?= 3

bench: deps build/release/build.ninja
	$(CMAKE_BUILD) release
	build/release/bench/encoder_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 \
	    --benchmark_report_aggregates_only=true
	build/release/bench/process_compare build/release/cli/kovalde-cli $(BENCH_DIR) $(BENCH_ROUNDS)
	build/release/bench/formats_compare build/release/cli/kovalde-cli $(BENCH_DIR) $(FORMATS_ROUNDS)
	build/release/bench/info_memory build/release/cli/kovalde-cli $(BENCH_DIR)
	build/release/bench/image_compare build/release/cli/kovalde-cli $(BENCH_DIR) $(IMAGE_ROUNDS)
	@if [ -f build/windows-x64/app/Kovalde.exe ]; then bench/window_startup.sh; \
	else echo "Window start-up under Wine: skipped, 'make windows' builds the window first"; fi

# Builds only the 64-bit window program, the one that runs here, and opens it.
run: deps build/windows-x64/build.ninja
	$(CMAKE_BUILD) windows-x64 --target Kovalde
	scripts/run-window

# kovalde-cli for Linux, optimised; `make install` puts it, its manual page and its bash completion
# under PREFIX (DESTDIR is honoured, for packages).
cli: deps-cli build/cli/build.ninja
	$(CMAKE_BUILD) cli

install: cli
	DESTDIR="$(DESTDIR)" cmake --install build/cli --prefix "$(PREFIX)"

# The 32-bit programs, the license and the README, zipped into dist/.
dist: deps build/windows-x86/build.ninja
	$(CMAKE_BUILD) windows-x86
	scripts/make-dist

format:
	@command -v clang-format >/dev/null || \
	    { echo "make format needs clang-format: apt-get install clang-format" >&2; exit 1; }
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build dist
