# All set-up happens here: `make run` and `make test` work on a fresh Debian 12 machine.
# Each target installs the Debian packages it needs (the groups of scripts/install-deps.sh)
# and no more: `make run` only the compiler, CMake, Qt and mpv.
BUILD      ?= build
ASAN_BUILD ?= build-asan
PORTABLE_BUILD ?= build-portable
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-windows
DEB_BUILD  ?= build-deb
DIST       ?= dist
VERSION    := $(shell sed -n 's/^project.Tarnwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEB_ARCH   := $(shell dpkg --print-architecture 2>/dev/null || echo amd64)
DEB        := $(DIST)/tarnwick_$(VERSION)_$(DEB_ARCH).deb
FUZZ_SECONDS ?= 30
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# The groups `make build` installs; targets that build on it add theirs (the value is
# handed down to their prerequisites). Each target installs its own groups in its recipe:
# a shared prerequisite would run once per make, with the first target's groups.
DEPS       := run
# The tests are built where GoogleTest is there; `make test` asks for them.
BUILD_TESTS :=

.PHONY: all deps build run test test-asan test-portable windows test-windows fuzz bench deb check-deb format format-check clean

all: build

deps:
	@scripts/install-deps.sh $(DEPS)

build:
	@scripts/install-deps.sh $(DEPS)
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON $(BUILD_TESTS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/tarnwick

# The fast subset while working: the programs and tests built as for `make test`, then only
# the tests labelled unit (`ctest -L unit`), without the crash, interop, display and
# Windows suites.
.PHONY: check
check: DEPS := run test
check: BUILD_TESTS := -DTARNWICK_TESTS=ON
check: build
	cd $(BUILD) && ctest -L unit --output-on-failure -j $(JOBS)

test: DEPS := run test
test: BUILD_TESTS := -DTARNWICK_TESTS=ON
test: build
	$(MAKE) --no-print-directory format-check
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory check-deb
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-portable
	$(MAKE) --no-print-directory test-windows

test-asan:
	@scripts/install-deps.sh run test
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_WERROR=ON \
	    -DTARNWICK_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)

# The suite once more on a build without any of the calls only Linux has, as a system without
# them builds (src/platform/posix/portable/): so the fallbacks run, not only compile, and the
# tests meet the weaker guarantees ARCHITECTURE.md lists for them.
test-portable:
	@scripts/install-deps.sh run test
	cmake -S . -B $(PORTABLE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON \
	    -DTARNWICK_TESTS=ON -DTARNWICK_PORTABLE_POSIX=ON
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	cd $(PORTABLE_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The Windows programs, cross-built with MinGW-w64, their zip and their installer in $(DIST).
# Qt is left out: the window there is the native Win32 view of the same window logic. SIGN,
# when set, is the osslsigncode command that signs the programs and the installer, e.g.
# make windows SIGN='osslsigncode sign -pkcs12 tarnwick.pfx -readpass pass.txt -t URL'
SIGN ?=
export SIGN
windows:
	@scripts/install-deps.sh windows
	cmake -S . -B $(WIN_BUILD) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DTARNWICK_GUI=OFF -DTARNWICK_WERROR=ON -DTARNWICK_TESTS=ON
	cmake --build $(WIN_BUILD) -j $(JOBS)
	scripts/pack-windows.sh $(WIN_BUILD)/bin $(DIST) $(VERSION) $(WIN_BUILD)/resources/tarnwick.ico

# The Windows suite under Wine, then tarnwick-cli.exe against the Linux build's output, then
# the installer's round trip in a fresh Wine prefix.
test-windows: DEPS := run test
test-windows: BUILD_TESTS := -DTARNWICK_TESTS=ON
test-windows: windows build
	@scripts/install-deps.sh test
	scripts/test-windows.sh $(WIN_BUILD) $(BUILD)/bin $(JOBS)
	scripts/test-installer.sh $(DIST)/tarnwick-$(VERSION)-setup.exe $(WIN_BUILD)/bin $(VERSION)

fuzz:
	@scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTARNWICK_GUI=OFF -DTARNWICK_TESTS=OFF -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD)/bin $(FUZZ_SECONDS)

# The C++ sources as .clang-format lays them out: format rewrites them, format-check fails
# on any difference.
FORMAT_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp')

format:
	@scripts/install-deps.sh format
	clang-format -i $(FORMAT_SOURCES)

format-check:
	@scripts/install-deps.sh format
	@clang-format --dry-run --Werror $(FORMAT_SOURCES) && echo "format-check: the sources match .clang-format"

bench: DEPS := run bench
bench: build
	bench/run.sh $(BUILD)/bin

# The Debian package $(DEB), built apart in $(DEB_BUILD) with Debian's hardening flags
# (dpkg-buildflags; CMake reads no CPPFLAGS, so they join the compiler flags). CPack writes
# its staging tree in $(DEB_BUILD) and the package into $(DIST), under the umask that gives
# the package's folders mode 0755.
DEB_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb:
	@scripts/install-deps.sh deb
	cmake -S . -B $(DEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON \
	    -DTARNWICK_TESTS=OFF -DCMAKE_CXX_FLAGS="$$($(DEB_BUILDFLAGS) CXXFLAGS) $$($(DEB_BUILDFLAGS) CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_BUILDFLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	mkdir -p $(DIST)
	rm -f $(DEB)
	cd $(DEB_BUILD) && umask 022 && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX=$(abspath $(DIST))
	@test -f $(DEB) || { echo "deb: CPack wrote no $(DEB)" >&2; exit 1; }

# The package as a user gets it: lintian, its contents, the installed programs at work.
check-deb: deb
	@scripts/install-deps.sh test
	scripts/check-deb.sh $(DEB)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PORTABLE_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(DEB_BUILD) $(DIST)
