# Set-up, build, run and test. Every target installs missing packages first:
# `run` and `install` only what building and running need, the others also
# what the tests and the packaging need (tools/install-deps.sh run|test).
BUILD      ?= build
RUN_BUILD  ?= build-run
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
DEB_OUT    ?= build-deb
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps deps-run build build-asan program run test test-normal test-asan fuzz check-layers check-format format \
        install deb deb-check clean

all: build

deps-run:
	@bash tools/install-deps.sh run

deps:
	@bash tools/install-deps.sh test

# The program and the tool alone, without tests or benchmarks (make run).
# Ninja compiles the layers' libraries side by side where make would build
# them one after another.
$(RUN_BUILD)/CMakeCache.txt: | deps-run
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVASOL_TESTS=OFF $(CMAKE_ARGS)

program: deps-run $(RUN_BUILD)/CMakeCache.txt
	cmake --build $(RUN_BUILD) -j $(JOBS) --target tirvasol tirvasol-cookie

# Starts the program on the shipped cookie file; it ends with the settings
# dialog's Close button, from the task bar, or with Ctrl+C here.
run: program
	cd data && ../$(RUN_BUILD)/tirvasol

# Everything, tests and benchmarks included.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTIRVASOL_SANITIZE=ON $(CMAKE_ARGS)

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS (clang, ASan + UBSan); fails on any finding.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTIRVASOL_FUZZ=ON -DTIRVASOL_WERROR=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Includes and calls that go against the platform's layers (also a CTest
# test, which checks the built libraries' links as well).
check-layers:
	python3 tools/check-layers.py

# The code as .clang-format lays it out; `make format` applies it.
FORMAT_FILES = git ls-files '*.c' '*.cpp' '*.h'
check-format: deps
	$(FORMAT_FILES) | xargs clang-format --dry-run --Werror

format: deps
	$(FORMAT_FILES) | xargs clang-format -i

# Every test: the layer check, the layout check, the normal build, under
# AddressSanitizer + UBSan, the fuzzers, and the Debian package checked by
# lintian.
test: check-layers check-format test-normal test-asan fuzz deb-check

# The Debian package, built from a clean copy of the tree (the files git
# knows, with local changes) so that the tree itself stays as it is:
# $(DEB_OUT)/tirvasol_VERSION_ARCH.deb.
deb: deps
	bash tools/build-deb.sh $(DEB_OUT) $(JOBS)

# lintian on the package: no errors allowed.
deb-check: deb
	lintian --fail-on error --tag-display-limit 0 $(DEB_OUT)/tirvasol_*.deb

install: program
	DESTDIR=$(DESTDIR) cmake --install $(RUN_BUILD)

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_OUT)
