# The two commands of the README, `make run` and `make test`, and `make package` for the installable
# packages. Everything else is a step of theirs.
.PHONY: run test bootstrap debug release package check-format format bench clean

JOBS ?= $(shell nproc)

bootstrap:
	@scripts/bootstrap.sh

debug: bootstrap
	cmake --preset debug -DZAVO_WERROR=ON
	cmake --build --preset debug -j $(JOBS)

release: bootstrap
	cmake --preset release -DZAVO_WERROR=ON -DZAVO_BUILD_TESTS=OFF
	cmake --build --preset release -j $(JOBS)

# zavo-rader_<version>_<arch>.deb and zavo-vaultsim_<version>_<arch>.deb in build/release/.
package: release
	cpack --preset release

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
