# The two commands of the README: `make run` and `make test`. Everything else is a step of theirs.
.PHONY: run test bootstrap debug release check-format format bench clean

JOBS ?= $(shell nproc)

bootstrap:
	@scripts/bootstrap.sh

debug: bootstrap
	cmake --preset debug -DZAVO_WERROR=ON
	cmake --build --preset debug -j $(JOBS)

release: bootstrap
	cmake --preset release -DZAVO_WERROR=ON -DZAVO_BUILD_TESTS=OFF
	cmake --build --preset release -j $(JOBS)

run: release
	scripts/run.sh

test: bootstrap
	scripts/test.sh

bench: release
	bench/run.sh

format:
	git ls-files '*.cpp' '*.h' '*.mm' | xargs clang-format -i

clean:
	rm -rf build
