# Trees from one CMake project: the firmware image for the STM32F103, the host
# build (unit tests, virtual board, tools), and for the checks the fuzz targets
# (clang), the sanitized board and the coverage build.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
.PHONY: deps build target host test speedups-identical run dash debug flash debug-board clean fuzz-build fuzz \
        sanitized-build sanitized-board coverage lint

deps:
	@scripts/deps.sh

target: deps
	@cmake --no-warn-unused-cli -S . -B build/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build build/target -j $(JOBS)

host: deps
	@cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build/host -j $(JOBS)

build: target host

# The fuzz targets (clang, libFuzzer with ASan and UBSan), in their own tree so
# that the host tree stays GCC.
fuzz-build: target
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -DKELVARA_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

# kelvara-vb with ASan and UBSan (the shipped board is built for speed).
sanitized-build: target
	@cmake -S . -B build/sanitized -DKELVARA_SANITIZED_BOARD=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build/sanitized -j $(JOBS) --target kelvara-vb

# The suite, a smoke run of each fuzz target and the sanitized board on the
# default drive.
test: build fuzz-build sanitized-build
	@cd build/host && ctest --output-on-failure -j $(JOBS)
	@cd build/fuzz && ctest --output-on-failure -j $(JOBS) -L smoke
	@cd build/sanitized && ctest --output-on-failure -j $(JOBS) -L sanitized-smoke

# Every fuzz target for FUZZ_SECONDS each, side by side.
fuzz: fuzz-build
	@cmake build/fuzz -DFUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cd build/fuzz && ctest --output-on-failure -j $(JOBS) -L long

# The whole suite on the sanitized board: the board's own tests, the closed-loop
# drives and the end-to-end tests all run the emulator core under ASan and UBSan
# (make test runs only its smoke run, the default drive).
sanitized-board: sanitized-build
	@cmake --build build/sanitized -j $(JOBS)
	@cd build/sanitized && ctest --output-on-failure -j $(JOBS)

# Line coverage of the unit and board tests: HTML under build/coverage/.
coverage: target
	@scripts/deps.sh coverage
	@scripts/coverage.sh $(JOBS)

# cppcheck and clang-tidy on the firmware and its platform layer; the findings
# judged false are suppressed with their reasons in lint/.
lint: deps
	@scripts/deps.sh lint
	@scripts/lint.sh

# The board's speed-ups against the whole default drive, byte for byte (minutes, not in CI).
speedups-identical: build
	@cmake --build build/host --target speedups-identical

run: build
	@scripts/run.sh

# The live dashboard in the web browser (open the URL it prints).
dash: build
	@build/host/kelvara-dash

# gdb-multiarch on the virtual board (default drive, breakpoint at main); a real
# board through an ST-LINK: flash the image, or debug it with OpenOCD.
debug: build
	@scripts/debug.sh vb

flash: target
	@scripts/debug.sh flash

debug-board: target
	@scripts/debug.sh board

clean:
	rm -rf build
