# make run   - install dependencies, build, launch the shell on the packaged studio build
# make test  - install dependencies, build, run every test (address/undefined, thread sanitizers)
# make demo  - launch the shell against local stand-ins for every download (no network needed)
# make bench - build the release preset and print the benchmark table (under its own Xvfb)
# make package - build the release preset and its Debian package (./vantle-studio_*.deb)
# make fuzz  - build every fuzz target (clang-19, libFuzzer) and run each for FUZZ_SECONDS
#              (default 180); an input that breaks one is kept in tests/fuzz/corpus/<target>/
# make check-macos - compile and link the shell for macOS on Apple silicon and check its app
#                    (Zig's C++ compiler, installed into .tools/zig on its first run)
# make package-macos - the same, and the app's zip (./Vantle-Studio-*-macos-arm64.zip)
# make test and make bench also install the pinned real uv into .tools/uv on their first run:
# some tests and benchmarks install generated packages with it (from local wheels only).

JOBS ?= $(shell nproc)
# One compiler cache for every clone and preset: ccache hashes paths under the clone relative
# to it, so another clone of the repository reuses what this one compiled.
export CCACHE_BASEDIR ?= $(CURDIR)
# Tests that need a display get a virtual one when there is no screen. -noreset: an X server
# resets when its last client leaves and drops connections made meanwhile.
XVFB := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")

.PHONY: deps deps-uv build run test demo release bench package clean check-macos package-macos fuzz

# Configures a preset. The presets build with Ninja; a build folder an earlier checkout
# configured with another generator is made afresh (cmake refuses to switch in place).
configure = grep -qsx 'CMAKE_GENERATOR:INTERNAL=Ninja' build/$(1)/CMakeCache.txt || rm -rf build/$(1); \
	cmake --preset $(1)

deps:
	@scripts/install-deps.sh

deps-uv:
	@scripts/install-deps.sh --with-uv

build: deps
	$(call configure,debug)
	cmake --build --preset debug -j $(JOBS)

release: deps
	$(call configure,release)
	cmake --build --preset release -j $(JOBS)

# Always a fresh virtual display of its own: nothing else draws on it while it measures. A
# session bus of its own too, ended with the run, and no accessibility bus on the display.
bench: deps-uv
	$(call configure,release) -DZEFRA_BUILD_BENCH=ON
	cmake --build --preset release -j $(JOBS)
	ZEFRA_REQUIRE_TEST_UV=1 NO_AT_BRIDGE=1 GTK_A11Y=none xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
	  dbus-run-session -- build/release/shell_bench $(BENCH_ARGS)

# The package goes to the top of the checkout, alone, for `sudo apt install ./vantle-studio_*.deb`.
package: release
	rm -rf build/package
	cpack -G DEB --config build/release/CPackConfig.cmake -B build/package
	rm -f vantle-studio_*.deb
	cp build/package/vantle-studio_*.deb .

# The parsers of outside input under a coverage-guided fuzzer with address and undefined-
# behaviour checks (tests/fuzz). `make test` replays the same corpora without fuzzing.
FUZZ_SECONDS ?= 180
fuzz: deps
	$(call configure,fuzz)
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run_fuzzers.sh build/fuzz

# Runs nothing of the shell: it proves that the sources compile and link for Apple silicon
# against Zig's copy of the macOS headers and the framework stubs (README, "The macOS check"),
# lays out the app, seals it ad hoc (the pinned rcodesign, scripts/rcodesign.sh, built into
# the machine's tool cache on its first use) and checks the unpacked zip and its seal
# (tests/bundle/app_bundle_test.py).
MACOS_ZIP = build/macos-check/package-macos/Vantle-Studio-*-macos-arm64.zip
check-macos:
	@scripts/install-deps.sh --with-zig
	$(call configure,macos-check)
	cmake --build --preset macos-check -j $(JOBS)
	/usr/bin/python3 tests/bundle/app_bundle_test.py --zip $(MACOS_ZIP) --source . \
	  --rcodesign scripts/rcodesign.sh

# The app's zip goes to the top of the checkout, as `make package` puts the .deb there.
package-macos: check-macos
	rm -f Vantle-Studio-*-macos-arm64.zip
	cp $(MACOS_ZIP) .

# run and demo build only what they start: the shell (with the studio build laid out beside
# it), and for demo its launcher, not the whole preset with every test.
run: deps
	$(call configure,debug)
	cmake --build --preset debug -j $(JOBS) --target vantle-studio
	./build/debug/vantle-studio

demo: deps
	$(call configure,debug)
	scripts/demo.sh

TEST_PRESETS := test-debug test-asan test-tsan
COMPILE_PRESETS := compile-debug compile-asan compile-tsan

# Static pattern rules: phony targets are never matched by an implicit one.
$(COMPILE_PRESETS): compile-%: deps-uv
	$(call configure,$*)
	cmake --build --preset $* -j $(JOBS)

# The pinned uv was installed by deps-uv: a test that needs it fails here instead of skipping.
$(TEST_PRESETS): test-%: compile-%
	ZEFRA_REQUIRE_TEST_UV=1 $(XVFB) ctest --preset $* -j $(JOBS)

# The tsan preset has no window shell: none of its tests uses a display, so it starts no
# virtual screen.
test-tsan: XVFB :=

# Inside `make test` (ZEFRA_ALL_PRESETS): one preset compiles at a time, with every core, asan
# first: its tests take longest (they mostly wait on child processes and windows), so they
# start as early as possible and run while tsan compiles; tsan's, without a screen, run as soon
# as tsan is built.
ifdef ZEFRA_ALL_PRESETS
compile-tsan: | compile-asan
endif

.PHONY: $(TEST_PRESETS) $(COMPILE_PRESETS)

# Each job's output is printed in one piece. First, in a second: no Linux-only call where the
# macOS build would compile or run it (scripts/check-portable.py says where and what to do).
# The plain debug preset is not among them: every test it has runs in one of these two, and
# the address sanitizer's build finds whatever the plain one would (make test-debug runs it).
test:
	scripts/check-portable.py
	$(MAKE) -j 2 --output-sync=target ZEFRA_ALL_PRESETS=1 test-asan test-tsan

clean:
	rm -rf build
