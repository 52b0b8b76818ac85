# The README's two commands: `make run` and `make test`. Everything else is a step of them.
BUILD ?= build
RELEASE_BUILD ?= $(BUILD)-release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
WINDOWS_BUILD ?= build-windows

.PHONY: all setup secrets web build release windows run test test-cpp test-js test-windows clean deb tour tour-refusals

all: build

setup:
	scripts/setup

# Development secrets (token secret, update-signing key pair) live in an untracked folder.
secrets: setup
	@if [ -x scripts/dev-secrets ]; then scripts/dev-secrets; fi

web: setup
	npm --prefix web run --silent build

build: setup secrets web
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The Windows build of the engine: tarn-invoke.exe and the engine's test programs,
# static x86-64 programs made with MinGW-w64. Its libraries are built once from
# Debian's sources and cached outside the clone (scripts/windows-libraries).
# The compiler cache is used where the machine has one (CI does not).
windows: setup secrets web
	@libs=$$(JOBS=$(JOBS) scripts/windows-libraries) && \
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  $$(command -v ccache >/dev/null && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) \
	  -DCMAKE_BUILD_TYPE=Release -DTARN_LOCAL_BUILD=ON -DTARN_WINDOWS_LIBRARIES="$$libs"
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

run: build
	scripts/run

test: build windows
	scripts/test-all

test-cpp: build
	scripts/test-all cpp

test-js: build
	scripts/test-all js

test-windows: windows
	scripts/test-all windows

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) $(WINDOWS_BUILD) web/dist

# The program as it ships, without the tests' hooks, in build-release.
release: setup secrets web
	JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" scripts/release-build $(RELEASE_BUILD)

# The Linux package (.deb) of the release build, in build/packages.
deb: release
	cpack --config $(RELEASE_BUILD)/CPackConfig.cmake -G DEB -B $(BUILD)/packages

# Pictures of every screen of the real window, both themes and both languages, in
# test-artifacts/tour (for looking at a change as a user would).
tour: build
	python3 e2e/program/tour.py --program $(BUILD)/mervanto-tarn --service $(BUILD)/tarn-devservice

# Pictures of every refusal the suites can provoke in the real window, in both
# languages, in test-artifacts/refusals (needs root: the program runs as another user).
tour-refusals: build
	python3 e2e/program/refusals_tour.py --program $(BUILD)/mervanto-tarn --service $(BUILD)/tarn-devservice
