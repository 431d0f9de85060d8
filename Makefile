# The front door: `make test` and `make run`. Each installs what is missing first.

CMAKE_BUILD := cmake --build --preset
NATIVE_TESTS := build/native
.PHONY: all deps native windows test test-native test-windows run dist bench fuzz format clean

all: native windows

deps:
	@scripts/install-deps.sh

# Configures a preset once; later builds only rebuild.
build/%/build.ninja:
	cmake --preset $* >/dev/null

native: deps build/native/build.ninja
	$(CMAKE_BUILD) native

windows: deps build/windows-x64/build.ninja build/windows-x86/build.ninja
	$(CMAKE_BUILD) windows-x64
	$(CMAKE_BUILD) windows-x86

test: native windows
	ctest --preset native
	scripts/wine-session ctest --preset windows-x64

test-native: native
	ctest --preset native

test-windows: windows
	scripts/wine-session ctest --preset windows-x64

run: windows
	scripts/run-window

dist: windows
	scripts/make-dist

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build dist
