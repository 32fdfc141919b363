# The two commands of this project:
#   make demo   builds bmpx and the module and runs the main job
#   make test   builds and runs every test: g++ Release, then clang with
#               AddressSanitizer and UndefinedBehaviorSanitizer
# Both install missing Debian packages (listed in .ci/packages) first.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := $(shell sed -e 's/\#.*//' .ci/packages)

.PHONY: all deps build demo test test-release test-asan clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j$(JOBS)

# A photograph-like image and a flat graphic made in code, written at all five
# depths into build/demo, read back, and saved beside as PNGs. Only what it
# runs is built (bmpx, the module, the runtime); `make test` builds the tests.
demo: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j$(JOBS) --target bmpx
	./build/bmpx demo build/demo

test: deps test-release test-asan

test-release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBMP_WERROR=ON
	cmake --build build -j$(JOBS)
	ctest --test-dir build -j$(JOBS) --output-on-failure

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBMP_WERROR=ON -DBMP_SANITIZE=ON \
	  -DBMP_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan -j$(JOBS) --output-on-failure

clean:
	rm -rf build build-asan
