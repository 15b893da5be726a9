# All set-up happens here: `make run` and `make test` work on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-windows
DIST       ?= dist
VERSION    := $(shell sed -n 's/^project.Tarnwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
FUZZ_SECONDS ?= 30
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps build run test test-asan windows test-windows fuzz bench format format-check clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/tarnwick

test: build
	$(MAKE) --no-print-directory format-check
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-windows

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)

# The Windows programs, cross-built with MinGW-w64, and their zip in $(DIST). Qt is left out:
# the window there is the native Win32 view of the same window logic.
windows: deps
	cmake -S . -B $(WIN_BUILD) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DTARNWICK_GUI=OFF -DTARNWICK_WERROR=ON
	cmake --build $(WIN_BUILD) -j $(JOBS)
	scripts/pack-windows.sh $(WIN_BUILD)/bin $(DIST) $(VERSION)

# The Windows suite under Wine, then tarnwick-cli.exe against the Linux build's output.
test-windows: windows build
	scripts/test-windows.sh $(WIN_BUILD) $(BUILD)/bin $(JOBS)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTARNWICK_GUI=OFF -DTARNWICK_TESTS=OFF -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD)/bin $(FUZZ_SECONDS)

# The C++ sources as .clang-format lays them out: format rewrites them, format-check fails
# on any difference.
FORMAT_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp')

format: deps
	clang-format -i $(FORMAT_SOURCES)

format-check: deps
	@clang-format --dry-run --Werror $(FORMAT_SOURCES) && echo "format-check: the sources match .clang-format"

bench: build
	bench/run.sh $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(DIST)
