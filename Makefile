# make run   - install dependencies, build, launch the shell on the packaged studio build
# make test  - install dependencies, build, run every test (debug, address/undefined, thread)
# make demo  - launch the shell against local stand-ins for every download (no network needed)
# make package - build the release preset and its Debian package (./vantle-studio_*.deb)

JOBS ?= $(shell nproc)
# Tests that need a display get a virtual one when there is no screen.
XVFB := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24")

.PHONY: deps build run test demo release package clean test-debug test-asan test-tsan

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The package goes to the top of the checkout, alone, for `sudo apt install ./vantle-studio_*.deb`.
package: release
	rm -rf build/package
	cpack -G DEB --config build/release/CPackConfig.cmake -B build/package
	rm -f vantle-studio_*.deb
	cp build/package/vantle-studio_*.deb .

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
