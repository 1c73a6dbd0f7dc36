# SPDX-License-Identifier: MIT
# Front door to the CMake build. `make demo` runs the demonstration door in local mode on the
# shipped sample files; `make test` builds and runs the tests. Both install what is missing first.
BUILD ?= build
BUILD_SANITIZE ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build demo test test-sanitize bench fuzz docs clean

deps:
	@bash .ci/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cd demo/samples && ../../$(BUILD)/zelvoran-demo 0 0 ZELVORAN.ANS PROMPT.TXT

# Process tests talk to real sockets, terminals and child processes; one that fails on a loaded
# machine gets two more tries, and its failures are still printed.
CTEST_FLAGS ?= -j $(JOBS) --output-on-failure --repeat until-pass:3

test: build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SANITIZE) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVORAN_SANITIZE=ON \
	  -DZELVORAN_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_SANITIZE) -j $(JOBS)
	ctest --test-dir $(BUILD_SANITIZE) $(CTEST_FLAGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# The API reference from the installed headers, with the guide (docs/guide.md) as its first page,
# in $(BUILD)/docs/html; a warning (an undocumented public name among them) fails it.
docs: build
	cmake --build $(BUILD) --target docs

fuzz: deps
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DZELVORAN_FUZZ=ON -DZELVORAN_TESTS=OFF -DZELVORAN_BENCH=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_SANITIZE) $(BUILD_FUZZ)
