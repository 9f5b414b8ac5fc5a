# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
RUN_DIR := build/release
TEST_DIR := build/test
# The builds below are makes inside this one: no "Entering/Leaving directory" lines from them.
MAKEFLAGS += --no-print-directory

.PHONY: run test deps build-run build-test bench clean

deps:
	@scripts/install-deps.sh

build-run: deps
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_WERROR=ON >/dev/null
	cmake --build $(RUN_DIR) -j $(JOBS)

# Starts in the demo directory, so the Filer opens on the demo songs.
run: build-run
	cd $(RUN_DIR)/demo && ../src/frontend/kavo $(ARGS)

build-test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DKAVO_SANITIZE=ON -DKAVO_WERROR=ON >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)

# Temporary files go in the build tree, so that two checkouts testing at once never share them.
test: build-test
	mkdir -p $(TEST_DIR)/tmp
	cd $(TEST_DIR) && status=0 && TMPDIR=$$PWD/tmp TEST_TMPDIR=$$PWD/tmp \
	  ctest --output-on-failure -j $(JOBS) || status=$$?; \
	  $(CURDIR)/tests/skip_reasons.sh . && exit $$status

bench: build-run
	$(RUN_DIR)/bench/kavo_bench

clean:
	rm -rf build
