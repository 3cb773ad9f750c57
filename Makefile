# The two commands of README: `make run` and `make test`. Everything else
# (bench, fuzz, dist) builds on the same three builds.
SHELL := /bin/bash
PRESETS := native win64 win32
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run clean bench fuzz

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

# One CTest run over the native and win64 builds, ending with CTest's summary.
test: build
	@printf 'subdirs("native")\nsubdirs("win64")\n' > build/CTestTestfile.cmake
	@bash scripts/with-xvfb.sh ctest --test-dir build --output-on-failure -j $(JOBS); \
	  rc=$$?; bash scripts/wine-run.sh --kill build/win64; exit $$rc

run: deps
	@bash scripts/run-demo.sh

# Benchmarks in their own optimised builds; not part of make test.
bench: deps
	@bash scripts/bench.sh build

# Each fuzz target for FUZZ_SECONDS (default 180) on a copy of its corpus.
fuzz: deps
	@bash scripts/fuzz.sh build

clean:
	rm -rf build
