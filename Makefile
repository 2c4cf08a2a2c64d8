# make run   - install dependencies, build, launch the shell on the packaged studio build
# make test  - install dependencies, build, run every test (debug, address/undefined, thread)
# make demo  - launch the shell against local stand-ins for every download (no network needed)
# make bench - build the release preset and print the benchmark table (under its own Xvfb)

JOBS ?= $(shell nproc)
# Tests that need a display get a virtual one when there is no screen.
XVFB := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24")

.PHONY: deps build run test demo release bench clean test-debug test-asan test-tsan

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Always a fresh virtual display of its own: nothing else draws on it while it measures.
bench: deps
	cmake --preset release -DZEFRA_BUILD_BENCH=ON
	cmake --build --preset release -j $(JOBS)
	xvfb-run -a -s "-screen 0 1920x1080x24" build/release/shell_bench $(BENCH_ARGS)

run: build
	./build/debug/vantle-studio

demo: build
	scripts/demo.sh

TEST_PRESETS := test-debug test-asan test-tsan

# A static pattern rule: phony targets are never matched by an implicit one.
$(TEST_PRESETS): test-%: deps
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	$(XVFB) ctest --preset $* -j $(JOBS)

test: test-debug test-asan test-tsan

clean:
	rm -rf build
