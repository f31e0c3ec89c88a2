# The project's two commands. Each installs what is missing, configures,
# builds, then runs the agent or its tests.
#
#   make run     build the release agent and start it
#   make check   build everything and run every test
#   make bench   build the benchmark trees and print the agent's figures against a raw GTK/WebKit program
#   make fuzz    build the fuzz targets and run each for FUZZ_SECONDS (default 60), printing executions and coverage
#   make package build the release agent and its .deb and .rpm (in build/release)

JOBS ?= $(shell nproc)
RELEASE_DIR := build/release

FUZZ_SECONDS ?= 60

.PHONY: run check deps release bench fuzz package

deps:
	@scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DPELLORA_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

run: release
	$(RELEASE_DIR)/native/pellora_bastor

check: deps
	@scripts/check

bench: deps
	@bench/run

fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

package: deps
	@JOBS=$(JOBS) scripts/package
