# The two commands of README: `make run` and `make test`. Everything else
# (bench, fuzz, dist) builds on the same three builds.
SHELL := /bin/bash
PRESETS := native win64 win32
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run clean bench fuzz dist install deb

deps:
	@bash scripts/install-deps.sh

configure: deps
	@for p in $(PRESETS); do \
	  [ -f build/$$p/build.ninja ] || cmake --preset $$p >/dev/null || exit 1; \
	done

build: configure
	@for p in $(PRESETS); do \
	  echo "== building $$p"; cmake --build build/$$p -j $(JOBS) || exit 1; \
	done

# One CTest run over the three builds, ending with CTest's summary. Each
# Windows build has its own Wine prefix, so their tests run side by side.
test: build
	@printf 'subdirs("native")\nsubdirs("win64")\nsubdirs("win32")\n' > build/CTestTestfile.cmake
	@bash scripts/with-xvfb.sh ctest --test-dir build --output-on-failure -j $(JOBS); \
	  rc=$$?; for p in win64 win32; do bash scripts/wine-run.sh --kill build/$$p; done; exit $$rc

run: deps
	@bash scripts/run-demo.sh

# Benchmarks in their own optimised builds; not part of make test.
bench: deps
	@bash scripts/bench.sh build

# Each fuzz target for FUZZ_SECONDS (default 180) on a copy of its corpus.
fuzz: deps
	@bash scripts/fuzz.sh build

# The 32-bit release as build/dist/Morvi-<version>-win32.zip, checked.
dist: deps
	@[ -f build/win32/build.ninja ] || cmake --preset win32 >/dev/null
	@cmake --build build/win32 -j $(JOBS)
	@zip=$$(bash scripts/dist.sh build/win32 build/dist) && bash scripts/dist-check.sh "$$zip"

# morvi-cli and its manual page, optimised, under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: deps
	@[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS) --target morvi-cli morvi-cli-man
	@cmake --install build/release --prefix "$(PREFIX)"

# The Debian package of morvi-cli, in build/release.
deb: deps
	@[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS) --target morvi-cli morvi-cli-man
	@cd build/release && cpack -G DEB >/dev/null && ls "$$PWD"/morvi-cli_*.deb

clean:
	rm -rf build
