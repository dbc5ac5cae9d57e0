# Two commands set everything up on a fresh Debian machine:
#   make run    builds the compiler and starts it, saying what to type
#   make test   builds the sanitizer build and runs every test under CTest
#   make playground, make serve   the page in the browser, at http://127.0.0.1:8080
# make alone builds the release programs into build/release.

PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libunicorn-dev libvterm-dev \
            clang libclang-rt-dev dosbox zlib1g-dev nlohmann-json3-dev
BENCH_PACKAGES := nasm tcc hyperfine time
PLAYGROUND_PACKAGES := emscripten node-acorn nodejs chromium
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

RELEASE := build/release
COUNTING := build/counting
COUNTS := build/counts
TRAINING := build/training
TESTING := build/test
FUZZING := build/fuzz
FUZZ_SECONDS ?= 180
WASM := build/wasm
PLAYGROUND := build/playground
# Debian's emscripten finds its optimizer's modules (acorn) only on the Debian module path.
EMENV := NODE_PATH=/usr/share/nodejs

.PHONY: run test deps build release fuzzers fuzz bench install uninstall clean playground serve \
        playground-test
.DEFAULT_GOAL := build

# Installs only the Debian packages that are missing.
deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# The release is built from a profile, in two steps: a counting build of the compiler runs over
# the examples and the benchmark's shapes, generated small in build/training, and the release
# is built from its counts. The runs are taken again when the counting build has changed.
release: deps
	cmake -S . -B $(COUNTING) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF \
	      -DPROFILE=generate -DPROFILE_DIR=$(CURDIR)/$(COUNTS) >/dev/null
	cmake --build $(COUNTING) -j $(JOBS) --target compiler compiler-small bench-gen
	@if [ ! -f $(COUNTS)/complete ] || \
	    [ -n "$$(find $(COUNTING)/compiler $(COUNTING)/compiler-small -newer $(COUNTS)/complete)" ]; then \
	  echo "training the release on the examples and the benchmark's shapes"; \
	  rm -rf $(COUNTS) $(TRAINING) && mkdir -p $(COUNTS) $(TRAINING) && \
	  $(COUNTING)/bench/bench-gen $(TRAINING) --statement-depth 32 --paren-depth 24 \
	    --lines 50000 --big-bytes 2000000 >/dev/null && \
	  cp examples/*.src $(TRAINING)/ && \
	  for source in $(TRAINING)/*.src; do \
	    basename $$source > $(TRAINING)/reply; \
	    for program in compiler compiler-small; do \
	      (cd $(TRAINING) && setsid -w $(CURDIR)/$(COUNTING)/$$program <reply >/dev/null) || \
	        { echo "the counting $$program failed on $$source"; exit 1; }; \
	    done; \
	  done && \
	  rm -rf $(TRAINING) && touch $(COUNTS)/complete; \
	fi
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF \
	      -DPROFILE=use -DPROFILE_DIR=$(CURDIR)/$(COUNTS) >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

build: release

# The compiler clears the screen when it starts, so the hint waits for Enter on a terminal.
run: release
	@echo; echo "The compiler asks for the name of a source file: type  examples/hello.src  and Enter."
	@if [ -t 0 ]; then printf 'Press Enter to start it. '; read _; fi
	@$(RELEASE)/compiler && { echo; echo "Run the program with:  $(RELEASE)/comrun examples/hello.com"; }

# The page: the compiler and the machine built to WebAssembly by emscripten, the page's
# JavaScript bundled from the npm packages of playground/package-lock.json.
playground:
	$(MAKE) deps EXTRA_PACKAGES="$(PLAYGROUND_PACKAGES)"
	cd playground && npm ci --no-audit --no-fund --loglevel=error
	$(EMENV) emcmake cmake -S . -B $(WASM) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
	$(EMENV) cmake --build $(WASM) -j $(JOBS) --target playground-wasm
	node playground/build.mjs $(WASM)/playground $(PLAYGROUND)

serve: playground
	node playground/serve.mjs $(PLAYGROUND) 8080

# The page's tests in headless Chromium; screenshots of this run's failures in
# build/playground-failures (emptied first, so that none is left from an earlier run).
playground-test: playground release
	rm -rf build/playground-failures
	node --test --test-concurrency=1 playground/tests/

# The fuzz targets need clang and its libFuzzer.
fuzzers: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZING) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DSANITIZE=ON -DBUILD_FUZZERS=ON -DBUILD_TESTS=OFF >/dev/null
	cmake --build $(FUZZING) -j $(JOBS)

# make fuzz FUZZ_SECONDS=600 runs each target that long.
fuzz: fuzzers
	fuzz/smoke.sh $(FUZZING)/fuzz/compile_fuzzer $(FUZZ_SECONDS)
	if [ -x $(FUZZING)/fuzz/run_fuzzer ]; then fuzz/smoke.sh $(FUZZING)/fuzz/run_fuzzer $(FUZZ_SECONDS); fi
	fuzz/smoke.sh $(FUZZING)/fuzz/image_fuzzer $(FUZZ_SECONDS)
	fuzz/smoke.sh $(FUZZING)/fuzz/oracle_fuzzer $(FUZZ_SECONDS)

# The benchmark table (a few minutes); bench/RESULTS.md keeps a recorded run.
bench:
	$(MAKE) deps EXTRA_PACKAGES="$(BENCH_PACKAGES)"
	$(MAKE) release
	cmake --build $(RELEASE) -j $(JOBS) --target bench-tools
	bash bench/run.sh $(RELEASE) build/bench
	$(MAKE) playground
	node playground/bench.mjs $(PLAYGROUND) build/bench/work/cpu.src | tee -a build/bench/results.md

test: release fuzzers
	cmake -S . -B $(TESTING) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON \
	      -DRELEASE_DIR=$(CURDIR)/$(RELEASE) -DFUZZ_DIR=$(CURDIR)/$(FUZZING) >/dev/null
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) playground-test

# make install [PREFIX=/usr/local] [DESTDIR=staging folder]: the three programs and the
# manual pages, in English and in Russian (compiler-small shares the page of compiler).
BINDIR = $(DESTDIR)$(PREFIX)/bin
MAN1DIR = $(DESTDIR)$(PREFIX)/share/man/man1
RUMAN1DIR = $(DESTDIR)$(PREFIX)/share/man/ru/man1

install: release
	@comrun=$(RELEASE)/comrun; [ -x $$comrun ] || comrun=$(RELEASE)/tools/comrun/comrun; \
	set -x; \
	install -d $(BINDIR) $(MAN1DIR) $(RUMAN1DIR) && \
	install -m 755 $(RELEASE)/compiler $(RELEASE)/compiler-small $$comrun $(BINDIR)/ && \
	install -m 644 docs/compiler.1 docs/comrun.1 $(MAN1DIR)/ && \
	install -m 644 docs/ru/compiler.1 docs/ru/comrun.1 $(RUMAN1DIR)/ && \
	for dir in $(MAN1DIR) $(RUMAN1DIR); do \
	  echo '.so man1/compiler.1' > $$dir/compiler-small.1 && chmod 644 $$dir/compiler-small.1; \
	done

uninstall:
	rm -f $(BINDIR)/compiler $(BINDIR)/compiler-small $(BINDIR)/comrun
	rm -f $(MAN1DIR)/compiler.1 $(MAN1DIR)/compiler-small.1 $(MAN1DIR)/comrun.1
	rm -f $(RUMAN1DIR)/compiler.1 $(RUMAN1DIR)/compiler-small.1 $(RUMAN1DIR)/comrun.1

clean:
	rm -rf build
